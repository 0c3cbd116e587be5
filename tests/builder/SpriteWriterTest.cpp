// The sprite build's writer on its own: what the build's thread says and throws while a write
// runs on the writer's thread comes out as it would were the write made in its place. Each
// write here sleeps a little before it reports, so that the build's thread has reported
// meanwhile wherever it could.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "DebugCapture.h"
#include "DebugStream.h"
#include "ObjectBuilder.h"
#include "PlatformThread.h"
#include "SpecTestSupport.h"
#include "SpriteWriter.h"
#include "XAssert.h"

namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(SpriteWriter, TheBuildsReportsComeAfterTheWriteHandedOverBeforeThem) {
  LogCapture log;
  SpriteWriter writer;
  writer.Hand([] {
    Pause();
    LogMessage("first written");
  });
  LogMessage("second made");  // kept while the write runs
  LogMessage("second compressed");
  writer.Hand([] {
    Pause();
    LogMessage("second written");
  });
  PrintWarning("a warning of the third");  // waits for the write, then the kept lines go
  LogMessage("third made");
  writer.Settle();
  EXPECT_EQ(log.Text(),
            "first written\nsecond made\nsecond compressed\nsecond written\n"
            "warning: a warning of the third\nthird made\n");
  // With no write under way a line goes out at once.
  LogMessage("after");
  EXPECT_EQ(log.Text(),
            "first written\nsecond made\nsecond compressed\nsecond written\n"
            "warning: a warning of the third\nthird made\nafter\n");
}

TEST(SpriteWriter, AFailedWriteEndsTheBuildWithItsErrorAndNothingSaidAfterIt) {
  LogCapture log;
  ScopedDebugCapture debug;
  {
    SpriteWriter writer;
    writer.Hand([] {
      Pause();
      LogMessage("about to fail");
      ThrowError("could not update dest file");
    });
    LogMessage("next made");  // kept, then dropped
    gDebugStream << "next said\n";  // waits for the write: dropped
    bool ran = false;
    EXPECT_EQ(FatalText([&] { writer.Hand([&] { ran = true; }); }), "could not update dest file");
    EXPECT_FALSE(ran);
    EXPECT_EQ(FatalText([&] { writer.Settle(); }), "could not update dest file");  // and again
  }
  EXPECT_EQ(log.Text(), "about to fail\n");
  EXPECT_TRUE(debug.Text().empty());
}

TEST(SpriteWriter, AnErrorOfTheBuildGivesWayToAWriteThatFailedBeforeIt) {
  struct Case {
    const char* name;
    bool writeFails;
    const char* error;  // what reaches the caller
  } cases[] = {
      {"the write failed first", true, "could not write palette to destfile"},
      {"the write went well", false, "could not open tga file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    SpriteWriter writer;
    writer.Hand([&] {
      Pause();
      if (c.writeFails) ThrowError("could not write palette to destfile");
    });
    EXPECT_EQ(FatalText([&] {
                try {
                  LogMessage("loading the next sheet");
                  ThrowError("could not open tga file");
                } catch (...) {
                  writer.SettleAfterError();
                  throw;
                }
              }),
              c.error);
    EXPECT_EQ(log.Text(), c.writeFails ? "" : "loading the next sheet\n");
  }
}

// In the dialog, an assertion on the build's worker thread ends the build; one in a write on
// the writer's thread does the same.
TEST(SpriteWriter, AnAssertionInAWriteFailsAsOnTheBuildsThread) {
  ScopedDebugCapture debug;
  const XAssertThrowHook hookBefore = SetXAssertThrowHook(nullptr);
  InstallBuilderAssertHook();
  SetXAssertMode(XAssertMode::kDialog);
  SetXAssertWorkerThread(PlatformCurrentThreadId());
  {
    SpriteWriter writer;
    writer.Hand([] { XASSERT(false, "not a sprite list"); });
    EXPECT_NE(FatalText([&] { writer.Settle(); }).find("not a sprite list"), std::string::npos);
  }
  SetXAssertWorkerThread(0);
  SetXAssertMode(XAssertMode::kConsole);
  SetXAssertThrowHook(hookBefore);
}

}  // namespace
