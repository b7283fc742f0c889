#pragma once
// Cycle detection: the identities of the containers currently open.
//
// AncestorStack keeps them innermost last. Shallow nesting, the usual case, is searched by a
// linear scan (blocks of 16 comparisons, then one by one), which is as fast as hashing up to a
// couple of dozen entries and needs no table; past INDEX_THRESHOLD entries a hash index of the
// same identities takes over, so that a very deep document costs O(1) per container instead of
// O(depth) and a million levels take a fraction of a second instead of hours. Both answer the same
// question over the same set, so the cycles detected are exactly the same.
#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "module/memory.h"
#include "module/small_stack.h"

namespace dralix {

// Open-addressing set of object identities (linear probing, at most half full). Identities are
// compared as addresses; no references are held.
class IdentityIndex {
public:
    enum class Insert { Added, Present, NoMemory };

    IdentityIndex() noexcept = default;
    IdentityIndex(const IdentityIndex&) = delete;
    IdentityIndex& operator=(const IdentityIndex&) = delete;
    ~IdentityIndex() {
        if (slots_) PyMem_Free(slots_);
    }

    Insert insert(const void* identity) noexcept;
    bool contains(const void* identity) const noexcept;
    // `identity` must be present.
    void erase(const void* identity) noexcept;
    size_t size() const noexcept { return count_; }

private:
    size_t home(const void* identity) const noexcept {
        // Fibonacci hashing of the address; the low bits are alignment and carry nothing.
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(identity) >> 4) * 0x9E3779B97F4A7C15ULL >> shift_);
    }
    bool grow() noexcept;

    const void** slots_ = nullptr;  // null entries are empty
    size_t mask_ = 0;               // capacity - 1; capacity is a power of two
    unsigned shift_ = 64;           // 64 - log2(capacity)
    size_t count_ = 0;
};

class AncestorStack {
public:
    // Depth from which the hash index is kept. Measured on x86-64: a lookup plus push and pop costs
    // about 4.4 ns either way at 16 open containers, and 8.5 ns (linear) against 4.7 ns (index) at
    // 32, the linear cost growing with depth; building the index (once per call) costs about as
    // much as a few dozen linear lookups at this depth.
    static constexpr size_t INDEX_THRESHOLD = 32;

    enum class Push { Added, Cycle, NoMemory };

    // Adds `container` unless it is already open. The shallow case is inline: a filter test that
    // nearly always proves the container new, else a short scan.
    Push push(PyObject* container) noexcept {
        if (indexed_ || open_.size() >= INDEX_THRESHOLD) return push_indexed(container);
        uint8_t& count = filter_[bucket(container)];
        if (count != 0 && contains_shallow(container)) return Push::Cycle;
        if (!open_.push(container)) return Push::NoMemory;
        ++count;
        return Push::Added;
    }
    // Whether `container` is open, without adding it: for an empty container, which is written
    // at once and so never stays open itself.
    bool contains(PyObject* container) const noexcept {
        if (indexed_) return index_.contains(container);
        return filter_[bucket(container)] != 0 && contains_shallow(container);
    }
    // Removes the innermost entry.
    void pop() noexcept {
        PyObject* container = open_.pop();
        if (indexed_) {
            index_.erase(container);
        } else {
            --filter_[bucket(container)];
        }
    }

private:
    // Objects are 16-byte aligned; the bits above that mix addresses of neighbouring objects well.
    static size_t bucket(const PyObject* container) noexcept {
        auto address = reinterpret_cast<uintptr_t>(container);
        return static_cast<size_t>(((address >> 4) ^ (address >> 10)) & 63);
    }
    bool contains_shallow(PyObject* container) const noexcept {
        size_t n = open_.size();
        if (n >= 16) return contains_linear(container);
        PyObject* const* open = open_.data();
        for (size_t i = 0; i < n; ++i)
            if (open[i] == container) return true;
        return false;
    }
    bool contains_linear(PyObject* container) const noexcept;
    Push push_indexed(PyObject* container) noexcept;

    SmallStack<PyObject*, 16> open_;
    // Until the index takes over: how many open containers fall in each of 64 address buckets. A
    // container whose bucket is empty is certainly not open, which spares the scan for nearly
    // every container of a shallow document.
    uint8_t filter_[64] = {};  // at most INDEX_THRESHOLD per bucket
    IdentityIndex index_;
    // Once the index exists it stays in step with the stack until the encoding ends, so building
    // it is paid once per call, not each time the depth crosses the threshold.
    bool indexed_ = false;
};

}  // namespace dralix
