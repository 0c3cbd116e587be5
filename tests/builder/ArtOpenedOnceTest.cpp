// A graphics build opens each file of its art once: the check made before anything is written
// reads the headers of the palette BMP, the sheet, the alpha image and the mask, and the
// render reads their pixels through the files the check opened, on the build's thread or on a
// worker's. The opens are counted by the platform layer (the fault injection's count of opens
// of existing files), over a build of the object's sprites less those of the same build
// without its sprites.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ImageWriters.h"
#include "MemResFile.h"
#include "PlatformFile.h"
#include "SpecSet.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"
#include "attribtable.h"
#include "flatfile.h"

namespace {

const char kSizes[] = "<sizes lwidth=16 lheight=16 mwidth=8 mheight=8 swidth=4 sheight=4>\n";

// One row of 4 views of 16, 8 and 4 pixels, each a block of colour and depth.
TestSheet MakeSheet(int seed) {
  TestSheet s(4 * (16 + 8 + 4), 16);
  for (int y = 2; y < 14; y++) {
    for (int x = 0; x < s.width; x++) {
      if (x % 4 == 0) continue;
      const size_t i = s.At(x, y);
      s.index[i] = uint8_t(20 + seed + x % 7);
      s.depth[i] = uint8_t(10 + y);
      s.alpha[i] = 200;
    }
  }
  return s;
}

std::vector<TestRGB> Palette() {
  std::vector<TestRGB> p(256);
  for (int i = 0; i < 256; i++) p[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
  return p;
}

// Opens of existing files made by a graphics build of `omk` in `dir` (a fresh object file
// each time) with `threads` sprite threads; the build must succeed.
int64_t OpensOfBuild(const TestTempFolder& dir, const std::string& omk, int32_t threads) {
  dir.WriteFile("obj.omk", omk);
  FILE* log = tmpfile();
  PlatformFileResetFaults();
  const int32_t result = RunGraphicsBuild(dir, threads, log);
  const int64_t opens = PlatformFileCallCount(kPlatformFaultOpen);
  PlatformFileResetFaults();
  std::string text;
  rewind(log);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, log)) > 0;) text.append(buffer, n);
  fclose(log);
  EXPECT_EQ(result, 0) << omk << text;
  return opens;
}

TEST(ArtOpenedOnce, EachFileOfTheArtIsOpenedOncePerBuild) {
  struct Case {
    const char* name;
    std::string sprites;  // the sprite tags
    int64_t opens;        // of the art's files
  };
  const Case cases[] = {
      // Each sheet: its palette BMP and its TGA; the alpha image that a sheet lacks is looked
      // for, not opened.
      {"two TGA sheets",
       "<sprite id=1 name=a tgafile=a.tga paletteid=1>\n"
       "<sprite id=2 name=b tgafile=b.tga paletteid=1>\n",
       4},
      {"two TGA sheets with alpha images",
       "<sprite id=1 name=a tgafile=c.tga paletteid=1>\n"
       "<sprite id=2 name=b tgafile=d.tga paletteid=1>\n",
       6},
      {"two BMP sheets",
       "<sprite id=1 name=a bmpfile=a.bmp paletteid=1>\n"
       "<sprite id=2 name=b bmpfile=b.bmp paletteid=1>\n",
       2},
      // Two sprites of one sheet share its load; one mask serves both.
      {"two sprites of one sheet with one mask",
       "<sprite id=1 name=a tgafile=a.tga position=0 paletteid=1 mask=mask.bmp>\n"
       "<sprite id=2 name=b tgafile=a.tga position=0 paletteid=2 mask=mask.bmp>\n",
       3},
      // One mask over sprites of several sheets is read once, whichever sheet's job reads it
      // first; the other sheets apply what it read.
      {"two sheets with one mask",
       "<sprite id=1 name=a tgafile=a.tga position=0 paletteid=1 mask=mask.bmp>\n"
       "<sprite id=2 name=b tgafile=b.tga position=0 paletteid=1 mask=mask.bmp>\n",
       5},
  };
  TestTempFolder dir;
  dir.MakeFolder("art");
  const std::vector<TestRGB> palette = Palette();
  TGAWriteOptions deep;
  deep.bits = 32;
  const char* names[] = {"a", "b", "c", "d"};
  for (int n = 0; n < 4; n++) {
    const TestSheet sheet = MakeSheet(n * 10);
    const std::string name = std::string("art/") + names[n];
    dir.WriteFile(name + ".tga", WriteSheetTGA(sheet, palette, deep));
    dir.WriteFile(name + ".bmp", WriteSheetBMP8(sheet, palette));
    if (n >= 2) dir.WriteFile(name + "alpha.tga", WriteSheetAlphaTGA(sheet));
  }
  TestSheet mask(4 * (16 + 8 + 4), 8);
  for (int x = 0; x < mask.width; x++) mask.index[mask.At(x, 3)] = 9;
  dir.WriteFile("art/mask.bmp", WriteSheetBMP8(mask, palette));

  for (int32_t threads : {1, 4}) {
    const int64_t without = OpensOfBuild(dir, kSizes, threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      EXPECT_EQ(OpensOfBuild(dir, kSizes + c.sprites, threads) - without, c.opens);
    }
  }
}

}  // namespace

