/*
 * Tests PalWrap's colour lookup, its palette records and the palette-file reader. The lookups are
 * checked against a plain search over the usable entries, which weighs squared differences 2 for
 * red, 4 for green and 1 for blue and lets the lowest index win ties. The palette checks cover the
 * reserved system range and what ColorsChanged and Dispose do. The record tests write a 16-byte
 * header and then red, green and blue triples, read them back, and refuse bad records without
 * changing the palette. The file tests take an 8-bit BMP colour table or exactly 768 raw bytes,
 * and each refused file reports its fault in words.
 */
#include "palwrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <random>
#include <vector>

#include "DebugCapture.h"
#include "ImageFileReader.h"
#include "ImageWriters.h"
#include "MHandle.h"
#include "MemResFile.h"
#include "PlatformFile.h"
#include "StringBuffer.h"
#include "TestTempFolder.h"

namespace {

// Entry i is grey base + i, wrapped by the uint8_t cast, so Gray(1) makes entry 255 black (1 + 255
// = 256 wraps to 0); flags are 0.
std::vector<PlatformColorEntry> Gray(uint8_t base = 0) {
  std::vector<PlatformColorEntry> c(256);
  for (int i = 0; i < 256; ++i) c[i] = {uint8_t(base + i), uint8_t(base + i), uint8_t(base + i), 0};
  return c;
}

// The nearest search written the plain way: every usable entry, strict less-than.
int Reference(const PalWrap& pal, int r, int g, int b) {
  // Returns -1 when the usable range is empty; otherwise strict less-than keeps the first of
  // equally near entries.
  int best = -1, bestD = INT_MAX;
  // Clamping to GetColorsUsed() - 1 keeps entries past a short record's count out of the search,
  // as in a 5-colour record where only indices 0..4 can answer.
  const int last = std::min(pal.LastUsableIndex(), pal.GetColorsUsed() - 1);
  for (int i = pal.FirstUsableIndex(); i <= last; ++i) {
    const PlatformColorEntry& e = pal.GetColors()[i];
    int d = 2 * (e.red - r) * (e.red - r) + 4 * (e.green - g) * (e.green - g) +
            (e.blue - b) * (e.blue - b);
    if (d < bestD) best = i, bestD = d;
  }
  return best;
}

// Asking (100, 100, 100): entry 1 scores 900, entry 3 scores 2*22*22 = 968 and entry 2 scores
// 4*16*16 = 1024. So entry 1 wins even though entry 2 is nearest by plain distance (256 against
// 484 and 900).
TEST(PalWrap, NearestColorUsesWeightedDistanceAndLowestIndexOnTies) {
  std::vector<PlatformColorEntry> c(256, {0, 0, 0, 0});
  for (auto& e : c) e = {250, 5, 250, 0};  // far from everything asked below
  c[1] = {100, 100, 130, 0};  // 30 off in blue:  weighted 900
  c[2] = {100, 116, 100, 0};  // 16 off in green: weighted 1024 (nearest unweighted)
  c[3] = {122, 100, 100, 0};  // 22 off in red:   weighted 968
  c[4] = {10, 20, 30, 0};     // equally near (10, 20, 40) as entry 6
  c[6] = {10, 20, 50, 0};
  c[8] = {7, 7, 7, 0};        // exact colour twice: the lower index answers
  c[9] = {7, 7, 7, 0};
  PalWrap pal;
  // A second argument of 0 reserves no system colours, so index 0 can answer; every entry left at
  // {250, 5, 250} ties exactly with that ask, and the lowest, 0, wins.
  pal.Create(c.data(), 0);
  struct Case { uint8_t r, g, b, want; } cases[] = {
      {100, 100, 100, 1}, {10, 20, 40, 4}, {7, 7, 7, 8}, {250, 5, 250, 0}, {100, 116, 100, 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(pal.FindNearestColor(k.r, k.g, k.b), k.want) << int(k.r) << "," << int(k.g) << "," << int(k.b);
    EXPECT_EQ(pal.FindColor(k.r, k.g, k.b), k.want);
  }
}

// With system colours the usable range is 10..245, so on a grey ramp white maps to 245 and black
// to 10, the nearest usable greys.
TEST(PalWrap, SystemColoursAreNeverAnswered) {
  PalWrap pal;
  std::vector<PlatformColorEntry> c = Gray();
  pal.Create(c.data(), 1);
  EXPECT_EQ(pal.FirstUsableIndex(), 10);
  EXPECT_EQ(pal.LastUsableIndex(), 245);
  EXPECT_EQ(pal.GetColors()[255].red, 255);  // the system white
  // Reserved entries keep flags 0 while usable ones are marked no-collapse; without system colours
  // every entry gets both the reserved and no-collapse flags.
  EXPECT_EQ(pal.GetColors()[0].flags, 0);
  EXPECT_EQ(pal.GetColors()[100].flags, kPlatformPaletteNoCollapse);
  EXPECT_EQ(pal.FindNearestColor(255, 255, 255), 245);
  EXPECT_EQ(pal.FindColor(0, 0, 0), 10);
  EXPECT_EQ(pal.FindColor(100, 100, 100), 100);

  PalWrap plain;
  plain.Create(c.data(), 0);
  EXPECT_EQ(plain.GetColors()[0].flags, kPlatformPaletteReserved | kPlatformPaletteNoCollapse);
  EXPECT_EQ(plain.FindNearestColor(255, 255, 255), 255);
  ASSERT_NE(plain.GetPalette(), nullptr);
  // Create also builds a palette object of all 256 entries.
  EXPECT_EQ(plain.GetPalette()->Count(), 256);
}

// With no colour table, or after Dispose, both lookups simply return the red argument.
TEST(PalWrap, WithoutATableTheRedComponentIsTheAnswer) {
  PalWrap pal;
  EXPECT_EQ(pal.GetColors(), nullptr);
  EXPECT_EQ(pal.FindColor(77, 1, 2), 77);
  EXPECT_EQ(pal.FindNearestColor(200, 1, 2), 200);
  std::vector<PlatformColorEntry> c = Gray();
  pal.Create(c.data(), 0);
  pal.Dispose();
  EXPECT_EQ(pal.FindColor(33, 0, 0), 33);
}

// Four seeded rounds: random palettes, round 1 with system colours, and round 3 bunched for ties;
// each round has 3000 asks checked against Reference.
TEST(PalWrap, MemoisedAnswersMatchTheFullSearchAndFollowPaletteChanges) {
  std::mt19937 rng(7);
  std::vector<PlatformColorEntry> c(256);
  PalWrap pal;
  for (int round = 0; round < 4; ++round) {
    for (auto& e : c) e = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    // Last round: few colours, each many times over and bunched together, for ties.
    if (round == 3)
      for (int i = 0; i < 256; ++i) c[i] = {uint8_t(100 + (i % 5) * 8), uint8_t(100 + (i % 3) * 8), uint8_t(100 + (i % 4) * 8), 0};
    pal.Create(c.data(), round == 1);
    for (int i = 0; i < 3000; ++i) {
      // Draw from a small set too, so that memoised answers are asked again.
      uint32_t v = (i & 1) ? rng() : (rng() % 64) * 0x40404u;
      // The casts keep the low byte of each shift, giving red, green and blue from bits 23..16,
      // 15..8 and 7..0.
      uint8_t r = v >> 16, g = v >> 8, b = v;
      int want = Reference(pal, r, g, b);
      ASSERT_EQ(pal.FindNearestColor(r, g, b), want) << round << ":" << v;
      ASSERT_EQ(pal.FindColor(r, g, b), want);
    }
  }
  // Changing entries through the table and saying so is seen at once.
  EXPECT_NE(pal.FindColor(1, 2, 3), 200);
  pal.GetColors()[200] = {1, 2, 3, 0};
  // ColorsChanged must follow the direct write; otherwise an answer memoised from the old entries
  // could still be returned.
  pal.ColorsChanged();
  EXPECT_EQ(pal.FindColor(1, 2, 3), Reference(pal, 1, 2, 3));
  EXPECT_EQ(pal.FindColor(1, 2, 3), 200);
}

TEST(PalWrap, GridSearchAgreesWithTheFullSearchOverManyPalettes) {
  std::mt19937 rng(4242);
  auto entry = [&](int r, int g, int b) {
    return PlatformColorEntry{uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)),
                              uint8_t(std::clamp(b, 0, 255)), 0};
  };
  // A palette shape: `colour` builds entry i and `systemColours` goes to Create as its second
  // argument.
  struct Kind {
    const char* name;
    std::function<PlatformColorEntry(int)> colour;  // entry i
    uint8_t systemColours;
  } kinds[] = {
      {"random", [&](int) { return entry(rng() % 256, rng() % 256, rng() % 256); }, 0},
      {"random, system colours", [&](int) { return entry(rng() % 256, rng() % 256, rng() % 256); }, 1},
      {"each colour four times", [&](int i) { return entry((i % 64) * 4, (i % 64) * 17 % 256, (i % 64) * 29 % 256); }, 0},
      {"bunched: ties everywhere", [&](int i) { return entry(120 + (i % 5) * 2, 120 + (i % 3) * 2, 120 + (i % 7) * 2); }, 0},
      {"lattice of even steps", [&](int i) { return entry((i % 8) * 36, (i / 8 % 8) * 36, (i / 64) * 84); }, 0},
      {"one colour", [&](int) { return entry(90, 30, 200); }, 0},
      {"a line: regions thinner than a cell", [&](int i) { return entry(i, 255 - i, 7); }, 0},
      {"two halves", [&](int i) { return i < 128 ? entry(0, 0, 0) : entry(255, 255, 255); }, 0},
      // Entry 1 wins (0, 0, 0) by the least step while entry 0 is nearer the rest of its cell.
      {"neighbours one step apart", [&](int i) { return i == 0 ? entry(0, 0, 1) : i == 1 ? entry(0, 0, 0) : entry(255, 255, 255); }, 0},
  };
  PalWrap pal;
  for (const Kind& k : kinds) {
    std::vector<PlatformColorEntry> c(256);
    for (int i = 0; i < 256; ++i) c[i] = k.colour(i);
    pal.Create(c.data(), k.systemColours);
    std::vector<std::array<uint8_t, 3>> asks;
    // Every colour of two blocks of the cube (one at its corner), then random colours.
    for (int r = 0; r < 8; ++r)
      for (int g = 0; g < 8; ++g)
        for (int b = 0; b < 16; ++b) {
          asks.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
          asks.push_back({uint8_t(116 + r), uint8_t(116 + g), uint8_t(128 + b)});
        }
    for (int i = 0; i < 2500; ++i) asks.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    std::vector<int> want;
    for (const auto& a : asks) want.push_back(Reference(pal, a[0], a[1], a[2]));
    // Rows first, while the grids are still empty, then one colour at a time.
    for (int bytes : {3, 4}) {
      std::vector<uint8_t> row;
      for (const auto& a : asks) {
        row.insert(row.end(), {a[2], a[1], a[0]});
        if (bytes == 4) row.push_back(uint8_t(rng()));
      }
      std::vector<uint8_t> out(asks.size());
      pal.FindColors(row.data(), bytes, int32_t(asks.size()), out.data());
      for (size_t i = 0; i < asks.size(); ++i) ASSERT_EQ(out[i], want[i]) << k.name << " pixel " << i;
      // Clears what the pass learned, so the next pass and the single-colour asks again start from
      // empty grids.
      pal.ColorsChanged();
    }
    for (size_t i = 0; i < asks.size(); ++i) {
      const auto& a = asks[i];
      ASSERT_EQ(pal.FindNearestColor(a[0], a[1], a[2]), want[i]) << k.name << ": " << int(a[0]) << "," << int(a[1]) << "," << int(a[2]);
      ASSERT_EQ(pal.FindColor(a[0], a[1], a[2]), want[i]) << k.name;
    }
  }
  // A palette record of a few colours: only those are answered.
  uint8_t record[16 + 15] = {1, 0, 0, 0, 5, 0, 0, 0};
  for (int i = 0; i < 15; ++i) record[16 + i] = uint8_t(rng());
  ASSERT_TRUE(pal.ReadPaletteRsrc(record, sizeof record));
  for (int i = 0; i < 5000; ++i) {
    uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
    int want = Reference(pal, r, g, b);
    // Reference stops at GetColorsUsed, so any answer of 5 or more would mean the record set the
    // wrong count.
    ASSERT_LT(want, 5);
    ASSERT_EQ(pal.FindNearestColor(r, g, b), want);
  }
}

