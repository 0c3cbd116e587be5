#include "ObjectBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "BuildStages.h"
#include "DebugCapture.h"
#include "IFFResFile2.h"
#include "PlatformFile.h"
#include "PlatformThread.h"
#include "TestTempFolder.h"
#include "XAssert.h"
#include "attribtable.h"

namespace {

// A log stream in memory.
struct MemoryLog {
  MemoryLog() { fFile = open_memstream(&fText, &fSize); }
  ~MemoryLog() {
    if (gLogStream == fFile) gLogStream = nullptr;  // a Run made it the log stream
    std::fclose(fFile);
    std::free(fText);
  }
  std::string Text() {
    std::fflush(fFile);
    return std::string(fText, fSize);
  }
  FILE* fFile;
  char* fText = nullptr;
  size_t fSize = 0;
};

// Installs a build procedure for one test.
struct BuildProcScope {
  explicit BuildProcScope(ObjectBuilder::BuildProc proc) { ObjectBuilder::SetBuildProcForTesting(proc); }
  ~BuildProcScope() { ObjectBuilder::SetBuildProcForTesting(nullptr); }
};

ObjectBuilder* gSeenBuilder = nullptr;

void FailingBuild(ObjectBuilder& builder) {
  gSeenBuilder = gCurrentBuilder;
  EXPECT_EQ(gCurrentBuilder, &builder);
  ThrowError("abc");
}

void SucceedingBuild(ObjectBuilder&) {
  gSeenBuilder = gCurrentBuilder;
  LogMessage("rendering sprite 1");
  PrintWarning("odd size", nullptr);
  AttribEntry entry;
  entry.fLine = 12;
  PrintWarning("missing key", &entry);
}

void OtherExceptionBuild(ObjectBuilder&) { throw std::runtime_error("not a build error"); }

void LineErrorBuild(ObjectBuilder&) {
  AttribEntry entry;
  entry.fLine = 7;
  ThrowError("bad value", &entry);
}

void NullPlaceErrorBuild(ObjectBuilder&) { ThrowError("no place", nullptr); }

void AssertingBuild(ObjectBuilder&) {
  XASSERT(false, "broken invariant");
  LogMessage("not reached");
}

}  // namespace

// A builder that logs into memory, run with a given build procedure.
class ObjectBuilderRun : public ::testing::Test {
 protected:
  ObjectBuilderRun() { builder.fLogFile = log.fFile; }
  int32_t RunWith(ObjectBuilder::BuildProc proc) {
    BuildProcScope scope(proc);
    gSeenBuilder = nullptr;
    return builder.Run();
  }
  MemoryLog log;
  ObjectBuilder builder;
};

TEST_F(ObjectBuilderRun, TerminateIsLoggedAndTheCurrentBuilderCleared) {
  EXPECT_EQ(RunWith(FailingBuild), 1);
  EXPECT_EQ(gSeenBuilder, &builder);
  EXPECT_EQ(gCurrentBuilder, nullptr);
  EXPECT_EQ(log.Text(), "fatal error: abc\n\n");
}

TEST_F(ObjectBuilderRun, ASucceedingBuildLogsAndReturnsZero) {
  EXPECT_EQ(RunWith(SucceedingBuild), 0);
  EXPECT_EQ(gSeenBuilder, &builder);
  EXPECT_EQ(gCurrentBuilder, nullptr);
  EXPECT_EQ(log.Text(), "rendering sprite 1\nwarning: odd size\nwarning: line: 12 - missing key\n");
}

TEST_F(ObjectBuilderRun, OtherExceptionsPassOnAndStillClearTheCurrentBuilder) {
  EXPECT_THROW(RunWith(OtherExceptionBuild), std::runtime_error);
  EXPECT_EQ(gCurrentBuilder, nullptr);
}

TEST_F(ObjectBuilderRun, ErrorsWithALineNumber) {
  EXPECT_EQ(RunWith(LineErrorBuild), 1);
  EXPECT_EQ(log.Text(), "fatal error: line: 7 - bad value\n\n");
  EXPECT_EQ(RunWith(NullPlaceErrorBuild), 1);
  EXPECT_EQ(log.Text(), "fatal error: line: 7 - bad value\n\nfatal error: no place\n\n");
}

