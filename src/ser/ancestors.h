#pragma once
// Cycle detection: the identities of the containers currently open.
//
// AncestorStack keeps them innermost last. Up to INDEX_THRESHOLD of them, a count per address
// bucket proves nearly every container new at once, and the rest are searched by a linear scan
// (blocks of 16 comparisons, then one by one), which needs no table; past it a hash index of the
// same identities takes over, so that a very deep document costs O(1) per container instead of
// O(depth) and a million levels take a fraction of a second instead of hours. All answer the same
// question over the same set, so the cycles detected are exactly the same.
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Depth from which the hash index is kept. Below it a count of the open containers per
    // address bucket rules out nearly every container without a scan: 64 buckets while at most
    // WIDEN_AT containers are open (the usual document, for which only those are cleared each
    // call), 256 from then on. Measured with callgrind on a generated configuration tree up to
    // 64 levels deep: with a hash index from 32 open containers, the cycle check was a fifth of
    // its encoding; the wide filter takes 12 % off the whole call.
    static constexpr size_t INDEX_THRESHOLD = 128;
    static constexpr size_t WIDEN_AT = 32;

    enum class Push { Added, Cycle, NoMemory };

    AncestorStack() noexcept { std::memset(filter_, 0, NARROW_BUCKETS); }
    AncestorStack(const AncestorStack&) = delete;
    AncestorStack& operator=(const AncestorStack&) = delete;

    // Adds `container` unless it is already open. The shallow case is inline: a filter test that
    // nearly always proves the container new, else a short scan.
    Push push(PyObject* container) noexcept {
        if (indexed_ || open_.size() >= INDEX_THRESHOLD) return push_indexed(container);
        if (open_.size() == WIDEN_AT && bucket_mask_ == NARROW_BUCKETS - 1) widen();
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
    static constexpr size_t NARROW_BUCKETS = 64;
    static constexpr size_t WIDE_BUCKETS = 256;

    // Objects are 16-byte aligned; the bits above that mix addresses of neighbouring objects well.
    size_t bucket(const PyObject* container) const noexcept {
        auto address = reinterpret_cast<uintptr_t>(container);
        return static_cast<size_t>((address >> 4) ^ (address >> 12)) & bucket_mask_;
    }
    // From 64 buckets to 256: the counts are made again from the open containers.
    void widen() noexcept;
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
    // Until the index takes over: how many open containers fall in each address bucket. A
    // container whose bucket is empty is certainly not open, which spares the scan for nearly
    // every container. Only the first NARROW_BUCKETS entries are in use (and cleared) until widen().
    uint8_t filter_[WIDE_BUCKETS];  // at most INDEX_THRESHOLD per bucket
    size_t bucket_mask_ = NARROW_BUCKETS - 1;
    IdentityIndex index_;
    // Once the index exists it stays in step with the stack until the encoding ends, so building
    // it is paid once per call, not each time the depth crosses the threshold.
    bool indexed_ = false;
};

}  // namespace dralix
