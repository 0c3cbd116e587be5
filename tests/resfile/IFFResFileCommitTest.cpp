// The commit of writes, one table over both formats: a write puts its data on disk at once
// but its live header only at the next Update or Close, so until then the file on disk (as a
// kill would leave it) lists the old record, while the session reads the new data; changes to
// a write still pending (removed, replaced again, given another id) leave no trace of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CrashReplay.h"
#include "DebugCapture.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "IFFTestSupport.h"
#include "PlatformFile.h"
#include "TestTempFolder.h"

using crashreplay::ListResourcesOf;
using crashreplay::ResFormat;
using crashreplay::ResKey;
using crashreplay::ResListing;
using ifftest::BytesOf;
using ifftest::HandleOf;
using ifftest::PathOf;

namespace {

constexpr uint32_t kTest = MakeResType('T', 'E', 'S', 'T');

std::unique_ptr<iResFile> NewFile(ResFormat format) {
  if (format == ResFormat::kIFF2) return std::make_unique<IFFResFile2>();
  return std::make_unique<IFFResFile>();
}

// What the file on disk lists now, id by id: each id's data, "+" joined when listed twice.
// An IFF 2.x file is listed twice: through its saved map, and by a walk of its records (the
// file header's map offset cleared), which must agree.
std::map<int16_t, std::string> OnDisk(const std::string& path, ResFormat format, bool walk = false) {
  ResListing listing;
  std::map<int16_t, std::string> out;
  if (format == ResFormat::kIFF2 && !walk) {
    out = OnDisk(path, format, true);
    for (auto& [id, data] : out) data = "walked " + data;
  }
  std::string bytes = TestTempFolder::ReadFile(path);
  if (walk && bytes.size() >= 64) bytes.replace(60, 4, std::string(4, '\0'));
  ScopedDebugCapture capture;
  if (ListResourcesOf(bytes, format, listing) != noErr) {
    out[-1] = "does not open";
    return out;
  }
  std::map<int16_t, std::string> listed;
  for (const auto& [key, values] : listing)
    for (const auto& value : values) listed[key.id] += (listed[key.id].empty() ? "" : "+") + value.data;
  if (!out.empty()) {
    // The walk must list what the map lists.
    std::map<int16_t, std::string> walked;
    for (const auto& [id, data] : out) walked[id] = data.substr(7);
    if (walked != listed) return out;
  }
  return listed;
}

// A step of a case, on the open file.
using Step = std::function<void(iResFile&)>;

Step Write(int16_t id, const std::string& data) {
  return [id, data](iResFile& f) {
    MHandle* h = HandleOf(data);
    f.AddResource(h, kTest, uint16_t(id), FixedStringBuffer<4>(), true);
    f.WriteResource(h);
    ASSERT_EQ(f.GetError(), noErr);
  };
}
// Adds the resource (or replaces the one of that id) without writing it.
Step Add(int16_t id, const std::string& data) {
  return [id, data](iResFile& f) {
    f.AddResource(HandleOf(data), kTest, uint16_t(id), FixedStringBuffer<4>(), true);
    ASSERT_EQ(f.GetError(), noErr);
  };
}
Step Remove(int16_t id) {
  return [id](iResFile& f) {
    f.RemoveResource(f.GetResource(kTest, uint16_t(id)));
    ASSERT_EQ(f.GetError(), noErr);
  };
}
Step Renumber(int16_t id, int16_t to) {
  return [id, to](iResFile& f) {
    f.SetResID(f.GetResource(kTest, uint16_t(id)), uint16_t(to));
    ASSERT_EQ(f.GetError(), noErr);
  };
}
// Lets go of the data, so that a read must find them on disk.
Step Detach(int16_t id) {
  return [id](iResFile& f) { f.DetachAndDispose(f.GetResource(kTest, uint16_t(id))); };
}

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::map<int16_t, std::string> session;  // what the session reads before the commit
  std::map<int16_t, std::string> before;   // the file on disk before the commit
  std::map<int16_t, std::string> after;    // and after it (Update, then Close)
};

class Commit : public ::testing::TestWithParam<ResFormat> {};

}  // namespace

