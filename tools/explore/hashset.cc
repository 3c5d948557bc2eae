// hashset.cc -- the distinct counter: an exact set while small, a sketch
// of registers (each the longest run of leading zeros seen among the
// hashes that fall to it) once large.
#include "tools/explore/hashset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace explore {

namespace {

constexpr int RegisterBits = 12;
constexpr size_t Registers = size_t{1} << RegisterBits;

// Spread() mixes a hash's bits, so that hashes built by multiplying (the
// signatures are) still fill the registers evenly.
uint64_t Spread(uint64_t hash) {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

} // namespace

void DistinctCounter::Sketch(uint64_t hash) {
    uint64_t spread = Spread(hash);
    size_t slot = static_cast<size_t>(spread >> (64 - RegisterBits));
    uint64_t rest = spread << RegisterBits | (uint64_t{1} << (RegisterBits - 1));
    uint8_t rank = static_cast<uint8_t>(__builtin_clzll(rest) + 1);
    if (rank > registers[slot])
        registers[slot] = rank;
}

// Overflow() leaves the exact set for the sketch, which it fills from it.
void DistinctCounter::Overflow() {
    overflowed = true;
    registers.assign(Registers, 0);
    exact.Each([&](uint64_t hash) { Sketch(hash); });
    exact = HashSet();
}

void DistinctCounter::Insert(uint64_t hash) {
    if (overflowed) {
        Sketch(hash);
        return;
    }
    exact.Insert(hash);
    if (exact.size() > ExactUpTo)
        Overflow();
}

void DistinctCounter::Merge(const DistinctCounter &other) {
    if (!other.overflowed) {
        other.exact.Each([&](uint64_t hash) { Insert(hash); });
        return;
    }
    if (!overflowed)
        Overflow();
    for (size_t i = 0; i < Registers; i++)
        if (other.registers[i] > registers[i])
            registers[i] = other.registers[i];
}

long DistinctCounter::Count() const {
    if (!overflowed)
        return static_cast<long>(exact.size());
    double sum = 0;
    size_t zeros = 0;
    for (uint8_t rank : registers) {
        sum += std::ldexp(1.0, -rank);
        zeros += rank == 0;
    }
    double m = static_cast<double>(Registers);
    double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
    if (estimate <= 2.5 * m && zeros > 0) // few hashes: count the empty registers
        estimate = m * std::log(m / static_cast<double>(zeros));
    return std::lround(estimate);
}

std::string DistinctCounter::Text() const {
    std::string line;
    char word[24];
    if (!overflowed) {
        line = "exact";
        exact.Each([&](uint64_t hash) {
            std::snprintf(word, sizeof word, " %llx", static_cast<unsigned long long>(hash));
            line += word;
        });
        return line;
    }
    line = "sketch ";
    for (uint8_t rank : registers) {
        std::snprintf(word, sizeof word, "%02x", rank);
        line += word;
    }
    return line;
}

DistinctCounter DistinctCounter::FromText(const std::string &line) {
    DistinctCounter counter;
    if (line.compare(0, 7, "sketch ") == 0) {
        counter.overflowed = true;
        counter.registers.assign(Registers, 0);
        for (size_t i = 0; i < Registers && 7 + 2 * i + 1 < line.size(); i++)
            counter.registers[i] =
                static_cast<uint8_t>(std::strtoul(line.substr(7 + 2 * i, 2).c_str(), nullptr, 16));
        return counter;
    }
    const char *at = line.c_str() + (line.compare(0, 5, "exact") == 0 ? 5 : 0);
    char *end;
    for (uint64_t hash; (hash = std::strtoull(at, &end, 16)), end != at; at = end)
        counter.Insert(hash);
    return counter;
}

} // namespace explore
