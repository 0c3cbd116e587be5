// Rebuilds on a disk that fills up: the platform's disk of limited room (a write that does
// not fit writes what fits and fails with ENOSPC) set so that it fills at each write of a
// rebuild that replaces two sprites, drops a third's SPR2 for an SPR#, adds a fourth and
// drops two of three sounds, over both formats. Every such build must end with exit code 1
// and a message naming the object file and the system's reason; the file must keep each
// resource, old or new, its chain of blocks ending at the file's end; and the build after
// space is freed must make what a clean rebuild makes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "PlatformFile.h"
#include "RebuildSupport.h"
#include "SoundRecord.h"
#include "SpecTestSupport.h"

using namespace crashreplay;

namespace {

// The room a run took, after each of its recorded calls, from the files' sizes before it
// (`sizes`, by host path; a file not there starts empty): what the files grew by, less what
// cuts, deletes and replacements gave back.
std::vector<int64_t> RoomTaken(const std::vector<PlatformRecordedCall>& calls, std::map<std::string, int64_t> sizes) {
  std::vector<int64_t> taken;
  int64_t total = 0;
  for (const PlatformRecordedCall& call : calls) {
    int64_t& size = sizes[call.path];
    switch (call.kind) {
      case PlatformRecordedKind::kCreate:
        total -= size;
        size = 0;
        break;
      case PlatformRecordedKind::kWrite: {
        const int64_t end = call.offset + int64_t(call.bytes.size());
        if (end > size) {
          total += end - size;
          size = end;
        }
        break;
      }
      case PlatformRecordedKind::kTruncate:
        total += call.offset - size;
        size = call.offset;
        break;
      case PlatformRecordedKind::kDelete:
        total -= size;
        size = 0;
        break;
      case PlatformRecordedKind::kMove:
      case PlatformRecordedKind::kReplace: {
        const int64_t moved = size;
        size = 0;
        total -= sizes[call.to];
        sizes[call.to] = moved;
        break;
      }
      case PlatformRecordedKind::kCopy:
        total += size - sizes[call.to];
        sizes[call.to] = size;
        break;
      default:
        break;
    }
    taken.push_back(total);
  }
  return taken;
}

// The free room at which each write that grows the files is the first that does not fit:
// once with none of its bytes, once with half of those it needs. The last value is the most
// the run took, with which it must succeed.
std::vector<int64_t> FillPoints(const std::vector<int64_t>& taken) {
  std::set<int64_t> points = {0};
  int64_t most = 0;
  for (int64_t now : taken) {
    if (now > most) {
      points.insert(most);
      points.insert(most + (now - most) / 2);
      most = now;
    }
  }
  std::vector<int64_t> sorted(points.begin(), points.end());
  sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [most](int64_t p) { return p >= most; }), sorted.end());
  sorted.push_back(most);
  return sorted;
}

// A tmpfs of `bytes` mounted over the folder `at` for the life of the object, where the
// system permits it.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& at, int64_t bytes) : fAt(at) {
    const std::string options = "size=" + std::to_string(bytes);
    fMounted = ::mount("tmpfs", fAt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    fError = fMounted ? 0 : errno;
  }
  ~TmpfsMount() {
    if (fMounted) ::umount2(fAt.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }
  int Error() const { return fError; }
  // The bytes that may still be written there.
  int64_t Free() const {
    struct statvfs st;
    return ::statvfs(fAt.c_str(), &st) == 0 ? int64_t(st.f_bavail) * int64_t(st.f_frsize) : -1;
  }

 private:
  std::string fAt;
  bool fMounted = false;
  int fError = 0;
};

// Lifts the disk's limit when the test ends, however it ends.
struct FreeSpaceScope {
  ~FreeSpaceScope() { PlatformFileSetFreeSpace(-1); }
};

}  // namespace

