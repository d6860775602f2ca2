// The guest arena and the guest heap.
//
// The arena reserves the whole 32-bit guest address space at once without committing memory:
// pages appear zero-filled when first touched, so untouched regions cost nothing and every
// address a guest forms is a valid host address (the accessors need no bounds checks).
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "runtime_internal.h"

namespace tessel::runtime {
namespace {

constexpr std::uint64_t kPage = 4096;
// One page past 4 GiB, so that an 8-byte access at 0xFFFFFFFC stays inside the mapping.
constexpr std::uint64_t kArenaBytes = WIIU_MEM_SIZE + kPage;

// First-fit free list over [kHeapBase, kHeapLimit): start -> size of each free block, and the
// size of every live allocation.
struct GuestHeap {
  std::map<std::uint32_t, std::uint32_t> free_blocks{{kHeapBase, kHeapLimit - kHeapBase}};
  std::map<std::uint32_t, std::uint32_t> live;
};

GuestHeap& heap() {
  static GuestHeap instance;
  return instance;
}

}  // namespace

std::uint8_t* reserve_arena() {
  void* arena = mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (arena == MAP_FAILED) fatal(std::string("cannot reserve the 4 GiB guest address space: ") + std::strerror(errno));
#ifdef MADV_HUGEPAGE
  // Large pages where the kernel has them: a game's heap is reached at random, and each 2 MiB
  // page spares 511 TLB entries. Only a hint; without it the arena works the same.
  madvise(arena, kArenaBytes, MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(arena);
}

void protect_guest_range(std::uint8_t* arena, std::uint32_t begin, std::uint32_t size) {
  if (mprotect(arena + begin, size, PROT_NONE) != 0) {
    fatal("cannot protect guest range at " + hex32(begin) + ": " + std::strerror(errno));
  }
}

std::uint32_t guest_alloc(std::uint32_t size, std::uint32_t align) {
  if (align < 8) align = 8;
  if ((align & (align - 1)) != 0) return 0;
  const std::uint64_t want = size == 0 ? 8 : (static_cast<std::uint64_t>(size) + 7) & ~7ull;
  GuestHeap& h = heap();
  for (auto it = h.free_blocks.begin(); it != h.free_blocks.end(); ++it) {
    const std::uint64_t start = it->first;
    const std::uint64_t end = start + it->second;
    const std::uint64_t aligned = (start + align - 1) & ~static_cast<std::uint64_t>(align - 1);
    if (aligned + want > end) continue;
    h.free_blocks.erase(it);
    if (aligned > start) h.free_blocks[static_cast<std::uint32_t>(start)] = static_cast<std::uint32_t>(aligned - start);
    if (aligned + want < end) {
      h.free_blocks[static_cast<std::uint32_t>(aligned + want)] = static_cast<std::uint32_t>(end - aligned - want);
    }
    h.live[static_cast<std::uint32_t>(aligned)] = static_cast<std::uint32_t>(want);
    return static_cast<std::uint32_t>(aligned);
  }
  return 0;
}

void guest_free(std::uint32_t address) {
  GuestHeap& h = heap();
  const auto live = h.live.find(address);
  if (live == h.live.end()) return;  // null or not ours: the console's heap ignores it too
  std::uint32_t start = address;
  std::uint32_t size = live->second;
  h.live.erase(live);
  // Merge with the free neighbours on both sides.
  auto next = h.free_blocks.lower_bound(start);
  if (next != h.free_blocks.end() && next->first == start + size) {
    size += next->second;
    next = h.free_blocks.erase(next);
  }
  if (next != h.free_blocks.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      h.free_blocks.erase(previous);
    }
  }
  h.free_blocks[start] = size;
}

}  // namespace tessel::runtime
