/*
 * Sets up and checks a rebuild of one object file, in either format and one of several input
 * shapes. The constructor makes an empty file, builds it from round 0 inputs and keeps its bytes
 * (`first`) and listing (`before`). It then builds again from round 1 inputs and keeps that
 * listing (`after`), and finally puts the round 0 file back. The inputs stay at round 1, so a
 * later `Build` repeats the rebuild from `before` to `after`. `CheckAfterFailure` judges a file
 * left by a failed rebuild against those two listings, then rebuilds it cleanly.
 */
#include "RebuildSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "ImageWriters.h"
#include "MHandle.h"
#include "ObjDefinition.h"
#include "ObjectBuilder.h"
#include "SpecTestSupport.h"
#include "SpriteThreadPlan.h"
#include "TileStages.h"

using namespace crashreplay;

namespace {

constexpr uint32_t kSprType = 0x53505223;   // 'SPR#'
constexpr uint32_t kSpr2Type = 0x53505232;  // 'SPR2'

const char kSecondSounds[] = "<sound id=2 name=b2.wav>\n";
const char kThirdSprite[] = "<sprite id=102 name=three tgafile=three.tga paletteid=3>\n";
const char kHeadlineSpec[] = "<headline id=300 name=heads tgafile=head.tga>\n";
const char kFourthSprite[] = "<sprite id=103 name=four tgafile=two.tga paletteid=4>\n";

// An 8-bit BMP of `width` x `height` (227 x 66: a floor tile's size), its pixels and colours
// changing with `round`.
std::vector<uint8_t> SheetBmp(int round, int32_t width = 227, int32_t height = 66) {
  TestImage8 image;
  image.width = width;
  image.height = height;
  // Each pixel is 1 + (i * (3 + round)) % 200, so pixel values stay in 1..200 and most of them
  // move with the round: pixel 1 is 4 in round 0 and 5 in round 1.
  for (int i = 0; i < image.width * image.height; i++) image.pixels.push_back(uint8_t(1 + (i * (3 + round)) % 200));
  for (int i = 0; i < 256; i++) image.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2 + 40 * round)});
  return WriteBMP8(image);
}

// The 32-bit TGA `tga` (uncompressed, no image id) as a 24-bit one: its alpha bytes go.
std::string Without24BitAlpha(const std::string& tga) {
  // Keeps the 18-byte header, sets the TGA pixel depth to 24 and clears the descriptor's low four
  // bits, which hold the alpha bit count. Each 4-byte pixel then gives its first 3 bytes, and any
  // tail shorter than a whole pixel is dropped.
  std::string out = tga.substr(0, 18);
  out[16] = 24;
  out[17] = char(out[17] & 0xF0);
  for (size_t i = 18; i + 4 <= tga.size(); i += 4) out.append(tga, i, 3);
  return out;
}

}  // namespace

// The headline sheet of kHeadline in `round`: one row of three cells, 32-bit.
std::vector<uint8_t> HeadlineTga(int round) {
  // A 120 x 100 sheet, fully opaque, whose first and third channels change with the round.
  std::vector<TestRGBA> pixels(120 * 100);
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = {uint8_t(1 + round), uint8_t(254 - 3 * (i % 7)), uint8_t(i % 5 + 40 * round), 255};
  TGAWriteOptions options;
  options.bits = 32;
  return WriteTGA(120, 100, pixels, options);
}

// The object-make file of kObject in `round`.
std::string ObjectSpec(int round) {
  // Round 0 gives cost 5 and name chat; every other round gives cost 7 and name talk.
  return std::string("<catalog bmpfile=thumb.bmp cost=") + (round == 0 ? "5" : "7") + ">\n<ttab guid=4660 name=" +
         (round == 0 ? "chat" : "talk") + ">\n";
}

// Adds an object definition (GUID 0x1234, tree table 2001) to the closed, empty object file
// at `path`.
void AddObjectDefinition(iResFile& file, const std::string& path) {
  FixedStringBuffer<260> name(path.c_str());
  ASSERT_EQ(file.Open(name), noErr);
  ObjDefinition d;
  d.SetLong(kObjDefVersion, ObjDefinition::kCurrentVersion);
  d.SetGUID(0x1234);
  d.fWords[7] = 2001;
  MHandle* h = HAlloc(ObjDefinition::kByteSize);
  d.WriteTo(HLock(h));
  HUnlock(h);
  file.AddResource(h, kObjDefinitionType, 128, FixedStringBuffer<64>("chair"), true);
  // The error is read only after the write, so a failure from either the add or the write stops
  // the setup before `Close`.
  file.WriteResource(h);
  ASSERT_EQ(file.GetError(), noErr);
  ASSERT_EQ(file.Close(), noErr);
}