TEST(PalWrap, PaletteRecordRoundTrips) {
  std::vector<PlatformColorEntry> c(256);
  for (int i = 0; i < 256; ++i) c[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  PalWrap pal;
  pal.Create(c.data(), 0);
  // Prefilled with 0xEE so that any byte the writer skips would show in the comparison.
  std::vector<uint8_t> rec(kPaletteRsrcSize, 0xEE);
  PaletteRsrcFromPalWrap(&pal, rec.data());
  // Version 1 in bytes 0..3 and count 256 as 0x00, 0x01 in bytes 4..7, little-endian, then 8 zero
  // bytes.
  const uint8_t head[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(head, head + 16, rec.begin()));
  // Entry 9 sits at 16 + 3*9: red 9, green 255 - 9 = 246, blue 9*7 = 63.
  EXPECT_EQ(rec[16 + 3 * 9], 9);
  EXPECT_EQ(rec[16 + 3 * 9 + 1], 246);
  EXPECT_EQ(rec[16 + 3 * 9 + 2], 63);

  PalWrap back;
  ASSERT_TRUE(back.ReadPaletteRsrc(rec.data(), (uint32_t)rec.size()));
  EXPECT_EQ(back.GetColorsUsed(), 256);
  EXPECT_FALSE(back.UsesSystemColors());
  EXPECT_EQ(back.GetPalette(), nullptr);  // reading a record makes no palette object
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(back.GetColors()[i].red, c[i].red);
    EXPECT_EQ(back.GetColors()[i].blue, c[i].blue);
    // A packed colour is red << 16 | green << 8 | blue.
    EXPECT_EQ(back.GetPackedColor(i), (uint32_t(c[i].red) << 16) | (uint32_t(c[i].green) << 8) | c[i].blue);
  }
  std::vector<uint8_t> again(kPaletteRsrcSize);
  PaletteRsrcFromPalWrap(&back, again.data());
  // Writing the read-back palette gives byte-identical output, so nothing is lost in either
  // direction.
  EXPECT_EQ(again, rec);
}

