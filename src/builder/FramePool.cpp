/*
 * Runs each round's jobs by index on worker threads and on the caller's thread. Start creates the
 * workers on the first round with jobs, publishes the job under fLock and increments fRound. Each
 * worker wakes on a round it has not seen and claims indexes through TakeJobs. Wait takes jobs as
 * well, sleeps until fFinished reaches fCount, then clears fJob and rethrows the first error.
 */
#include "FramePool.h"

#include <algorithm>
#include <utility>

// For example, 4 threads give 3 workers, and 0 or 1 give none, so Wait runs every job.
FramePool::FramePool(int32_t threads) : fWanted(std::max(threads - 1, int32_t(0))) {}

FramePool::~FramePool() {
  try {
    // The round must end before the workers are told to quit; otherwise a worker could leave with
    // jobs untaken.
    Wait();
  } catch (...) {
    // The round's owner is gone; nobody is left to take its exception.
  }
  {
    std::lock_guard<std::mutex> hold(fLock);
    fQuit = true;
  }
  fRoundStarted.notify_all();
  for (std::thread& t : fThreads) t.join();
}

void FramePool::Start(size_t count, std::function<void(size_t)> job) {
  Wait();
  if (count == 0) return;
  if (fThreads.empty()) {
    for (int32_t i = 0; i < fWanted; i++) fThreads.emplace_back([this] { Work(); });
  }
  {
    std::lock_guard<std::mutex> hold(fLock);
    fJob = std::move(job);
    fCount = count;
    fNext = 0;
    fFinished = 0;
    fError = nullptr;
    ++fRound;
  }
  if (!fThreads.empty()) fRoundStarted.notify_all();
}

void FramePool::Wait() {
  std::unique_lock<std::mutex> hold(fLock);
  // An empty fJob means there is no round under way.
  if (!fJob) return;
  TakeJobs(hold);
  fRoundDone.wait(hold, [this] { return fFinished == fCount; });
  fJob = nullptr;
  std::exception_ptr error = std::move(fError);
  fError = nullptr;
  hold.unlock();
  if (error) std::rethrow_exception(error);
}

void FramePool::WaitFor(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> hold(fLock);
  while (fJob && !done()) {
    if (fNext < fCount) {
      TakeJobs(hold, &done);
      continue;
    }
    // The jobs it waits for are under way on other threads.
    fWaitingFor = true;
    fRoundDone.wait(hold);
  }
  fWaitingFor = false;
}

void FramePool::TakeJobs(std::unique_lock<std::mutex>& hold, const std::function<bool()>* done) {
  while (fJob && fNext < fCount && (done == nullptr || !(*done)())) {
    // The index is claimed under the lock, so each job runs exactly once.
    const size_t index = fNext++;
    // Stays until the round is over, which is not before this job is counted as done.
    const std::function<void(size_t)>& job = fJob;
    hold.unlock();
    std::exception_ptr error;
    try {
      job(index);
    } catch (...) {
      error = std::current_exception();
    }
    hold.lock();
    if (error && !fError) fError = error;
    // Besides the round's end, a sleeping WaitFor is woken at each job's end to ask `done` again.
    if (++fFinished == fCount || fWaitingFor) fRoundDone.notify_all();
  }
}

void FramePool::Work() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(fLock);
  for (;;) {
    // seen keeps a worker from taking the same round twice.
    fRoundStarted.wait(hold, [&] { return fQuit || fRound != seen; });
    if (fQuit) return;
    seen = fRound;
    TakeJobs(hold);
  }
}
