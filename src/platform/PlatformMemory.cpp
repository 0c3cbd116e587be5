#include "PlatformMemory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

void PlatformKeepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks below the largest threshold the heap accepts come from the heap rather than from
  // mappings of their own, and the heap's top is given back only past a few hundred megabytes.
  // One heap for all threads: a block that one thread frees (a sprite list made on another) is
  // there for the next block of any thread, instead of in a heap of its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  mallopt(M_ARENA_MAX, 1);
#endif
}

void* PlatformAllocPrefaulted(size_t size) {
  if (size == 0) return nullptr;
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void PlatformFreePrefaulted(void* memory, size_t size) {
  if (memory != nullptr && size > 0) ::munmap(memory, size);
}

void* PlatformPrefaultedResource::do_allocate(size_t bytes, size_t alignment) {
  // Mapped memory is page aligned, which serves any alignment a pool asks for.
  if (bytes < fThreshold) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  void* memory = PlatformAllocPrefaulted(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void PlatformPrefaultedResource::do_deallocate(void* p, size_t bytes, size_t alignment) {
  if (bytes < fThreshold) {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    return;
  }
  PlatformFreePrefaulted(p, bytes);
}

PlatformPrefaultedResource* PlatformPrefaultedMemory() {
  static PlatformPrefaultedResource resource;
  return &resource;
}

bool PlatformPixelMemory::Allocate(size_t size) {
  Release();
  if (size == 0) return true;
  fData = static_cast<uint8_t*>(std::calloc(size, 1));
  if (fData == nullptr) return false;
  fSize = size;
  return true;
}

void PlatformPixelMemory::Swap(PlatformPixelMemory& other) {
  std::swap(fData, other.fData);
  std::swap(fSize, other.fSize);
}

void PlatformPixelMemory::Release() {
  std::free(fData);
  fData = nullptr;
  fSize = 0;
}
