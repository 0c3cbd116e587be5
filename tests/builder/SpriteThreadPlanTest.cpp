// The sprite build's thread plan, from the sizes of its sheets and sprites: which sheets are
// loaded ahead, which sprites are encoded on the pool, how many threads each gets, and which
// sprite's frames may be encoded while the one before is written. The thresholds are tested
// at their edges (one pixel under, at).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SpriteThreadPlan.h"

namespace {

constexpr int64_t kWork = 1000;    // the least work for threads
constexpr int64_t kPooled = 100;   // a pooled sprite's least pixels
constexpr int64_t kAhead = 200;    // a sheet loaded ahead: its least pixels
constexpr size_t kNone = kNoPlannedSheet;
constexpr size_t kNo = kNoFollowing;

SpriteThreadSettings Settings(int32_t threads) {
  SpriteThreadSettings s;
  s.threads = threads;
  s.leastWork = kWork;
  s.leastPooled = kPooled;
  s.leastAhead = kAhead;
  return s;
}

// One sprite per sheet, each of `pixels`.
void OnePerSheet(const std::vector<int64_t>& pixels, std::vector<PlannedSheet>& sheets,
                 std::vector<PlannedSprite>& sprites) {
  for (size_t i = 0; i < pixels.size(); i++) {
    sheets.push_back({pixels[i], false});
    sprites.push_back({i, pixels[i], false});
  }
}

struct Case {
  const char* name;
  int32_t threads;
  std::vector<PlannedSheet> sheets;
  std::vector<PlannedSprite> sprites;
  int32_t loaders;
  int32_t poolThreads;
  std::vector<bool> ahead;
  std::vector<bool> pooled;
  std::vector<size_t> following;
  int64_t poolThreadPixels = 0;  // 0: the pool takes every thread the loaders leave
  bool writer = false;
};

TEST(SpriteThreadPlan, FollowsTheThresholdsOfItsSettings) {
  std::vector<Case> cases;
  {
    // Work enough for everything, but one thread: no thread at all.
    Case c{"one thread", 1, {}, {}, 0, 0, {false, false, false}, {false, false, false}, {kNo, kNo, kNo}};
    OnePerSheet({600, 600, 600}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // The sheets after the first hold the least work together (600 + 400): loaders, two of
    // them for two sheets ahead; the sprites hold it too: the pool gets the two threads left.
    // Each sprite is followed by the next, whose sheet is loaded ahead.
    Case c{"loaders and pool", 4, {}, {}, 2, 2, {false, true, true}, {true, true, true}, {1, 2, kNo}};
    OnePerSheet({600, 600, 400}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Three threads: a second loader would leave the pool one thread; one loader, a pool of
    // two.
    Case c{"three threads", 3, {}, {}, 1, 2, {false, true, true}, {true, true, true}, {1, 2, kNo}};
    OnePerSheet({600, 600, 400}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Five threads: a loader for each of the two sheets ahead; of the three left one writes,
    // the pool gets two.
    Case c{"five threads", 5, {}, {}, 2, 2, {false, true, true}, {true, true, true}, {1, 2, kNo},
           0, true};
    OnePerSheet({600, 600, 400}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Seven threads and three sheets ahead: three loaders, the most, and a writer; the pool
    // gets the three left, as the sprites hold 200 pixels per pool thread on average
    // (600 / 200 = 3).
    Case c{"seven threads", 7, {}, {}, 3, 3, {false, true, true, true}, std::vector<bool>(4, true),
           {1, 2, 3, kNo}, 200, true};
    OnePerSheet({600, 600, 600, 600}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // The same sprites one pixel short of three pool threads' worth: a pool of two, the
    // least; the thread beyond stays unused.
    Case c{"pool threads one short", 7, {}, {}, 3, 2, {false, true, true, true},
           std::vector<bool>(4, true), {1, 2, 3, kNo}, 201, true};
    OnePerSheet({600, 600, 600, 600}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Without loaders the pool takes every thread only as far as the sprites' average pays:
    // sprites of 300 and 900 pixels (600 on average) give four threads at 150 per thread, of
    // the five the writer leaves; the sixth stays unused.
    Case c{"pool threads by the average", 6, {}, {}, 0, 4, {false}, {true, true}, {kNo, kNo},
           150, true};
    c.sheets = {{1200, false}};
    c.sprites = {{0, 300, false}, {0, 900, false}};
    c.following = {1, kNo};
    cases.push_back(c);
  }
  {
    // One sheet ahead, holding the least work alone: one loader, as a second would have
    // nothing to load; of the three threads left one writes, the pool gets two.
    Case c{"one sheet ahead", 4, {}, {}, 1, 2, {false, true}, {true, true}, {1, kNo}, 0, true};
    OnePerSheet({600, 1000}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // One pixel short of the least work behind the first sheet: no loader; the pool takes
    // every thread but the writer's.
    Case c{"loads one short", 4, {}, {}, 0, 3, {false, false, false}, {true, true, true},
           {kNo, kNo, kNo}, 0, true};
    OnePerSheet({600, 600, 399}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Two threads and a loader leave the pool one: no pool.
    Case c{"two threads", 2, {}, {}, 1, 0, {false, true, true}, {false, false, false}, {kNo, kNo, kNo}};
    OnePerSheet({600, 600, 400}, c.sheets, c.sprites);
    cases.push_back(c);
  }
  {
    // Sheets one pixel under the least of a sheet loaded ahead, sprites one under a pooled
    // sprite's least: many of them, but no thread.
    Case c{"each too small", 4, {}, {}, 0, 0, std::vector<bool>(12, false),
           std::vector<bool>(12, false), std::vector<size_t>(12, kNo)};
    OnePerSheet(std::vector<int64_t>(12, 99), c.sheets, c.sprites);
    for (PlannedSheet& s : c.sheets) s.pixels = kAhead - 1;
    cases.push_back(c);
  }
  {
    // At the least of each: a sheet of exactly kAhead, sprites of exactly kPooled; five
    // sheets after the first make the least work exactly.
    Case c{"at the edges", 4, {}, {}, 2, 2, std::vector<bool>(6, true),
           std::vector<bool>(12, true), {}};
    c.ahead[0] = false;
    for (size_t s = 0; s < 6; s++) {
      c.sheets.push_back({kAhead, false});
      c.sprites.push_back({s, kPooled, false});
      c.sprites.push_back({s, kPooled, false});
      c.following.push_back(2 * s + 1);  // the second sprite of the sheet follows the first
      c.following.push_back(s < 5 ? 2 * s + 2 : kNo);  // the next sheet's first, loaded ahead
    }
    cases.push_back(c);
  }
  {
    // A sheet with an alpha image is always the build's own: without it the sheets behind
    // the first hold 500 pixels, too few for a loader. Its sprites may still be pooled.
    Case c{"alpha", 4, {}, {}, 0, 3, {false, false, false}, {true, true, true}, {kNo, kNo, kNo},
           0, true};
    OnePerSheet({600, 600, 500}, c.sheets, c.sprites);
    c.sheets[1].hasAlpha = true;
    cases.push_back(c);
  }
  {
    // Following across sheets: only into a sheet loaded ahead. Sheet 1 has an alpha image, so
    // the build loads it itself: its sprite follows none before it, but is followed by the
    // sprite of sheet 2, which a loader reads, as is sheet 3's by that one.
    Case c{"following into sheets ahead", 4, {}, {}, 2, 2, {false, false, true, true},
           {true, true, true, true}, {kNo, 2, 3, kNo}};
    OnePerSheet({600, 600, 600, 600}, c.sheets, c.sprites);
    c.sheets[1].hasAlpha = true;
    cases.push_back(c);
  }
  {
    // Following: the next sprite with an image, pooled, on the same sheet, neither masked.
    // Sprites: 0 and 1 on sheet 0; a headline (no image); 3 on sheet 0; 4 masked on sheet 0;
    // 5 on sheet 0 after the masked one; 6 too small for the pool; 7 on sheet 1.
    Case c{"following", 4,
           {{2000, false}, {600, false}},
           {{0, 600, false}, {0, 600, false}, {kNone, 0, false}, {0, 600, false},
            {0, 600, true}, {0, 600, false}, {0, 50, false}, {1, 600, false}},
           0, 3, {false, false},
           {true, true, false, true, true, true, false, true},
           {1, 3, kNo, kNo, kNo, kNo, kNo, kNo}, 0, true};
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteThreadSettings settings = Settings(c.threads);
    settings.poolThreadPixels = c.poolThreadPixels;
    const SpriteThreadPlan plan = PlanSpriteThreads(c.sheets, c.sprites, settings);
    EXPECT_EQ(plan.loaders, c.loaders);
    EXPECT_EQ(plan.poolThreads, c.poolThreads);
    EXPECT_EQ(plan.ahead, c.ahead);
    EXPECT_EQ(plan.pooled, c.pooled);
    EXPECT_EQ(plan.following, c.following);
    EXPECT_EQ(plan.writer, c.writer);
  }
}

TEST(SpriteThreadPlan, CurrentSettingsFollowTheProcessSettings) {
  const int32_t oldThreads = GetSpriteThreads();
  const int64_t oldWork = GetSpriteThreadWork();
  SetSpriteThreads(3);
  SetSpriteThreadWork(50);
  const SpriteThreadSettings s = CurrentSpriteThreadSettings();
  EXPECT_EQ(s.threads, 3);
  EXPECT_EQ(s.leastWork, 50);
  // The least of a pooled sprite and of a sheet loaded ahead never exceeds the least work.
  EXPECT_LE(s.leastPooled, 50);
  EXPECT_LE(s.leastAhead, 50);
  EXPECT_LE(s.poolThreadPixels, 50);
  SetSpriteThreads(0);
  EXPECT_EQ(GetSpriteThreads(), 1);
  SetSpriteThreads(oldThreads);
  SetSpriteThreadWork(oldWork);
}

}  // namespace
