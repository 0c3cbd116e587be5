#include "SpriteThreadPlan.h"

#include <algorithm>
#include <atomic>

#include "PlatformThread.h"

namespace {

// A build of big sheets keeps three loaders, a writer and a pool of three busy; more threads
// than that wait on one another (the loaders' reads are the kernel's copies, bound by memory).
constexpr int32_t kMostSpriteThreads = 7;
// Threads that load sheets ahead, at most. Reading and decoding a big sheet takes longer than
// encoding and writing its sprites on a pool of two threads: with a sprite per sheet, two
// loaders still hold the build up at every sheet, and three keep the next sheets ready. Each
// loader holds a sheet's worlds of its own, made once and reused for every sheet it loads.
constexpr int32_t kMostLoaders = 3;
// The frame pool's threads, the build's own included, that a second loader, or the writer,
// leaves at least.
constexpr int32_t kLeastPoolThreads = 2;

// Measured on the machines this runs on: a thread takes about 0.3 ms to start (a few ms at
// times), a round of the pool about 0.1 ms to hand over and wake its threads, and frames are
// trimmed and encoded at about 2,000 pixels a microsecond.
constexpr int64_t kDefaultThreadWork = int64_t(4) << 20;
constexpr int64_t kLeastPooledPixels = 131072;
constexpr int64_t kLeastAheadPixels = 131072;
// A pool wider than two threads pays only for sprites of about this many pixels per thread:
// sprites of one row of large cells (some 350,000 pixels) were built slower on a pool of three
// or four than on two, sprites of a whole sheet (1,400,000) faster on three.
constexpr int64_t kPoolThreadPixels = 393216;

std::atomic<int32_t> gSpriteThreads{std::min(PlatformProcessorCount(), kMostSpriteThreads)};
std::atomic<int64_t> gSpriteThreadWork{kDefaultThreadWork};

}  // namespace

void SetSpriteThreads(int32_t threads) { gSpriteThreads.store(std::max(threads, int32_t(1))); }
int32_t GetSpriteThreads() { return gSpriteThreads.load(); }
void SetSpriteThreadWork(int64_t pixels) { gSpriteThreadWork.store(std::max(pixels, int64_t(0))); }
int64_t GetSpriteThreadWork() { return gSpriteThreadWork.load(); }

SpriteThreadSettings CurrentSpriteThreadSettings() {
  SpriteThreadSettings settings;
  settings.threads = GetSpriteThreads();
  settings.leastWork = GetSpriteThreadWork();
  settings.leastPooled = std::min(kLeastPooledPixels, settings.leastWork);
  settings.leastAhead = std::min(kLeastAheadPixels, settings.leastWork);
  settings.poolThreadPixels = std::min(kPoolThreadPixels, settings.leastWork);
  return settings;
}

SpriteThreadPlan PlanSpriteThreads(const std::vector<PlannedSheet>& sheets,
                                   const std::vector<PlannedSprite>& sprites,
                                   const SpriteThreadSettings& settings) {
  SpriteThreadPlan plan;
  plan.ahead.assign(sheets.size(), false);
  plan.pooled.assign(sprites.size(), false);
  plan.following.assign(sprites.size(), kNoFollowing);
  if (settings.threads <= 1) return plan;

  int64_t aheadPixels = 0;
  int32_t aheadSheets = 0;
  for (size_t i = 1; i < sheets.size(); i++) {
    plan.ahead[i] = !sheets[i].hasAlpha && sheets[i].pixels >= settings.leastAhead;
    if (plan.ahead[i]) {
      aheadPixels += sheets[i].pixels;
      aheadSheets++;
    }
  }
  int64_t pooledPixels = 0;
  int64_t pooledSprites = 0;
  for (size_t i = 0; i < sprites.size(); i++) {
    plan.pooled[i] = sprites[i].sheet != kNoPlannedSheet && sprites[i].pixels >= settings.leastPooled;
    if (plan.pooled[i]) {
      pooledPixels += sprites[i].pixels;
      pooledSprites++;
    }
  }

  if (aheadPixels > 0 && aheadPixels >= settings.leastWork) {
    // One loader, and more where each leaves the pool its least threads and has a sheet of
    // its own to load.
    plan.loaders = std::clamp(settings.threads - kLeastPoolThreads, int32_t(1), kMostLoaders);
    plan.loaders = std::min(plan.loaders, aheadSheets);
  }
  if (plan.loaders == 0) plan.ahead.assign(sheets.size(), false);
  const bool pays = pooledPixels > 0 && pooledPixels >= settings.leastWork;
  // The writer takes the sprites' writes off the build's thread, which the pool then has more
  // of; only where it leaves the pool its least.
  plan.writer = pays && settings.threads - plan.loaders >= kLeastPoolThreads + 1;
  int32_t poolThreads = settings.threads - plan.loaders - (plan.writer ? 1 : 0);
  if (pooledSprites > 0 && settings.poolThreadPixels > 0) {
    // Wider than two only as far as the pooled sprites' average size pays for it.
    const int64_t wide = pooledPixels / pooledSprites / settings.poolThreadPixels;
    poolThreads = int32_t(std::min<int64_t>(poolThreads, std::max<int64_t>(kLeastPoolThreads, wide)));
  }
  if (pays && poolThreads >= 2) plan.poolThreads = poolThreads;
  if (plan.poolThreads == 0) plan.pooled.assign(sprites.size(), false);

  // Sprites that name no image are passed over: the build does nothing for them.
  size_t next = sprites.size();
  for (size_t i = sprites.size(); i-- > 0;) {
    if (sprites[i].sheet == kNoPlannedSheet) continue;
    if (next < sprites.size() && plan.pooled[next] && !sprites[i].masked &&
        !sprites[next].masked &&
        (sprites[next].sheet == sprites[i].sheet || plan.ahead[sprites[next].sheet]))
      plan.following[i] = next;
    next = i;
  }
  return plan;
}
