// Rebuilds whose writes or syncs the system refuses, over both formats: a rebuild that
// replaces every sprite and palette and drops two of three sounds has each of its syncs failed
// in turn, as Linux fails them (the pages the sync could not write are dropped, and the next
// sync answers success), and each of its writes cut short by a full disk. Every such build
// must end with exit code 1 and a message naming the object file and the system's reason;
// once the dropped pages are gone the file must list each resource once, old or new; and a
// build afterwards must make the file the clean rebuild makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CrashReplay.h"
#include "DebugCapture.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "MemResFile.h"
#include "ObjectBuilder.h"
#include "PlatformFile.h"
#include "ResourceStages.h"
#include "SoundRecord.h"
#include "RebuildSupport.h"
#include "SpecSet.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

using namespace crashreplay;

// Each sync of the rebuild fails in turn, its pages dropped; the build must fail, and once the
// cache lets the pages go, the file holds nothing that is neither old nor new. The next build,
// made while the cache still holds what the failed sync dropped, must leave the file it makes
// once they are gone.
TEST(FailedChange, EverySyncOfARebuildFailedAsLinuxFailsIt) {
  ScopedDebugCapture capture;  // the failures raise assertions
  for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
    Rebuild r(format);
    PlatformFileResetFaults();
    ASSERT_EQ(r.Build(), 0) << r.log;
    const int64_t syncs = PlatformFileCallCount(kPlatformFaultFlush);
    ASSERT_GT(syncs, 0);
    for (int64_t n = 1; n <= syncs; ++n) {
      const std::string how = r.FormatName() + ", sync " + std::to_string(n) + " of " + std::to_string(syncs);
      r.Restore();
      PlatformFileSetSyncDropsWrites(true);
      PlatformFileResetFaults();
      PlatformFileFailAt(kPlatformFaultFlush, int32_t(n));
      const int32_t result = r.Build();
      PlatformFileResetFaults();
      PlatformFileDropLostPages();
      PlatformFileSetSyncDropsWrites(false);
      EXPECT_EQ(result, 1) << how << ": a build whose sync failed ended in success";
      if (result == 1) {
        EXPECT_NE(r.log.find("fatal error: "), std::string::npos) << how << r.log;
        EXPECT_NE(r.log.find(r.path), std::string::npos) << how << ": the message names no file\n" << r.log;
      }
      r.CheckAfterFailure(how);

      // The same failure, and the next build before the cache lets the dropped pages go: it
      // must see only what the disk holds, so that once they are gone the file is the one
      // it made.
      r.Restore();
      PlatformFileSetSyncDropsWrites(true);
      PlatformFileFailAt(kPlatformFaultFlush, int32_t(n));
      EXPECT_EQ(r.Build(), 1) << how;
      PlatformFileResetFaults();
      EXPECT_EQ(r.Build(), 0) << how << ", the next build: " << r.log;
      PlatformFileDropLostPages();
      PlatformFileSetSyncDropsWrites(false);
      ResListing listing;
      ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(r.path), format, listing), noErr) << how;
      EXPECT_EQ(CheckWholeFile(listing, {&r.after}, {"the clean rebuild"}), "")
          << how << ", the next build, once the dropped pages are gone";
      if (::testing::Test::HasFailure()) return;  // one broken case tells enough
    }
  }
}

