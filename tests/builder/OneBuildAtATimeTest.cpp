// One build writes an object file at a time: a build holds an exclusive lock on the object
// file from before its open to after its close, a run that only reads a shared one. Through
// the real morvik program: a build refused by another's lock fails at once, names the file and
// leaves it byte-identical; two builds started together into one file, with different or with
// identical art, over both formats, leave the file as one of them made it, never mixed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CrashReplay.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "ObjectBuilder.h"
#include "PlatformFile.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

using namespace crashreplay;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An empty object file of `format` at `path`.
void MakeObjectFile(const std::string& path, ResFormat format) {
  std::remove(path.c_str());
  std::unique_ptr<iResFile> file(format == ResFormat::kIFF1 ? static_cast<iResFile*>(new IFFResFile)
                                                            : new IFFResFile2);
  ASSERT_EQ(file->Create(FixedStringBuffer<260>(path.c_str())), noErr);
}

// The art and object-make file of one build in `dir`, of art round `round`.
void WriteBuild(const TestTempFolder& dir, int round) {
  WriteTwoSpriteArt(dir, round);
  dir.WriteFile("obj.omk", kTwoSpriteSpec);
}

std::vector<std::string> BuildArgs(const TestTempFolder& dir, const std::string& object) {
  return {object, "-spec", dir / "obj.omk", "-graphics", dir / "art/"};
}

ResContents Contents(const std::string& path, ResFormat format) {
  ResListing listing;
  EXPECT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, listing), noErr);
  ResContents contents;
  for (const auto& [key, values] : listing) contents[key] = values.front();
  return contents;
}

struct Outcome {
  int code;
  std::string log;
};

// Starts every command line of `runs` at once and waits for all of them.
std::vector<Outcome> RunTogether(const TestTempFolder& folder, const std::vector<std::vector<std::string>>& runs) {
  std::string script;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::string command = std::string("'") + MORVIK_PATH + "'";
    for (const std::string& arg : runs[i]) command += " '" + arg + "'";
    const std::string n = std::to_string(i);
    script += "(" + command + " >/dev/null 2>'" + (folder / ("err" + n)) + "'; echo $? >'" + (folder / ("code" + n)) +
              "') & ";
  }
  script += "wait";
  const int status = std::system(script.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  std::vector<Outcome> outcomes;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string n = std::to_string(i);
    outcomes.push_back({std::atoi(TestTempFolder::ReadFile(folder / ("code" + n)).c_str()),
                        TestTempFolder::ReadFile(folder / ("err" + n))});
  }
  return outcomes;
}

}  // namespace

