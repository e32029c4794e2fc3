/*
 * Carries the program's values to and from the numbered, typed fields of stored records. On
 * reading, the Fields constructor drains one record into a table by field number, and the getters
 * then check kinds in whatever order the caller asks. On writing, the typed helpers emit a field
 * number, a type byte and then the payload, if there is one, straight to the writer. The caller
 * has to write the field count first and then exactly that many fields. Two buffers live per
 * thread across calls: the recently read text lists and the UTF-8 scratch string.
 */
#include "database/adapters/stored_fields.h"

#include "database/adapters/stored_type_ids.h"
#include "utils/exact_text.h"
#include "utils/json.h"

#include <quarn/built_in_adapters.h>
#include <quarn/quarn_error.h>

namespace storedfields {

using quarn::QuarnError;
using quarn::QuarnException;
using quarn::Value;

quarn::DateTime toStored(const DateTime& time)
{
    return {time.microsecondsSinceEpoch(), time.isUtc()};
}

DateTime fromStored(const quarn::DateTime& time)
{
    return DateTime::fromMicrosecondsSinceEpoch(time.microsecondsSinceEpoch, time.isUtc);
}

std::string toStored(const QString& text)
{
    return toStdString(text);
}

namespace {

// The text lists read last (the tags of tasks and steps), handed out again when the same list
// comes up: a student tags with a handful of words, so thousands of tasks and steps of a
// long-time user's list carry the same few lists, and each is then held once for the whole run
// instead of once per task (a QStringList is shared until it is written to). Only short lists
// are kept, and only a few of them, most recent first.
class RecentTextLists {
public:
    // The pointer leads into m_entries and holds only until the next remember(), which may shift
    // or drop entries. A hit does not move its entry, so age counts from when a list was
    // remembered, not from when it was last found.
    const QStringList* find(const std::vector<std::string>& stored) const
    {
        for (const Entry& e : m_entries) {
            if (e.stored == stored) {
                return &e.texts;
            }
        }
        return nullptr;
    }

    // Expects find() to have just missed: it adds without looking for an equal entry. Empty lists,
    // lists of more than 8 texts and lists of more than 256 bytes are not kept, so one thread's
    // table holds at most 8 * 256 = 2048 bytes of stored text.
    void remember(const std::vector<std::string>& stored, const QStringList& texts)
    {
        if (stored.empty() || stored.size() > kMaxTexts) {
            return;
        }
        std::size_t bytes = 0;
        for (const std::string& s : stored) {
            bytes += s.size();
        }
        if (bytes > kMaxBytes) {
            return;
        }
        // New entries go in at the front, so the last one was remembered longest ago. Dropping it
        // first keeps the table at 8 entries.
        if (m_entries.size() == kMaxLists) {
            m_entries.pop_back();
        }
        m_entries.insert(m_entries.begin(), Entry{stored, texts});
    }

private:
    static constexpr std::size_t kMaxLists = 8;
    static constexpr std::size_t kMaxTexts = 8;
    static constexpr std::size_t kMaxBytes = 256;
    struct Entry {
        std::vector<std::string> stored;
        QStringList texts;
    };
    std::vector<Entry> m_entries;
};

RecentTextLists& recentTextLists()
{
    // Per thread: records are read on whichever thread opens the box.
    thread_local RecentTextLists lists;
    return lists;
}

}  // namespace

void throwTypeError(const char* record, int field, const Value& found, const char* expected)
{
    throw QuarnException(QuarnError(QuarnError::Kind::Format,
                                    "type '" + found.typeName() + "' is not a subtype of type '" + expected
                                        + "' (field " + std::to_string(field) + " of " + record + ")"));
}

void throwMissing(const char* record, int field, const char* expected)
{
    throw QuarnException(QuarnError(QuarnError::Kind::Format,
                                    std::string("type 'Null' is not a subtype of type '") + expected + "' (field "
                                        + std::to_string(field) + " of " + record + ")"));
}

// The message names the last valid position, not the size: index 7 with size 5 reads "Not in
// inclusive range 0..4: 7".
void throwRange(const char* what, std::int64_t index, int size)
{
    throw QuarnException(QuarnError(QuarnError::Kind::OutOfRange, QuarnError::Cause::UnknownKind,
                                    std::string("Invalid value: Not in inclusive range 0..") + std::to_string(size - 1)
                                        + ": " + std::to_string(index) + " (" + what + ")"));
}

// Has the same Kind as throwRange but another Cause, which lets a catcher tell a refused write
// from an unknown stored position.
void throwUnwritable(const char* what, std::int64_t index, int size)
{
    throw QuarnException(QuarnError(QuarnError::Kind::OutOfRange, QuarnError::Cause::OutOfRange,
                                    std::string("Cannot write ") + what + " " + std::to_string(index)
                                        + ": not in inclusive range 0.." + std::to_string(size - 1)));
}

Fields::Fields(quarn::BinaryReaderImpl& reader, const char* record) : m_record(record)
{
    // Takes exactly as many fields as the count byte says, which leaves the reader right behind
    // the record. DeadlineAdapter::readTask relies on that position when it peeks at the next
    // byte.
    const int count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const int field = reader.readByte();
        // Read before the number is checked: even a value that gets dropped has to be taken off
        // the reader, or its bytes would be taken for the next field number.
        Value value = reader.read();
        if (field < kMaxField) {
            m_values[size_t(field)] = std::move(value);
        }
    }
}

