// The sheet jobs' pool: results come in order whatever the workers, jobs run no further ahead
// than the window, and a pool that goes before all its results are taken starts no more jobs
// and joins its workers. Run under ThreadSanitizer by `make test`.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrderedJobPool.h"

namespace {

TEST(OrderedJobPool, ResultsComeInOrderWithinTheWindow) {
  for (int32_t workers : {0, 1, 3, 8}) {
    for (size_t window : {size_t(1), size_t(2), size_t(5)}) {
      for (size_t count : {size_t(0), size_t(1), size_t(17), size_t(300)}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, window " + std::to_string(window) +
                     ", " + std::to_string(count) + " jobs");
        std::atomic<size_t> started{0};
        std::vector<std::atomic<int>> runs(count);
        OrderedJobPool<std::unique_ptr<std::string>> pool(count, workers, window, [&](size_t n) {
          started++;
          runs[n]++;
          return std::make_unique<std::string>("job " + std::to_string(n));
        });
        for (size_t n = 0; n < count; n++) {
          // Job n is the next to be taken: every job started so far is within the window.
          EXPECT_LE(started.load(), n + (workers == 0 ? 0 : window));
          const std::unique_ptr<std::string> result = pool.Take(n);
          ASSERT_NE(result, nullptr);
          EXPECT_EQ(*result, "job " + std::to_string(n));
        }
        for (size_t n = 0; n < count; n++) EXPECT_EQ(runs[n].load(), 1) << n;
      }
    }
  }
}

// Without workers each job runs on the taking thread, in Take.
TEST(OrderedJobPool, WithoutWorkersTheTakingThreadRunsEachJob) {
  const std::thread::id self = std::this_thread::get_id();
  int ran = 0;
  OrderedJobPool<bool> pool(3, 0, 0, [&](size_t) {
    ran++;
    return std::this_thread::get_id() == self;
  });
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(pool.Take(0));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(pool.Take(1));
  EXPECT_EQ(ran, 2);
}

// A build that stops early leaves jobs untaken: the pool goes at once after the jobs under
// way, dropping their results (freed: the address checker sees no leak).
TEST(OrderedJobPool, APoolThatGoesEarlyStartsNoMoreJobs) {
  std::atomic<size_t> started{0};
  {
    OrderedJobPool<std::unique_ptr<std::vector<int>>> pool(1000, 4, 3, [&](size_t n) {
      started++;
      return std::make_unique<std::vector<int>>(100, int(n));
    });
    EXPECT_EQ((*pool.Take(0))[0], 0);
    EXPECT_EQ((*pool.Take(1))[0], 1);
  }
  EXPECT_LE(started.load(), 2u + 3u);
}

}  // namespace
