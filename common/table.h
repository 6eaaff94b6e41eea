// Tables indexed by node number that start as zeros without a pass that
// writes them: large ones come straight from the kernel (zero pages, in huge
// pages where it gives them), so the threads that first write a table also
// take its pages, each its own part. resize() fills new entries with zeros
// only on a table that has never been larger: shrink one by swapping it
// with an empty one.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace common {

template <class T>
struct Zeroed {
  using value_type = T;
  static constexpr std::size_t kMapped = 1 << 20;  // bytes from which a block is mapped

  Zeroed() = default;
  template <class U>
  Zeroed(const Zeroed<U>&) noexcept {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMapped) {
      void* p = std::calloc(count, sizeof(T));
      if (p == nullptr) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint: random reads then miss the TLB less
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMapped) {
      std::free(p);
    } else {
      munmap(p, bytes);
    }
  }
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

}  // namespace common