TEST(PalWrap, PaletteRecordAsAResource) {
  std::vector<PlatformColorEntry> c(256);
  for (int i = 0; i < 256; ++i) c[i] = {uint8_t(i * 3), uint8_t(i), uint8_t(255 - i), 0};
  PalWrap pal;
  pal.Create(c.data(), 0);
  MemResFile file;
  MHandle* h = HAlloc(kPaletteRsrcSize);
  ASSERT_NE(h, nullptr);
  PaletteRsrcFromPalWrap(&pal, HLock(h));
  HUnlock(h);
  // The resource is added with an empty name and id 1543.
  FixedStringBuffer<4> empty("");
  file.AddResource(h, kPaletteRsrcType, 1543, empty, false);
  file.WriteResource(h);
  ASSERT_EQ(file.GetError(), 0);
  file.DetachAndDispose(h);
  std::vector<uint8_t> stored;
  ASSERT_TRUE(file.GetStored(kPaletteRsrcType, 1543, &stored));
  // The stored resource holds the whole record, kPaletteRsrcSize bytes.
  ASSERT_EQ(stored.size(), kPaletteRsrcSize);
  MHandle* got = file.GetResource(kPaletteRsrcType, 1543);
  ASSERT_NE(got, nullptr);
  PalWrap back;
  ASSERT_TRUE(back.ReadPaletteRsrc(HLock(got), (uint32_t)HGetSize(got)));
  HUnlock(got);
  EXPECT_EQ(back.GetColors()[100].red, 44);  // 300 wraps to 44
  // Blue is 255 - 100.
  EXPECT_EQ(back.GetColors()[100].blue, 155);
}

