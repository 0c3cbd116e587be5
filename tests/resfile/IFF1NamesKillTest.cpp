// IFF 1.0 keeps names in a list of its own (`NAME`), so a change's names reach the disk apart
// from its records. Whatever moment a kill or a failed sync strikes, each resource must keep
// the name it had, or carry its new name when its new data are what is listed. Each case is
// a recorded session over an IFF 1.0 file, replayed to every state a kill or a power loss can
// leave; each state is opened and every resource's name checked against its data.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CrashReplay.h"
#include "DebugCapture.h"
#include "IFF1TestSupport.h"
#include "IFFResFile.h"
#include "IFFTestSupport.h"
#include "PlatformFile.h"
#include "TestTempFolder.h"

using namespace crashreplay;
using ifftest::HandleOf;
using ifftest::PathOf;

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');

// What a resource may be listed as: its data and the name that goes with them.
using Allowed = std::map<int16_t, std::map<std::string, std::set<std::string>>>;  // id -> data -> names

std::string Data(int16_t id, char version) { return std::string(size_t(200 + id), version); }

struct NamesCase {
  const char* what;
  std::string start;                                // the file's bytes before the session
  std::function<void(IFFResFile&)> session;         // on the open file; Close follows
  Allowed allowed;
  std::vector<int16_t> required;                    // listed in every state
};

// Replays `c` and returns the problems of the first states that break it.
std::string CheckNamesThroughKills(const NamesCase& c) {
  TestTempFolder folder;
  const std::string path = folder.WriteFile("names.iff", c.start);
  FileSet start = SnapshotFolder(folder.Path());
  {
    IFFResFile file;
    if (file.Open(PathOf(path)) != noErr) return "the file does not open";
    PlatformRecordStart();
    c.session(file);
    file.Close();
  }
  Replay replay(start, PlatformRecordStop());
  std::string problems;
  size_t failed = 0;
  replay.ForEachState(
      [&](const ReplayState& state) {
        if (state.kind == StateKind::kPartial || failed >= 4) return;
        auto found = state.files.find(path);
        if (found == state.files.end()) return;
        ResListing listing;
        ScopedDebugCapture capture;
        std::string problem;
        if (ListResourcesOf(found->second, ResFormat::kIFF1, listing) != noErr) problem = "does not open; ";
        // Read apart from the project: every live record's name index is in the list.
        const std::vector<iff1test::DiskBlock> blocks = iff1test::WalkBlocks(found->second);
        std::set<int32_t> indexes;
        if (!iff1test::NameListIndexes(found->second, blocks, indexes)) problem += "no name list; ";
        for (const iff1test::DiskBlock& b : blocks)
          if (!(b.flags & kInvalid) && b.nameIndex != kNoNameIndex && !indexes.count(b.nameIndex))
            problem += "name index " + std::to_string(b.nameIndex) + " missing; ";
        for (int16_t id : c.required)
          if (!listing.count(ResKey{kSPR2, id, 0})) problem += "SPR2 " + std::to_string(id) + " lost; ";
        for (const auto& [key, values] : listing) {
          if (values.size() != 1) problem += KeyText(key) + " listed twice; ";
          auto ids = c.allowed.find(key.id);
          if (key.type != kSPR2 || ids == c.allowed.end()) {
            problem += "stray " + KeyText(key) + "; ";
            continue;
          }
          for (const ResValue& value : values) {
            auto name = ids->second.find(value.data);
            if (name == ids->second.end())
              problem += KeyText(key) + " holds other data; ";
            else if (!name->second.count(value.name))
              problem += KeyText(key) + " named \"" + value.name + "\"; ";
          }
        }
        if (problem.empty()) return;
        ++failed;
        problems += std::string(StateKindName(state.kind)) + " state after call " +
                    std::to_string(state.prefix) + " of " + std::to_string(replay.CallCount()) + ": " +
                    problem + "\n";
      },
      true);
  return problems;
}

