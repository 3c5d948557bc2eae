// list.h -- the kernel's one container: a singly linked list of untyped
// items, used as a first-in first-out queue or kept sorted by a key.
//
// The list owns its link records, never its items. It does no locking:
// callers turn interrupts off, or hold a lock, around their use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads/utility.h"

namespace bobbin {

// ListElement is one link record; its key is 0 unless SortedInsert set it.
class ListElement {
  public:
    ListElement(void *itemPtr, int32_t sortKey);

    // Records given back are kept for the next insertions: every dispatch
    // removes one and inserts one, and a record off a list of its own costs
    // two pointer moves where the allocator costs a hundred instructions.
    static void *operator new(size_t bytes);
    static void operator delete(void *record);

    ListElement *next;
    int32_t key;
    void *item;
};

class List {
  public:
    List();
    // ~List() frees every element still linked; the items are left alone.
    ~List();

    List(const List &) = delete;
    List &operator=(const List &) = delete;

    // Append() puts item at the end, with key 0.
    void Append(void *item);
    // Prepend() puts item at the front, with key 0.
    void Prepend(void *item);
    // Remove() takes the front item off; null when the list is empty.
    void *Remove();
    // Mapcar() calls func on every item, front to back. func must not
    // remove the element it is given: its successor is read afterwards.
    void Mapcar(VoidFunctionPtr func);
    // IsEmpty() is TRUE exactly when the list holds no element.
    bool IsEmpty();
    // ForEach() calls visit on every item, front to back, for the tools
    // that look at a list; unlike Mapcar it traces nothing.
    template <class Visit> void ForEach(Visit visit) {
        for (ListElement *cursor = first; cursor != nullptr; cursor = cursor->next)
            visit(cursor->item);
    }
    // Contains() tells whether item is on the list; it traces nothing.
    bool Contains(void *item);

    // SortedInsert() puts item behind every element whose key is not
    // greater than sortKey, so equal keys leave in insertion order.
    void SortedInsert(void *item, int32_t sortKey);
    // SortedRemove() takes the front item off and, when keyPtr is not
    // null, stores its key there; null (and no store) when empty.
    void *SortedRemove(int32_t *keyPtr);
    // SortedPeek() returns the front item without taking it off, stores its
    // key in *keyPtr, and whether the next element has the same key in
    // *tiedPtr; null (and no store) when empty.
    void *SortedPeek(int32_t *keyPtr, bool *tiedPtr);

  private:
    ListElement *first; // null exactly when the list is empty
    ListElement *last;  // meaningful only while first is not null
};

} // namespace bobbin
