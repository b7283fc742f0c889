#pragma once
// The builder of the syntax check: keeps nothing, creates and touches no Python object. Its frames
// are one byte (the container kind); its only failure is string content that is not UTF-8.
#include <cstddef>
#include <cstdint>

#include "de/builder.h"
#include "de/utf8.h"

namespace dralix {

struct NullBuilder {
    struct Value {};
    using Frame = FrameKind;
    static constexpr size_t LOCAL_FRAMES = 64;  // one byte per frame

    static FrameKind kind(const Frame& frame) noexcept { return frame; }

    Step literal(Literal, Value&) noexcept { return Step::ok(); }
    Step string(const unsigned char* text, size_t length, bool ascii, Value&) noexcept {
        return ascii || is_well_formed_utf8(text, length) ? Step::ok() : Step(ParseErrorKind::InvalidUtf8);
    }
    Step key(const unsigned char* text, size_t length, bool ascii, Value& out) noexcept {
        return string(text, length, ascii, out);
    }
    Step integer(const unsigned char*, size_t, uint64_t, Value&) noexcept { return Step::ok(); }
    Step floating(double, Value&) noexcept { return Step::ok(); }
    Step empty_array(Value&) noexcept { return Step::ok(); }
    Step open_array(Frame& frame) noexcept {
        frame = FrameKind::Array;
        return Step::ok();
    }
    Step element(Frame&, Value&&) noexcept { return Step::ok(); }
    Step close_array(Frame&, Value&) noexcept { return Step::ok(); }
    Step open_object(Frame& frame) noexcept {
        frame = FrameKind::Object;
        return Step::ok();
    }
    Step member_key(Frame&, Value&&) noexcept { return Step::ok(); }
    Step member_value(Frame&, Value&&) noexcept { return Step::ok(); }
    Step close_object(Frame&, Value&) noexcept { return Step::ok(); }
    void release_frame(Frame&) noexcept {}
    PendingError take_exception() noexcept { return PendingError(); }  // never asked: no PythonError
};

static_assert(Builder<NullBuilder>);

}  // namespace dralix
