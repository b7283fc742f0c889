#pragma once
// How a parse fails: the kind (with its fixed message), the byte offset, and for PythonError the
// exception that the interpreter or object_hook raised.
#include <cstddef>
#include <cstdint>

#include "module/pending_error.h"

namespace dralix {

enum class ParseErrorKind : uint8_t {
    UnexpectedEof,         // the input ends where more is required
    ExpectedEof,           // something other than whitespace follows the top-level value
    ExpectedLiteral,       // "t", "f" or "n" not followed by the rest of its literal
    ExpectedListItem,      // after an array item: neither "," nor "]"
    ExpectedMapItem,       // a key, ":", "," or "}" is missing in an object
    ExpectedDecimalDigit,  // a number lacks a required digit
    ExpectedJsonValue,     // a value is due and its first byte starts none
    InvalidUtf8,           // string content that is not well-formed UTF-8
    InvalidEscape,         // unknown escape byte, bad \u digits, unpaired surrogate escape
    InvalidNumber,         // a float that rounds beyond the largest finite double
    UnescapedControl,      // a raw byte below 0x20 inside a string
    DepthLimitExceeded,    // a value at nesting level depth_limit or deeper
    PythonError,           // the interpreter or object_hook raised (its exception is pending)
    // Not a syntax error: the native heap could not grow a stack or buffer. Reported as
    // MemoryError without a location, like every other exhausted native buffer of the module.
    NoMemory,
};

// Outcome of one parse step or builder event: success, or the kind of the failure. The driver
// passes every failed Step straight to its exit, so any builder event can stop the parse.
class [[nodiscard]] Step {
public:
    static constexpr Step ok() noexcept { return Step(); }
    constexpr Step(ParseErrorKind kind) noexcept : code_(static_cast<uint8_t>(kind)) {}
    constexpr bool failed() const noexcept { return code_ != OK; }
    constexpr ParseErrorKind kind() const noexcept { return static_cast<ParseErrorKind>(code_); }

private:
    static constexpr uint8_t OK = 0xFF;
    constexpr Step() noexcept : code_(OK) {}
    uint8_t code_;
};

struct ParseError {
    ParseErrorKind kind = ParseErrorKind::NoMemory;
    size_t position = 0;            // bytes consumed when the error reached the driver's exit
    const char* literal = nullptr;  // ExpectedLiteral: "true", "false" or "null"
    PendingError exception;         // PythonError: the exception taken from the interpreter
};

// The exception the entry point raises for `error`: ValueError with the kind's message (or the
// carried exception for PythonError), with the note "at input location N"; MemoryError without
// a note for NoMemory.
PendingError report_parse_error(ParseError& error) noexcept;

}  // namespace dralix
