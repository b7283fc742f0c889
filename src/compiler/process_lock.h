#pragma once
// The lock of the process-wide records (the once-cells and the runtime record of module/module.cpp):
// usable from static storage with no construction at run time, no destruction at exit, and no
// C++ runtime library (std::mutex would tie the module to it for its error path alone).
//
// POSIX: a pthread mutex with its static initialiser. Windows: a slim reader/writer lock, whose
// static initialiser is all zeros and which needs no cleanup either. The interpreter's own PyMutex
// would serve on both, but it is public from 3.13 on and the module supports 3.12; the older
// PyThread_allocate_lock must be allocated at run time, which a lock guarding one-time creation
// cannot wait for.
#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace dralix {

class ProcessLock {
public:
    constexpr ProcessLock() noexcept = default;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

#if defined(_WIN32)
    // Defined in compiler/process_lock.cpp, so that <windows.h> and its macros stay there.
    void lock() noexcept;
    void unlock() noexcept;
#else
    // A default mutex: only an unlock by a thread that does not hold it could fail, which the
    // callers never do.
    void lock() noexcept { pthread_mutex_lock(&mutex_); }
    void unlock() noexcept { pthread_mutex_unlock(&mutex_); }
#endif

private:
#if defined(_WIN32)
    // An SRWLOCK, which is one pointer-sized word, SRWLOCK_INIT being zero.
    void* state_ = nullptr;
#else
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

}  // namespace dralix
