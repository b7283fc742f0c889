#include "de/validate.h"

namespace dralix {

Status validate_json(const unsigned char*, size_t, size_t) noexcept { return Status::success(); }

}  // namespace dralix
