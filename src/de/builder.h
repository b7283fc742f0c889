#pragma once
// The events through which the one parser (parser.h, string_reader.h, number_reader.h) hands what
// it recognises to a builder. ObjectBuilder creates the Python objects; NullBuilder keeps nothing
// and serves the syntax check. Every event returns a Step, so any builder can stop the parse.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "de/parse_error.h"
#include "module/pending_error.h"

namespace dralix {

// The containers a frame can stand for. The root frame is the empty stack and is never stored.
enum class FrameKind : uint8_t { Array, Object };

enum class Literal : uint8_t { True, False, Null };

// `Frame` is what the driver keeps per open container on its heap stack (so it must be trivially
// copyable; anything it owns is released by release_frame). `Value` is one completed value on
// its way to the frame that receives it.
// `LOCAL_FRAMES` is the number of frames the driver keeps in place before its stack needs the heap.
template <class B>
concept Builder =
    std::is_trivially_copyable_v<typename B::Frame> && std::default_initializable<typename B::Value> &&
    std::movable<typename B::Value> && std::same_as<decltype(B::LOCAL_FRAMES), const size_t> &&
    requires(B& b, typename B::Frame& frame, const typename B::Frame& held, typename B::Value& out,
             typename B::Value&& value, const unsigned char* text, size_t length, uint64_t magnitude, double number,
             Literal literal, bool ascii) {
        { B::kind(held) } -> std::same_as<FrameKind>;
        // Scalars: each sets `out` to the value.
        { b.literal(literal, out) } -> std::same_as<Step>;
        // The content between the quotes, after escapes are decoded; not yet checked as UTF-8
        // unless `ascii` says that no byte of it is above 0x7F.
        { b.string(text, length, ascii, out) } -> std::same_as<Step>;
        // The same for a member key whose content is the input's own bytes (no escape): `text`
        // stays valid until the parse ends.
        { b.key(text, length, ascii, out) } -> std::same_as<Step>;
        // The text of a number without fraction or exponent, sign included, and the value of its
        // digits (sign excluded) when there are at most 19 of them, read with the grammar.
        { b.integer(text, length, magnitude, out) } -> std::same_as<Step>;
        // A finite double converted from a number with fraction or exponent.
        { b.floating(number, out) } -> std::same_as<Step>;
        // Containers.
        { b.empty_array(out) } -> std::same_as<Step>;
        { b.open_array(frame) } -> std::same_as<Step>;
        { b.element(frame, std::move(value)) } -> std::same_as<Step>;
        { b.close_array(frame, out) } -> std::same_as<Step>;  // consumes the frame's contents
        { b.open_object(frame) } -> std::same_as<Step>;
        { b.member_key(frame, std::move(value)) } -> std::same_as<Step>;
        { b.member_value(frame, std::move(value)) } -> std::same_as<Step>;
        { b.close_object(frame, out) } -> std::same_as<Step>;  // consumes the frame's contents
        // Failure clean-up: releases what a frame still holds.
        { b.release_frame(frame) } -> std::same_as<void>;
        // After an event failed with PythonError: the interpreter's exception.
        { b.take_exception() } -> std::same_as<PendingError>;
    };

}  // namespace dralix
