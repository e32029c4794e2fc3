#pragma once

#include "database/adapters/stored_record.h"
#include "database/adapters/stored_type_ids.h"
#include "model/course_id_map.h"
#include "model/fuse.h"
#include "model/scholar.h"
#include "utils/json.h"

#include <quarn/type_adapter.h>

// Records kept as JSON: one text (writeString) holding the compact JSON of the record's map form,
// characters beyond ASCII written as they are. Reading decodes the text, requires an object and
// hands it to the record's own reader.
//
//   Scholar (5):      Scholar::toJson / Scholar::fromJson (never holds credentials)
//   Fuse (12):        {"lastUpdateTime", "lastPromptedTag"}
//   CourseIdMap (13): {"id1", "id2", "comment"}
template <>
struct StoredTypeName<Scholar> {
    static constexpr const char* value = "Scholar";
};
template <>
struct StoredTypeName<Fuse> {
    static constexpr const char* value = "Fuse";
};
template <>
struct StoredTypeName<CourseIdMap> {
    static constexpr const char* value = "CourseIdMap";
};

namespace storedjson {
// Compact JSON text of a map form.
std::string encode(const Json& map);
// The object a stored text holds; throws a format error for text that does not decode to one.
Json decodeObject(const std::string& text, const char* record);
}  // namespace storedjson

template <class T, int Id>
class JsonRecordAdapter final : public quarn::RecordAdapter<StoredRecord<T>> {
public:
    JsonRecordAdapter() : quarn::RecordAdapter<StoredRecord<T>>(Id) {}

protected:
    std::shared_ptr<const StoredRecord<T>> readRecord(quarn::BinaryReaderImpl& r) const override;
    void writeRecord(quarn::BinaryWriterImpl& w, const StoredRecord<T>& record) const override;
};

using ScholarAdapter = JsonRecordAdapter<Scholar, storedtype::kScholar>;
using FuseAdapter = JsonRecordAdapter<Fuse, storedtype::kFuse>;
using CourseIdMapAdapter = JsonRecordAdapter<CourseIdMap, storedtype::kCourseIdMap>;
