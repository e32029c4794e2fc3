#include "quarn/built_in_adapters.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/binary_writer_impl.h"
#include "quarn/quarn_error.h"

namespace quarn {

namespace {

// The widest span a date-time holds: 100,000,000 days either side of the epoch.
constexpr int64_t kMaxMillis = 8'640'000'000'000'000LL;

int64_t checkedMillis(int64_t ms)
{
    if (ms < -kMaxMillis || ms > kMaxMillis) {
        throw QuarnException(
            QuarnError(QuarnError::Kind::Argument, "DateTime is outside valid range: " + std::to_string(ms)));
    }
    return ms;
}

}  // namespace

Value DateTimeWithTimezoneAdapter::read(BinaryReaderImpl& reader) const
{
    const int64_t ms = checkedMillis(reader.readInt());
    const bool utc = reader.readByte() != 0;
    return DateTime::fromMillis(ms, utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriterImpl& writer, const Value& value) const
{
    if (const auto* d = value.as<DateTime>()) {
        writer.writeInt(d->millisecondsSinceEpoch());
        writer.writeBool(d->isUtc);
    } else {
        writer.writeInt(value.as<DateTimeWithoutTZ>()->millisecondsSinceEpoch());
        writer.writeBool(false);
    }
}

bool DateTimeWithTimezoneAdapter::isExactType(const Value& value) const
{
    return value.kind() == Value::Kind::DateTime;
}

bool DateTimeWithTimezoneAdapter::acceptsValue(const Value& value) const
{
    return value.kind() == Value::Kind::DateTime || value.kind() == Value::Kind::DateTimeWithoutTZ;
}

Value DateTimeAdapter::read(BinaryReaderImpl& reader) const
{
    return DateTimeWithoutTZ{checkedMillis(reader.readInt()) * 1000};
}

void DateTimeAdapter::write(BinaryWriterImpl& writer, const Value& value) const
{
    writer.writeInt(value.as<DateTimeWithoutTZ>()->millisecondsSinceEpoch());
}

bool DateTimeAdapter::isExactType(const Value& value) const
{
    return value.kind() == Value::Kind::DateTimeWithoutTZ;
}

bool DateTimeAdapter::acceptsValue(const Value& value) const
{
    return isExactType(value);
}

Value BigIntAdapter::read(BinaryReaderImpl& reader) const
{
    const int length = reader.readByte();
    const std::string text = reader.readString(size_t(length));
    auto parsed = BigInt::parse(text);
    if (!parsed) {
        throw QuarnException(QuarnError(QuarnError::Kind::Format, "Could not parse BigInt: " + text));
    }
    return *parsed;
}

void BigIntAdapter::write(BinaryWriterImpl& writer, const Value& value) const
{
    const std::string& text = value.as<BigInt>()->toString();
    if (text.size() > 255) {
        throw QuarnException(QuarnError::quarn("Cannot write a BigInt of more than 255 characters."));
    }
    writer.writeByte(int(text.size()));
    writer.writeString(text, false);
}

bool BigIntAdapter::isExactType(const Value& value) const
{
    return value.kind() == Value::Kind::BigInt;
}

bool BigIntAdapter::acceptsValue(const Value& value) const
{
    return isExactType(value);
}

}  // namespace quarn