TEST_F(ObjectBuilderRun, ThePlaceholderDriverNeverClaimsABuild) {
  EXPECT_EQ(builder.Run(), 1);
  EXPECT_EQ(log.Text().rfind("fatal error: ", 0), 0u);
}

TEST_F(ObjectBuilderRun, SyncBufferGetsLogLinesWithCrLfAndWarningsUnchanged) {
  std::string shared;
  PlatformLock lock;
  builder.SetSync(&shared, &lock);
  EXPECT_TRUE(builder.HasSyncBuffer());
  EXPECT_EQ(RunWith(SucceedingBuild), 0);
  EXPECT_EQ(shared, "rendering sprite 1\r\nwarning: odd size\nwarning: line: 12 - missing key\n");

  builder.EnterSync();
  EXPECT_STREQ(builder.GetSyncMessage(), shared.c_str());
  builder.ClearSyncMessage();
  builder.LeaveSync();
  EXPECT_TRUE(shared.empty());

  EXPECT_EQ(RunWith(FailingBuild), 1);
  EXPECT_EQ(shared, "fatal error: abc\n\r\n");
}

TEST(ObjectBuilder, SyncCallsWithoutBufferAreReported) {
  ScopedDebugCapture capture;
  ObjectBuilder builder;
  EXPECT_FALSE(builder.HasSyncBuffer());
  builder.AppendSyncMessage("x");
  EXPECT_STREQ(builder.GetSyncMessage(), "");
  builder.ClearSyncMessage();
  EXPECT_EQ(capture.Count("no sync buffer"), 3);
}

TEST_F(ObjectBuilderRun, AssertionOnTheDialogWorkerEndsTheBuild) {
  ScopedDebugCapture capture;
  SetXAssertMode(XAssertMode::kDialog);
  int32_t result = -1;
  std::thread worker([&] {
    SetXAssertWorkerThread(PlatformCurrentThreadId());
    builder.fRunning = 1;
    result = RunWith(AssertingBuild);
    builder.fRunning = 0;
    SetXAssertWorkerThread(0);
  });
  worker.join();
  SetXAssertMode(XAssertMode::kConsole);
  EXPECT_EQ(result, 1);
  std::string text = log.Text();
  EXPECT_EQ(text.rfind("fatal error: XASSERT failure in file ", 0), 0u) << text;
  EXPECT_NE(text.find(" : (false) broken invariant\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not reached"), std::string::npos);
  EXPECT_EQ(capture.ReportCount(), 0u);
}

namespace {

// The assertion that the next AssertionAtSiteBuild raises, as a file layer would raise it.
const char* gAssertFile = "";
std::string gAssertMessage;

void AssertionAtSiteBuild(ObjectBuilder&) {
  XAssertFailure(gAssertFile, 46, "false", gAssertMessage.c_str());
  LogMessage("not reached");
}

}  // namespace

// An assertion of the layers that read and write object files, on the dialog's worker, ends
// the build with a message that names the file, without the assertion's text or source path.
TEST_F(ObjectBuilderRun, AssertionAboutAFileOnTheDialogWorkerNamesTheFile) {
  TestTempFolder dir;
  const std::string damaged = dir.WriteFile("set dir/chair.spf", "x");
  dir.WriteFile("set dir/chair.iff", "x");
  const std::string base = dir / "set dir/chair";
  struct Case {
    const char* source;
    std::string message;
    std::string fatal;  // the log's first line
  };
  const Case cases[] = {
      // The words of the assertion decide nothing, not even the file it names: no file is
      // open that kept a failure.
      {"/build/src/resfile/IFFResFile2.cpp", "corrupt map found. " + damaged,
       "fatal error: object file " + base + ".iff or " + base + ".spf is damaged and cannot be read"},
      {"src\\resfile\\IFFResFile2.cpp", "could not write resource " + damaged,
       "fatal error: object file " + base + ".iff or " + base + ".spf is damaged and cannot be read"},
      {"/build/src/resfile/IFFResMap.cpp", "reconstitution type mismatch",
       "fatal error: object file " + base + ".iff or " + base + ".spf is damaged and cannot be read"},
      {"/build/src/records/ObjDefinition.cpp", "bad version",
       "fatal error: object file " + base + ".iff or " + base + ".spf is damaged and cannot be read"},
      // Elsewhere an assertion is a fault of the program: its text is kept.
      {"/home/records/src/builder/SpecSet.cpp", "bad spec " + damaged,
       "fatal error: XASSERT failure in file /home/records/src/builder/SpecSet.cpp, line 46 : (false) bad spec " +
           damaged},
  };
  ScopedDebugCapture capture;
  SetXAssertMode(XAssertMode::kDialog);
  builder.fObjectFile.assign(base.c_str());
  for (const Case& c : cases) {
    gAssertFile = c.source;
    gAssertMessage = c.message;
    MemoryLog caseLog;
    builder.fLogFile = caseLog.fFile;
    int32_t result = -1;
    std::thread worker([&] {
      SetXAssertWorkerThread(PlatformCurrentThreadId());
      result = RunWith(AssertionAtSiteBuild);
      SetXAssertWorkerThread(0);
    });
    worker.join();
    EXPECT_EQ(result, 1) << c.message;
    EXPECT_EQ(caseLog.Text(), c.fatal + "\n\n") << c.source;
  }
  SetXAssertMode(XAssertMode::kConsole);
  EXPECT_EQ(capture.ReportCount(), 0u);
}

