// Tables indexed by node number that start as zeros without a pass that
// writes them: a new block from the system is zero already, and is taken
// page by page by the threads that first write it, each its own part.
// resize() leaves new entries zero only on a table that has never been
// larger: shrink one by swapping it with an empty one. And the node numbers
// past 1..n that each program's parent table takes.
// Needs: nothing. Time: O(1) to take a table, O(pages) as they are first
// written. Memory: the entries.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace common {

// The node numbers past 1..n a program reads (strays that hang under no
// node, or that count at a parent): quellar's up to max(N, kQuellarLow),
// tulm's up to n + kTulmSlack - 1.
constexpr int kQuellarLow = 104;
constexpr int kTulmSlack = 1000;

template <class T>
struct Zeroed {
  using value_type = T;

  Zeroed() = default;
  template <class U>
  Zeroed(const Zeroed<U>&) noexcept {}

  T* allocate(std::size_t count) {
    void* p = std::calloc(count, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  // A new entry keeps the zero its memory came with.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T, class U>
bool operator==(const Zeroed<T>&, const Zeroed<U>&) {
  return true;
}
template <class T, class U>
bool operator!=(const Zeroed<T>&, const Zeroed<U>&) {
  return false;
}

// A table of 32-bit integers indexed by node number.
using Table = std::vector<int, Zeroed<int>>;

// From now on large blocks are taken from and freed back to the process's
// own heap, not mapped and unmapped one by one: a run that frees one table
// and takes the next reuses its pages instead of having new ones zeroed.
// Every thread takes them from that one heap, so that a block one thread
// frees serves the next any thread asks for. Call it before any thread starts.
void KeepFreedBlocks();

// The heap's free pages given back to the system, between a run's phases,
// when the room the checks leave (room.h, Spare) is less than they hold:
// what a memory group charges is then what the next phase counts as held.
// With room to spare nothing is done, and the pages stay for reuse.
void GiveBackFreedBlocks();

}  // namespace common