// Each write of the rebuild refused once (EIO), and each cut short by a disk that stays full:
// the build fails saying which file and why, and the file keeps what was readable.
TEST(FailedChange, EachWriteOfARebuildFailed) {
  ScopedDebugCapture capture;
  struct Case {
    PlatformFaultOp op;
    bool sticky;
    const char* reason;
  };
  for (const Case& c : {Case{kPlatformFaultWrite, false, "Input/output error"},
                        Case{kPlatformFaultShortWrite, true, "No space left on device"}}) {
    for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
      Rebuild r(format);
      PlatformFileResetFaults();
      ASSERT_EQ(r.Build(), 0) << r.log;
      const int64_t writes = PlatformFileCallCount(c.op);
      ASSERT_GT(writes, 0);
      for (int64_t n = 1; n <= writes; ++n) {
        const std::string how = r.FormatName() + ", " + c.reason + " at write " + std::to_string(n) + " of " +
                                std::to_string(writes);
        r.Restore();
        PlatformFileResetFaults();
        PlatformFileFailAt(c.op, int32_t(n), c.sticky);
        const int32_t result = r.Build();
        PlatformFileResetFaults();
        EXPECT_EQ(result, 1) << how << ": a build whose write failed ended in success\n" << r.log;
        EXPECT_NE(r.log.find("could not write object file " + r.path + ": " + c.reason), std::string::npos)
            << how << "\n" << r.log;
        r.CheckAfterFailure(how);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The sounds stage: an old sound that cannot be removed ends the build, naming the object
// file; it is never a warning.
TEST(FailedChange, ASoundThatCannotBeRemovedEndsTheBuild) {
  class RefusingRemoves : public MemResFile {
   public:
    void RemoveResource(MHandle*) override { SetError(shortWriteErr); }
  };
  RefusingRemoves file;
  for (uint16_t id : {5, 6, 7}) file.PutStored(kSoundRecordType, id, std::string("old\0", 4));
  SpecSet set(&file);
  TagFile tags("<sound id=6 name=new.wav>");
  set.ParseSpecTags(tags.List());
  EXPECT_EQ(FatalText([&] { WriteSoundsStage(set, &file); }),
            "could not write object file: the disk took fewer bytes than were written");
}

namespace {

struct FaultKind {
  PlatformFaultOp op;
  const char* name;
  bool sticky;         // the fault stays (a full disk), else it fails one call
  const char* reason;  // the system's words for it
};

const FaultKind kFaultKinds[] = {
    {kPlatformFaultOpen, "open", false, "Input/output error"},
    {kPlatformFaultCreate, "create", false, "Input/output error"},
    {kPlatformFaultLock, "lock", false, "No locks available"},
    {kPlatformFaultRead, "read", false, "Input/output error"},
    {kPlatformFaultSeek, "seek", false, "Input/output error"},
    {kPlatformFaultWrite, "write", false, "Input/output error"},
    {kPlatformFaultShortWrite, "short write", true, "No space left on device"},
    {kPlatformFaultFlush, "sync", false, "Input/output error"},
    {kPlatformFaultTruncate, "resize", false, "Input/output error"},
    {kPlatformFaultRename, "rename", false, "Input/output error"},
    {kPlatformFaultFolderSync, "folder sync", false, "Input/output error"},
};

// The calls of `calls` to fail: every one with FAULT_SWEEP_ALL set, else the first, the last
// and others drawn with `seed`, twelve in all.
std::vector<int64_t> CallsToFail(int64_t calls, uint32_t seed) {
  constexpr size_t kSubset = 12;
  std::vector<int64_t> chosen;
  const char* all = std::getenv("FAULT_SWEEP_ALL");
  if ((all != nullptr && *all != '\0' && *all != '0') || calls <= int64_t(kSubset)) {
    for (int64_t n = 1; n <= calls; ++n) chosen.push_back(n);
    return chosen;
  }
  std::mt19937 random(seed);
  std::set<int64_t> picked = {1, calls};
  while (picked.size() < kSubset) picked.insert(1 + int64_t(random() % uint64_t(calls)));
  return std::vector<int64_t>(picked.begin(), picked.end());
}

}  // namespace

// Every kind of host call that the fault injection offers fails, in turn, at calls of a
// rebuild (-graphics -sounds over both formats, a floor tile, the slot, attribute, skill and
// bitmap stages, a headline, and the catalog and tree-table stages): each run must end either
// in success with the file the clean rebuild makes, or in exit code 1 with a fatal error that
// names the file the failed call was made on (or the object file) and the system's reason,
// the object file keeping each resource, old or new, and the build after it making the clean
// rebuild's file. make test fails a seeded twelve calls of each kind; FAULT_SWEEP_ALL=1
// every call.
TEST(FailedChange, EveryKindOfHostCallFailedAtCallsOfARebuild) {
  ScopedDebugCapture capture;
  struct Shape {
    ResFormat format;
    RebuildShape shape;
  };
  for (const Shape& s : {Shape{ResFormat::kIFF2, RebuildShape::kAddAndDrop}, Shape{ResFormat::kIFF1, RebuildShape::kAddAndDrop},
                         Shape{ResFormat::kIFF2, RebuildShape::kFloor}, Shape{ResFormat::kIFF1, RebuildShape::kRecords},
                         Shape{ResFormat::kIFF2, RebuildShape::kHeadline}, Shape{ResFormat::kIFF1, RebuildShape::kObject}}) {
    Rebuild r(s.format, s.shape);
    ASSERT_NE(r.after, r.before) << r.FormatName() << ": the rebuild changes nothing";
    for (const FaultKind& kind : kFaultKinds) {
      r.Restore();
      PlatformFileResetFaults();
      ASSERT_EQ(r.Build(), 0) << r.log;
      const int64_t calls = PlatformFileCallCount(kind.op);
      for (int64_t n : CallsToFail(calls, uint32_t(kind.op) * 7919u + uint32_t(s.shape) * 31u + uint32_t(s.format))) {
        const std::string how = r.FormatName() + ", " + kind.name + " " + std::to_string(n) + " of " +
                                std::to_string(calls);
        r.Restore();
        PlatformFileResetFaults();
        PlatformFileFailAt(kind.op, int32_t(n), kind.sticky);
        const int32_t result = r.Build();
        const std::string failed = PlatformFileLastFaultPath();
        PlatformFileResetFaults();
        SCOPED_TRACE(how + ", on " + failed);
        if (result == 0) {
          EXPECT_EQ(r.List(), r.after) << how << ": a build that ended in success left another file";
          continue;
        }
        ASSERT_EQ(result, 1) << how << "\n" << r.log;
        const size_t fatal = r.log.find("fatal error: ");
        ASSERT_NE(fatal, std::string::npos) << how << "\n" << r.log;
        const std::string message = r.log.substr(fatal);
        EXPECT_TRUE(message.find(failed) != std::string::npos || message.find(r.path) != std::string::npos)
            << how << ": the message names neither " << failed << " nor the object file\n" << message;
        EXPECT_NE(message.find(kind.reason), std::string::npos) << how << ": the message does not say why\n" << message;
        r.CheckAfterFailure(how);
        if (::testing::Test::HasFailure()) return;  // one broken case tells enough
      }
    }
  }
}

// Failures whose build ended in success, or whose message named no file or no reason: each
// call of a kind on one file fails in turn, and the build must end in success with the clean
// rebuild's file or as the table says (at least once).
TEST(FailedChange, AFailedCallOnEachKindOfFileIsNamedWithItsReason) {
  ScopedDebugCapture capture;
  struct Case {
    RebuildShape shape;
    ResFormat format;
    PlatformFaultOp op;
    const char* file;                  // in the rebuild's folder
    std::vector<std::string> message;  // what the fatal error says, in order; "@" is the folder
                                       // (none: every such build succeeds)
  };
  const Case cases[] = {
      // The scan of the object-make file ended at the failed read as at its end: the build
      // went on with the tags before it, and ended in success without the sounds.
      {RebuildShape::kReplace, ResFormat::kIFF2, kPlatformFaultRead, "obj.omk",
       {"fatal error: could not read attributes file @obj.omk: Input/output error\n"}},
      // The open for writing that failed was taken for a read-only file ("object file ... is
      // read-only"); it is tried again as a plain IFF 2.x file, which opens.
      {RebuildShape::kReplace, ResFormat::kIFF2, kPlatformFaultOpen, "obj.iff", {}},
      // A lock refused for another reason than another holder: the build went on without it.
      {RebuildShape::kReplace, ResFormat::kIFF1, kPlatformFaultLock, "obj.iff",
       {"fatal error: could not lock object file @obj.iff: No locks available\n"}},
      // Reads of the object file: the stage's words alone ("could not update dest file"),
      // or the later open's; the header read of a sprite's old kind ended in success with
      // the old SPR2 kept.
      {RebuildShape::kAddAndDrop, ResFormat::kIFF2, kPlatformFaultRead, "obj.iff",
       {"fatal error: ", "@obj.iff", ": Input/output error\n"}},
      {RebuildShape::kReplace, ResFormat::kIFF1, kPlatformFaultRead, "obj.iff",
       {"fatal error: ", "@obj.iff", ": Input/output error\n"}},
      // Reads of the art: the format's words alone.
      {RebuildShape::kReplace, ResFormat::kIFF2, kPlatformFaultRead, "art/one.bmp",
       {"fatal error: ", "@art/one.bmp", ": Input/output error\n"}},
      {RebuildShape::kReplace, ResFormat::kIFF2, kPlatformFaultRead, "art/two.tga",
       {"fatal error: ", "@art/two.tga", ": Input/output error\n"}},
      // A floor BMP whose read failed was taken for no image ("cant make walls without tga").
      {RebuildShape::kFloor, ResFormat::kIFF2, kPlatformFaultRead, "floor.bmp",
       {"fatal error: ", "@floor.bmp", ": Input/output error\n"}},
      // A bitmap resource's file whose open or read failed was taken for a missing one (a
      // warning): the build ended in success with the old bitmap.
      {RebuildShape::kRecords, ResFormat::kIFF1, kPlatformFaultOpen, "bitmaps/extra.bmp",
       {"fatal error: could not read bmp file @bitmaps/extra.bmp: Input/output error\n"}},
      {RebuildShape::kRecords, ResFormat::kIFF2, kPlatformFaultRead, "bitmaps/extra.bmp",
       {"fatal error: could not read bmp file @bitmaps/extra.bmp: Input/output error\n"}},
      // The compaction's copy, which could not be made or written: "the file is read-only",
      // "the disk took fewer bytes than were written".
      {RebuildShape::kFloor, ResFormat::kIFF2, kPlatformFaultCreate, "obj.iff~defrag",
       {"fatal error: could not write object file @obj.iff: Input/output error\n"}},
      {RebuildShape::kFloor, ResFormat::kIFF2, kPlatformFaultWrite, "obj.iff~defrag",
       {"fatal error: could not write object file @obj.iff: Input/output error\n"}},
  };
  for (const Case& c : cases) {
    Rebuild r(c.format, c.shape);
    const std::string host = PlatformResolvePath((r.dir / c.file).c_str());
    r.Restore();
    PlatformFileResetFaults();
    ASSERT_EQ(r.Build(), 0) << r.log;
    const int64_t calls = PlatformFileCallCount(c.op);
    int failedBuilds = 0;
    for (int64_t n = 1; n <= calls; ++n) {
      r.Restore();
      PlatformFileResetFaults();
      PlatformFileFailAt(c.op, int32_t(n));
      const int32_t result = r.Build();
      const bool onFile = PlatformFileLastFaultPath() == host;
      PlatformFileResetFaults();
      if (!onFile) continue;
      const std::string how = r.FormatName() + ", " + c.file + ", call " + std::to_string(n);
      if (result == 0) {
        EXPECT_EQ(r.List(), r.after) << how << ": a build that ended in success left another file";
        continue;
      }
      ++failedBuilds;
      EXPECT_EQ(result, 1) << how << "\n" << r.log;
      EXPECT_FALSE(c.message.empty()) << how << ": the build failed\n" << r.log;
      size_t at = 0;
      for (std::string part : c.message) {
        for (size_t folder = part.find('@'); folder != std::string::npos; folder = part.find('@'))
          part.replace(folder, 1, r.dir.Path());
        at = r.log.find(part, at);
        EXPECT_NE(at, std::string::npos) << how << ": the log does not say " << part << "\n" << r.log;
        if (at == std::string::npos) break;
      }
      r.CheckAfterFailure(how);
      if (::testing::Test::HasFailure()) return;
    }
    if (!c.message.empty()) {
      EXPECT_GT(failedBuilds, 0) << r.FormatName() << ", " << c.file << ": no failed call ended the build";
    }
  }
}