namespace {

std::string gObjectPath;

// An IFF 2.x file with one resource at gObjectPath.
void MakeObjectFile() {
  FixedStringBuffer<260> path(gObjectPath.c_str());
  IFFResFile2 file;
  ASSERT_EQ(file.Create(path), 0);
  ASSERT_EQ(file.Open(path), 0);
  MHandle* h = HAlloc(4);
  std::memcpy(HLock(h), "data", 4);
  HUnlock(h);
  file.AddResource(h, MakeResType('T', 'E', 'S', 'T'), 1, FixedStringBuffer<4>(), true);
  ASSERT_EQ(file.Close(), 0);
}

// Adds a resource to the object file, open as the builder's object file, and commits it with
// every sync failing: the commit's error, checked as the stages check it, ends the build.
void SyncFailsBuild(ObjectBuilder& builder) {
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(gObjectPath.c_str())), 0);
  builder.fOpenObjectFile = &file;
  MHandle* h = HAlloc(4);
  std::memcpy(HLock(h), "more", 4);
  HUnlock(h);
  file.AddResource(h, MakeResType('T', 'E', 'S', 'T'), 2, FixedStringBuffer<4>(), true);
  PlatformFileFailAt(kPlatformFaultFlush, 1, /*sticky=*/true);
  CheckObjectFileWrite(file.Update());
  file.Close();
  builder.fOpenObjectFile = nullptr;
  LogMessage("not reached");
}

// Leaves the object file to its destructor, with a resource pending and every sync failing.
void FileLeftToItsDestructorBuild(ObjectBuilder&) {
  {
    IFFResFile2 file;
    ASSERT_EQ(file.Open(FixedStringBuffer<260>(gObjectPath.c_str())), 0);
    MHandle* h = HAlloc(4);
    std::memcpy(HLock(h), "more", 4);
    HUnlock(h);
    file.AddResource(h, MakeResType('T', 'E', 'S', 'T'), 2, FixedStringBuffer<4>(), true);
    PlatformFileFailAt(kPlatformFaultFlush, 1, /*sticky=*/true);
  }
  LogMessage("after the scope");
}

}  // namespace

// On the dialog's worker, a file whose sync the system refused ends the build with the file
// and the system's reason, told by the file's kept failure, not by the assertion's words; and
// a file closed by its destructor as its scope ends, its sync failing, ends nothing: nothing
// throws from a destructor (the process would end).
TEST_F(ObjectBuilderRun, AFailedSyncOnTheDialogWorkerSaysWhyAndNothingThrowsFromADestructor) {
  TestTempFolder dir;
  gObjectPath = dir / "chair.iff";
  MakeObjectFile();
  ScopedDebugCapture capture;
  SetXAssertMode(XAssertMode::kDialog);
  builder.fObjectFile.assign(gObjectPath.c_str());
  for (ObjectBuilder::BuildProc proc : {SyncFailsBuild, FileLeftToItsDestructorBuild}) {
    const bool inScope = proc == SyncFailsBuild;
    SCOPED_TRACE(inScope ? "update" : "destructor");
    MemoryLog caseLog;
    builder.fLogFile = caseLog.fFile;
    int32_t result = -1;
    std::thread worker([&] {
      SetXAssertWorkerThread(PlatformCurrentThreadId());
      result = RunWith(proc);
      SetXAssertWorkerThread(0);
    });
    worker.join();
    PlatformFileResetFaults();
    builder.fOpenObjectFile = nullptr;
    if (inScope) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(caseLog.Text(), "fatal error: could not write object file " + gObjectPath +
                                    ": Input/output error\n\n");
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(caseLog.Text(), "after the scope\n");
    }
    IFFResFile2 file;
    ASSERT_EQ(file.Open(FixedStringBuffer<260>(gObjectPath.c_str())), 0);
    EXPECT_EQ(file.Count(MakeResType('T', 'E', 'S', 'T')), 1);
    file.Close();
  }
  SetXAssertMode(XAssertMode::kConsole);
}

