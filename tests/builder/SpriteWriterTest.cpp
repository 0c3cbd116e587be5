// The sprite build's writer on its own: what the build's thread says and throws while a write
// runs on the writer's thread comes out as it would were the write made in its place. Each
// write here sleeps a little before it reports, so that the build's thread has reported
// meanwhile wherever it could.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
  writer.Hand([](bool) {
    Pause();
    LogMessage("first written");
  });
  LogMessage("second made");  // kept while the write runs
  LogMessage("second compressed");
  writer.Hand([](bool) {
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
    writer.Hand([](bool) {
      Pause();
      LogMessage("about to fail");
      ThrowError("could not update dest file");
    });
    LogMessage("next made");  // kept, then dropped
    gDebugStream << "next said\n";  // waits for the write: dropped
    bool written = false;
    bool freed = false;
    EXPECT_EQ(FatalText([&] { writer.Hand([&](bool write) { (write ? written : freed) = true; }); }),
              "could not update dest file");
    EXPECT_FALSE(written);
    EXPECT_TRUE(freed);  // only what it held is freed
    EXPECT_EQ(FatalText([&] { writer.Settle(); }), "could not update dest file");  // and again
  }
  EXPECT_EQ(log.Text(), "about to fail\n");
  EXPECT_TRUE(debug.Text().empty());
}

// Writes handed one after the other are made in order without the build waiting for each;
// one that fails stops those after it, which are only given back their frames, and the lines
// said after it was handed.
TEST(SpriteWriter, WritesAfterAFailedOneAreNotMade) {
  LogCapture log;
  std::vector<std::string> calls;  // on the writer's thread, read after settling
  {
    SpriteWriter writer;
    writer.Hand([&](bool write) {
      Pause();
      calls.push_back(write ? "1 written" : "1 freed");
      LogMessage("1 written");
    });
    LogMessage("a");
    writer.Hand([&](bool write) {
      calls.push_back(write ? "2 written" : "2 freed");
      LogMessage("2 failing");
      ThrowError("could not add sprite to destfile");
    });
    LogMessage("b");
    writer.Hand([&](bool write) { calls.push_back(write ? "3 written" : "3 freed"); });
    LogMessage("c");
    EXPECT_EQ(FatalText([&] { writer.Settle(); }), "could not add sprite to destfile");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"1 written", "2 written", "3 freed"}));
  EXPECT_EQ(log.Text(), "1 written\na\n2 failing\n");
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
    writer.Hand([&](bool) {
      Pause();
      if (c.writeFails) ThrowError("could not write palette to destfile");
    });
    EXPECT_EQ(FatalText([&] {
                try {
                  LogMessage("loading the next sheet");
                  ThrowError("could not open tga file");
                } catch (...) {
                  writer.Settle();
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
    writer.Hand([](bool) { XASSERT(false, "not a sprite list"); });
    EXPECT_NE(FatalText([&] { writer.Settle(); }).find("not a sprite list"), std::string::npos);
  }
  SetXAssertWorkerThread(0);
  SetXAssertMode(XAssertMode::kConsole);
  SetXAssertThrowHook(hookBefore);
}

}  // namespace
