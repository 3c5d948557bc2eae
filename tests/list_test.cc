// list_test.cc -- the kernel's list as a queue and as a sorted list.
#include "threads/list.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

using bobbin::List;

namespace {

// Items are the addresses of these; the list never looks inside them.
char a, b, c, d, e;

std::vector<std::pair<void *, int32_t>> Drain(List &list) {
    std::vector<std::pair<void *, int32_t>> out;
    int32_t key;
    while (void *item = list.SortedRemove(&key))
        out.emplace_back(item, key);
    return out;
}

TEST(List, NewListIsEmpty) {
    List list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Remove(), nullptr);
    int32_t key = 77;
    EXPECT_EQ(list.SortedRemove(&key), nullptr);
    EXPECT_EQ(key, 77) << "an empty list writes no key";
}

TEST(List, QueueOrders) {
    List fifo;
    for (char *item : {&a, &b, &c})
        fifo.Append(item);
    EXPECT_EQ(fifo.Remove(), &a);
    EXPECT_EQ(fifo.Remove(), &b);
    EXPECT_EQ(fifo.Remove(), &c);
    EXPECT_TRUE(fifo.IsEmpty());

    List lifo;
    for (char *item : {&a, &b, &c})
        lifo.Prepend(item);
    EXPECT_EQ(lifo.Remove(), &c);
    EXPECT_EQ(lifo.Remove(), &b);
    EXPECT_EQ(lifo.Remove(), &a);
}

TEST(List, RemovingTheOnlyElementEmptiesBothEnds) {
    List list;
    list.Append(&a);
    EXPECT_EQ(list.Remove(), &a);
    EXPECT_TRUE(list.IsEmpty());
    // A stale tail would link b behind a freed element and lose it.
    list.Append(&b);
    list.Append(&c);
    EXPECT_EQ(list.Remove(), &b);
    EXPECT_EQ(list.Remove(), &c);
    EXPECT_EQ(list.Remove(), nullptr);
}

TEST(List, SortedInsertKeepsEqualKeysInInsertionOrder) {
    List list;
    list.SortedInsert(&a, 5);
    list.SortedInsert(&b, 3);
    list.SortedInsert(&c, 5);
    list.SortedInsert(&d, 1);
    list.SortedInsert(&e, 3);
    std::vector<std::pair<void *, int32_t>> expected{{&d, 1}, {&b, 3}, {&e, 3}, {&a, 5}, {&c, 5}};
    EXPECT_EQ(Drain(list), expected);
}

TEST(List, SortedInsertAtTheEnds) {
    List list;
    list.SortedInsert(&a, 10);
    list.SortedInsert(&b, 10); // equal to the head: behind it
    list.SortedInsert(&c, 2);  // smaller than all: the new head
    list.SortedInsert(&d, 40); // larger than all: the new tail
    list.Append(&e);           // lands behind the tail, so the tail was kept right
    std::vector<std::pair<void *, int32_t>> expected{
        {&c, 2}, {&a, 10}, {&b, 10}, {&d, 40}, {&e, 0}};
    EXPECT_EQ(Drain(list), expected);
}

TEST(List, KeysCompareAsSigned32Bit) {
    List list;
    list.SortedInsert(&a, 1 << 16);
    list.SortedInsert(&b, 1);
    list.SortedInsert(&c, 0);
    list.SortedInsert(&d, -1);
    list.SortedInsert(&e, INT32_MIN);
    std::vector<std::pair<void *, int32_t>> expected{
        {&e, INT32_MIN}, {&d, -1}, {&c, 0}, {&b, 1}, {&a, 1 << 16}};
    EXPECT_EQ(Drain(list), expected);
}

TEST(List, SortedRemoveWithoutKeyPointer) {
    List list;
    list.SortedInsert(&a, 4);
    list.SortedInsert(&b, 2);
    EXPECT_EQ(list.SortedRemove(nullptr), &b);
    EXPECT_EQ(list.Remove(), &a);
}

std::vector<intptr_t> visited;
void Visit(intptr_t item) { visited.push_back(item); }

TEST(List, MapcarVisitsFrontToBack) {
    List list;
    visited.clear();
    list.Mapcar(Visit);
    EXPECT_TRUE(visited.empty());
    for (char *item : {&a, &b, &c})
        list.Append(item);
    list.Mapcar(Visit);
    std::vector<intptr_t> expected{reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b),
                                   reinterpret_cast<intptr_t>(&c)};
    EXPECT_EQ(visited, expected);
    EXPECT_FALSE(list.IsEmpty()) << "Mapcar removes nothing";
}

void PrintItem(intptr_t item) { std::printf("visit %c\n", *reinterpret_cast<char *>(item)); }

TEST(List, MapcarTracesEachCallUnderFlagL) {
    a = 'a';
    b = 'b';
    harness::Outcome run = harness::RunScenario([] {
        bobbin::DebugInit("l");
        List empty;
        empty.Mapcar(PrintItem); // no call, no line
        List list;
        list.Append(&a);
        list.Append(&b);
        list.Mapcar(PrintItem);
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    // The child is a fork: the function and the items have the same
    // addresses there, printed in full, as wide as a pointer.
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "In mapcar, about to invoke %" PRIxPTR "(%" PRIxPTR ")\nvisit a\n"
                  "In mapcar, about to invoke %" PRIxPTR "(%" PRIxPTR ")\nvisit b\n",
                  reinterpret_cast<uintptr_t>(&PrintItem), reinterpret_cast<uintptr_t>(&a),
                  reinterpret_cast<uintptr_t>(&PrintItem), reinterpret_cast<uintptr_t>(&b));
    EXPECT_EQ(run.out, expected);
}

} // namespace
