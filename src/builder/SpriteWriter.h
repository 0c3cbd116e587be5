// Writes a sprite build's lists and palettes to the object file on a thread of its own, one
// after the other in the build's order, while the build's thread goes on to the next sprites:
// the build hands each write over and waits only when several are still to be made. The
// build's thread touches the file only after settling the writer (every write made), so the
// file has one user at a time, and what the build does and says is what it would be were
// each write made in its place on the build's thread:
//  - the build's log lines made while writes handed before them are still to be made are
//    kept, and made once those writes are done; any other report of the build's thread (a
//    warning, debug text, an assertion) first settles the writer (the writer is the thread's
//    ReportGate). A write's own reports wait, on the writer's thread, for the lines kept
//    before it was handed. So every report comes in the order of a build without a writer;
//  - a write that fails ends the build with its own error, at the next hand-over or settling:
//    the writes handed after it are not made, and what the build's thread said after handing
//    it over is not reported at all; an error of the build's own that came meanwhile gives way
//    to the write's (Settle, called where the build's thread threw);
//  - an assertion in a write fails as one on the build's thread would (XAssertActingFor).
//
// Made, used and destroyed on the build's thread, whose report gate it is while it lives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "ReportCapture.h"

class SpriteWriter : public ReportGate {
 public:
  // A write, called on the writer's thread with true; with false, when a write handed before
  // it failed, only to free what it holds.
  using Write = std::function<void(bool write)>;

  SpriteWriter();
  ~SpriteWriter() override;  // makes the writes still handed, then ends the thread
  SpriteWriter(const SpriteWriter&) = delete;
  SpriteWriter& operator=(const SpriteWriter&) = delete;

  // Hands `write` over, once fewer than kMostQueued writes wait to be made. When a write
  // handed before failed, `write` is called with false at once and that write's error thrown.
  void Hand(Write write);

  // Waits until every write handed is made and makes the log lines kept meanwhile; rethrows
  // the error of a write that failed, now and at every later settling, the lines after it
  // dropped. Also where the build's thread threw, before its exception goes on: a write that
  // failed throws its own error instead (it came first); otherwise the caller rethrows the
  // build's.
  void Settle();

  bool Open() override { return Drain(); }
  bool Keep(const char* text, void (*make)(const char*)) override;

  // Writes that may wait to be made at once: each holds its sprite's frames.
  static constexpr size_t kMostQueued = 4;

 private:
  struct Kept {
    uint64_t after;  // the writes handed before the line was made
    void (*make)(const char*);
    std::string text;
  };
  // The writer thread's gate: its reports wait for the lines kept before their write.
  class WriterGate : public ReportGate {
   public:
    explicit WriterGate(SpriteWriter* writer) : fWriter(writer) {}
    bool Open() override;
    bool Keep(const char*, void (*)(const char*)) override { return false; }

   private:
    SpriteWriter* fWriter;
  };

  void Run();
  // Makes (or drops, after a failed write) the kept lines whose writes are done. Called with
  // fLock held, which it keeps.
  void MakeKeptLines();
  bool Drain();  // waits for every write; false when one failed

  const uint32_t fThread;  // the build's thread
  ReportGate* const fGateBefore;
  std::mutex fLock;  // guards what follows
  std::condition_variable fChanged;
  std::deque<Write> fQueue;  // handed, not yet started
  uint64_t fHanded = 0;      // writes handed
  uint64_t fDone = 0;        // writes made or dropped
  uint64_t fRunning = 0;     // the write under way (1 for the first), 0 for none
  uint64_t fFailedAt = 0;    // the write that failed, 0 for none
  std::exception_ptr fError;
  std::deque<Kept> fKept;    // lines of the build's thread, in order
  bool fQuit = false;
  std::thread fWorker;
};
