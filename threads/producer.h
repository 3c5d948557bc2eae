// producer.h -- menu choice 1: ten producers pass "Hello World" through a
// three-character circular buffer to ten consumers, which print it.
#pragma once

#include <cstdint>

#include "threads/synch.h"

namespace bobbin {

// CircleBuff is the bounded buffer, a monitor of one lock and two
// conditions. putBuff, getBuff, isFull and isEmpty neither lock nor check:
// callers hold circleLock, never put into a full buffer and never take from
// an empty one.
class CircleBuff {
  public:
    CircleBuff(int16_t buffsize, const char *buffName);
    // ~CircleBuff() frees the storage, the lock and the conditions.
    ~CircleBuff();

    void putBuff(char letter);
    char getBuff();
    bool isFull() { return num_items == size; }
    bool isEmpty() { return num_items == 0; }

    Lock *circleLock;
    Condition *okToGet; // consumers wait here while the buffer is empty
    Condition *okToPut; // producers wait here while the buffer is full

  private:
    char *buffer;
    int16_t in;
    int16_t out;
    int16_t size;
    int16_t num_items;
};

// Producer puts its message, in place, one character at a time.
class Producer {
  public:
    Producer(const char *input, int16_t newName);
    void FeedToBuff(CircleBuff *buff);

  private:
    const char *message;
    [[maybe_unused]] int16_t name; // the number it was created with; nothing reads it
};

// Consumer takes and prints 12 characters: more than the producers make,
// so every consumer ends up waiting for good.
class Consumer {
  public:
    explicit Consumer(int16_t newName);
    void EatFromBuff(CircleBuff *buff);

  private:
    [[maybe_unused]] int16_t name; // the number it was created with; nothing reads it
};

// CallFuncs() is every forked thread's body: odd arguments produce, even
// ones consume.
void CallFuncs(intptr_t which);

// ProdCom() forks the twenty threads and returns.
void ProdCom();

} // namespace bobbin