const Value* Fields::get(int field) const
{
    // The index is not checked, so callers must pass 0 to 31. The pointer refers into m_values and
    // is good only as long as this Fields object.
    const auto& v = m_values[size_t(field)];
    return v && !v->isNull() ? &*v : nullptr;
}

// Only an absent or null field gives nullopt; a present value of another kind throws. The other
// optional getters follow the same rule.
std::optional<QString> Fields::text(int field) const
{
    const Value* v = get(field);
    if (!v) {
        return std::nullopt;
    }
    const auto* s = v->as<std::string>();
    if (!s) {
        throwTypeError(m_record, field, *v, "String");
    }
    // Texts of the store are kept for the whole run (a long-time user's list holds tens of
    // thousands): each in a buffer of its own length.
    return exactQString(*s);
}

QString Fields::requiredText(int field) const
{
    auto t = text(field);
    if (!t) {
        throwMissing(m_record, field, "String");
    }
    return *t;
}

std::optional<std::int64_t> Fields::integer(int field) const
{
    const Value* v = get(field);
    if (!v) {
        return std::nullopt;
    }
    const auto* i = v->as<std::int64_t>();
    if (!i) {
        throwTypeError(m_record, field, *v, "int");
    }
    return *i;
}

std::optional<bool> Fields::boolean(int field) const
{
    const Value* v = get(field);
    if (!v) {
        return std::nullopt;
    }
    const auto* b = v->as<bool>();
    if (!b) {
        throwTypeError(m_record, field, *v, "bool");
    }
    return *b;
}

std::optional<DateTime> Fields::time(int field) const
{
    const Value* v = get(field);
    if (!v) {
        return std::nullopt;
    }
    if (const auto* t = v->as<quarn::DateTime>()) {
        return fromStored(*t);
    }
    // The older stored form without a zone flag holds local times.
    if (const auto* t = v->as<quarn::DateTimeWithoutTZ>()) {
        return DateTime::fromMicrosecondsSinceEpoch(t->microsecondsSinceEpoch, false);
    }
    throwTypeError(m_record, field, *v, "DateTime");
}

DateTime Fields::requiredTime(int field) const
{
    auto t = time(field);
    if (!t) {
        throwMissing(m_record, field, "DateTime");
    }
    return *t;
}

std::optional<QStringList> Fields::texts(int field) const
{
    const Value* v = get(field);
    if (!v) {
        return std::nullopt;
    }
    QStringList out;
    // The packed form is what writeTexts produces, and the only one that goes through the recent
    // lists. A hit returns a QStringList that shares its data with the earlier result.
    if (const auto* packed = v->as<std::vector<std::string>>()) {
        if (const QStringList* seen = recentTextLists().find(*packed)) {
            return *seen;
        }
        out.reserve(qsizetype(packed->size()));
        for (const std::string& s : *packed) {
            out.append(exactQString(s));
        }
        recentTextLists().remember(*packed, out);
        return out;
    }
    // One element that is not a string fails the whole field, and the message names the type of
    // that element, not of the list.
    if (const auto* list = v->as<quarn::ValueList>()) {
        out.reserve(qsizetype(list->size()));
        for (const Value& e : *list) {
            const auto* s = e.as<std::string>();
            if (!s) {
                throwTypeError(m_record, field, e, "String");
            }
            out.append(exactQString(*s));
        }
        return out;
    }
    throwTypeError(m_record, field, *v, "List<String>");
}

