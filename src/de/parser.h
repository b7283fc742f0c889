#pragma once
// The JSON parser, written once over the builder: the Decoder runs it with ObjectBuilder, the
// Fragment syntax check with NullBuilder. The driver alone tracks the cursor, the nesting depth,
// the stack of open containers and the separators between items; no native recursion, so the
// nesting depth is bounded only by memory and by depth_limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "de/builder.h"
#include "de/input_cursor.h"
#include "module/small_stack.h"
#include "de/number_reader.h"
#include "de/parse_error.h"
#include "de/string_reader.h"
#include "module/memory.h"

namespace dralix {

// Parses the whole input of `cursor` as one JSON value surrounded by optional whitespace.
// `depth_limit` 0 means no limit; otherwise a value at nesting level depth_limit or deeper (the
// top-level value has level 1) is refused, before its first byte is examined. On success `result`
// holds the value; on failure `error` holds kind and position, and everything built is released.
template <Builder B>
[[nodiscard]] bool parse(InputCursor& cursor, B& builder, size_t depth_limit,
                         typename B::Value& result, ParseError& error) noexcept {
    using Frame = typename B::Frame;
    using Value = typename B::Value;

    // One frame per open container; the stack size is the level of the value being started
    // minus one, since the root frame is left implicit.
    SmallStack<Frame, B::LOCAL_FRAMES> stack;
    ScratchBuffer scratch;  // content of strings with escapes; allocated at the first one
    const size_t max_frames = depth_limit != 0 ? depth_limit - 1 : SIZE_MAX;
    Value value{};
    Step step = Step::ok();
    const char* literal = nullptr;
    Frame opened;

    cursor.skip_whitespace();

parse_value:
    // Whitespace before a value is always consumed by now.
    if (stack.size() >= max_frames) goto depth_exceeded;
    if (cursor.at_end()) goto unexpected_eof;
    switch (cursor.peek()) {
    case '"':
        cursor.advance(1);
        step = read_string(cursor, builder, scratch, value);
        if (step.failed()) goto fail;
        goto value_ready;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        step = read_number(cursor, builder, value);
        if (step.failed()) goto fail;
        goto value_ready;
    case 't':
        cursor.advance(1);
        if (cursor.remaining() < 3 || std::memcmp(cursor.next, "rue", 3) != 0) {
            literal = "true";
            goto expected_literal;
        }
        cursor.advance(3);
        step = builder.literal(Literal::True, value);
        if (step.failed()) goto fail;
        goto value_ready;
    case 'f': {
        cursor.advance(1);
        uint32_t word, alse;
        std::memcpy(&alse, "alse", 4);
        if (cursor.remaining() >= 4) std::memcpy(&word, cursor.next, 4);
        if (cursor.remaining() < 4 || word != alse) {
            literal = "false";
            goto expected_literal;
        }
        cursor.advance(4);
        step = builder.literal(Literal::False, value);
        if (step.failed()) goto fail;
        goto value_ready;
    }
    case 'n':
        cursor.advance(1);
        if (cursor.remaining() < 3 || std::memcmp(cursor.next, "ull", 3) != 0) {
            literal = "null";
            goto expected_literal;
        }
        cursor.advance(3);
        step = builder.literal(Literal::Null, value);
        if (step.failed()) goto fail;
        goto value_ready;
    case '[':
        cursor.advance(1);
        cursor.skip_whitespace();
        if (cursor.at_end()) goto unexpected_eof;
        if (cursor.peek() == ']') {
            cursor.advance(1);
            step = builder.empty_array(value);
            if (step.failed()) goto fail;
            goto value_ready;
        }
        step = builder.open_array(opened);
        if (step.failed()) goto fail;
        if (!stack.push(opened)) {
            builder.release_frame(opened);
            goto no_memory;
        }
        goto parse_value;  // the byte is the first of the first item
    case '{': {
        cursor.advance(1);
        step = builder.open_object(opened);
        if (step.failed()) goto fail;
        cursor.skip_whitespace();
        if (cursor.at_end()) {
            builder.release_frame(opened);
            goto unexpected_eof;
        }
        unsigned char c = cursor.take();
        if (c == '}') {
            step = builder.close_object(opened, value);
            if (step.failed()) goto fail;
            goto value_ready;
        }
        if (c != '"') {
            builder.release_frame(opened);
            goto expected_map_item;
        }
        if (!stack.push(opened)) {
            builder.release_frame(opened);
            goto no_memory;
        }
        goto read_key;
    }
    default:
        goto expected_json_value;
    }

read_key:
    // The key's opening quote is consumed; the top frame is the object receiving the member.
    step = read_string<true>(cursor, builder, scratch, value);
    if (step.failed()) goto fail;
    step = builder.member_key(stack.top(), std::move(value));
    if (step.failed()) goto fail;
    cursor.skip_whitespace();
    if (cursor.at_end() || cursor.peek() != ':') goto expected_map_item;
    cursor.advance(1);
    cursor.skip_whitespace();
    goto parse_value;

value_ready:
    if (stack.empty()) {
        cursor.skip_whitespace();
        if (!cursor.at_end()) goto expected_eof;
        result = std::move(value);
        return true;
    }
    if (B::kind(stack.top()) == FrameKind::Array) {
        step = builder.element(stack.top(), std::move(value));
        if (step.failed()) goto fail;
        cursor.skip_whitespace();
        if (cursor.at_end()) goto unexpected_eof;
        unsigned char c = cursor.take();
        if (c == ',') {
            cursor.skip_whitespace();
            goto parse_value;
        }
        if (c != ']') goto expected_list_item;
        Frame closed = stack.pop();
        step = builder.close_array(closed, value);
        if (step.failed()) goto fail;
        goto value_ready;
    } else {
        // The store happens before anything after the value is examined, so its failure is
        // reported just past the value.
        step = builder.member_value(stack.top(), std::move(value));
        if (step.failed()) goto fail;
        cursor.skip_whitespace();
        if (cursor.at_end()) goto unexpected_eof;
        unsigned char c = cursor.take();
        if (c == '}') {
            Frame closed = stack.pop();
            step = builder.close_object(closed, value);
            if (step.failed()) goto fail;
            goto value_ready;
        }
        if (c != ',') goto expected_map_item;
        cursor.skip_whitespace();
        if (cursor.at_end() || cursor.peek() != '"') goto expected_map_item;
        cursor.advance(1);
        goto read_key;
    }

depth_exceeded:
    step = ParseErrorKind::DepthLimitExceeded;
    goto fail;
unexpected_eof:
    step = ParseErrorKind::UnexpectedEof;
    goto fail;
expected_eof:
    step = ParseErrorKind::ExpectedEof;
    goto fail;
expected_literal:
    step = ParseErrorKind::ExpectedLiteral;
    goto fail;
expected_list_item:
    step = ParseErrorKind::ExpectedListItem;
    goto fail;
expected_map_item:
    step = ParseErrorKind::ExpectedMapItem;
    goto fail;
expected_json_value:
    step = ParseErrorKind::ExpectedJsonValue;
    goto fail;
no_memory:
    step = ParseErrorKind::NoMemory;
    goto fail;
fail:
    error.kind = step.kind();
    error.position = cursor.position();
    error.literal = literal;
    // Taken before anything is released: releasing runs destructors, which must not meet a
    // pending exception.
    if (error.kind == ParseErrorKind::PythonError) error.exception = builder.take_exception();
    value = Value{};
    while (!stack.empty()) {
        Frame frame = stack.pop();
        builder.release_frame(frame);
    }
    return false;
}

}  // namespace dralix