// The three triples are (10, 20, 30), (40, 50, 60) and (0, 0, 0); white is nearest (40, 50, 60)
// and black is an exact match for entry 2.
TEST(PalWrap, ShortPaletteRecordsReadOnlyTheirColours) {
  // Count 3: 16 + 9 bytes and not one more.
  std::vector<uint8_t> rec = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              10, 20, 30, 40, 50, 60, 0, 0, 0};
  PalWrap pal;
  ASSERT_TRUE(pal.ReadPaletteRsrc(rec.data(), (uint32_t)rec.size()));
  EXPECT_EQ(pal.GetColorsUsed(), 3);
  EXPECT_EQ(pal.FindNearestColor(255, 255, 255), 1);  // entries past the count never answer
  EXPECT_EQ(pal.FindColor(0, 0, 0), 2);
  std::vector<uint8_t> out(kPaletteRsrcSize, 0xEE);
  PaletteRsrcFromPalWrap(&pal, out.data());
  // Byte 16 + 3 is entry 1's red, 40.
  EXPECT_EQ(out[16 + 3], 40);
  EXPECT_EQ(out[16 + 9], 0);  // written as 256 colours, black past the count
  EXPECT_EQ(out[kPaletteRsrcSize - 1], 0);
}

TEST(PalWrap, BadPaletteRecordsAreRefusedAndChangeNothing) {
  auto record = [](uint32_t version, uint32_t count) {
    std::vector<uint8_t> r(kPaletteRsrcSize, 9);
    // Puts version in bytes 0..3 and count in bytes 4..7, little-endian; every other byte is 9.
    for (int i = 0; i < 4; ++i) r[i] = uint8_t(version >> (8 * i)), r[4 + i] = uint8_t(count >> (8 * i));
    return r;
  };
  struct Case { std::vector<uint8_t> bytes; uint32_t size; const char* why; } cases[] = {
      {record(2, 256), kPaletteRsrcSize, "unknown palette version"},
      {record(1, 0), kPaletteRsrcSize, "mColorsUsed out of range..."},
      {record(1, 257), kPaletteRsrcSize, "mColorsUsed out of range..."},
      {record(1, 0xFFFFFFFF), kPaletteRsrcSize, "mColorsUsed out of range..."},
      {record(1, 256), kPaletteRsrcSize - 1, "palette record too short"},
      {record(1, 5), 16 + 14, "palette record too short"},
      {record(1, 5), 15, "palette record too short"},
  };
  std::vector<PlatformColorEntry> c = Gray();
  PalWrap pal;
  pal.Create(c.data(), 0);
  for (const Case& k : cases) {
    // A new capture for each case, so the Saw check looks only at that case's report.
    ScopedDebugCapture capture;
    EXPECT_FALSE(pal.ReadPaletteRsrc(k.bytes.data(), k.size)) << k.why;
    EXPECT_TRUE(capture.Saw(k.why)) << k.why;
    // The earlier grey palette is left as it was after every refusal.
    EXPECT_EQ(pal.GetColorsUsed(), 256);
    EXPECT_EQ(pal.GetColors()[77].red, 77);
  }
  ScopedDebugCapture capture;
  // A null pointer is refused, even with a size that would otherwise be enough.
  EXPECT_FALSE(pal.ReadPaletteRsrc(nullptr, 784));
}