TEST(FullDisk, ARebuildOnADiskThatFillsAtEachWrite) {
  ScopedDebugCapture capture;
  FreeSpaceScope scope;
  for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
    Rebuild r(format, RebuildShape::kAddAndDrop);
    PlatformRecordStart();
    ASSERT_EQ(r.Build(), 0) << r.log;
    const std::vector<PlatformRecordedCall> calls = PlatformRecordStop();
    const std::string host = PlatformResolvePath(r.path.c_str());
    const std::vector<int64_t> points = FillPoints(RoomTaken(calls, {{host, int64_t(r.first.size())}}));
    ASSERT_GT(points.size(), 2u);
    for (size_t i = 0; i < points.size(); ++i) {
      const bool enough = i + 1 == points.size();
      const std::string how = r.FormatName() + ", " + std::to_string(points[i]) + " bytes free (the rebuild takes " +
                              std::to_string(points.back()) + ")";
      r.Restore();
      PlatformFileSetFreeSpace(points[i]);
      const int32_t result = r.Build();
      PlatformFileSetFreeSpace(-1);
      if (enough || result == 0) {
        // With less room than the run took, the build may still fit: what the disk has no
        // room for goes to the file's free blocks behind the search's hint.
        EXPECT_EQ(result, 0) << how << "\n" << r.log;
        EXPECT_EQ(r.List(), r.after) << how;
        continue;
      }
      EXPECT_EQ(result, 1) << how << ": a build on a full disk ended in success\n" << r.log;
      EXPECT_NE(r.log.find("fatal error: "), std::string::npos) << how << "\n" << r.log;
      EXPECT_NE(r.log.find(r.path), std::string::npos) << how << ": the message names no file\n" << r.log;
      EXPECT_NE(r.log.find("No space left on device"), std::string::npos) << how << "\n" << r.log;
      r.CheckAfterFailure(how);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A rebuild that needs no room beyond what the file holds succeeds on a disk without a free
// byte. New data go to the file's free blocks first, and a replaced resource keeps its old
// block until the new one is durable, so a rebuild that writes new data needs room for them:
// in the file's free blocks or on the disk. What needs none: a rebuild that changes nothing
// (nothing is written), one that only removes, one back to the art whose blocks the file
// still holds free, and one back to the old art after a build that the disk stopped.
TEST(FullDisk, ARebuildThatNeedsNoMoreRoomSucceedsOnAFullDisk) {
  ScopedDebugCapture capture;
  FreeSpaceScope scope;
  const std::string firstSpec = std::string(kTwoSpriteSpec) + kFirstSoundsSpec;
  struct Case {
    const char* what;
    int64_t stoppedAt;     // >= 0: a second build first, stopped by a disk with that much room
    bool secondFirst;      // the clean second build first
    std::string spec;      // the object-make file of the build on the full disk
    const char* resultOf;  // "first": the first build's resources, "fewer": less sounds 1 and 3
  };
  const Case cases[] = {
      {"the first build again", -1, false, firstSpec, "first"},
      {"two of three sounds dropped", -1, false, std::string(kTwoSpriteSpec) + "<sound id=2 name=b.wav>\n", "fewer"},
      {"back to the first art after the second build", -1, true, firstSpec, "first"},
      {"back to the first art after a second build the disk stopped", 2000, false, firstSpec, "first"},
  };
  for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
    for (const Case& c : cases) {
      Rebuild r(format);
      const std::string how = r.FormatName() + ", " + c.what;
      if (c.secondFirst) {
        ASSERT_EQ(r.Build(), 0) << how << r.log;
      }
      if (c.stoppedAt >= 0) {
        PlatformFileSetFreeSpace(c.stoppedAt);
        ASSERT_EQ(r.Build(), 1) << how << r.log;
      }
      WriteTwoSpriteArt(r.dir, 0);
      r.dir.WriteFile("obj.omk", c.spec);
      const std::string bytes = TestTempFolder::ReadFile(r.path);
      PlatformFileSetFreeSpace(0);
      EXPECT_EQ(r.Build(), 0) << how << ": " << r.log;
      PlatformFileSetFreeSpace(-1);
      if (!c.secondFirst && c.stoppedAt < 0 && std::string(c.resultOf) == "first") {
        EXPECT_EQ(TestTempFolder::ReadFile(r.path), bytes) << how << ": the file changed";
      }
      ResContents expected = r.before;
      if (std::string(c.resultOf) == "fewer") {
        expected.erase(ResKey{kSoundRecordType, 1, 0});
        expected.erase(ResKey{kSoundRecordType, 3, 0});
      }
      EXPECT_EQ(r.List(), expected) << how;
    }
  }
}

namespace {

// Rebuilds that go back and forth between the two arts of `r` once both have been built, with
// the disk full (`fill` fills it before each build, `unfill` frees it after). Going back to
// the first art needs no room beyond the free blocks the build before it left, so it must
// succeed, after a build that succeeded or failed, and list what the same builds list on a
// disk with room. Going back to the second art succeeds likewise, unless `secondMayFail`: in
// the add-and-drop shape the third sprite's SPR# is written while its SPR2 is still the
// sprite's record, and the saved map or name list of the build before took part of the only
// free block large enough for it (on a full disk it had nowhere else to go); then the build
// fails as a full disk makes it fail, and leaves each resource old or new.
void AlternateArtsOnAFullDisk(Rebuild& r, const std::string& where, bool secondMayFail,
                              const std::function<void()>& fill, const std::function<void()>& unfill) {
  constexpr int kBuilds = 4;
  ResContents expected[kBuilds];
  for (bool full : {false, true}) {
    r.Restore();
    r.UseInputs(1);
    ASSERT_EQ(r.Build(), 0) << r.log;
    ResContents last = r.after;
    for (int build = 0; build < kBuilds; ++build) {
      const int round = build % 2 == 0 ? 0 : 1;
      const std::string how = r.FormatName() + (r.shape == RebuildShape::kAddAndDrop ? ", add and drop" : ", replace") +
                              where + ", back to the " + (round == 0 ? "first" : "second") + " art (build " +
                              std::to_string(build + 1) + " of " + std::to_string(kBuilds) + ")";
      r.UseInputs(round);
      if (!full) {
        ASSERT_EQ(r.Build(), 0) << how << " with room: " << r.log;
        expected[build] = r.List();
        continue;
      }
      fill();
      const int32_t result = r.Build();
      unfill();
      if (result != 0 && round == 1 && secondMayFail) {
        EXPECT_EQ(result, 1) << how << ": " << r.log;
        EXPECT_NE(r.log.find(r.path), std::string::npos) << how << ": the message names no file\n" << r.log;
        EXPECT_NE(r.log.find("No space left on device"), std::string::npos) << how << "\n" << r.log;
        ResListing listing;
        ASSERT_EQ(ListResourcesOf(TestTempFolder::ReadFile(r.path), r.format, listing), 0) << how;
        EXPECT_EQ(CheckEachResource(listing, {&last, &expected[build]}), "") << how;
        last = r.List();
        continue;
      }
      EXPECT_EQ(result, 0) << how << ": " << r.log;
      EXPECT_TRUE(r.List() == expected[build]) << how << ": the file lists other resources than with room";
      last = r.List();
    }
  }
}

}  // namespace

TEST(FullDisk, RebuildsAlternatingBetweenTwoArtsOnAFullDisk) {
  ScopedDebugCapture capture;
  FreeSpaceScope scope;
  for (RebuildShape shape : {RebuildShape::kReplace, RebuildShape::kAddAndDrop}) {
    for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
      Rebuild r(format, shape);
      AlternateArtsOnAFullDisk(
          r, ", 0 bytes free", shape == RebuildShape::kAddAndDrop, [] { PlatformFileSetFreeSpace(0); },
          [] { PlatformFileSetFreeSpace(-1); });
    }
  }
}

