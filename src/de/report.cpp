/*
 * Turns the record of a failed parse into the exception to raise: the kind selects a new
 * ValueError with fixed text or the exception already carried, and the byte offset is added as a
 * note unless memory ran out.
 */
#include <cstdio>

#include "de/parse_error.h"

namespace dralix {

namespace {

// `literal` is read for ExpectedLiteral alone, where the parser has set it; for other kinds it may
// be null.
const char* message(ParseErrorKind kind, const char* literal) noexcept {
    switch (kind) {
    case ParseErrorKind::UnexpectedEof: return "unexpected EOF";
    case ParseErrorKind::ExpectedEof: return "expected EOF";
    case ParseErrorKind::ExpectedLiteral:
        // The literal's text shown the way a string is shown for debugging: in double quotes.
        if (literal[0] == 't') return "expected \"true\"";
        if (literal[0] == 'f') return "expected \"false\"";
        return "expected \"null\"";
    case ParseErrorKind::ExpectedListItem: return "expected list item";
    case ParseErrorKind::ExpectedMapItem: return "expected map item";
    case ParseErrorKind::ExpectedDecimalDigit: return "expected a decimal digit";
    case ParseErrorKind::ExpectedJsonValue: return "expected a JSON value";
    case ParseErrorKind::InvalidUtf8: return "invalid UTF-8 encoding";
    case ParseErrorKind::InvalidEscape: return "invalid string escape sequence";
    case ParseErrorKind::InvalidNumber: return "invalid number";
    case ParseErrorKind::UnescapedControl: return "unescaped control character in string";
    case ParseErrorKind::DepthLimitExceeded: return "depth limit exceeded";
    case ParseErrorKind::PythonError:
    // Neither kind needs text here: report_parse_error deals with both before it would ask for a
    // message.
    case ParseErrorKind::NoMemory: break;
    }
    return "";
}

}  // namespace

// Moves the carried exception out of `error`, so report each error once.
PendingError report_parse_error(ParseError& error) noexcept {
    if (error.kind == ParseErrorKind::NoMemory) return PendingError::no_memory();
    PendingError pending = error.kind == ParseErrorKind::PythonError
                               ? std::move(error.exception)
                               : PendingError::with_static(PyExc_ValueError, message(error.kind, error.literal));
    // "at input location " and at most 20 digits.
    char note[48];
    // 18 characters, up to 20 digits and the terminator make 39 bytes, so nothing is cut and
    // `length` is the note's true length; position 7 gives 19.
    int length = std::snprintf(note, sizeof note, "at input location %zu", error.position);
    // Exceptions raised by object_hook get the location too.
    attach_note(pending, note, static_cast<size_t>(length));
    return pending;
}

}  // namespace dralix
