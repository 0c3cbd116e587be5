// A thread's reports kept by a capture: nothing is made while it lives, and what is made
// later, on any thread, is what the reports would have made at once, in their order. In the
// dialog, a kept assertion made on the build's worker thread throws through the hook there.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DebugCapture.h"
#include "DebugStream.h"
#include "PlatformThread.h"
#include "ReportCapture.h"
#include "XAssert.h"

namespace {

// Debug text and a failed assertion in console mode, as the encoders make them.
void Report(int32_t n) {
  gDebugStream << "frame " << n << "\n";
  XASSERT(n < 0, "a frame of its own");
}

std::vector<std::string> Made(ScopedDebugCapture& debug) {
  std::vector<std::string> made = debug.Text();
  for (const ScopedDebugCapture::Report& r : debug.Reports())
    made.push_back(r.file + ":" + std::to_string(r.line) + ":" + r.text);
  return made;
}

TEST(ReportCapture, KeptReportsAreMadeLaterAsTheyWouldHaveBeen) {
  std::vector<std::string> direct;
  {
    ScopedDebugCapture debug;
    Report(1);
    Report(2);
    direct = Made(debug);
  }
  ASSERT_FALSE(direct.empty());

  std::vector<CapturedReport> kept;
  std::vector<CapturedReport> inner;
  {
    ScopedDebugCapture debug;
    std::thread job([&] {
      ReportCapture capture;
      Report(1);
      {
        ReportCapture nested;  // keeps what is reported while it lives
        Report(7);
        inner = nested.Take();
      }
      Report(2);
      kept = capture.Take();
    });
    job.join();
    EXPECT_TRUE(Made(debug).empty());  // nothing made while kept
    for (const CapturedReport& report : kept) report.Make();
    EXPECT_EQ(Made(debug), direct);
  }
  EXPECT_EQ(inner.size(), kept.size() / 2);
}

TEST(ReportCapture, AKeptAssertionThrowsThroughTheHookOnTheWorkerThread) {
  std::vector<CapturedReport> kept;
  std::thread job([&] {
    ReportCapture capture;
    XASSERT(false, "kept");
    kept = capture.Take();
  });
  job.join();
  ASSERT_EQ(kept.size(), 1u);

  ScopedDebugCapture debug;
  SetXAssertMode(XAssertMode::kDialog);
  const XAssertThrowHook before = SetXAssertThrowHook(
      [](const XAssertSite& site, const char*) { throw std::runtime_error(site.message); });
  std::string thrown;
  std::thread worker([&] {
    SetXAssertWorkerThread(PlatformCurrentThreadId());
    try {
      kept[0].Make();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    SetXAssertWorkerThread(0);
  });
  worker.join();
  SetXAssertThrowHook(before);
  SetXAssertMode(XAssertMode::kConsole);
  EXPECT_EQ(thrown, "kept");
}

}  // namespace
