// Large blocks kept for reuse, for the module fuzzer. libopenmpt's module
// state is a few blocks of 0.2 to 3 MB, made afresh for every module it
// opens (the kit opens three per song). AddressSanitizer maps a block
// that size anew for each allocation and unmaps it when it leaves the
// quarantine, so every input paid a thousand page faults, most of its
// time. Here operator new keeps the freed blocks of that size: a freed
// block stays poisoned (an access to it is reported as a use after
// poison) in a queue of its size, and is reused once Depth later blocks
// of its size have been freed. Smaller blocks go to malloc and free, so
// AddressSanitizer checks them as before; what it no longer checks is
// new against delete of the wrong kind (new[] freed by delete).
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr size_t LargeBlock = 128 * 1024;
// A freed block waits for this many later frees of its size before it is
// reused: a pointer left to it is still caught that long.
constexpr int Depth = 2;
constexpr int Slots = 64;
// Blocks of sizes that do not come again (sample data) are let go once
// the kept ones pass this.
constexpr size_t KeptBytesLimit = size_t{128} << 20;

struct Kept {
  void* block;
  size_t size;
  unsigned long freedAt;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
Kept kept[Slots];
int keptCount = 0;
size_t keptBytes = 0;
unsigned long frees = 0;

int Oldest() {
  int oldest = 0;
  for (int i = 1; i < keptCount; ++i) {
    if (kept[i].freedAt < kept[oldest].freedAt) oldest = i;
  }
  return oldest;
}

// Takes kept[i] out of the queue.
void* Remove(int i) {
  void* block = kept[i].block;
  keptBytes -= kept[i].size;
  kept[i] = kept[--keptCount];
  return block;
}

void* TakeKept(size_t size) {
  std::lock_guard guard(Lock());
  // The oldest block of the size, when enough of its size came after it.
  int oldest = -1;
  int sameSize = 0;
  for (int i = 0; i < keptCount; ++i) {
    if (kept[i].size != size) continue;
    ++sameSize;
    if (oldest < 0 || kept[i].freedAt < kept[oldest].freedAt) oldest = i;
  }
  if (sameSize <= Depth) return nullptr;
  void* block = Remove(oldest);
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  return block;
}

// False when the block is not kept (the caller frees it).
bool Keep(void* block) {
  const size_t size = __sanitizer_get_allocated_size(block);
  if (size < LargeBlock || size > KeptBytesLimit / 4) return false;
  void* evicted[Slots];
  int evictedCount = 0;
  {
    std::lock_guard guard(Lock());
    while (keptCount > 0 && (keptCount == Slots || keptBytes + size > KeptBytesLimit)) {
      evicted[evictedCount++] = Remove(Oldest());
    }
    ASAN_POISON_MEMORY_REGION(block, size);
    kept[keptCount++] = {block, size, ++frees};
    keptBytes += size;
  }
  for (int i = 0; i < evictedCount; ++i) {
    ASAN_UNPOISON_MEMORY_REGION(evicted[i], __sanitizer_get_allocated_size(evicted[i]));
    std::free(evicted[i]);
  }
  return true;
}

void* Allocate(size_t size) {
  if (size >= LargeBlock) {
    if (void* block = TakeKept(size)) return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void Release(void* block) {
  if (block != nullptr && !Keep(block)) std::free(block);
}

void* AllocateOrThrow(size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(size_t size, std::align_val_t alignment) {
  const size_t align = static_cast<size_t>(alignment);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

// Aligned blocks are never kept.
void* operator new(size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
