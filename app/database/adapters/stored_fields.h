#pragma once

#include "database/adapters/stored_record.h"
#include "utils/date_time.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/value.h>

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// The field framing shared by the record adapters: one byte with the number of fields, then per
// field its number byte and a typed value. Writers emit the typed values of the store's format
// directly (no intermediate values), readers collect what they find and check each field's kind.
//
// Every failure throws quarn::QuarnException, which makes the box holding the record fail to
// open: a field of the wrong kind or a required field that is missing is a format error, an
// enumeration position outside its table a range error.
namespace storedfields {

// ---- conversions between the store's forms and the program's ----
quarn::DateTime toStored(const DateTime& time);
DateTime fromStored(const quarn::DateTime& time);
std::string toStored(const QString& text);

[[noreturn]] void throwTypeError(const char* record, int field, const quarn::Value& found, const char* expected);
[[noreturn]] void throwMissing(const char* record, int field, const char* expected);
// A stored enumeration position outside the table of `size` members: a member a later build
// added, which this one does not know.
[[noreturn]] void throwRange(const char* what, std::int64_t index, int size);
// The same position about to be written: refused, since no reader would take it.
[[noreturn]] void throwUnwritable(const char* what, std::int64_t index, int size);

// ---- reading ----

// The fields of one record by number; a later field of the same number replaces an earlier one
// and numbers no record uses (32 and up) are read and dropped.
class Fields {
public:
    static constexpr int kMaxField = 32;

    Fields(quarn::BinaryReaderImpl& reader, const char* record);

    const char* record() const { return m_record; }
    // The value of a field, or nullptr when it is absent or a stored null.
    const quarn::Value* get(int field) const;

    std::optional<QString> text(int field) const;
    QString requiredText(int field) const;
    std::optional<std::int64_t> integer(int field) const;
    std::optional<bool> boolean(int field) const;
    std::optional<DateTime> time(int field) const;
    DateTime requiredTime(int field) const;
    // A list of texts: the packed text list, or a general list holding only texts.
    std::optional<QStringList> texts(int field) const;

    // A value carried by one of the program's adapters.
    template <class T>
    const T* record(int field, const char* expected) const
    {
        const quarn::Value* v = get(field);
        if (!v) {
            return nullptr;
        }
        const T* r = storedAs<T>(*v);
        if (!r) {
            throwTypeError(m_record, field, *v, expected);
        }
        return r;
    }
    template <class T>
    const T& requiredRecord(int field, const char* expected) const
    {
        const T* r = record<T>(field, expected);
        if (!r) {
            throwMissing(m_record, field, expected);
        }
        return *r;
    }
    // The number of elements of a general list, or 0 when the field is absent or not a list.
    qsizetype listSize(int field) const
    {
        const quarn::Value* v = get(field);
        const auto* list = v ? v->as<quarn::ValueList>() : nullptr;
        return list ? qsizetype(list->size()) : 0;
    }
    // A general list whose elements are all records of type T; each is passed to `fn`.
    template <class T, class Fn>
    bool eachRecord(int field, const char* expected, Fn&& fn) const
    {
        const quarn::Value* v = get(field);
        if (!v) {
            return false;
        }
        const auto* list = v->as<quarn::ValueList>();
        if (!list) {
            throwTypeError(m_record, field, *v, "List");
        }
        for (const quarn::Value& element : *list) {
            const T* r = storedAs<T>(element);
            if (!r) {
                throwTypeError(m_record, field, element, expected);
            }
            fn(*r);
        }
        return true;
    }

private:
    const char* m_record;
    std::array<std::optional<quarn::Value>, kMaxField> m_values;
};

// ---- writing ----
void writeFieldNumber(quarn::BinaryWriterImpl& w, int field);
void writeText(quarn::BinaryWriterImpl& w, int field, const QString& text);
void writeOptionalText(quarn::BinaryWriterImpl& w, int field, const std::optional<QString>& text);
void writeInteger(quarn::BinaryWriterImpl& w, int field, std::int64_t value);
void writeOptionalInteger(quarn::BinaryWriterImpl& w, int field, const std::optional<std::int64_t>& value);
void writeBoolean(quarn::BinaryWriterImpl& w, int field, bool value);
void writeTime(quarn::BinaryWriterImpl& w, int field, const DateTime& time);
void writeOptionalTime(quarn::BinaryWriterImpl& w, int field, const std::optional<DateTime>& time);
void writeTexts(quarn::BinaryWriterImpl& w, int field, const QStringList& texts);
void writeNull(quarn::BinaryWriterImpl& w, int field);
// A value of adapter `typeId` written by `writeInt` of its position (enumerations, durations).
void writeIndexed(quarn::BinaryWriterImpl& w, int field, int typeId, std::int64_t value);

}  // namespace storedfields
