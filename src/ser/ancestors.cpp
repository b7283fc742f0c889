/*
 * Implements the out-of-line parts of cycle detection: a linear-probing set of addresses, and the
 * stack of open containers that moves onto it once deep enough. A push first tests membership, by
 * scan or by probe, and then records the container in both the index and the stack. From then on
 * the two must hold the same identities, since a pop erases from the index whatever leaves the
 * stack.
 */
#include "ser/ancestors.h"

#include <cstring>

#include "compiler/compiler.h"

namespace dralix {

bool IdentityIndex::grow() noexcept {
    size_t capacity = slots_ ? 2 * (mask_ + 1) : 64;
    size_t bytes;
    // Doubling that wraps around gives 0. Every failure returns before a member is changed, so the
    // old table stays usable.
    if (capacity == 0 || !checked_bytes(capacity, sizeof(void*), &bytes)) return false;
    auto* fresh = static_cast<const void**>(PyMem_Malloc(bytes));
    if (!fresh) return false;
    std::memset(fresh, 0, bytes);
    const void** old = slots_;
    size_t old_capacity = old ? mask_ + 1 : 0;
    slots_ = fresh;
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(trailing_zeros_64(capacity));
    // home() reads shift_ and probing reads mask_, so both are set before this rehash. Members are
    // distinct, so no equality test is needed.
    for (size_t i = 0; i < old_capacity; ++i) {
        if (!old[i]) continue;
        size_t s = home(old[i]);
        while (slots_[s]) s = (s + 1) & mask_;
        slots_[s] = old[i];
    }
    PyMem_Free(old);
    return true;
}

IdentityIndex::Insert IdentityIndex::insert(const void* identity) noexcept {
    // Growing at half full keeps empty slots, which end every probe: with 64 slots, the 33rd
    // insert gives 66 > 64 and doubles the table.
    if (2 * (count_ + 1) > mask_ + 1 || !slots_) {
        if (!grow()) return Insert::NoMemory;
    }
    size_t s = home(identity);
    while (slots_[s]) {
        if (slots_[s] == identity) return Insert::Present;
        s = (s + 1) & mask_;
    }
    slots_[s] = identity;
    ++count_;
    return Insert::Added;
}

bool IdentityIndex::contains(const void* identity) const noexcept {
    if (!slots_) return false;
    for (size_t s = home(identity); slots_[s]; s = (s + 1) & mask_)
        if (slots_[s] == identity) return true;
    return false;
}

void IdentityIndex::erase(const void* identity) noexcept {
    size_t s = home(identity);
    while (slots_[s] != identity) s = (s + 1) & mask_;
    // Backward-shift deletion: pull later members of the probe run into the hole when their home
    // slot does not lie (cyclically) between the hole and their own slot, so no tombstones exist.
    size_t hole = s;
    for (size_t next = (hole + 1) & mask_; slots_[next]; next = (next + 1) & mask_) {
        size_t want = home(slots_[next]);
        // With 64 slots, hole 62 and next 1, a member with home 63 stays, while one with home 62
        // moves, as a probe from 62 would stop at the hole.
        bool stays = hole <= next ? (hole < want && want <= next) : (hole < want || want <= next);
        if (!stays) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = nullptr;
    --count_;
}

void AncestorStack::widen() noexcept {
    std::memset(filter_, 0, WIDE_BUCKETS);
    bucket_mask_ = WIDE_BUCKETS - 1;
    // bucket() uses the new mask here, so counts land where later lookups and pops look.
    for (size_t i = 0; i < open_.size(); ++i) ++filter_[bucket(open_[i])];
}

bool AncestorStack::contains_linear(PyObject* container) const noexcept {
    PyObject* const* open = open_.data();
    size_t n = open_.size();
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        bool found = false;
        // No early exit within a block; 40 entries take two blocks, then eight single comparisons.
        for (size_t j = 0; j < 16; ++j) found |= open[i + j] == container;
        if (found) return true;
    }
    for (; i < n; ++i)
        if (open[i] == container) return true;
    return false;
}

AncestorStack::Push AncestorStack::push_indexed(PyObject* container) noexcept {
    if (!indexed_) {
        // Crossing the threshold: the linear answer is still cheap here, then the index is built
        // from the stack once.
        if (contains_linear(container)) return Push::Cycle;
        for (size_t i = 0; i < open_.size(); ++i) {
            if (index_.insert(open_[i]) == IdentityIndex::Insert::NoMemory) return Push::NoMemory;
        }
        // Set only after the whole stack is indexed, because contains() and pop() trust the index
        // alone from here.
        indexed_ = true;
    }
    switch (index_.insert(container)) {
    case IdentityIndex::Insert::Present:
        return Push::Cycle;
    case IdentityIndex::Insert::NoMemory:
        return Push::NoMemory;
    case IdentityIndex::Insert::Added:
        break;
    }
    if (!open_.push(container)) {
        // Undo the insert, or the container would later be reported as a cycle without being open.
        index_.erase(container);
        return Push::NoMemory;
    }
    return Push::Added;
}

}  // namespace dralix
