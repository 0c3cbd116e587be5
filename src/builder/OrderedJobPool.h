// Runs numbered jobs on a fixed set of threads while one thread takes their results in order.
//
// Jobs 0 .. count - 1 are started in that order, each as soon as a worker is free and it is
// fewer than `window` jobs ahead of the next one to be taken, so the results waiting to be
// taken stay bounded. A job is a function of its number alone: it must touch nothing that the
// taking thread or another job touches, and must not throw. With no worker, Take runs each job
// on the taking thread when its turn comes.
//
// Thread rules: made, taken from and destroyed on one thread. The workers touch only the job
// function and, under the pool's one lock, the queue's state; a result passes to the taking
// thread under that lock. A thread is woken only when it can go on: the taking thread when the
// job it takes next is done, one worker when the window moves on by a job (all of them when
// the pool ends). Every worker is joined before the destructor returns.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

template <class Result>
class OrderedJobPool {
 public:
  OrderedJobPool(size_t count, int32_t workers, size_t window, std::function<Result(size_t)> run)
      : fRun(std::move(run)), fCount(count), fWindow(window < 1 ? 1 : window), fResults(count) {
    fThreads.reserve(size_t(workers > 0 ? workers : 0));
    try {
      for (int32_t i = 0; i < workers; i++) fThreads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The host gave no more threads: the workers started do the jobs (with none, Take does).
    }
  }
  // Starts no more jobs, waits for those under way and joins the workers. Results not taken
  // are dropped.
  ~OrderedJobPool() {
    {
      std::lock_guard<std::mutex> hold(fLock);
      fQuit = true;
    }
    fWindowMoved.notify_all();
    for (std::thread& t : fThreads) t.join();
  }
  OrderedJobPool(const OrderedJobPool&) = delete;
  OrderedJobPool& operator=(const OrderedJobPool&) = delete;

  // The result of job `n`, waiting for it: jobs are taken once each, 0, 1, 2 ... in turn.
  Result Take(size_t n) {
    if (fThreads.empty()) return fRun(n);
    std::unique_lock<std::mutex> hold(fLock);
    fResultReady.wait(hold, [&] { return fResults[n].has_value(); });
    Result result = std::move(*fResults[n]);
    fResults[n].reset();
    fNextTake = n + 1;  // moves the window on by one job: one worker may start it
    hold.unlock();
    fWindowMoved.notify_one();
    return result;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
      fWindowMoved.wait(hold, [&] {
        return fQuit || fNextStart >= fCount || fNextStart < fNextTake + fWindow;
      });
      if (fQuit || fNextStart >= fCount) return;
      const size_t n = fNextStart++;
      hold.unlock();
      Result result = fRun(n);
      hold.lock();
      fResults[n].emplace(std::move(result));
      // Only the job taken next lets the taking thread go on.
      if (n == fNextTake) fResultReady.notify_one();
    }
  }

  const std::function<Result(size_t)> fRun;
  const size_t fCount;
  const size_t fWindow;
  std::mutex fLock;  // guards what follows
  std::condition_variable fResultReady;  // the job to be taken next is done
  std::condition_variable fWindowMoved;  // a job more may start, or the pool ends
  std::vector<std::optional<Result>> fResults;  // per job: made and not yet taken
  size_t fNextStart = 0;  // the next job to start
  size_t fNextTake = 0;   // the next job to be taken
  bool fQuit = false;
  std::vector<std::thread> fThreads;
};
