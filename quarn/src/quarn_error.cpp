/*
 * Turns an error into text by putting a prefix chosen from its kind before the message. Io and
 * Locked share one prefix, so the text cannot tell them apart.
 */
#include "quarn/quarn_error.h"

namespace quarn {

std::string QuarnError::toString() const
{
    switch (m_kind) {
    case Kind::Quarn: return "QuarnError: " + m_message;
    case Kind::OutOfRange: return "RangeError: " + m_message;
    case Kind::Format: return "FormatException: " + m_message;
    case Kind::Argument: return "Invalid argument(s): " + m_message;
    case Kind::Io: return "FileSystemException: " + m_message;
    case Kind::Locked: return "FileSystemException: " + m_message;
    }
    return m_message;
}

}  // namespace quarn
