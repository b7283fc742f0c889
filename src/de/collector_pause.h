#pragma once
// The cyclic collector paused while a large document is built without Python code.
//
// Since Python 3.12 the collector runs only where Python code is evaluated; the allocations of a
// parse just schedule it. Left alone, it would run as soon as the call returns, over the whole new
// document, which is alive and which it cannot free; paused, the schedule falls to the next
// allocation after the call, by which time a program that is done with the document (a loop over
// messages) has released it and its objects no longer count. The pause must stay invisible: no
// Python code may run while it holds, so the collector is resumed before any call that can run
// some, and is not paused again during that decode. Nothing else can observe it: other threads
// and signal handlers run only where Python code is evaluated.
#include <Python.h>

#include <utility>

namespace dralix {

class CollectorPause {
public:
    CollectorPause() noexcept = default;
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() { end(); }

    // Pauses the collector if it is enabled, unless Python code has run during this decode.
    void begin() noexcept {
        // A free-threaded interpreter runs other threads' Python code at any time, and they would
        // see the pause: none there.
#if !defined(Py_GIL_DISABLED)
        if (!python_code_ran_ && !paused_) paused_ = PyGC_Disable() != 0;
#endif
    }

    // Runs `call`, which can run Python code (a finaliser, a signal handler, another thread), with
    // the collector as the program set it; whatever that code does to it stands.
    template <class Call>
    auto around_python_call(Call&& call) noexcept {
        python_code_ran_ = true;
        end();
        return std::forward<Call>(call)();
    }

private:
    void end() noexcept {
        if (paused_) {
            paused_ = false;
            PyGC_Enable();
        }
    }

    bool paused_ = false;
    bool python_code_ran_ = false;
};

}  // namespace dralix
