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
#include "SpecSet.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

using namespace crashreplay;

namespace {

const char kFirstSounds[] = "<sound id=1 name=a.wav>\n<sound id=2 name=b.wav>\n<sound id=3 name=c.wav>\n";
const char kSecondSounds[] = "<sound id=2 name=b2.wav>\n";

std::string FormatName(ResFormat format) { return format == ResFormat::kIFF1 ? "IFF 1.0" : "IFF 2.x"; }

// An object file of `format` after a first build of two sprites, their palettes, a draw
// group and three sounds; the art and the object-make file of the rebuild are in place.
struct Rebuild {
  TestTempFolder dir;
  const std::string path;
  const ResFormat format;
  std::string first;   // the file's bytes after the first build
  ResContents before;  // what it lists then
  ResContents after;   // what it lists after a clean rebuild
  std::string log;     // the last build's log

  explicit Rebuild(ResFormat f) : path(dir / "obj.iff"), format(f) {
    WriteTwoSpriteArt(dir, 0);
    dir.WriteFile("obj.omk", std::string(kTwoSpriteSpec) + kFirstSounds);
    std::unique_ptr<iResFile> file(format == ResFormat::kIFF1 ? static_cast<iResFile*>(new IFFResFile)
                                                              : new IFFResFile2);
    EXPECT_EQ(file->Create(FixedStringBuffer<260>(path.c_str())), noErr);
    EXPECT_EQ(Build(), 0) << log;
    first = TestTempFolder::ReadFile(path);
    before = List();
    WriteTwoSpriteArt(dir, 1);
    dir.WriteFile("obj.omk", std::string(kTwoSpriteSpec) + kSecondSounds);
    EXPECT_EQ(Build(), 0) << log;
    after = List();
    Restore();
  }

  void Restore() { dir.WriteFile("obj.iff", first); }

  int32_t Build() {
    ObjectBuilder builder;
    builder.fObjectFile.assign(path.c_str());
    builder.fAttributesFile.assign((dir / "obj.omk").c_str());
    builder.fMakeGraphics = 1;
    builder.fMakeSounds = 1;
    builder.fGraphicsDir.assign((dir / "art/").c_str());
    FILE* file = std::tmpfile();
    builder.fLogFile = file;
    FILE* const oldLog = gLogStream;
    const int32_t result = builder.Run();
    gLogStream = oldLog;
    log.assign(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    log.resize(std::fread(log.data(), 1, log.size(), file));
    std::fclose(file);
    return result;
  }

  ResContents List() {
    ResListing listing;
    EXPECT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, listing), noErr);
    ResContents contents;
    for (const auto& [key, values] : listing) contents[key] = values.front();
    return contents;
  }

  // The file lists each resource once, old or new; a build after it makes what the clean
  // rebuild makes.
  void CheckAfterFailure(const std::string& how) {
    // The chain of blocks ends exactly at the file's end: no block runs past it.
    const std::string bytes = TestTempFolder::ReadFile(path);
    size_t at = 64;
    while (at + 8 <= bytes.size()) {
      const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) << 24 | uint32_t(uint8_t(bytes[at + 5])) << 16 |
                            uint32_t(uint8_t(bytes[at + 6])) << 8 | uint32_t(uint8_t(bytes[at + 7]));
      if (size < 8 || size > bytes.size() - at) break;
      at += size;
    }
    EXPECT_EQ(at, bytes.size()) << how << ": the chain of blocks ends before or past the file's end";
    ResListing listing;
    ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, listing), noErr) << how;
    EXPECT_EQ(CheckEachResource(listing, {&before, &after}), "") << how;
    ASSERT_EQ(Build(), 0) << how << ", the build after it: " << log;
    ResListing again;
    ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(path), format, again), noErr) << how;
    EXPECT_EQ(CheckWholeFile(again, {&after}, {"the clean rebuild"}), "") << how << ", the build after it";
  }
};

}  // namespace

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
      const std::string how = FormatName(format) + ", sync " + std::to_string(n) + " of " + std::to_string(syncs);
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
        const std::string how = FormatName(format) + ", " + c.reason + " at write " + std::to_string(n) + " of " +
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