std::string NamedBlocks(int16_t from, int16_t to, char version) {
  std::string s;
  for (int16_t id = from; id <= to; ++id)
    s += iff1test::Block(kSPR2, id, kNativeOrder, id, Data(id, version));
  return s;
}

std::vector<std::pair<int32_t, std::string>> Names(int16_t from, int16_t to, const std::string& prefix) {
  std::vector<std::pair<int32_t, std::string>> names;
  for (int16_t id = from; id <= to; ++id) names.emplace_back(id, prefix + std::to_string(id));
  return names;
}

void AddNamed(IFFResFile& file, int16_t id, const std::string& name, char version) {
  MHandle* h = HandleOf(Data(id, version));
  file.AddResource(h, kSPR2, uint16_t(id), FixedStringBuffer<64>(name.c_str()), true);
  file.WriteResource(h);
  file.DetachAndDispose(h);
}

}  // namespace

TEST(IFF1NamesThroughKills, EveryResourceKeepsItsNameOrHasItsNewOneWithItsNewData) {
  std::vector<NamesCase> cases;
  {
    // A file of another writer, with an old-form name list: the session adds sprites, and the
    // list is saved in the new form.
    NamesCase c{"an old-form name list, sprites added", {}, {}, {}, {}};
    c.start = iff1test::FileHeader() + NamedBlocks(1, 4, 'a') +
              iff1test::Block(kNameListType, 0, kInternalFlag, -1, iff1test::OldNameData(Names(1, 4, "old ")));
    for (int16_t id = 1; id <= 4; ++id) {
      c.allowed[id][Data(id, 'a')] = {"old " + std::to_string(id)};
      c.required.push_back(id);
    }
    c.session = [](IFFResFile& file) {
      for (int16_t id = 5; id <= 9; ++id) AddNamed(file, id, "new " + std::to_string(id), 'n');
    };
    for (int16_t id = 5; id <= 9; ++id) c.allowed[id][Data(id, 'n')] = {"new " + std::to_string(id)};
    cases.push_back(c);
  }
  {
    // A rebuild that renames every sprite as it replaces it.
    NamesCase c{"a rebuild that renames its sprites", {}, {}, {}, {}};
    c.start = iff1test::FileHeader() + NamedBlocks(1, 5, 'a') + iff1test::NameListBlock(Names(1, 5, "old "));
    for (int16_t id = 1; id <= 5; ++id) {
      c.allowed[id][Data(id, 'a')] = {"old " + std::to_string(id)};
      c.allowed[id][Data(id, 'b')] = {"new " + std::to_string(id)};
      c.required.push_back(id);
    }
    c.session = [](IFFResFile& file) {
      for (int16_t id = 1; id <= 5; ++id) AddNamed(file, id, "new " + std::to_string(id), 'b');
    };
    cases.push_back(c);
  }
  {
    // Names given to sprites on disk that had none, and a sprite added.
    NamesCase c{"names given on disk", {}, {}, {}, {}};
    c.start = iff1test::FileHeader() + iff1test::Block(kSPR2, 1, kNativeOrder, -1, Data(1, 'a')) +
              iff1test::Block(kSPR2, 2, kNativeOrder, -1, Data(2, 'a')) + iff1test::NameListBlock({});
    c.required = {1, 2};
    c.session = [](IFFResFile& file) {
      for (int16_t id = 1; id <= 2; ++id) {
        MHandle* h = file.GetResource(kSPR2, uint16_t(id));
        file.SetResInfo(h, uint16_t(id), FixedStringBuffer<64>(("named " + std::to_string(id)).c_str()), 0);
      }
      AddNamed(file, 3, "three", 'n');
    };
    // A name given on disk shows once it is durable.
    c.allowed[1][Data(1, 'a')] = {"", "named 1"};
    c.allowed[2][Data(2, 'a')] = {"", "named 2"};
    c.allowed[3][Data(3, 'n')] = {"three"};
    cases.push_back(c);
  }
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckNamesThroughKills(c), "");
  }
}
