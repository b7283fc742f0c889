#include "ser/float_format.h"

#include <cstdio>

namespace dralix {

size_t format_float(double x, char* out) noexcept {
    return static_cast<size_t>(std::snprintf(out, FLOAT_TEXT_MAX + 1, "%.17g", x));
}

}  // namespace dralix
