#pragma once
// The syntax check of Fragment: the Decoder's parser run with a builder that keeps nothing.
#include <cstddef>

#include "module/pending_error.h"

namespace dralix {

// Success when bytes[0, length) hold exactly one JSON value (with optional whitespace around it)
// within `depth_limit` (0: no limit). Otherwise the ValueError that decoding would raise, with its
// "at input location N" note. Creates no Python object while it scans.
Status validate_json(const unsigned char* bytes, size_t length, size_t depth_limit) noexcept;

}  // namespace dralix
