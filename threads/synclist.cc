// synclist.cc -- the synchronized list.
#include "threads/synclist.h"

namespace bobbin {

SynchList::SynchList()
    : list(new List), lock(new Lock("list lock")), listEmpty(new Condition("list empty cond")) {}

SynchList::~SynchList() {
    delete list;
    delete lock;
    delete listEmpty;
}

void SynchList::Append(void *item) {
    lock->Acquire();
    list->Append(item);
    listEmpty->Signal(lock);
    lock->Release();
}

void *SynchList::Remove() {
    lock->Acquire();
    // Mesa semantics: another remover may have taken the item first.
    while (list->IsEmpty())
        listEmpty->Wait(lock);
    void *item = list->Remove();
    // Items are never null.
    ASSERT(item != nullptr);
    lock->Release();
    return item;
}

void SynchList::Mapcar(VoidFunctionPtr func) {
    lock->Acquire();
    list->Mapcar(func);
    lock->Release();
}

} // namespace bobbin
