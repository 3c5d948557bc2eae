// list.cc -- the kernel's linked list.
#include "threads/list.h"

#include <cinttypes>
#include <new>

namespace bobbin {

ListElement::ListElement(void *itemPtr, int32_t sortKey)
    : next(nullptr), key(sortKey), item(itemPtr) {}

// The records given back, linked through their first bytes. The list only
// grows, to the most records ever in use at once; it is never given back to
// the allocator, and stays reachable, so no checker counts it as lost.
// Under AddressSanitizer every record goes to the allocator and back, so
// that a record used after its removal is still caught.
namespace {
struct FreeRecord {
    FreeRecord *next;
};
static_assert(sizeof(FreeRecord) <= sizeof(ListElement), "a free record fits in a record");
FreeRecord *freeRecords = nullptr;
} // namespace

void *ListElement::operator new(size_t bytes) {
    if (BOBBIN_ASAN || freeRecords == nullptr)
        return ::operator new(bytes);
    FreeRecord *record = freeRecords;
    freeRecords = record->next;
    return record;
}

void ListElement::operator delete(void *record) {
    if (BOBBIN_ASAN) {
        ::operator delete(record);
        return;
    }
    freeRecords = new (record) FreeRecord{freeRecords};
}

List::List() : first(nullptr), last(nullptr) {}

List::~List() {
    while (Remove() != nullptr) {
    }
}

void List::Append(void *item) {
    ListElement *element = new ListElement(item, 0);
    if (IsEmpty()) {
        first = element;
        last = element;
    } else {
        last->next = element;
        last = element;
    }
}

void List::Prepend(void *item) {
    ListElement *element = new ListElement(item, 0);
    if (IsEmpty()) {
        first = element;
        last = element;
    } else {
        element->next = first;
        first = element;
    }
}

void *List::Remove() { return SortedRemove(nullptr); }

void List::Mapcar(VoidFunctionPtr func) {
    for (ListElement *cursor = first; cursor != nullptr; cursor = cursor->next) {
        DEBUG('l', "In mapcar, about to invoke %" PRIxPTR "(%" PRIxPTR ")\n",
              reinterpret_cast<uintptr_t>(func), reinterpret_cast<uintptr_t>(cursor->item));
        func(reinterpret_cast<intptr_t>(cursor->item));
    }
}

bool List::IsEmpty() { return first == nullptr; }

bool List::Contains(void *item) {
    for (ListElement *cursor = first; cursor != nullptr; cursor = cursor->next)
        if (cursor->item == item)
            return TRUE;
    return FALSE;
}

void List::SortedInsert(void *item, int32_t sortKey) {
    ListElement *element = new ListElement(item, sortKey);
    if (IsEmpty()) {
        first = element;
        last = element;
        return;
    }
    if (sortKey < first->key) {
        element->next = first;
        first = element;
        return;
    }
    // Compare against the cursor's successor so the new element can be
    // linked in behind the cursor; the head was handled above.
    for (ListElement *cursor = first; cursor->next != nullptr; cursor = cursor->next) {
        if (sortKey < cursor->next->key) {
            element->next = cursor->next;
            cursor->next = element;
            return;
        }
    }
    last->next = element;
    last = element;
}

void *List::SortedRemove(int32_t *keyPtr) {
    if (IsEmpty())
        return nullptr;
    ListElement *element = first;
    void *item = element->item;
    if (element == last) {
        first = nullptr;
        last = nullptr;
    } else {
        first = element->next;
    }
    if (keyPtr != nullptr)
        *keyPtr = element->key;
    delete element;
    return item;
}

void *List::SortedPeek(int32_t *keyPtr, bool *tiedPtr) {
    if (IsEmpty())
        return nullptr;
    *keyPtr = first->key;
    *tiedPtr = first->next != nullptr && first->next->key == first->key;
    return first->item;
}

} // namespace bobbin