TEST(PalWrap, StoringAnEmptiedPaletteWritesBlack) {
  std::vector<PlatformColorEntry> c = Gray(1);
  PalWrap pal;
  pal.Create(c.data(), 0);
  pal.Dispose();
  std::vector<uint8_t> rec(kPaletteRsrcSize, 0xEE);
  PaletteRsrcFromPalWrap(&pal, rec.data());
  // Count 256 is bytes 0x00, 0x01; every colour byte after the 16-byte header is zero.
  EXPECT_EQ(rec[4], 0);
  EXPECT_EQ(rec[5], 1);  // still 256 colours
  for (size_t i = 16; i < rec.size(); ++i) ASSERT_EQ(rec[i], 0) << i;
  // Even with no palette at all the header is written, version 1 first.
  PaletteRsrcFromPalWrap(nullptr, rec.data());
  EXPECT_EQ(rec[0], 1);
}

class PaletteFileTest : public ::testing::Test {
 protected:
  // Reads `bytes` as a palette file into entries prefilled with 1, 2, 3.
  std::vector<PlatformColorEntry> Read(const std::vector<uint8_t>& bytes, bool* ok = nullptr) {
    // Each call rewrites the same temporary file, so only the latest bytes are read.
    FixedStringBuffer<512> path(dir.WriteFile("pal.bmp", bytes).c_str());
    // Entries start as (1, 2, 3) so that any entry the reader leaves alone can be seen.
    std::vector<PlatformColorEntry> e(256, {1, 2, 3, 0});
    bool r = ReadPaletteFile(path, e.data());
    if (ok) *ok = r;
    return e;
  }
  // A 3 by 2 image whose palette entry i is (i, 2i, 200 - i), e.g. entry 15 is (15, 30, 185).
  static TestImage8 Image(int colours) {
    TestImage8 img;
    img.width = 3;
    img.height = 2;
    img.pixels = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < colours; ++i) img.palette.push_back({uint8_t(i), uint8_t(i * 2), uint8_t(200 - i)});
    return img;
  }
  TestTempFolder dir;
};

