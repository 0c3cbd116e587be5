// Prefaulted memory: zeroed and writable to its last byte, from the pool resource for large
// pieces and small ones alike, and freed without complaint.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory_resource>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformMemory.h"

TEST(PlatformMemory, PrefaultedPiecesAreZeroedWritableAndFreed) {
  EXPECT_EQ(PlatformAllocPrefaulted(0), nullptr);
  for (size_t size : {size_t(1), size_t(4096), size_t(300000)}) {
    auto* p = static_cast<unsigned char*>(PlatformAllocPrefaulted(size));
    ASSERT_NE(p, nullptr) << size;
    std::vector<unsigned char> zeros(size, 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), size), 0) << size;
    std::memset(p, 0x5A, size);
    EXPECT_EQ(p[size - 1], 0x5A);
    PlatformFreePrefaulted(p, size);
  }
  // A pool over the resource: pieces below and above the threshold, of any alignment.
  std::pmr::monotonic_buffer_resource pool(PlatformPrefaultedMemory());
  for (size_t size : {size_t(16), size_t(100000), size_t(70000), size_t(8)}) {
    void* p = pool.allocate(size, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    std::memset(p, 1, size);
  }
  pool.release();
}

// Pixel memory: zeroed, writable to its last byte, sizes on both sides of the mapped threshold
// (and past a large page), swapped whole, and made again over a block it already holds.
TEST(PlatformMemory, PixelMemoryIsZeroedWholeAndSwaps) {
  PlatformPixelMemory empty;
  EXPECT_TRUE(empty.Allocate(0));
  EXPECT_EQ(empty.data(), nullptr);
  for (size_t size : {size_t(4), size_t(1) << 20, size_t(1835008), (size_t(2) << 20) + 4}) {
    PlatformPixelMemory block;
    ASSERT_TRUE(block.Allocate(size)) << size;
    ASSERT_EQ(block.size(), size);
    std::vector<uint8_t> zeros(size, 0);
    EXPECT_EQ(std::memcmp(block.data(), zeros.data(), size), 0) << size;
    std::memset(block.data(), 0x5A, size);
    PlatformPixelMemory other;
    ASSERT_TRUE(other.Allocate(8));
    block.Swap(other);
    EXPECT_EQ(other.size(), size);
    EXPECT_EQ(other.data()[size - 1], 0x5A);
    EXPECT_EQ(block.size(), 8u);
    ASSERT_TRUE(other.Allocate(size));  // the old block goes; the new one is zeroed again
    EXPECT_EQ(std::memcmp(other.data(), zeros.data(), size), 0) << size;
  }
}

namespace {

// The smaps lines of the mapping that holds `address`, from "Size:" on; empty when none does.
std::string MappingOf(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  std::string lines;
  bool inside = false;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      if (inside) break;
      inside = at >= from && at < to;
      continue;
    }
    if (inside) lines += line + "\n";
  }
  return lines;
}

// The number after `key` in smaps lines, -1 when the key is missing.
long long Field(const std::string& lines, const std::string& key) {
  const size_t at = lines.find("\n" + key + ":");
  const size_t start = lines.compare(0, key.size() + 1, key + ":") == 0 ? 0 : at;
  if (start == std::string::npos) return -1;
  std::istringstream value(lines.substr(lines.find(':', start) + 1));
  long long n = -1;
  value >> n;
  return n;
}

}  // namespace

// A thread that asks for small pages gets its large blocks marked for them, zeroed and whole
// as ever; the setting is the thread's own, and other threads keep large pages.
TEST(PlatformMemory, SmallPagesAreAThreadsOwn) {
  constexpr size_t kSize = size_t(4) << 20;
  std::string small;
  std::thread loader([&] {
    PlatformPixelMemory::SetSmallPagesForThread(true);
    PlatformPixelMemory block;
    ASSERT_TRUE(block.Allocate(kSize));
    std::vector<uint8_t> zeros(kSize, 0);
    EXPECT_EQ(std::memcmp(block.data(), zeros.data(), kSize), 0);
    std::memset(block.data(), 0x5A, kSize);
    EXPECT_EQ(block.data()[kSize - 1], 0x5A);
    small = MappingOf(block.data());
  });
  loader.join();
  PlatformPixelMemory block;
  ASSERT_TRUE(block.Allocate(kSize));
  std::memset(block.data(), 0x5A, kSize);
  const std::string large = MappingOf(block.data());
  ASSERT_GE(Field(small, "Size"), 4096) << "no mapping of the block in smaps";
  EXPECT_EQ(Field(small, "AnonHugePages"), 0) << small;
  EXPECT_EQ(Field(small, "THPeligible"), 0) << small;
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  if (!modes.empty() && modes.find("[never]") == std::string::npos) {
    EXPECT_EQ(Field(large, "THPeligible"), 1) << large;
  }
}
