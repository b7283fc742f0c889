#pragma once
// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no encoded surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated or stray continuation bytes.
#include <cstddef>

namespace dralix {

bool is_well_formed_utf8(const unsigned char* bytes, size_t length) noexcept;

}  // namespace dralix