TEST(ObjectBuilder, TerminateCopiesAndCutsItsText) {
  Terminate a("first");
  Terminate b(a);
  EXPECT_STREQ(b.c_str(), "first");
  EXPECT_NE(a.c_str(), b.c_str());
  std::string big(3000, 'e');
  Terminate c(big.c_str());
  EXPECT_EQ(std::string(c.c_str()).size(), 1023u);
}

// A fatal error's words about the object file's failure come from what the thrower says they
// tell (the file they name, whether they give the reason), never from the words themselves:
// a stage's message that holds the failing file's path or the system's reason by chance
// still gets the object file's failure.
TEST(ObjectBuilder, WithObjectFileFailureAddsWhatTheWordsDoNotTell) {
  ResFileFailure host;
  host.kind = ResFileFailure::kHost;
  host.error = shortWriteErr;
  host.hostError = EIO;
  host.path.assign("/d/obj.iff");
  ResFileFailure damaged;
  damaged.kind = ResFileFailure::kDamaged;
  damaged.error = badHeaderErr;
  damaged.damage.kind = ResFileDamage::kBadHeader;
  damaged.damage.offset = 100;
  damaged.damage.size = 8;
  damaged.damage.reason = "smaller than a block header";
  damaged.path.assign("/d/first.spf");
  damaged.damage.path.assign("/d/first.spf");
  ResFileFailure unnamed = damaged;
  unnamed.path.assign("");
  ResFileFailure part;
  part.kind = ResFileFailure::kDamagedPart;
  part.error = badHeaderErr;
  part.path.assign("/d/first.spf");
  const std::string where = ": the block header at offset 100 gives a size of 8 bytes, smaller than a block header";
  struct Case {
    const char* message;
    const ResFileFailure& failure;
    const char* named;
    bool saysReason;
    std::string expected;
  } cases[] = {
      {"could not read /d/obj.iff.bak: Input/output error", host, "", false,
       "could not read /d/obj.iff.bak: Input/output error: could not write object file /d/obj.iff: Input/output error"},
      {"could not write object file /d/obj.iff", host, "/d/obj.iff", false,
       "could not write object file /d/obj.iff: Input/output error"},
      {"could not write object file /d/obj: Input/output error", host, "/d/obj", true,
       "could not write object file /d/obj: Input/output error"},
      {"could not add sprite to destfile", damaged, "", false,
       "could not add sprite to destfile: object file /d/first.spf is damaged" + where},
      {"could not write object file /d/first: the file is damaged", damaged, "/d/first", true,
       "could not write object file /d/first: the file is damaged: object file /d/first.spf is damaged" + where},
      {"object file /d/first.spf is damaged and cannot be read", damaged, "/d/first.spf", true,
       "object file /d/first.spf is damaged and cannot be read" + where},
      {"could not add sprite to destfile", unnamed, "", false,
       "could not add sprite to destfile: the file is damaged" + where},
      {"could not add sprite to destfile", part, "", false, "could not add sprite to destfile"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ObjectBuilder::WithObjectFileFailure(c.message, c.failure, c.named, c.saysReason), c.expected)
        << c.message;
}

TEST(ObjectBuilder, Defaults) {
  ObjectBuilder builder;
  EXPECT_EQ(builder.fTileId, INT32_MIN);
  EXPECT_EQ(builder.fSpecs, nullptr);
  EXPECT_EQ(builder.fLogFile, nullptr);
  EXPECT_EQ(builder.fSyncMessage, nullptr);
  EXPECT_EQ(builder.fObjectFile.length(), 0);
  EXPECT_EQ(builder.fMakeGraphics, 0);
}