// The same on a real file system where the machine lets a test mount one: a tmpfs of 1 MB
// over the rebuild's folder, filled by another file so that a page, two pages... are left,
// until the rebuild fits.
TEST(FullDisk, ARebuildOnAFullTmpfs) {
  ScopedDebugCapture capture;
  for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
    Rebuild r(format, RebuildShape::kAddAndDrop);
    std::map<std::string, std::string> inputs;
    for (const char* name : {"obj.omk", "art/one.tga", "art/one.bmp", "art/two.tga", "art/two.bmp", "art/three.tga",
                             "art/three.bmp"})
      inputs[name] = TestTempFolder::ReadFile(r.dir / name);
    std::string folder = r.dir.Path();
    folder.pop_back();
    TmpfsMount mount(folder, 1 << 20);
    if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(mount.Error());
    for (const auto& [name, bytes] : inputs) r.dir.WriteFile(name, bytes);
    const std::string filler = r.dir / "filler";
    bool built = false;
    for (int64_t room = 0; room <= 64 * 1024 && !built; room += 4096) {
      const std::string how = r.FormatName() + ", " + std::to_string(room) + " bytes free on a tmpfs";
      std::remove(filler.c_str());
      r.Restore();
      const int64_t fill = mount.Free() - room;
      if (fill > 0) r.dir.WriteFile("filler", std::string(size_t(fill), 'f'));
      ASSERT_EQ(mount.Free(), room) << how;
      const int32_t result = r.Build();
      std::remove(filler.c_str());
      if (result == 0) {
        EXPECT_GT(room, 0) << how << ": a build on a full disk ended in success";
        EXPECT_EQ(r.List(), r.after) << how;
        built = true;
        continue;
      }
      EXPECT_EQ(result, 1) << how << "\n" << r.log;
      EXPECT_NE(r.log.find("could not write object file " + r.path + ": No space left on device"), std::string::npos)
          << how << "\n" << r.log;
      r.CheckAfterFailure(how);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(built) << r.FormatName() << ": the rebuild never fitted";
  }
}

// The alternating rebuilds on a tmpfs that another file fills to its last byte.
TEST(FullDisk, RebuildsAlternatingBetweenTwoArtsOnAFullTmpfs) {
  ScopedDebugCapture capture;
  for (RebuildShape shape : {RebuildShape::kReplace, RebuildShape::kAddAndDrop}) {
    for (ResFormat format : {ResFormat::kIFF2, ResFormat::kIFF1}) {
      Rebuild r(format, shape);
      const std::string file = TestTempFolder::ReadFile(r.path);
      std::string folder = r.dir.Path();
      folder.pop_back();
      TmpfsMount mount(folder, 1 << 20);
      if (!mount.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(mount.Error());
      r.dir.WriteFile("obj.iff", file);
      const std::string filler = r.dir / "filler";
      AlternateArtsOnAFullDisk(
          r, ", a full tmpfs", shape == RebuildShape::kAddAndDrop,
          [&] {
            r.dir.WriteFile("filler", std::string(size_t(std::max<int64_t>(mount.Free(), 0)), 'f'));
            ASSERT_EQ(mount.Free(), 0);
          },
          [&] { std::remove(filler.c_str()); });
    }
  }
}

