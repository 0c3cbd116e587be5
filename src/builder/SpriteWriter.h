// Writes a sprite build's lists and palettes to the object file on a thread of its own, one
// after the other in the build's order, each while the build's thread goes on to the next
// sprite. The build's thread touches the file only after settling the writer, so the file has
// one user at a time, and what the build does and says is what it would be were each write
// made in its place on the build's thread:
//  - the build's log lines made while a write is under way are kept, and made once it is
//    done; any other report of the build's thread (a warning, debug text, an assertion) first
//    waits for the write (the writer is the thread's ReportGate). So a write's own reports
//    come before anything the build said after handing it over;
//  - a write that fails ends the build with its own error, at the next settling: what the
//    build's thread did after handing it over is then not reported at all, and an error of
//    its own that came meanwhile gives way to the write's (SettleAfterError);
//  - an assertion in a write fails as one on the build's thread would (XAssertActingFor).
//
// Made, used and destroyed on the build's thread, whose report gate it is while it lives.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FramePool.h"
#include "ReportCapture.h"

class SpriteWriter : public ReportGate {
 public:
  SpriteWriter();
  ~SpriteWriter() override;  // waits for a write under way; its error is dropped
  SpriteWriter(const SpriteWriter&) = delete;
  SpriteWriter& operator=(const SpriteWriter&) = delete;

  // Settles the last write (which may throw its error, starting nothing), then starts `write`
  // on the writer's thread.
  void Hand(std::function<void()> write);

  // Waits for the write under way and makes the log lines kept meanwhile; rethrows the error
  // of a write that failed, now and at every later settling, the lines dropped.
  void Settle();

  // Called where the build's thread threw, before its exception goes on: a write that failed
  // throws its own error instead (it came first); otherwise the caller rethrows the build's.
  void SettleAfterError() { Settle(); }

  bool Open() override { return Done(); }
  bool Keep(const char* text, void (*make)(const char*)) override;

 private:
  bool Done();  // settles; false when a write failed

  FramePool fPool{2};       // one thread of its own
  const uint32_t fThread;   // the build's thread
  ReportGate* const fGateBefore;
  bool fPending = false;    // a write was handed over and not settled
  std::exception_ptr fFailed;
  std::vector<std::pair<void (*)(const char*), std::string>> fKept;
};