namespace {

// UTF-8 of a text in a buffer reused across calls: the task list holds tens of thousands of
// texts, and one allocation each is most of the cost of saving it. A lone surrogate becomes
// U+FFFD, as QString::toUtf8 does.
std::string_view utf8(const QString& text)
{
    // The returned view points into this buffer and holds only until the next call on the same
    // thread, so a text must be written out before another is converted.
    thread_local std::string buffer;
    buffer.clear();
    // Three bytes per UTF-16 unit is the upper bound: a single unit needs at most 3, and a
    // surrogate pair needs 4 for its two units. No push_back below has to grow the buffer.
    buffer.reserve(size_t(text.size()) * 3);
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) {
            buffer.push_back(char(c));
            continue;
        }
        // The p < end test comes before *p, so a high surrogate that ends the text does not cause
        // a read past it. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
        // p++ consumes the low unit with it.
        if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The branches write the lead and middle bytes; the last byte is shared by all of them and
        // follows below. For U+20AC the lead is E0 | 2 = E2, the middle 80 | 02 = 82 and the last
        // 80 | 2C = AC.
        if (c < 0x800) {
            buffer.push_back(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            buffer.push_back(char(0xE0 | (c >> 12)));
            buffer.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            buffer.push_back(char(0xF0 | (c >> 18)));
            buffer.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            buffer.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        }
        buffer.push_back(char(0x80 | (c & 0x3F)));
    }
    return buffer;
}

}  // namespace

void writeFieldNumber(quarn::BinaryWriterImpl& w, int field)
{
    w.writeByte(field);
}

void writeText(quarn::BinaryWriterImpl& w, int field, const QString& text)
{
    w.writeByte(field);
    w.writeByte(storedtype::kStringByte);
    w.writeString(utf8(text));
}

// An absent value still takes up a field, as a null, so the caller's field count is the same
// either way.
void writeOptionalText(quarn::BinaryWriterImpl& w, int field, const std::optional<QString>& text)
{
    if (text) {
        writeText(w, field, *text);
    } else {
        writeNull(w, field);
    }
}

void writeInteger(quarn::BinaryWriterImpl& w, int field, std::int64_t value)
{
    w.writeByte(field);
    w.writeByte(storedtype::kIntByte);
    w.writeInt(value);
}

void writeOptionalInteger(quarn::BinaryWriterImpl& w, int field, const std::optional<std::int64_t>& value)
{
    if (value) {
        writeInteger(w, field, *value);
    } else {
        writeNull(w, field);
    }
}

void writeBoolean(quarn::BinaryWriterImpl& w, int field, bool value)
{
    w.writeByte(field);
    w.writeByte(storedtype::kBoolByte);
    w.writeBool(value);
}

// The payload is whole milliseconds and the UTC flag. Microseconds below that are lost unless the
// caller stores them apart, as writeTask does for createdAt and updatedAt.
void writeTime(quarn::BinaryWriterImpl& w, int field, const DateTime& time)
{
    w.writeByte(field);
    w.writeByte(storedtype::kDateTimeByte);
    // A date-time its reader would refuse is refused here, before anything is written.
    w.writeInt(quarn::checkedDateTimeMillis(toStored(time).millisecondsSinceEpoch()));
    w.writeBool(time.isUtc());
}

void writeOptionalTime(quarn::BinaryWriterImpl& w, int field, const std::optional<DateTime>& time)
{
    if (time) {
        writeTime(w, field, *time);
    } else {
        writeNull(w, field);
    }
}

// One type byte covers the whole list; the strings follow a 32-bit count without type bytes of
// their own. Each is written before the next utf8() call overwrites the shared buffer.
void writeTexts(quarn::BinaryWriterImpl& w, int field, const QStringList& texts)
{
    w.writeByte(field);
    w.writeByte(storedtype::kStringListByte);
    w.writeWord(uint32_t(texts.size()));
    for (const QString& t : texts) {
        w.writeString(utf8(t));
    }
}

void writeNull(quarn::BinaryWriterImpl& w, int field)
{
    w.writeByte(field);
    w.writeByte(storedtype::kNullByte);
}

// The type byte is the adapter's number plus 32, so a duration (4) stands behind 36. Passing an
// already shifted number would shift it twice.
void writeIndexed(quarn::BinaryWriterImpl& w, int field, int typeId, std::int64_t value)
{
    w.writeByte(field);
    w.writeByte(storedtype::typeByte(typeId));
    w.writeInt(value);
}

}  // namespace storedfields
