// synclist.h -- a first-in first-out list that threads may share: Remove
// waits while the list is empty.
#pragma once

#include "threads/list.h"
#include "threads/synch.h"

namespace bobbin {

// SynchList is a monitor: one lock guards the list, and removers wait on
// one condition for an item to arrive.
class SynchList {
  public:
    SynchList();
    // ~SynchList() deletes its list, lock and condition, not the items;
    // nobody may be waiting in Remove.
    ~SynchList();

    SynchList(const SynchList &) = delete;
    SynchList &operator=(const SynchList &) = delete;

    // Append() adds item (not null) at the tail and wakes one waiting remover.
    void Append(void *item);
    // Remove() waits while the list is empty, then takes the head item.
    void *Remove();
    // Mapcar() calls func on every item, head to tail, with the lock held;
    // func must not use this list.
    void Mapcar(VoidFunctionPtr func);

  private:
    List *list;
    Lock *lock;
    Condition *listEmpty;
};

} // namespace bobbin
