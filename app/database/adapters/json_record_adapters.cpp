/*
 * Keeps a record as one JSON string: writing dumps its toJson form, reading parses the text,
 * insists on an object and calls fromJson. Text that does not parse, a non-object and a standard
 * exception from fromJson all surface as Format errors naming the record type.
 */
#include "database/adapters/json_record_adapters.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn_error.h>

#include <exception>

namespace storedjson {

std::string encode(const Json& map)
{
    // ensure_ascii stays off: Chinese text is stored as UTF-8, not as \u escapes.
    return map.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json decodeObject(const std::string& text, const char* record)
{
    // With exceptions turned off, a parse failure comes back as a discarded value, tested next.
    Json decoded = Json::parse(text, nullptr, false);
    if (decoded.is_discarded()) {
        throw quarn::QuarnException(quarn::QuarnError(quarn::QuarnError::Kind::Format,
                                                      std::string("stored ") + record + " is not JSON"));
    }
    // Valid JSON such as [1] or 5 gets past the parser and is refused here.
    if (!decoded.is_object()) {
        throw quarn::QuarnException(quarn::QuarnError(quarn::QuarnError::Kind::Format,
                                                      std::string("stored ") + record + " is not a JSON object"));
    }
    return decoded;
}

}  // namespace storedjson

template <class T, int Id>
std::shared_ptr<const StoredRecord<T>> JsonRecordAdapter<T, Id>::readRecord(quarn::BinaryReaderImpl& r) const
{
    const Json map = storedjson::decodeObject(r.readString(), StoredTypeName<T>::value);
    try {
        return std::make_shared<const StoredRecord<T>>(T::fromJson(map));
    } catch (const quarn::QuarnException&) {
        // Passed on unchanged, so the error keeps its own kind and text.
        throw;
    } catch (const std::exception& e) {
        throw quarn::QuarnException(quarn::QuarnError(quarn::QuarnError::Kind::Format,
                                                      std::string(StoredTypeName<T>::value) + ": " + e.what()));
    }
}

template <class T, int Id>
void JsonRecordAdapter<T, Id>::writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<T>& record) const
{
    w.writeString(storedjson::encode(record.value.toJson()));
}

// The template bodies live in this source file, so each record type used elsewhere needs its
// instantiation here, or linking fails.
template class JsonRecordAdapter<Scholar, storedtype::kScholar>;
template class JsonRecordAdapter<Fuse, storedtype::kFuse>;
template class JsonRecordAdapter<CourseIdMap, storedtype::kCourseIdMap>;
