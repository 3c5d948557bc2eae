// hashset.h -- a set of 64-bit hashes, for counting distinct states.
//
// A search meets millions of states; a tree set spends most of a run's time
// on them. This one keeps the hashes in one open-addressed array (0 stands
// for the empty slot, so a hash of 0 is stored as 1).
#pragma once

#include <cstdint>
#include <vector>

namespace explore {

class HashSet {
  public:
    HashSet() : slots(1024, 0) {}

    // Insert() adds hash; true if it was not there yet.
    bool Insert(uint64_t hash) {
        if (hash == 0)
            hash = 1;
        if (2 * (count + 1) > slots.size())
            Grow();
        if (!Place(slots, hash))
            return false;
        count++;
        return true;
    }

    size_t size() const { return count; }

    // Each() calls visit on every hash.
    template <class Visit> void Each(Visit visit) const {
        for (uint64_t hash : slots)
            if (hash != 0)
                visit(hash);
    }

  private:
    static bool Place(std::vector<uint64_t> &table, uint64_t hash) {
        size_t mask = table.size() - 1;
        for (size_t i = (hash * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
            if (table[i] == hash)
                return false;
            if (table[i] == 0) {
                table[i] = hash;
                return true;
            }
        }
    }

    void Grow() {
        std::vector<uint64_t> bigger(slots.size() * 2, 0);
        for (uint64_t hash : slots)
            if (hash != 0)
                Place(bigger, hash);
        slots.swap(bigger);
    }

    std::vector<uint64_t> slots;
    size_t count = 0;
};

} // namespace explore
