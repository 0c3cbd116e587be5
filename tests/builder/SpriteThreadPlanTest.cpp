// The sprite build's thread plan, from the pixels of its sheets and the settings: how many
// workers run the sheets' jobs and how far ahead of the build's thread. The thresholds are
// tested at their edges (one under, at); the figures of the settings are not.
#include <gtest/gtest.h>

#include <vector>

#include "SpriteThreadPlan.h"

namespace {

TEST(SpriteThreadPlan, FollowsTheThresholdsOfItsSettings) {
  constexpr int64_t kWork = 1000;  // the least work for threads
  struct Case {
    const char* name;
    int32_t threads;
    std::vector<int64_t> sheets;
    int32_t workers;
  };
  const Case cases[] = {
      {"one thread", 1, {600, 600, 600}, 0},
      {"no sheet", 4, {}, 0},
      {"one sheet, all the work", 4, {5000}, 0},
      {"two sheets at the least work", 4, {500, 500}, 2},
      {"two sheets one pixel short", 4, {500, 499}, 0},
      {"a worker per thread", 3, {600, 600, 600, 600}, 3},
      {"no more workers than sheets", 8, {600, 600, 600}, 3},
      {"two threads", 2, {600, 600, 600}, 2},
      {"sheets of nothing count", 4, {0, 1000, 0}, 3},
      // The least work a sheet on average: 1000 / 16 = 62 pixels.
      {"many sheets at the least work a sheet", 4, std::vector<int64_t>(40, 62), 4},
      {"many sheets one pixel short a sheet", 4, std::vector<int64_t>(40, 61), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpriteThreadPlan plan = PlanSpriteThreads(c.sheets, {c.threads, kWork});
    EXPECT_EQ(plan.workers, c.workers);
    // The window keeps each worker a job ahead of the build's thread beside the one it waits
    // for; without workers there is none.
    EXPECT_EQ(plan.window, 2 * size_t(c.workers));
  }
  // No least work: any two sheets take threads.
  EXPECT_EQ(PlanSpriteThreads({0, 0}, {4, 0}).workers, 2);
}

TEST(SpriteThreadPlan, CurrentSettingsFollowTheProcessSettings) {
  const int32_t oldThreads = GetSpriteThreads();
  const int64_t oldWork = GetSpriteThreadWork();
  SetSpriteThreads(3);
  SetSpriteThreadWork(50);
  const SpriteThreadSettings s = CurrentSpriteThreadSettings();
  EXPECT_EQ(s.threads, 3);
  EXPECT_EQ(s.leastWork, 50);
  SetSpriteThreads(0);
  EXPECT_EQ(GetSpriteThreads(), 1);
  SetSpriteThreadWork(-5);
  EXPECT_EQ(GetSpriteThreadWork(), 0);
  SetSpriteThreads(oldThreads);
  SetSpriteThreadWork(oldWork);
}

}  // namespace