TEST_F(PaletteFileTest, BmpColourTablesOfEveryHeaderSize) {
  for (uint32_t header : {kBMPInfoHeader, kBMPV4Header, kBMPV5Header}) {
    BMPWriteOptions o;
    o.headerSize = header;
    std::vector<PlatformColorEntry> e = Read(WriteBMP8(Image(16), o));
    EXPECT_EQ(e[15].red, 15) << header;
    EXPECT_EQ(e[15].green, 30);
    EXPECT_EQ(e[15].blue, 185);
    EXPECT_EQ(e[16].red, 1) << "entries past the count are not written";
  }
  BMPWriteOptions all;
  all.writeColorsUsed = false;  // biClrUsed 0: 256 entries
  TestImage8 img = Image(256);
  std::vector<PlatformColorEntry> e = Read(WriteBMP8(img, all));
  EXPECT_EQ(e[255].red, 255);
  // 200 - 255 wraps to 201 in the uint8_t.
  EXPECT_EQ(e[255].blue, uint8_t(200 - 255));
}

// A palette file is an 8-bit BMP or exactly 768 bytes of triples: anything else is refused
// with words that say what it is, and nothing of it is taken for colours.
TEST_F(PaletteFileTest, FilesThatHoldNoPaletteAreRefusedWithTheirFault) {
  BMPFields f;
  f.width = 1;
  f.height = 1;
  // 300 entries whose red is i truncated to a byte; the cases below use the first 10 of them or
  // give all 300.
  std::vector<TestRGB> table(300);
  for (int i = 0; i < 300; ++i) table[i] = {uint8_t(i), 0, 0};
  BMPFields tooMany = f;
  tooMany.colorsUsed = 100000;
  BMPFields deep = f;
  deep.bitCount = 24;
  const std::vector<uint8_t> raw = WriteRawPalette(std::vector<TestRGB>(256, {9, 8, 7}));
  // The 8-byte PNG signature and 4 more bytes: 12 bytes with no 'BM', so it counts as neither
  // format.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool isBMP;
    const char* words;
  } cases[] = {
      {"an empty file", {}, false, "is empty"},
      {"one byte", {7}, false, "is 1 bytes and not a BMP (a raw palette has 768)"},
      {"16 raw colours", std::vector<uint8_t>(raw.begin(), raw.begin() + 48), false,
       "is 48 bytes and not a BMP (a raw palette has 768)"},
      {"a raw palette one byte short", std::vector<uint8_t>(raw.begin(), raw.end() - 3), false,
       "is 765 bytes and not a BMP (a raw palette has 768)"},
      {"a PNG", png, false, "is 12 bytes and not a BMP (a raw palette has 768)"},
      {"a 24-bit BMP", BuildBMP(deep, {}, std::vector<uint8_t>(800, 0x44)), true, "is a 24-bit BMP"},
      {"a BMP of 100000 colours", BuildBMP(tooMany, table, {0, 0, 0, 0}), true,
       "has 100000 colours: at most 256 are taken"},
      {"a BMP cut in its colour table",
       BuildBMP(f, std::vector<TestRGB>(table.begin(), table.begin() + 10), {}), true,
       "is a BMP cut inside its colour table (256 colours)"},
      {"a BMP cut in its header", {'B', 'M', 1, 2, 3}, true, "is a BMP cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedStringBuffer<512> path(dir.WriteFile("pal.bmp", c.bytes).c_str());
    std::vector<PlatformColorEntry> e(256, {1, 2, 3, 0});
    PaletteFileFault fault;
    ScopedDebugCapture capture;
    EXPECT_FALSE(ReadPaletteFile(path, e.data(), &fault));
    EXPECT_EQ(fault.isBMP, c.isBMP);
    EXPECT_STREQ(fault.words, c.words);
    for (const PlatformColorEntry& entry : e) ASSERT_EQ(entry.red, 1) << "nothing is taken";
    EXPECT_EQ(capture.ReportCount(), 0u) << "the caller says why, not an assertion";
  }
  // The message joins the path, the fault words and the rule a palette file has to meet.
  EXPECT_EQ(PaletteFileMessage("art/a.bmp", {false, "is empty"}),
            "palette file art/a.bmp is empty: a palette file must be an 8-bit BMP or a raw file of 256 red, "
            "green, blue triples");
  // A missing file fails with its own words rather than as an empty or short file.
  PaletteFileFault missing;
  FixedStringBuffer<512> none((dir / "missing.pal").c_str());
  std::vector<PlatformColorEntry> e(256);
  EXPECT_FALSE(ReadPaletteFile(none, e.data(), &missing));
  EXPECT_STREQ(missing.words, "could not be opened");
}

