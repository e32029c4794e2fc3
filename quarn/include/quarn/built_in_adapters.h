#pragma once

#include "quarn/type_adapter.h"

#include <cstdint>

namespace quarn {

// The widest span a date-time holds: 100,000,000 days either side of the epoch.
inline constexpr int64_t kMaxDateTimeMillis = 8'640'000'000'000'000LL;

// `ms` when a date-time of that many milliseconds since the epoch can be read back; else throws
// QuarnException ("DateTime is outside valid range: <ms>"). Writers of date-times call it, so
// that no date-time is written that its reader would refuse.
int64_t checkedDateTimeMillis(int64_t ms);

// Date-times with their UTC flag (stored number 18): milliseconds, then the flag.
class DateTimeWithTimezoneAdapter : public TypeAdapter {
public:
    int typeId() const override { return 18; }
    Value read(BinaryReaderImpl& reader) const override;
    void write(BinaryWriterImpl& writer, const Value& value) const override;
    bool isExactType(const Value& value) const override;
    // A date-time of the older form is a date-time too.
    bool acceptsValue(const Value& value) const override;
};

// Local date-times of the older form (stored number 16): milliseconds only.
class DateTimeAdapter : public TypeAdapter {
public:
    int typeId() const override { return 16; }
    Value read(BinaryReaderImpl& reader) const override;
    void write(BinaryWriterImpl& writer, const Value& value) const override;
    bool isExactType(const Value& value) const override;
    bool acceptsValue(const Value& value) const override;
};

// Big integers (stored number 17): one byte c, then c bytes of decimal text.
class BigIntAdapter : public TypeAdapter {
public:
    int typeId() const override { return 17; }
    Value read(BinaryReaderImpl& reader) const override;
    void write(BinaryWriterImpl& writer, const Value& value) const override;
    bool isExactType(const Value& value) const override;
    bool acceptsValue(const Value& value) const override;
};

}  // namespace quarn
