#pragma once
// A process-wide slot filled at most once: the module object, the Fragment type and the interned
// names. Readers of a filled cell pay one acquire load.
//
// Filling needs the interpreter lock, and the thread that is filling may be waiting for that lock
// while another thread finds the cell empty. So a thread that finds the cell empty lets go of the
// interpreter lock before it waits on the cell's guard; the thread that wins the guard takes the
// interpreter lock back before it creates the value. Nobody ever waits on a guard while holding
// the interpreter lock, which is what rules out a deadlock between the two locks.
//
// A failed creation leaves the cell empty, so a later call tries again.
//
// An embedding application may finalise the interpreter and start a new one in the same process.
// The new runtime must not see the old runtime's objects, so the module forgets every cell once
// the old runtime is gone (module/module.cpp).
#include <Python.h>

#include <atomic>

#include "compiler/compiler.h"
#include "compiler/process_lock.h"
#include "module/pending_error.h"

namespace dralix {

// Locks `guard` with the interpreter lock let go while waiting (see above). Free-threaded there is
// no such lock, but a thread that waits must still let the interpreter know (as letting go does),
// or a pause of all threads, which the cyclic collector makes, would wait for it forever.
// Call with the interpreter lock held; it is held again on return, with `guard` locked.
inline void lock_detached(ProcessLock& guard) noexcept {
    PyThreadState* thread = PyEval_SaveThread();
    guard.lock();
    PyEval_RestoreThread(thread);
}

template <class T>
class OnceCell {
public:
    constexpr OnceCell() noexcept = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The value once filled, else null. Borrowed: the cell keeps it for the life of the process.
    T* peek() const noexcept { return value_.load(std::memory_order_acquire); }

    // The value, running `create` (which returns Result<T*> and hands the cell its reference)
    // when the cell is empty. Call with the interpreter lock held; it is held again on return.
    template <class Create>
    Result<T*> get_or_init(Create&& create) noexcept {
        if (T* value = peek()) return value;
        return fill(create);
    }

    // Empties the cell without releasing its value. Only for the moment after the interpreter that
    // created the value has been finalised: the object went with it, and no thread can be filling
    // or reading the cell.
    void reset_after_finalize() noexcept { value_.store(nullptr, std::memory_order_release); }

private:
    template <class Create>
    DRALIX_NEVER_INLINE Result<T*> fill(Create& create) noexcept {
        lock_detached(guard_);
        T* value = peek();
        if (!value) {
            Result<T*> created = create();
            if (!created.ok()) {
                guard_.unlock();
                return created.take_error();
            }
            value = created.value();
            value_.store(value, std::memory_order_release);
        }
        guard_.unlock();
        return value;
    }

    std::atomic<T*> value_{nullptr};
    ProcessLock guard_;
};

}  // namespace dralix
