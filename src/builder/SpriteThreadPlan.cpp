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
// A sheet's job is handed to a worker and its result back, each a wake-up of another thread:
// on sheets of a few thousand pixels that costs more than the sheet's own work (6,000 sheets of
// 112 x 64 built in 2.2 s on 8 threads, 1.0 s on one). Threads are started only where the
// sheets hold this share of the least work on average (256 K pixels by default).
constexpr int64_t kLeastWorkPerSheet = 16;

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
  const int64_t sheets = int64_t(sheetPixels.size());
  if (settings.threads <= 1 || sheets < 2 || pixels < settings.leastWork ||
      pixels < sheets * (settings.leastWork / kLeastWorkPerSheet)) {
    return plan;
  }
  plan.workers = int32_t(std::min<size_t>(size_t(settings.threads), sheetPixels.size()));
  plan.window = 2 * size_t(plan.workers);
  return plan;
}
