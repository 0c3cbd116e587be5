// Where the free-block search of both formats puts a write that no block from its hint to the
// end of the file fits: on a disk with room, at the end (the blocks behind the hint stay free);
// on a full disk, in a block behind the hint that fits, before the append would fail.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DebugCapture.h"
#include "IFF1TestSupport.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "IFFTestSupport.h"
#include "PlatformFile.h"
#include "TestTempFolder.h"

using ifftest::BytesOf;
using ifftest::HandleOf;
using ifftest::PathOf;

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
constexpr uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');
constexpr uint32_t kSND = MakeResType('F', 'W', 'A', 'V');

const FixedStringBuffer<4> kNoName;

// Lifts the disk's limit when the test ends, however it ends.
struct FreeSpaceScope {
  ~FreeSpaceScope() { PlatformFileSetFreeSpace(-1); }
};

enum class Format { kIFF1, kIFF2 };

// A file of either format: its header, a block of `holeData` bytes of data (free, or a live
// SND 5 when `live`), then a live PALT 1.
struct TestFile {
  Format format;
  uint32_t headerSize;
  uint32_t holeAt;
  std::string bytes;

  TestFile(Format f, size_t holeData, bool live) : format(f) {
    const std::string hole(holeData, 'h');
    if (format == Format::kIFF1) {
      headerSize = 16;
      bytes = iff1test::FileHeader() + iff1test::NameListBlock({});
      holeAt = uint32_t(bytes.size());
      bytes += live ? iff1test::Block(kSND, 5, 0, -1, hole) : iff1test::Block(kFreeBlockType, 0, kInvalid, -1, hole);
      bytes += iff1test::Block(kPALT, 1, 0, -1, "palette");
    } else {
      headerSize = 76;
      bytes = ifftest::FileHeaderBytes(0);
      holeAt = uint32_t(bytes.size());
      bytes += live ? ifftest::RecordBytes(kSND, 5, 0, "", hole) : ifftest::RecordBytes(kFreeBlockType, 0, kInvalid, "", hole);
      bytes += ifftest::RecordBytes(kPALT, 1, 0, "", "palette");
    }
  }
  std::unique_ptr<iResFile> Make() const {
    if (format == Format::kIFF1) return std::make_unique<IFFResFile>();
    return std::make_unique<IFFResFile2>();
  }
  // The offset of the record of `type` and `id` in the file's bytes, 0 when none.
  uint32_t OffsetOf(const std::string& file, uint32_t type, int16_t id) const {
    if (format == Format::kIFF1) {
      for (const iff1test::DiskBlock& b : iff1test::WalkBlocks(file))
        if (b.type == type && b.id == id && !(b.flags & kInvalid)) return b.offset;
    } else {
      for (const ifftest::DiskRecord& r : ifftest::WalkRecords(file))
        if (r.type == type && r.id == id && !(r.flags & kInvalid)) return r.offset;
    }
    return 0;
  }
};

int32_t AddAndWrite(iResFile& file, uint32_t type, int16_t id, const std::string& data) {
  MHandle* h = HandleOf(data);
  file.AddResource(h, type, id, kNoName, true);
  if (file.GetError() == noErr) file.WriteResource(h);
  return file.GetError();
}

}  // namespace