// A build or a read refused by a lock another holds: exit code 1 at once, a message that names
// the file and says who holds it, the file byte-identical; a reader beside a reader goes on.
TEST(OneBuildAtATime, ALockedObjectFileIsRefusedAndLeftAlone) {
  TestTempFolder folder;
  const std::string object = folder / "obj.iff";
  MakeObjectFile(object, ResFormat::kIFF2);
  WriteBuild(folder, 0);
  ASSERT_EQ(RunMorvik(folder, BuildArgs(folder, object)).code, 0);
  WriteBuild(folder, 1);
  const std::string before = TestTempFolder::ReadFile(object);
  const std::vector<std::string> print = {object, "-spec", folder / "obj.omk", "-printdgrps"};
  struct Case {
    bool exclusive;  // the lock held beside the run
    std::vector<std::string> args;
    std::string fatal;  // empty: the run goes on
  };
  const Case cases[] = {
      {true, BuildArgs(folder, object), "could not open object file " + object + ": another build is writing it"},
      {false, BuildArgs(folder, object), "could not open object file " + object + ": another run is reading it"},
      {true, print, "could not open object file " + object + ": another build is writing it"},
      {false, print, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exclusive ? "exclusive" : "shared") + " lock, " + c.args.back());
    PlatformFileLock held;
    ASSERT_TRUE(held.TryLock(object.c_str(), c.exclusive));
    const MorvikResult r = RunMorvik(folder, c.args);
    if (c.fatal.empty()) {
      EXPECT_EQ(r.code, 0) << r.log;
    } else {
      EXPECT_EQ(r.code, 1) << r.log;
      EXPECT_TRUE(Contains(r.log, "fatal error: " + c.fatal + "\n")) << r.log;
    }
    EXPECT_EQ(TestTempFolder::ReadFile(object), before);
  }

  // A new object from a template over a file another build writes: refused, nothing made.
  {
    const std::string templateFile = folder.WriteFile("template.iff", before);
    PlatformFileLock held;
    ASSERT_TRUE(held.TryLock(object.c_str(), true));
    const MorvikResult r = RunMorvik(folder, {object, "-tmpl", templateFile, "-spec", folder / "obj.omk", "-sounds"});
    EXPECT_EQ(r.code, 1) << r.log;
    EXPECT_TRUE(Contains(r.log, "fatal error: could not open object file " + object + ": another build is writing it\n"))
        << r.log;
    EXPECT_EQ(TestTempFolder::ReadFile(object), before);
  }

  // The dialog's build runs the same driver in the program's own process: the same refusal.
  PlatformFileLock held;
  ASSERT_TRUE(held.TryLock(object.c_str(), true));
  ObjectBuilder builder;
  builder.fObjectFile.assign(object.c_str());
  builder.fAttributesFile.assign((folder / "obj.omk").c_str());
  builder.fMakeGraphics = 1;
  builder.fGraphicsDir.assign((folder / "art/").c_str());
  FILE* log = std::tmpfile();
  builder.fLogFile = log;
  FILE* const oldLog = gLogStream;
  EXPECT_EQ(builder.Run(), 1);
  gLogStream = oldLog;
  std::string text(size_t(std::ftell(log)), '\0');
  std::rewind(log);
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  EXPECT_EQ(text, "fatal error: could not open object file " + object + ": another build is writing it\n\n");
  EXPECT_EQ(TestTempFolder::ReadFile(object), before);
}

// Two builds of one object file started together, with different and with identical art, over
// both formats: each ends in success or in the refusal, and the file is as one of them made it.
TEST(OneBuildAtATime, TwoBuildsStartedTogetherNeverMixTheFile) {
  for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
    for (bool sameArt : {false, true}) {
      const std::string what = std::string(format == ResFormat::kIFF1 ? "IFF 1.0" : "IFF 2.x") +
                               (sameArt ? ", identical art" : ", different art");
      TestTempFolder folder;
      TestTempFolder a;
      TestTempFolder b;
      const std::string object = folder / "obj.iff";
      WriteBuild(a, 0);
      WriteBuild(b, sameArt ? 0 : 1);
      // What each build makes alone.
      MakeObjectFile(object, format);
      ASSERT_EQ(RunMorvik(folder, BuildArgs(a, object)).code, 0) << what;
      const ResContents madeByA = Contents(object, format);
      MakeObjectFile(object, format);
      ASSERT_EQ(RunMorvik(folder, BuildArgs(b, object)).code, 0) << what;
      const ResContents madeByB = Contents(object, format);
      for (int trial = 0; trial < 4; ++trial) {
        const std::string how = what + ", trial " + std::to_string(trial);
        MakeObjectFile(object, format);
        const std::vector<Outcome> outcomes = RunTogether(folder, {BuildArgs(a, object), BuildArgs(b, object)});
        int succeeded = 0;
        for (const Outcome& o : outcomes) {
          if (o.code == 0) {
            ++succeeded;
            continue;
          }
          EXPECT_EQ(o.code, 1) << how << o.log;
          EXPECT_TRUE(Contains(o.log, "fatal error: could not open object file " + object +
                                          ": another build is writing it\n"))
              << how << o.log;
        }
        EXPECT_GE(succeeded, 1) << how;
        ResListing listing;
        ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(object), format, listing), noErr) << how;
        EXPECT_EQ(CheckWholeFile(listing, {&madeByA, &madeByB}, {"build a", "build b"}), "") << how;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}