TEST_P(Commit, WritesGoLiveOnDiskAtTheCommitAndPendingChangesLeaveNoTrace) {
  const std::map<int16_t, std::string> start = {{1, "old one"}, {2, "two"}};
  const std::vector<Case> cases = {
      {"a replacement and a new resource",
       {Write(1, "new one, longer"), Write(3, "three")},
       {{1, "new one, longer"}, {2, "two"}, {3, "three"}},
       start,
       {{1, "new one, longer"}, {2, "two"}, {3, "three"}}},
      {"read back from the disk once detached",
       {Write(1, "new one"), Write(3, "three"), Detach(1), Detach(3)},
       {{1, "new one"}, {2, "two"}, {3, "three"}},
       start,
       {{1, "new one"}, {2, "two"}, {3, "three"}}},
      {"written twice before the commit",
       {Write(1, "first"), Write(1, "second, longer"), Write(3, "a"), Write(3, "b")},
       {{1, "second, longer"}, {2, "two"}, {3, "b"}},
       start,
       {{1, "second, longer"}, {2, "two"}, {3, "b"}}},
      {"a new resource removed before the commit",
       {Write(3, "three"), Remove(3)},
       start,
       start,
       start},
      {"a replacement removed before the commit",
       {Write(1, "new one"), Detach(1), Remove(1)},
       {{2, "two"}},
       {{2, "two"}},
       {{2, "two"}}},
      // A write still pending, replaced again in memory: the pending write is dropped, and the
      // block the resource had on disk stays the one it replaces.
      {"a replacement added again before the commit",
       {Write(1, "new one"), Add(1, "again, unwritten")},
       {{1, "again, unwritten"}, {2, "two"}},
       start,
       {{1, "again, unwritten"}, {2, "two"}}},
      {"a replacement added again, then removed before the commit",
       {Write(1, "new one"), Add(1, "again"), Remove(1)},
       {{2, "two"}},
       {{2, "two"}},
       {{2, "two"}}},
      {"a new resource added again, then removed before the commit",
       {Write(3, "three"), Add(3, "again"), Remove(3)},
       start,
       start,
       start},
      {"a replacement added again, written, then removed",
       {Write(1, "new one"), Add(1, "again"), Write(1, "third"), Remove(1)},
       {{2, "two"}},
       {{2, "two"}},
       {{2, "two"}}},
      {"a replacement given another id: committed first",
       {Write(1, "new one"), Renumber(1, 9)},
       {{9, "new one"}, {2, "two"}},
       {{9, "new one"}, {2, "two"}},
       {{9, "new one"}, {2, "two"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempFolder folder;
    const std::string path = folder / "commit.iff";
    {
      std::unique_ptr<iResFile> file = NewFile(GetParam());
      ASSERT_EQ(file->Create(PathOf(path)), noErr);
      ASSERT_EQ(file->Open(PathOf(path)), noErr);
      for (const auto& [id, data] : start) Write(id, data)(*file);
      ASSERT_EQ(file->Close(), noErr);
    }
    std::unique_ptr<iResFile> file = NewFile(GetParam());
    ASSERT_EQ(file->Open(PathOf(path)), noErr);
    for (const Step& step : c.steps) step(*file);
    std::map<int16_t, std::string> session;
    for (int16_t i = 1; i <= file->Count(kTest); ++i) {
      MHandle* h = file->GetIndResource(kTest, uint16_t(i));
      ASSERT_NE(h, nullptr);
      int16_t id = 0;
      file->GetResID(h, id);
      session[id] = BytesOf(h);
    }
    EXPECT_EQ(session, c.session);
    EXPECT_EQ(OnDisk(path, GetParam()), c.before);
    ASSERT_EQ(file->Update(), noErr);
    EXPECT_EQ(OnDisk(path, GetParam()), c.after);
    ASSERT_EQ(file->Close(), noErr);
    EXPECT_EQ(OnDisk(path, GetParam()), c.after);
  }
}

// The syncs of an object file's build, as a graphics build makes them: sprites and a palette
// written and detached one by one, then Close. A new file syncs four times (the data with
// the saved map, the headers whole and still free, their flags, the file header naming the
// map), whatever the number of resources. A rebuild that replaces them all, committed in place, five: the saved map's
// retirement rides on the first, and the marks of the replaced blocks are durable before any
// live header that replaces them. Forty sprites leave enough space behind for Close to compact
// the file instead, which takes four, whatever the number of resources.
TEST(CommitSyncs, AGraphicsBuildSyncsFourTimesAndARebuildFive) {
  constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
  constexpr uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');
  for (const auto& [sprites, rebuildSyncs] : {std::pair{1, 5}, std::pair{40, 4}}) {
    SCOPED_TRACE(std::to_string(sprites) + " sprites");
    TestTempFolder folder;
    const std::string path = folder / "object.iff";
    {
      IFFResFile2 file;
      ASSERT_EQ(file.Create(PathOf(path)), noErr);
    }
    int64_t syncs[2] = {0, 0};
    for (int build = 0; build < 2; ++build) {
      PlatformFileResetFaults();
      IFFResFile2 file;
      ASSERT_EQ(file.Open(PathOf(path)), noErr);
      for (int i = 0; i < sprites; ++i) {
        MHandle* sprite = HandleOf(std::string(size_t(3000 + 10 * i), char('a' + build)));
        file.AddResource(sprite, kSPR2, uint16_t(1000 + i), FixedStringBuffer<8>("sprite"), true);
        file.WriteResource(sprite);
        ASSERT_EQ(file.GetError(), noErr);
        file.DetachAndDispose(sprite);
      }
      MHandle* palette = HandleOf(std::string(1024, char('p' + build)));
      file.AddResource(palette, kPALT, 1000, FixedStringBuffer<4>(), true);
      file.WriteResource(palette);
      file.DetachAndDispose(palette);
      ASSERT_EQ(file.Close(), noErr);
      syncs[build] = PlatformFileCallCount(kPlatformFaultFlush) + PlatformFileCallCount(kPlatformFaultFolderSync);
    }
    PlatformFileResetFaults();
    EXPECT_EQ(syncs[0], 4);
    EXPECT_EQ(syncs[1], rebuildSyncs);
    IFFResFile2 again;
    ASSERT_EQ(again.Open(PathOf(path)), noErr);
    EXPECT_EQ(again.Count(kSPR2), sprites);
    EXPECT_EQ(BytesOf(again.GetResource(kPALT, 1000)), std::string(1024, 'q'));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Commit, ::testing::Values(ResFormat::kIFF2, ResFormat::kIFF1),
                         [](const ::testing::TestParamInfo<ResFormat>& info) {
                           return std::string(info.param == ResFormat::kIFF2 ? "IFF2" : "IFF1");
                         });