// In one session a large sprite is written first: it fits no block, so it is appended and the
// search's hint passes the block at the start. A palette that fits that block comes next.
TEST(FreeBlockSearch, AWriteThatNoBlockAfterTheHintFitsOnAFullDiskTakesOneBehindIt) {
  ScopedDebugCapture capture;
  FreeSpaceScope scope;
  struct Case {
    const char* what;
    bool live;        // the block at the start is a live sound, removed after the sprite
    size_t paletteData;
    int64_t room;     // the disk's room when the palette is written; -1: no limit
    bool atHole;      // the palette lands in the block at the start, else at the end
  };
  const Case cases[] = {
      {"a free block passed, exact fit, full disk", false, 300, 0, true},
      {"a free block passed, split, full disk", false, 200, 0, true},
      {"a sound removed behind the hint, full disk", true, 300, 0, true},
      {"a free block passed, disk with room: appended", false, 300, -1, false},
      {"a sound removed behind the hint, disk with room: appended", true, 300, -1, false},
      {"a free block passed, a bit of room but too little", false, 300, 100, true},
  };
  for (Format format : {Format::kIFF1, Format::kIFF2}) {
    for (const Case& c : cases) {
      TestTempFolder folder;
      TestFile made(format, 300, c.live);
      const std::string how = std::string(format == Format::kIFF1 ? "IFF 1.0, " : "IFF 2.x, ") + c.what;
      const std::string path = folder.WriteFile("f.iff", made.bytes);
      std::unique_ptr<iResFile> file = made.Make();
      ASSERT_EQ(file->Open(PathOf(path)), noErr) << how;
      ASSERT_EQ(AddAndWrite(*file, kSPR2, 100, std::string(1000, 's')), noErr) << how;
      if (c.live) {
        MHandle* sound = file->GetResource(kSND, 5);
        ASSERT_NE(sound, nullptr) << how;
        file->RemoveResource(sound);
        ASSERT_EQ(file->GetError(), noErr) << how;
      }
      PlatformFileSetFreeSpace(c.room);
      const std::string palette(c.paletteData, 'p');
      EXPECT_EQ(AddAndWrite(*file, kPALT, 2, palette), noErr) << how;
      EXPECT_EQ(file->Update(), noErr) << how;
      PlatformFileSetFreeSpace(-1);
      EXPECT_EQ(file->Close(), noErr) << how;

      const std::string after = TestTempFolder::ReadFile(path);
      const uint32_t at = made.OffsetOf(after, kPALT, 2);
      if (c.atHole) {
        EXPECT_EQ(at, made.holeAt) << how;
      } else {
        EXPECT_GT(at, made.OffsetOf(after, kSPR2, 100)) << how;
      }
      ASSERT_EQ(file->Open(PathOf(path)), noErr) << how;
      EXPECT_EQ(BytesOf(file->GetResource(kPALT, 2)), palette) << how;
      EXPECT_EQ(BytesOf(file->GetResource(kSPR2, 100)), std::string(1000, 's')) << how;
      EXPECT_EQ(BytesOf(file->GetResource(kPALT, 1)), "palette") << how;
      EXPECT_FALSE(file->HasLanguageResource(kSND, 5, 0)) << how;
      file->Close();
    }
  }
}

// Nothing behind the hint fits: the write still fails on the full disk, and the file keeps
// what it held.
TEST(FreeBlockSearch, AWriteThatNoBlockFitsStillFailsOnAFullDisk) {
  ScopedDebugCapture capture;
  FreeSpaceScope scope;
  for (Format format : {Format::kIFF1, Format::kIFF2}) {
    TestTempFolder folder;
    TestFile made(format, 300, false);
    const std::string how = format == Format::kIFF1 ? "IFF 1.0" : "IFF 2.x";
    const std::string path = folder.WriteFile("f.iff", made.bytes);
    std::unique_ptr<iResFile> file = made.Make();
    ASSERT_EQ(file->Open(PathOf(path)), noErr) << how;
    ASSERT_EQ(AddAndWrite(*file, kSPR2, 100, std::string(1000, 's')), noErr) << how;
    ASSERT_EQ(file->Update(), noErr) << how;
    PlatformFileSetFreeSpace(0);
    EXPECT_NE(AddAndWrite(*file, kPALT, 2, std::string(301, 'p')), noErr) << how;
    PlatformFileSetFreeSpace(-1);
    file->Close();
    ASSERT_EQ(file->Open(PathOf(path)), noErr) << how;
    EXPECT_EQ(BytesOf(file->GetResource(kSPR2, 100)), std::string(1000, 's')) << how;
    EXPECT_EQ(BytesOf(file->GetResource(kPALT, 1)), "palette") << how;
    EXPECT_FALSE(file->HasLanguageResource(kPALT, 2, 0)) << how;
    file->Close();
  }
}