// The check keeps no more files open than the process may hold beside its others: with a
// limit below the files of the art, the build still reads every sheet (those it could not
// keep are opened again where they are loaded) and writes what it writes with room to spare.
TEST(ArtOpenedOnce, MoreSheetsThanTheProcessMayKeepOpenAreBuilt) {
  TestTempFolder dir;
  dir.MakeFolder("art");
  const std::vector<TestRGB> palette = Palette();
  TGAWriteOptions deep;
  deep.bits = 32;
  std::string omk = kSizes;
  const int sheets = 40;
  for (int n = 0; n < sheets; n++) {
    const TestSheet sheet = MakeSheet(n);
    const std::string name = "s" + std::to_string(n);
    dir.WriteFile("art/" + name + ".tga", WriteSheetTGA(sheet, palette, deep));
    dir.WriteFile("art/" + name + ".bmp", WriteSheetBMP8(sheet, palette));
    omk += "<sprite id=" + std::to_string(n + 1) + " name=" + name + " tgafile=" + name +
           ".tga paletteid=1>\n";
  }
  OpensOfBuild(dir, omk, 1);
  const std::string roomy = TestTempFolder::ReadFile(dir / "obj.iff");

  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit low = old;
  low.rlim_cur = 64;  // fewer than the art's 80 files
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    OpensOfBuild(dir, omk, threads);
    EXPECT_EQ(TestTempFolder::ReadFile(dir / "obj.iff"), roomy);
  }
  setrlimit(RLIMIT_NOFILE, &old);
}

// Without the check (a render of specs alone), the render opens each file of a sheet once: the
// palette BMP is looked for by the open that reads it.
TEST(ArtOpenedOnce, ARenderWithoutTheCheckOpensEachFileOnce) {
  TestTempFolder dir;
  dir.MakeFolder("art");
  TGAWriteOptions deep;
  deep.bits = 32;
  const TestSheet sheet = MakeSheet(0);
  dir.WriteFile("art/a.tga", WriteSheetTGA(sheet, Palette(), deep));
  dir.WriteFile("art/a.bmp", WriteSheetBMP8(sheet, Palette()));
  const std::string omk = dir.WriteFile(
      "m.omk", std::string(kSizes) + "<sprite id=1 name=a tgafile=a.tga paletteid=1>\n"
                                     "<sprite id=2 name=b tgafile=missing.tga paletteid=1>\n");
  MemResFile file;
  SpecSet set(&file);
  AttribTableList tags;
  FlatFile markup;
  FixedStringBuffer<260> path(omk.c_str());
  ASSERT_EQ(markup.Open(path), 0);
  ReadMarkupFile(tags, &markup);
  markup.Close();
  set.ParseSpecTags(tags);
  FixedStringBuffer<260> art((dir / "art/").c_str());
  PlatformFileResetFaults();
  std::string error;
  try {
    set.RenderSprites(&file, art);
  } catch (const Terminate& t) {
    error = t.c_str();
  }
  const int64_t opens = PlatformFileCallCount(kPlatformFaultOpen);
  PlatformFileResetFaults();
  // The first sheet's palette BMP and TGA; the second sheet has no palette BMP.
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(error, "BMP file " + dir / "art/missing.bmp" + " required.  Could not obtain palette.");
}
