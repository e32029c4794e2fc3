/*
 * Converts dates and big integers between Value objects and their stored bytes. Both date adapters
 * pass the millisecond count through one range check when reading and when writing. Each write
 * dereferences the result of as<> without a null test for the last kind it handles, so callers
 * must pass a value for which acceptsValue holds.
 */
#include "quarn/built_in_adapters.h"

#include "quarn/binary_reader_impl.h"
#include "quarn/binary_writer_impl.h"
#include "quarn/quarn_error.h"

namespace quarn {

// Returns ms unchanged so that it can wrap a value inside an expression; both limits themselves
// are accepted.
int64_t checkedDateTimeMillis(int64_t ms)
{
    if (ms < -kMaxDateTimeMillis || ms > kMaxDateTimeMillis) {
        throw QuarnException(QuarnError(QuarnError::Kind::Argument, QuarnError::Cause::OutOfRange,
                                        "DateTime is outside valid range: " + std::to_string(ms)));
    }
    return ms;
}

Value DateTimeWithTimezoneAdapter::read(BinaryReaderImpl& reader) const
{
    const int64_t ms = checkedDateTimeMillis(reader.readInt());
    const bool utc = reader.readByte() != 0;
    return DateTime::fromMillis(ms, utc);
}

void DateTimeWithTimezoneAdapter::write(BinaryWriterImpl& writer, const Value& value) const
{
    // Nothing is written that the reader would refuse.
    if (const auto* d = value.as<DateTime>()) {
        writer.writeInt(checkedDateTimeMillis(d->millisecondsSinceEpoch()));
        writer.writeBool(d->isUtc);
    } else {
        // The false flag is all that is stored about the kind, so a DateTimeWithoutTZ written here
        // reads back as a non-UTC DateTime.
        writer.writeInt(checkedDateTimeMillis(value.as<DateTimeWithoutTZ>()->millisecondsSinceEpoch()));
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
    // The limit applies to the stored milliseconds, before scaling: a stored 1500 becomes 1500000.
    // Since write stores milliseconds, the last three digits come back as zeros.
    return DateTimeWithoutTZ{checkedDateTimeMillis(reader.readInt()) * 1000};
}

void DateTimeAdapter::write(BinaryWriterImpl& writer, const Value& value) const
{
    writer.writeInt(checkedDateTimeMillis(value.as<DateTimeWithoutTZ>()->millisecondsSinceEpoch()));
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
    // read takes the length from a single byte, so 255 characters is the most it can describe; a
    // minus sign counts as one.
    if (text.size() > 255) {
        throw QuarnException(QuarnError(QuarnError::Kind::Quarn, QuarnError::Cause::OutOfRange,
                                        "Cannot write a BigInt of more than 255 characters."));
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
