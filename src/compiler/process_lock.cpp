// The Windows half of compiler/process_lock.h; POSIX needs nothing here.
#include "compiler/process_lock.h"

#if defined(_WIN32)
#include "compiler/win32.h"

namespace dralix {

// The lock lives in a word of the header's own type; an SRWLOCK is exactly such a word, which
// the system only ever reads and writes as a whole through these calls.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) == alignof(void*));

void ProcessLock::lock() noexcept { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
void ProcessLock::unlock() noexcept { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }

}  // namespace dralix

#endif
