#pragma once

#include "quarn/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

// One change of a box: a put of a value under a key, or the deletion of the key. `length` is set
// when the frame is encoded or decoded; `offset` is its position in the data file, -1 until the
// frame is in the file.
struct Frame {
    Key key;
    std::shared_ptr<const Value> value; // null for a deletion
    bool deleted = false;
    std::optional<int64_t> length;
    int64_t offset = -1;

    static Frame put(Key key, Value value);
    static Frame deletion(Key key);

    // Equal when key, value, length and the deletion flag are equal; the offset is not compared.
    bool operator==(const Frame& other) const;
    size_t hash() const;
    std::string toString() const;
};

using FramePtr = std::shared_ptr<Frame>;

}  // namespace quarn
