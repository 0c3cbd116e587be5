// Rebuilds whose writes or syncs the system refuses, over both formats: a rebuild that
// replaces every sprite and palette and drops two of three sounds has each of its syncs failed
// in turn, as Linux fails them (the pages the sync could not write are dropped, and the next
// sync answers success), and each of its writes cut short by a full disk. Every such build
// must end with exit code 1 and a message naming the object file and the system's reason;
// once the dropped pages are gone the file must list each resource once, old or new; and a
// build afterwards must make the file the clean rebuild makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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
