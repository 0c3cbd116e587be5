// Damaged object files through the real morvik program, over both formats: a block whose size
// field is too large, the first block's size wrong, a file cut inside a block or after its
// last block. A run that only reads (a print-only run, -famhist) and a run whose object-make
// file does not exist must leave the file byte-identical, whatever they answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

namespace {

// The offsets of the blocks of a file of either format: each starts with a 4-byte type and a
// big-endian 4-byte size that counts its header, after the 64-byte file header.
std::vector<size_t> BlockOffsets(const std::string& bytes) {
  std::vector<size_t> offsets;
  size_t at = 64;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) << 24 | uint32_t(uint8_t(bytes[at + 5])) << 16 |
                          uint32_t(uint8_t(bytes[at + 6])) << 8 | uint32_t(uint8_t(bytes[at + 7]));
    if (size < 8 || at + size > bytes.size()) break;
    offsets.push_back(at);
    at += size;
  }
  return offsets;
}

void AddToSize(std::string& bytes, size_t at, uint32_t more) {
  uint32_t size = uint32_t(uint8_t(bytes[at + 4])) << 24 | uint32_t(uint8_t(bytes[at + 5])) << 16 |
                  uint32_t(uint8_t(bytes[at + 6])) << 8 | uint32_t(uint8_t(bytes[at + 7]));
  size += more;
  for (int i = 0; i < 4; ++i) bytes[at + 4 + i] = char(size >> (24 - 8 * i));
}

}  // namespace

TEST(DamagedFile, ARunThatOnlyReadsNeverWritesAndARefusedBuildLeavesTheFile) {
  struct Damage {
    const char* what;
    std::function<void(std::string& bytes, const std::vector<size_t>& blocks)> apply;
  };
  const Damage damages[] = {
      {"a middle block's size 30 too large",
       [](std::string& bytes, const std::vector<size_t>& blocks) { AddToSize(bytes, blocks[blocks.size() / 2], 30); }},
      {"the first block's size 30 too large",
       [](std::string& bytes, const std::vector<size_t>& blocks) { AddToSize(bytes, blocks[0], 30); }},
      {"cut inside a middle block",
       [](std::string& bytes, const std::vector<size_t>& blocks) { bytes.resize(blocks[blocks.size() / 2] + 20); }},
      {"cut where the last block starts",
       [](std::string& bytes, const std::vector<size_t>& blocks) { bytes.resize(blocks.back()); }},
  };
  for (bool iff1 : {true, false}) {
    TestTempFolder folder;
    const std::string object = folder / "obj.iff";
    {
      std::unique_ptr<iResFile> file(iff1 ? static_cast<iResFile*>(new IFFResFile) : new IFFResFile2);
      ASSERT_EQ(file->Create(FixedStringBuffer<260>(object.c_str())), noErr);
    }
    WriteTwoSpriteArt(folder, 0);
    const std::string spec = folder.WriteFile("obj.omk", std::string(kTwoSpriteSpec) + "<sound id=1 name=a.wav>\n");
    ASSERT_EQ(RunMorvik(folder, {object, "-spec", spec, "-graphics", folder / "art/", "-sounds"}).code, 0);
    const std::string whole = TestTempFolder::ReadFile(object);
    const std::vector<size_t> blocks = BlockOffsets(whole);
    ASSERT_GE(blocks.size(), 4u);
    for (const Damage& d : damages) {
      const std::vector<std::vector<std::string>> runs = {
          {object, "-spec", spec, "-printdgrps"},
          {object, "-famhist", folder / "history.txt"},
          {object, "-spec", folder / "missing.omk", "-sounds"},
      };
      for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(std::string(iff1 ? "IFF 1.0, " : "IFF 2.x, ") + d.what + ", " + args[args.size() - 2] + " " +
                     args.back());
        std::string bytes = whole;
        d.apply(bytes, blocks);
        folder.WriteFile("obj.iff", bytes);
        const MorvikResult r = RunMorvik(folder, args);
        EXPECT_EQ(TestTempFolder::ReadFile(object), bytes) << "the run changed the file (exit " << r.code << ")\n"
                                                           << r.log;
      }
      // A rebuild: refused, it leaves the file byte-identical.
      SCOPED_TRACE(std::string(iff1 ? "IFF 1.0, " : "IFF 2.x, ") + d.what + ", rebuild");
      std::string bytes = whole;
      d.apply(bytes, blocks);
      folder.WriteFile("obj.iff", bytes);
      const MorvikResult r = RunMorvik(folder, {object, "-spec", spec, "-graphics", folder / "art/", "-sounds"});
      if (r.code != 0) {
        EXPECT_EQ(TestTempFolder::ReadFile(object), bytes) << "a refused rebuild changed the file\n" << r.log;
      }
    }
  }
}

// A saved map whose entry points past the end of the file: the walk reads the file all the
// same, and a rebuild that writes nothing else saves a new map, so that a reader that trusts
// the map finds every resource (before, the map stayed as it was and the build ended in
// success), with a warning that names the file (before, the map was replaced in silence).
TEST(DamagedFile, ASavedMapWithAnEntryPastTheEndIsReplacedByARebuild) {
  TestTempFolder folder;
  const std::string object = folder / "obj.iff";
  {
    IFFResFile2 file;
    ASSERT_EQ(file.Create(FixedStringBuffer<260>(object.c_str())), noErr);
  }
  WriteTwoSpriteArt(folder, 0);
  const std::string spec = folder.WriteFile("obj.omk", kTwoSpriteSpec);
  const std::vector<std::string> build = {object, "-spec", spec, "-graphics", folder / "art/"};
  ASSERT_EQ(RunMorvik(folder, build).code, 0);
  std::string bytes = TestTempFolder::ReadFile(object);
  const uint32_t mapAt = uint32_t(uint8_t(bytes[60])) << 24 | uint32_t(uint8_t(bytes[61])) << 16 |
                         uint32_t(uint8_t(bytes[62])) << 8 | uint32_t(uint8_t(bytes[63]));
  ASSERT_GT(mapAt, 64u);
  ASSERT_LT(mapAt, bytes.size());
  // The map's entry for the first record (at 64) is made to point past the end of the file.
  bool changed = false;
  for (size_t i = mapAt; i + 4 <= bytes.size() && !changed; ++i) {
    if (uint8_t(bytes[i]) == 64 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0) {
      bytes[i + 2] = char(0x7F);  // little-endian 64 + 0x7F0000
      changed = true;
    }
  }
  ASSERT_TRUE(changed);
  folder.WriteFile("obj.iff", bytes);
  {
    ScopedDebugCapture capture;
    IFFResFile2 file;
    file.SetOpenForReading(true);  // a session that may write would replace the map at its close
    ASSERT_EQ(file.Open(FixedStringBuffer<260>(object.c_str())), noErr);
    EXPECT_TRUE(file.SavedMapSetAside());  // the map is found unusable
    file.Close();
  }
  const MorvikResult r = RunMorvik(folder, build);
  EXPECT_EQ(r.code, 0) << r.log;
  // The build says so, naming the file.
  EXPECT_NE(r.log.find("warning: object file " + object + ": its saved map cannot be used"), std::string::npos)
      << r.log;
  ScopedDebugCapture capture;
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(object.c_str())), noErr);
  EXPECT_FALSE(file.SavedMapSetAside()) << "the saved map is still unusable";
  EXPECT_EQ(capture.ReportCount(), 0u);
  EXPECT_EQ(file.Count(MakeResType('S', 'P', 'R', '2')), 2);
  EXPECT_EQ(file.Count(MakeResType('P', 'A', 'L', 'T')), 2);
  file.Close();
}