// The records of kRecords in `round`.
std::string RecordsSpec(int round) {
  const std::string word = round == 0 ? "sit" : "stand";
  return "<slots id=128 name=chair><slot name=" + word + ">\n<attributes id=256 name=a><attribute index=0 label=" +
         word + ">\n<\"skill table\"><skill index=0 name=" + word + " type=a2o>\n<bmpfile id=900 filename=extra.bmp>\n";
}

const char kFirstSoundsSpec[] = "<sound id=1 name=a.wav>\n<sound id=2 name=b.wav>\n<sound id=3 name=c.wav>\n";

Rebuild::Rebuild(ResFormat f, RebuildShape s) : path(dir / "obj.iff"), format(f), shape(s) {
  InstallTileStages();
  UseInputs(0);
  std::unique_ptr<iResFile> file(format == ResFormat::kIFF1 ? static_cast<iResFile*>(new IFFResFile)
                                                            : new IFFResFile2);
  EXPECT_EQ(file->Create(FixedStringBuffer<260>(path.c_str())), noErr);
  if (shape == RebuildShape::kObject) AddObjectDefinition(*file, path);
  // The first build runs on round 0 inputs; its bytes are what `Restore` puts back.
  EXPECT_EQ(Build(), 0) << log;
  first = TestTempFolder::ReadFile(path);
  before = List();
  UseInputs(1);
  EXPECT_EQ(Build(), 0) << log;
  after = List();
  // In the second round the third sprite's sheet loses its alpha, and the rebuild must leave
  // sprite 102 with an SPR# and no SPR2.
  if (shape == RebuildShape::kAddAndDrop) {
    EXPECT_EQ(after.count(ResKey{kSpr2Type, 102, 0}), 0u) << "the third sprite kept its SPR2";
    EXPECT_EQ(after.count(ResKey{kSprType, 102, 0}), 1u) << "the third sprite has no SPR#";
  }
  // Leaves the round 0 file in place while the inputs stay at round 1, ready for a test's own
  // rebuild.
  Restore();
}

void Rebuild::UseInputs(int round) const {
  const bool more = shape == RebuildShape::kAddAndDrop;
  WriteTwoSpriteArt(dir, 0);
  if (more) {
    // The third sprite's sheet: the first sprite's of the first build, 24-bit in the second.
    const std::string tga = TestTempFolder::ReadFile(dir / "art/one.tga");
    dir.WriteFile("art/three.tga", round == 0 ? tga : Without24BitAlpha(tga));
    dir.WriteFile("art/three.bmp", TestTempFolder::ReadFile(dir / "art/one.bmp"));
  }
  if (round != 0) WriteTwoSpriteArt(dir, round);
  dir.WriteFile("floor.bmp", SheetBmp(round));
  dir.WriteFile("bitmaps/extra.bmp", std::string(round == 0 ? "BM-extra, the first" : "BM-extra, the second, longer"));
  dir.WriteFile("head.bmp", SheetBmp(round, 120, 100));
  dir.WriteFile("head.tga", HeadlineTga(round));
  dir.WriteFile("bitmaps/thumb.bmp", std::string(round == 0 ? "BM-thumb, the first" : "BM-thumb, the second"));
  // Round 0 lists sounds 1 to 3; the later round lists only sound 2, under another file name, and
  // with kAddAndDrop adds sprite 103, so sounds are both dropped and changed.
  const std::string sprites = round == 0 ? std::string(kTwoSpriteSpec) + (more ? kThirdSprite : "") + kFirstSoundsSpec
                                         : std::string(kTwoSpriteSpec) +
                                               (more ? std::string(kThirdSprite) + kFourthSprite : "") + kSecondSounds;
  // Any shape not named here, kFloor included, gets the sprite and sound spec.
  dir.WriteFile("obj.omk", shape == RebuildShape::kRecords    ? RecordsSpec(round)
                           : shape == RebuildShape::kObject   ? ObjectSpec(round)
                           : shape == RebuildShape::kHeadline ? std::string(kHeadlineSpec)
                                                              : sprites);
}

