// recycle.h -- free lists for the kernel's own fixed-size objects.
//
// A search runs the machine hundreds of thousands of times, and every run
// makes and deletes the same handful of kernel objects: the scheduler, the
// interrupt controller, a lock's semaphore, queues. A block given back here
// waits on a list of its type for the next one, which costs two pointer
// moves where the allocator costs a hundred instructions or more.
//
// Only the kernel's objects come from here, those a program makes with new
// among them (threads, semaphores, locks, conditions): any other block that
// a program allocates goes through the global operator new, where the run's
// heap is counted and the first state watched. A block given back is never
// returned to the allocator and stays reachable, so no checker counts it
// as lost. Under AddressSanitizer every block goes to the allocator and
// back, so that an object used after its deletion is still caught.
//
// Every block comes from ::operator new(sizeof(T)) and is of that size, so
// an object made here may be deleted with delete, and one made with new
// given back here.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "threads/utility.h"

namespace bobbin {

// RecycledBlocks<T> is the list of T's blocks given back.
template <class T> class RecycledBlocks {
  public:
    static void *Take() {
        if (BOBBIN_ASAN || head == nullptr)
            return ::operator new(sizeof(T));
        Free *block = head;
        head = block->next;
        return block;
    }
    static void Give(void *block) {
        if (BOBBIN_ASAN) {
            ::operator delete(block);
            return;
        }
        head = new (block) Free{head};
    }

  private:
    struct Free {
        Free *next;
    };
    static_assert(sizeof(Free) <= sizeof(T), "a free block fits in an object");
    static inline Free *head = nullptr;
};

// MakeRecycled() builds a T in a block of T's list, or a new one.
template <class T, class... Args> T *MakeRecycled(Args &&...args) {
    return ::new (RecycledBlocks<T>::Take()) T(std::forward<Args>(args)...);
}

// Recycle() destroys object (null is nothing) and keeps its block.
template <class T> void Recycle(T *object) {
    if (object == nullptr)
        return;
    object->~T();
    RecycledBlocks<T>::Give(object);
}

// TakeBlockOf<T>() and GiveBlockOf<T>() are a class's own operator new and
// delete on T's list; a class made from T has blocks of its own size, which
// go to the allocator.
template <class T> void *TakeBlockOf(size_t bytes) {
    return bytes == sizeof(T) ? RecycledBlocks<T>::Take() : ::operator new(bytes);
}
template <class T> void GiveBlockOf(void *block, size_t bytes) {
    if (bytes == sizeof(T))
        RecycledBlocks<T>::Give(block);
    else
        ::operator delete(block);
}

} // namespace bobbin
