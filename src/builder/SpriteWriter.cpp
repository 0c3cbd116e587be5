/*
 * Runs handed writes one by one on a single worker thread, in the order they were handed. The
 * counters fHanded, fDone and fRunning share one mutex and one condition variable, and every wait
 * re-checks them after any notify. Each kept log line is tagged with the number of writes handed
 * before it, and whichever thread holds the lock makes the line once fDone reaches that number.
 * Only the first failure is recorded, by index and exception. After it, later writes are called
 * with false, later kept lines are dropped, and Hand and Settle rethrow it.
 */
#include "SpriteWriter.h"

#include <utility>

#include "PlatformThread.h"
#include "XAssert.h"

// The gate that SetReportGate returns here is the one the destructor puts back.
SpriteWriter::SpriteWriter()
    : fThread(PlatformCurrentThreadId()), fGateBefore(SetReportGate(this)) {
  // The thread starts last, once every member it reads is constructed (fWorker is declared last).
  fWorker = std::thread([this] { Run(); });
}

SpriteWriter::~SpriteWriter() {
  Drain();  // a write's report may wait for lines that only this thread makes
  {
    std::lock_guard<std::mutex> hold(fLock);
    fQuit = true;
  }
  // The worker leaves its loop only when fQuit is set and the queue is empty, so nothing handed is
  // lost; the old gate comes back only after the join.
  fChanged.notify_all();
  fWorker.join();
  SetReportGate(fGateBefore);
}

void SpriteWriter::Hand(Write write) {
  std::unique_lock<std::mutex> hold(fLock);
  for (;;) {
    MakeKeptLines();
    if (fFailedAt != 0) {
      hold.unlock();
      // Called outside the lock, so that freeing the write's frames does not hold up the worker.
      write(false);
      std::rethrow_exception(fError);
    }
    // At most four writes wait here, plus the one under way.
    if (fQueue.size() < kMostQueued) break;
    fChanged.wait(hold);
  }
  fQueue.push_back(std::move(write));
  fHanded++;
  hold.unlock();
  fChanged.notify_all();
}

void SpriteWriter::Settle() {
  if (!Drain()) std::rethrow_exception(fError);
}

bool SpriteWriter::Keep(const char* text, void (*make)(const char*)) {
  std::lock_guard<std::mutex> hold(fLock);
  MakeKeptLines();
  if (fFailedAt != 0) return true;  // said after a write that failed: never said
  // Returning false lets the caller print at once: nothing is kept ahead of the line and no write
  // is pending.
  if (fKept.empty() && fDone == fHanded) return false;
  fKept.push_back({fHanded, make, text});
  return true;
}

void SpriteWriter::MakeKeptLines() {
  bool made = false;
  while (!fKept.empty() && fDone >= fKept.front().after) {
    const Kept& line = fKept.front();
    // For example, with fFailedAt 3, a line with after 2 is made, while a line with after 3 (kept
    // once write 3 was handed) is dropped.
    if (fFailedAt == 0 || fFailedAt > line.after) line.make(line.text.c_str());
    fKept.pop_front();
    made = true;
  }
  if (made) fChanged.notify_all();  // for a write's report waiting for them
}

bool SpriteWriter::Drain() {
  std::unique_lock<std::mutex> hold(fLock);
  for (;;) {
    MakeKeptLines();
    if (fDone == fHanded) break;
    fChanged.wait(hold);
  }
  return fFailedAt == 0;
}

bool SpriteWriter::WriterGate::Open() {
  SpriteWriter* w = fWriter;
  std::unique_lock<std::mutex> hold(w->fLock);
  // The build's lines kept before this write was handed go first.
  w->fChanged.wait(hold, [w] { return w->fKept.empty() || w->fKept.front().after >= w->fRunning; });
  return true;
}

void SpriteWriter::Run() {
  WriterGate gate(this);
  SetReportGate(&gate);
  std::unique_lock<std::mutex> hold(fLock);
  for (;;) {
    fChanged.wait(hold, [this] { return fQuit || !fQueue.empty(); });
    if (fQueue.empty()) break;  // and quitting
    Write write = std::move(fQueue.front());
    fQueue.pop_front();
    // Writes run in order, so the one under way is always the next after those done.
    fRunning = fDone + 1;
    const bool failed = fFailedAt != 0;
    hold.unlock();
    std::exception_ptr error;
    try {
      XAssertActingFor acting(fThread);
      write(!failed);
    } catch (...) {
      error = std::current_exception();
    }
    // Its frames are freed before Hand or Drain can see the write counted as done.
    write = nullptr;  // what it held goes before the write counts as done
    hold.lock();
    fDone = fRunning;
    fRunning = 0;
    if (error && fFailedAt == 0) {
      fFailedAt = fDone;
      fError = error;
    }
    fChanged.notify_all();
  }
  SetReportGate(nullptr);
}
