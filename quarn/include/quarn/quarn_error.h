#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarn {

// The store's error value. Every failure of the store reaches its caller as one of these, never
// as an exception escaping the public API.
//
// `kind` tells the families apart: the store's own errors (text form "QuarnError: " + message),
// running out of bytes while decoding, malformed text, a bad argument, a file-system failure,
// and a box whose lock is held by another process (its own kind, so that callers can tell
// "somebody else has this box open" from every other opening failure).
class QuarnError {
public:
    enum class Kind {
        Quarn,      // the store's own error
        OutOfRange, // "Not enough bytes available."
        Format,     // malformed UTF-8, unparsable big integer, NaN stored as an integer
        Argument,   // a missing or invalid argument
        Io,         // the file system refused an operation
        Locked,     // the box's lock file is held by another process
    };

    // What a refused value or an unreadable frame is about, where a caller acts on it: the
    // opener leaves a box whose file holds a kind of value this build does not know where it is,
    // and a bundle is refused before anything of it is written when the store would refuse a
    // part of it.
    enum class Cause {
        Unspecified,
        UnknownKind,   // a type byte without adapter, an enumeration position beyond the table
        KeyNotStorable, // an integer outside 0 to 0xFFFFFFFF, a text key over 255 bytes or not UTF-8
        NestedTooDeep, // values nest more levels than the reader takes
        OutOfRange,    // a date-time or another value beyond what its reader takes
        NoLocks,       // the file system takes no locks (a network disk without its lock service)
    };

    QuarnError() = default;
    QuarnError(Kind kind, std::string message, int osError = 0)
        : m_kind(kind), m_message(std::move(message)), m_osError(osError)
    {
    }
    QuarnError(Kind kind, Cause cause, std::string message)
        : m_kind(kind), m_cause(cause), m_message(std::move(message))
    {
    }

    static QuarnError quarn(std::string message) { return {Kind::Quarn, std::move(message)}; }
    // A lock the file system cannot take at all (rather than one another process holds): an Io
    // error with its cause.
    static QuarnError noLocks(std::string message, int osError)
    {
        QuarnError error(Kind::Io, std::move(message), osError);
        error.m_cause = Cause::NoLocks;
        return error;
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }
    // errno of the failed call for Io and Locked errors, else 0.
    int osError() const { return m_osError; }
    bool isLocked() const { return m_kind == Kind::Locked; }
    Cause cause() const { return m_cause; }
    // The offset in the data file of the intact frame (its checksum matched) whose key or value
    // could not be decoded, or -1: such a frame is not damage but a record this build cannot read.
    int64_t undecodedFrameAt() const { return m_undecodedFrameAt; }
    void setUndecodedFrameAt(int64_t offset) { m_undecodedFrameAt = offset; }

    // "QuarnError: <message>" for the store's own errors; the other kinds carry a prefix of
    // their family.
    std::string toString() const;

    bool operator==(const QuarnError& other) const
    {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

private:
    Kind m_kind = Kind::Quarn;
    Cause m_cause = Cause::Unspecified;
    std::string m_message;
    int m_osError = 0;
    int64_t m_undecodedFrameAt = -1;
};

// Thrown only inside the library (deep in the decoder and encoder) and turned into a
// `QuarnError` value at every public boundary.
class QuarnException : public std::exception {
public:
    explicit QuarnException(QuarnError error) : m_error(std::move(error)), m_text(m_error.toString()) {}
    const QuarnError& error() const { return m_error; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    QuarnError m_error;
    std::string m_text;
};

// The empty result of an operation that yields no value.
struct Void {
    bool operator==(const Void&) const = default;
};

// A value or the error that took its place.
template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {} // NOLINT: implicit by design
    Result(QuarnError error) : m_error(std::move(error)) {} // NOLINT

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const QuarnError& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QuarnError m_error;
};

using Status = Result<Void>;

inline Status okStatus() { return Void{}; }

}  // namespace quarn
