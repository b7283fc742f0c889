/*
 * Turns one parse over the raw bytes into a Status, discarding the parsed value.
 */
#include "de/validate.h"

#include "de/null_builder.h"
#include "de/parser.h"

namespace dralix {

Status validate_json(const unsigned char* bytes, size_t length, size_t depth_limit) noexcept {
    InputCursor cursor(bytes, length);
    NullBuilder builder;
    NullBuilder::Value value;
    ParseError error;
    if (parse(cursor, builder, depth_limit, value, error)) return Status::success();
    // `error` is read only after parse has returned false.
    return report_parse_error(error);
}

}  // namespace dralix
