// A build into an object file that already holds what it would write writes nothing: a
// sprite list, a palette or a draw group whose bytes, name and byte order equal the live
// resource's is not written again (a rewrite would leave the old copy as a free block, which
// the file then compacts away). Whatever changed is written: after each rebuild the file's
// resources (type, id, name, data) are those of a fresh build of the same art.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "IFFResFile2.h"
#include "ImageWriters.h"
#include "MHandle.h"
#include "PlatformFile.h"
#include "SpecTestSupport.h"
#include "StringBuffer.h"

namespace {

const char kObject[] =
    "<sizes lwidth=16 lheight=16 mwidth=8 mheight=8 swidth=4 sheight=4>\n"
    "<sprite id=1 name=%s tgafile=a.tga position=0 paletteid=1>\n"
    "<sprite id=2 name=two tgafile=b.tga position=0 paletteid=1>\n"
    "<sprite id=3 name=three bmpfile=c.bmp position=0 paletteid=2>\n"
    "<drawgroup id=100 name=all>\n"
    "<item sprite id=1>\n"
    "<item sprite id=2 x=0.5>\n";

TestSheet MakeSheet(int seed) {
  TestSheet s(4 * (16 + 8 + 4), 16);
  for (int y = 2; y < 14; y++) {
    for (int x = 0; x < s.width; x++) {
      if ((x + seed) % 5 == 0) continue;
      const size_t i = s.At(x, y);
      s.index[i] = uint8_t(20 + seed + x % 7);
      s.depth[i] = uint8_t(10 + y + seed);
    }
  }
  return s;
}

std::vector<TestRGB> Palette(int shift) {
  std::vector<TestRGB> p(256);
  for (int i = 0; i < 256; i++) p[i] = {uint8_t(i + shift), uint8_t(255 - i), uint8_t(i * 3)};
  return p;
}

// The art: sheet a, b (32-bit TGAs, palette 1) and c (a BMP, palette 2).
struct Art {
  int seedB = 10;
  int paletteShift = 0;  // of every sheet
  const char* firstName = "one";
};

void WriteArt(const TestTempFolder& dir, const Art& art) {
  char omk[1024];
  std::snprintf(omk, sizeof omk, kObject, art.firstName);
  dir.WriteFile("obj.omk", std::string(omk));
  const std::vector<TestRGB> palette = Palette(art.paletteShift);
  TGAWriteOptions deep;
  deep.bits = 32;
  const TestSheet a = MakeSheet(0);
  const TestSheet b = MakeSheet(art.seedB);
  dir.WriteFile("art/a.tga", WriteSheetTGA(a, palette, deep));
  dir.WriteFile("art/a.bmp", WriteSheetBMP8(a, palette));
  dir.WriteFile("art/b.tga", WriteSheetTGA(b, palette, deep));
  dir.WriteFile("art/b.bmp", WriteSheetBMP8(b, palette));
  dir.WriteFile("art/c.bmp", WriteSheetBMP8(MakeSheet(20), palette));
}

// Every resource of the object file: "type id name" -> data.
std::map<std::string, std::string> Resources(const std::string& path) {
  std::map<std::string, std::string> all;
  IFFResFile2 file;
  FixedStringBuffer<260> name(path.c_str());
  EXPECT_EQ(file.Open(name), 0);
  for (int16_t t = 1; t <= file.CountTypes(); t++) {
    const uint32_t type = file.GetIndType(uint16_t(t));
    for (int16_t n = 1; n <= file.Count(type); n++) {
      MHandle* h = file.GetIndResource(type, uint16_t(n));
      if (h == nullptr) continue;
      int16_t id = 0;
      FixedStringBuffer<64> resName;
      file.GetResID(h, id);
      file.GetResName(h, resName);
      const std::string key = std::to_string(type) + " " + std::to_string(id) + " " +
                              resName.c_str() + (file.IsNativeOrder(h) ? " native" : "");
      all[key].assign(static_cast<const char*>(HLock(h)), size_t(HGetSize(h)));
      HUnlock(h);
    }
  }
  file.Close();
  return all;
}

// A build of the art as `dir` holds it; `fresh`: into a new, empty object file. Answers the
// calls that changed the object file.
size_t Build(const TestTempFolder& dir, bool fresh) {
  FILE* log = tmpfile();
  PlatformRecordStart();
  EXPECT_EQ(RunGraphicsBuild(dir, 1, log, fresh), 0);
  const std::vector<PlatformRecordedCall> calls = PlatformRecordStop();
  fclose(log);
  size_t changes = 0;
  for (const PlatformRecordedCall& call : calls) {
    if (call.kind == PlatformRecordedKind::kMark || call.kind == PlatformRecordedKind::kSync ||
        call.kind == PlatformRecordedKind::kFolderSync || call.kind == PlatformRecordedKind::kOpenWrite)
      continue;
    if (call.path.find("obj.iff") != std::string::npos || call.to.find("obj.iff") != std::string::npos)
      changes++;
  }
  return changes;
}

TEST(UnchangedRebuild, WritesOnlyWhatChanged) {
  struct Case {
    const char* name;
    Art art;
    bool writes;  // the rebuild changes the file
  };
  const Case cases[] = {
      {"the same art", Art(), false},
      {"one sheet's pixels changed", {11, 0, "one"}, true},
      {"every palette changed", {10, 3, "one"}, true},
      {"a sprite renamed", {10, 0, "first"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTempFolder dir;
    dir.MakeFolder("art");
    WriteArt(dir, Art());
    Build(dir, true);
    WriteArt(dir, c.art);
    const size_t changes = Build(dir, false);
    if (c.writes) {
      EXPECT_GT(changes, 0u);
    } else {
      EXPECT_EQ(changes, 0u);
    }
    const std::map<std::string, std::string> rebuilt = Resources(dir / "obj.iff");
    Build(dir, true);
    EXPECT_EQ(rebuilt, Resources(dir / "obj.iff"));
  }
}

}  // namespace
