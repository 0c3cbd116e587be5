#include "SpriteThreadPlan.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "PlatformThread.h"

namespace {

constexpr int32_t kMostSpriteThreads = 7;
// A thread takes about 0.3 ms to start (a few ms at times), and frames are read, trimmed and
// encoded at some 2,000 pixels a microsecond: below some 4 M pixels threads cost more than
// they give.
constexpr int64_t kDefaultThreadWork = int64_t(4) << 20;

std::atomic<int32_t> gSpriteThreads{std::min(PlatformProcessorCount(), kMostSpriteThreads)};
std::atomic<int64_t> gSpriteThreadWork{kDefaultThreadWork};

}  // namespace

void SetSpriteThreads(int32_t threads) { gSpriteThreads.store(std::max(threads, int32_t(1))); }
int32_t GetSpriteThreads() { return gSpriteThreads.load(); }
void SetSpriteThreadWork(int64_t pixels) { gSpriteThreadWork.store(std::max(pixels, int64_t(0))); }
int64_t GetSpriteThreadWork() { return gSpriteThreadWork.load(); }

SpriteThreadSettings CurrentSpriteThreadSettings() {
  return {GetSpriteThreads(), GetSpriteThreadWork()};
}

SpriteThreadPlan PlanSpriteThreads(const std::vector<int64_t>& sheetPixels,
                                   const SpriteThreadSettings& settings) {
  SpriteThreadPlan plan;
  const int64_t pixels = std::accumulate(sheetPixels.begin(), sheetPixels.end(), int64_t(0));
  if (settings.threads <= 1 || sheetPixels.size() < 2 || pixels < settings.leastWork) return plan;
  plan.workers = int32_t(std::min<size_t>(size_t(settings.threads), sheetPixels.size()));
  plan.window = 2 * size_t(plan.workers);
  return plan;
}
