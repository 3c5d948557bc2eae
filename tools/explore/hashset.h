// hashset.h -- sets of 64-bit hashes: an exact one, and a counter of
// distinct hashes that stays in fixed memory however many it meets.
//
// A search meets millions of interleavings; a set of them all grows without
// bound and must be merged across workers at the end. DistinctCounter keeps
// them exactly while they are few and beyond that only a sketch of 4,096
// one-byte registers, from which it estimates the count (the estimate is
// within about 1.6 % most of the time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace explore {

// HashSet is an open-addressed set of hashes (0 stands for the empty slot,
// so a hash of 0 is stored as 1). Its first few hashes stay inside it, and
// its table is made past them: a search's job answers with two sets, most
// of them empty or holding its one schedule's interleaving.
class HashSet {
  public:
    // Insert() adds hash; true if it was not there yet.
    bool Insert(uint64_t hash) {
        if (hash == 0)
            hash = 1;
        if (slots.empty()) {
            for (size_t i = 0; i < count; i++)
                if (few[i] == hash)
                    return false;
            if (count < Few) {
                few[count++] = hash;
                return true;
            }
        }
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
        if (slots.empty())
            for (size_t i = 0; i < count; i++)
                visit(few[i]);
        for (uint64_t hash : slots)
            if (hash != 0)
                visit(hash);
    }

  private:
    static constexpr size_t Few = 4;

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
        std::vector<uint64_t> bigger(slots.empty() ? 16 : slots.size() * 2, 0);
        if (slots.empty())
            for (size_t i = 0; i < count; i++)
                Place(bigger, few[i]);
        for (uint64_t hash : slots)
            if (hash != 0)
                Place(bigger, hash);
        slots.swap(bigger);
    }

    uint64_t few[Few] = {};
    std::vector<uint64_t> slots;
    size_t count = 0;
};

// DistinctCounter counts distinct hashes: exactly up to ExactUpTo of them,
// by estimate beyond.
class DistinctCounter {
  public:
    static constexpr size_t ExactUpTo = 4096;

    void Insert(uint64_t hash);
    // Merge() adds every hash other has counted.
    void Merge(const DistinctCounter &other);
    // Count() is the number of distinct hashes, exact when Exact().
    long Count() const;
    bool Exact() const { return !overflowed; }

    // Text() is the counter on one line, which FromText() reads back.
    std::string Text() const;
    static DistinctCounter FromText(const std::string &line);

  private:
    void Sketch(uint64_t hash);
    void Overflow();

    HashSet exact;                  // every hash, until there are too many
    bool overflowed = false;        // then only the sketch counts
    std::vector<uint8_t> registers; // made when it overflows
};

} // namespace explore
