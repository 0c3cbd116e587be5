// How many threads a sprite build uses: one pure function of the sizes of the build's sheets
// and the settings decides. The build (RenderSprites.cpp) runs one job per sheet; the plan
// says on how many worker threads, and how many jobs may be done ahead of the one the build's
// thread writes next. Every plan gives the same object file and log: threads change only where
// the work is done. The settings are process-wide; set them before a build, not during one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The threads a sprite build may keep busy. The default is the processors the process may run
// on (PlatformProcessorCount), at most 7. 1 does everything on the build's thread.
void SetSpriteThreads(int32_t threads);
int32_t GetSpriteThreads();

// The least work, in pixels of sprite cells, for which a sprite build starts threads at all:
// starting threads and handing work to them and back costs more than they give on less. Tests
// set 0 to take the threads' road on small objects.
void SetSpriteThreadWork(int64_t pixels);
int64_t GetSpriteThreadWork();

struct SpriteThreadSettings {
  int32_t threads = 1;    // GetSpriteThreads
  int64_t leastWork = 0;  // GetSpriteThreadWork
};
SpriteThreadSettings CurrentSpriteThreadSettings();

struct SpriteThreadPlan {
  int32_t workers = 0;  // threads that run the sheets' jobs; 0: the build's thread runs them
  size_t window = 0;    // jobs that may be done or under way ahead of the one written next
};

// The plan of a build whose sheets' cells hold `sheetPixels` pixels, in the build's order:
//  - no worker with one thread, with fewer than two sheets (one job keeps one thread busy),
//    with fewer than leastWork pixels in all, or with fewer than leastWork / 16 pixels a sheet
//    on average (a job's hand-offs cost more than a small sheet's work);
//  - otherwise a worker per thread, but no more than there are sheets, and a window of twice
//    the workers (each job's result waits for the build's thread, which writes them in order).
SpriteThreadPlan PlanSpriteThreads(const std::vector<int64_t>& sheetPixels,
                                   const SpriteThreadSettings& settings);