// Seeded random files, many of them near misses (a BMP header with random fields, lengths
// around 768), against the plain rule: a file is taken exactly when it is 768 bytes, or an
// 8-bit BMP of at most 256 colours whose whole colour table it holds; a taken BMP gives its
// table, a taken raw file its bytes, and a refused file nothing.
TEST_F(PaletteFileTest, RandomFilesAreTakenExactlyByTheRule) {
  // Seeded so that each run makes the same 1500 files.
  std::mt19937 random(44);
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  int taken = 0;
  for (int round = 0; round < 1500; ++round) {
    // Lengths under 60, 766..770 around 768, 54..1153 and under 2000; one of these is picked at
    // random.
    const uint32_t lengths[] = {pick(60), 766 + pick(5), 54 + pick(1100), pick(2000)};
    std::vector<uint8_t> bytes(lengths[pick(4)]);
    for (uint8_t& b : bytes) b = uint8_t(random());
    // Two thirds of files of 54 bytes or more get a BMP header: info size at 14, planes 1 at 26,
    // bit count at 28 and colours used at 46; 8 appears twice among the bit counts, so half are
    // 8-bit.
    if (bytes.size() >= 54 && pick(3) != 0) {
      bytes[0] = 'B', bytes[1] = 'M';
      const uint32_t info[] = {40, 108, 124, pick(300)};
      const uint32_t infoSize = info[pick(4)];
      for (int i = 0; i < 4; ++i) bytes[14 + i] = uint8_t(infoSize >> (8 * i));
      bytes[26] = 1, bytes[27] = 0;
      const uint16_t bits[] = {8, 8, 4, 24};
      const uint16_t bitCount = bits[pick(4)];
      bytes[28] = uint8_t(bitCount), bytes[29] = 0;
      const uint32_t used[] = {0, pick(256) + 1, pick(600)};
      const uint32_t colours = used[pick(3)];
      for (int i = 0; i < 4; ++i) bytes[46 + i] = uint8_t(colours >> (8 * i));
    } else if (bytes.size() >= 2 && pick(8) == 0) {
      bytes[0] = 'B', bytes[1] = 'M';
    }
    // The rule, read from the bytes.
    auto le = [&](size_t at, int n) {
      uint32_t v = 0;
      for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[at + i];
      return v;
    };
    bool bmp = false;
    uint32_t count = 0, table = 0;
    if (bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M' && le(28, 2) == 8) {
      // shift is planes times 8, so one plane with colours used 0 means 1 << 8 = 256 colours.
      const uint32_t shift = le(26, 2) * 8;
      // A shift of 32 or more cannot be a table size and counts as too many.
      const uint64_t n = le(46, 4) ? le(46, 4) : (shift < 32 ? 1ull << shift : UINT64_MAX);
      // The table starts after the 14-byte file header and the info header, taken as at least 40;
      // for example, info size 108 puts it at 122.
      table = 14 + std::max<uint32_t>(le(14, 4), 40);
      // Taken only if it has at most 256 colours and the file holds every 4-byte entry, e.g. 256
      // colours from offset 54 need 1078 bytes.
      if (n <= 256 && uint64_t(table) + 4 * n <= bytes.size()) bmp = true, count = uint32_t(n);
    }
    // A file that looks like an 8-bit BMP but fails is never then taken as raw, even at 768 bytes.
    const bool raw = !bmp && bytes.size() == 768;

    FixedStringBuffer<512> path(dir.WriteFile("pal.bmp", bytes).c_str());
    std::vector<PlatformColorEntry> e(256, {1, 2, 3, 0});
    PaletteFileFault fault;
    ASSERT_EQ(ReadPaletteFile(path, e.data(), &fault), bmp || raw) << round << " " << fault.words;
    taken += bmp || raw;
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t want = 1;
      // BMP table entries are blue, green, red and a spare byte, so red is at +2.
      if (bmp && i < count) want = bytes[table + 4 * i + 2];
      if (raw) want = bytes[3 * i];
      ASSERT_EQ(e[i].red, want) << round << " entry " << i;
    }
    if (!bmp && !raw) {
      ASSERT_NE(fault.words[0], '\0') << round;
    }
  }
  // Makes sure enough files were taken for the agreement with the rule to mean something.
  EXPECT_GT(taken, 100);
}