void Rebuild::Restore() const { dir.WriteFile("obj.iff", first); }

std::string Rebuild::FormatName() const { return format == ResFormat::kIFF1 ? "IFF 1.0" : "IFF 2.x"; }

int32_t Rebuild::Build() {
  // Each call makes a fresh builder, so no setting carries over from an earlier build.
  ObjectBuilder builder;
  builder.fObjectFile.assign(path.c_str());
  builder.fAttributesFile.assign((dir / "obj.omk").c_str());
  if (shape == RebuildShape::kFloor) {
    builder.fMakeFloor = 1;
    builder.fBmpFile.assign((dir / "floor.bmp").c_str());
    builder.fTileId = 5;
  } else if (shape == RebuildShape::kHeadline) {
    builder.fMakeHeadline = 1;
    builder.fHeadlinePaletteFile.assign((dir / "head.bmp").c_str());
    builder.fHeadlineTgaFile.assign((dir / "head.tga").c_str());
  } else if (shape == RebuildShape::kObject) {
    builder.fMakeCatalog = 1;
    builder.fCatalogDir.assign((dir / "bitmaps/").c_str());
    builder.fMakeTreeTables = 1;
  } else if (shape == RebuildShape::kRecords) {
    builder.fMakeSlots = 1;
    builder.fMakeAttributes = 1;
    builder.fMakeSkills = 1;
    builder.fMakeBitmaps = 1;
    builder.fBitmapDir.assign((dir / "bitmaps/").c_str());
  } else {
    builder.fMakeGraphics = 1;
    builder.fMakeSounds = 1;
    builder.fGraphicsDir.assign((dir / "art/").c_str());
  }
  FILE* file = std::tmpfile();
  builder.fLogFile = file;
  FILE* const oldLog = gLogStream;
  const int32_t oldThreads = GetSpriteThreads();
  // A single sprite thread is used for the build, and the caller's thread count is put back after
  // `Run`.
  SetSpriteThreads(1);
  const int32_t result = builder.Run();
  SetSpriteThreads(oldThreads);
  // `Run` leaves the global log stream at this temporary file, which is closed below, so the
  // earlier stream is restored first.
  gLogStream = oldLog;
  // The write position after the build is the log's length, and the log is read back from the
  // start.
  log.assign(size_t(std::ftell(file)), '\0');
  std::rewind(file);
  log.resize(std::fread(log.data(), 1, log.size(), file));
  std::fclose(file);
  return result;
}

ResContents Rebuild::List() const {
  ResListing listing;
  EXPECT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, listing), noErr);
  ResContents contents;
  // Only the first value listed for each key is kept.
  for (const auto& [key, values] : listing) contents[key] = values.front();
  return contents;
}

void Rebuild::CheckAfterFailure(const std::string& how) {
  // The chain of blocks ends exactly at the file's end: no block runs past it.
  const std::string bytes = TestTempFolder::ReadFile(path);
  // Walks blocks from offset 64. Each block's size is read big-endian from its bytes 4 to 7, so a
  // size of 16 at offset 64 moves the walk to 80. A size under 8, or one that runs past the end,
  // stops the walk early and fails the check below.
  size_t at = 64;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) << 24 | uint32_t(uint8_t(bytes[at + 5])) << 16 |
                          uint32_t(uint8_t(bytes[at + 6])) << 8 | uint32_t(uint8_t(bytes[at + 7]));
    if (size < 8 || size > bytes.size() - at) break;
    at += size;
  }
  EXPECT_EQ(at, bytes.size()) << how << ": the chain of blocks ends before or past the file's end";
  ResListing listing;
  ASSERT_EQ(ListResourcesOf(bytes, format, listing), noErr) << how;
  // Each resource must match its state in either the first or the second build, never some other
  // content.
  EXPECT_EQ(CheckEachResource(listing, {&before, &after}), "") << how;
  // A clean build over the damaged file must succeed and give exactly the second build's
  // resources.
  ASSERT_EQ(Build(), 0) << how << ", the build after it: " << log;
  ResListing again;
  ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, again), noErr) << how;
  EXPECT_EQ(CheckWholeFile(again, {&after}, {"the clean rebuild"}), "") << how << ", the build after it";
}
