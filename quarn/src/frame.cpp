/*
 * Builds value frames and deletion frames, and compares, hashes and prints them. A new frame has
 * no length and an offset of -1. Equality and hash both ignore the offset, so frames that differ
 * only there are equal and hash alike.
 */
#include "quarn/frame.h"

namespace quarn {

Frame Frame::put(Key key, Value value)
{
    return Frame{std::move(key), std::make_shared<const Value>(std::move(value)), false, std::nullopt, -1};
}

Frame Frame::deletion(Key key)
{
    return Frame{std::move(key), nullptr, true, std::nullopt, -1};
}

bool Frame::operator==(const Frame& other) const
{
    if (!(key == other.key) || deleted != other.deleted || length != other.length) {
        return false;
    }
    // Two missing values match; one missing value does not. Past this point both pointers can be
    // dereferenced.
    if (!value || !other.value) {
        return !value && !other.value;
    }
    return *value == *other.value;
}

size_t Frame::hash() const
{
    size_t h = key.hash();
    h = h * 31 + (value ? value->hash() : 0);
    h = h * 31 + std::hash<int64_t>()(length.value_or(-1));
    h = h * 31 + (deleted ? 1231 : 1237);
    return h;
}

std::string Frame::toString() const
{
    const std::string len = length ? std::to_string(*length) : "null";
    if (deleted) {
        return "Frame.deleted(key: " + key.toString() + ", length: " + len + ")";
    }
    return "Frame(key: " + key.toString() + ", value: " + (value ? value->toString() : "null") + ", length: " + len
        + ", offset: " + std::to_string(offset) + ")";
}

}  // namespace quarn