TEST_F(PaletteFileTest, RawPalettesAreExactly768Bytes) {
  std::vector<TestRGB> c(256, {0, 0, 0});
  // Bytes 28 and 29 are then zero, a bit count of 0 rather than 8, so the file is no 8-bit BMP and
  // the 768-byte rule takes it.
  c[0] = {'B', 'M', 7};  // a raw palette may begin as a BMP does
  c[255] = {9, 8, 7};
  bool ok = false;
  std::vector<PlatformColorEntry> e = Read(WriteRawPalette(c), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(e[0].red, 'B');
  EXPECT_EQ(e[0].blue, 7);
  EXPECT_EQ(e[255].red, 9);
  EXPECT_EQ(e[255].blue, 7);
}

// A read that fails anywhere in a good palette file answers false and takes nothing: a
// failed read of a BMP's header or colour table must not make its first bytes colours.
TEST_F(PaletteFileTest, EveryFailedReadIsAFailure) {
  const std::vector<uint8_t> bmp = WriteBMP8(Image(16));
  const std::vector<uint8_t> raw = WriteRawPalette(std::vector<TestRGB>(256, {9, 8, 7}));
  for (const std::vector<uint8_t>* bytes : {&bmp, &raw}) {
    FixedStringBuffer<512> path(dir.WriteFile("pal.bmp", *bytes).c_str());
    // Fails the failAt-th read on each attempt, counting up until the reader finishes with fewer
    // reads than failAt.
    for (int64_t failAt = 1;; ++failAt) {
      std::vector<PlatformColorEntry> e(256, {1, 2, 3, 0});
      PaletteFileFault fault;
      bool ok = false;
      int64_t calls = 0;
      {
        ImageFileReader file;
        ASSERT_TRUE(file.Open(path.c_str()));
        // Reset before arming so that the count and the trigger start from zero for this call
        // alone.
        PlatformFileResetFaults();
        PlatformFileFailAt(kPlatformFaultRead, int32_t(failAt));
        ok = ReadPaletteFile(file, e.data(), &fault);
        // The count is taken before the reset, which clears it.
        calls = PlatformFileCallCount(kPlatformFaultRead);
        PlatformFileResetFaults();
      }
      if (calls < failAt) {  // no read was failed: the whole file was read
        EXPECT_TRUE(ok);
        break;
      }
      EXPECT_FALSE(ok) << failAt;
      EXPECT_STREQ(fault.words, "could not be read") << failAt;
      for (const PlatformColorEntry& entry : e) ASSERT_EQ(entry.red, 1) << failAt;
    }
  }
}

TEST_F(PaletteFileTest, LoadFromFileMakesThePalette) {
  FixedStringBuffer<512> path(dir.WriteFile("Art/Pal.BMP", WriteBMP8(Image(16))).c_str());
  // The same file named with other letter case and a backslash, and the load still finds it.
  FixedStringBuffer<512> otherCase((dir / "art\\pal.bmp").c_str());
  PalWrap* global = GetGlobalPalette();
  EXPECT_EQ(global, GetGlobalPalette());
  ASSERT_TRUE(global->LoadFromFile(otherCase, 0));
  EXPECT_EQ(global->GetColors()[15].blue, 185);
  // Entries past the file's 16 colours come out 0 rather than keeping anything earlier.
  EXPECT_EQ(global->GetColors()[16].red, 0);
  EXPECT_EQ(global->FindColor(15, 30, 185), 15);
  // Empties the global palette again; a disposed PalWrap answers lookups with the red component.
  global->Dispose();
}

TEST(PalWrap, AssertionsOfTheSmallAccessors) {
  ScopedDebugCapture capture;
  PalWrap pal;
  // The ambient level defaults to 0.3; 1.0 is still in range, while 1.01 is reported.
  EXPECT_FLOAT_EQ(pal.GetOtherAmbient(), 0.3f);
  pal.SetOtherAmbient(1.0f);
  EXPECT_EQ(capture.ReportCount(), 0u);
  pal.SetOtherAmbient(1.01f);
  EXPECT_TRUE(capture.Saw("ambient out of range"));
  // Palette types 0..4 have tables and the last one is type 4; type 5 gives null and a report.
  EXPECT_NE(pal.GetTable(0), nullptr);
  EXPECT_EQ(pal.GetLastTable(), pal.GetTable(4));
  EXPECT_EQ(pal.GetTable(5), nullptr);
  EXPECT_TRUE(capture.Saw("bad palette type"));
  capture.Clear();
  {
    // Destroying a PalWrap whose count was raised by AddRef and never lowered is reported.
    PalWrap held;
    held.AddRef();
  }
  EXPECT_TRUE(capture.Saw("Deleting PalWrap object with non-zero refcount"));
}

}  // namespace
