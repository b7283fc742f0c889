#pragma once
// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no encoded surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated or stray continuation bytes.
#include <cstddef>

namespace dralix {

bool is_well_formed_utf8(const unsigned char* bytes, size_t length) noexcept;

// The same check, measuring what a str of the text needs: `chars`, the number of code points,
// and `widest`, the greatest lead byte met (below 0x80 when the text is ASCII). Outputs are
// meaningful only when it returns true.
bool measure_utf8(const unsigned char* bytes, size_t length, size_t* chars, unsigned* widest) noexcept;

}  // namespace dralix
