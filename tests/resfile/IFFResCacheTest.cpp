// IFF 1.0 look-ups: the indexes of the caches and the name list answer as a walk over their
// lists does (the most recent entry of an id or a name index, the oldest holding a handle, the
// first record of an index or a name in list order), through duplicates, removals, renames and
// changes of id; and the file's look-ups over them, through the same changes and a reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "IFF1TestSupport.h"
#include "IFFResCache.h"
#include "IFFResFile.h"
#include "TestTempFolder.h"

using namespace iff1test;
using ifftest::BytesOf;
using ifftest::HandleOf;
using ifftest::PathOf;

namespace {

// The walks that the look-ups answer for.
ResCacheEntry* WalkLastWithID(const ResCacheNode& node, int16_t id) {
  for (size_t i = node.fEntries.size(); i-- > 0;)
    if (node.fEntries[i]->fID == id) return node.fEntries[i].get();
  return nullptr;
}

ResCacheEntry* WalkLastWithNameIndex(const ResCacheNode& node, int32_t index) {
  for (size_t i = node.fEntries.size(); i-- > 0;)
    if (node.fEntries[i]->fNameIndex == index) return node.fEntries[i].get();
  return nullptr;
}

ResCacheEntry* WalkFirstWithData(const ResCacheNode& node, const MHandle* data) {
  for (const auto& entry : node.fEntries)
    if (data != nullptr && entry->fData == data) return entry.get();
  return nullptr;
}

bool WalkOtherWithNameIndex(const ResCacheNode& node, int32_t index, const ResCacheEntry* except) {
  for (const auto& entry : node.fEntries)
    if (entry.get() != except && entry->fNameIndex == index) return true;
  return false;
}

}  // namespace

// Seeded random changes over few ids, name indexes and handles, so that most of them collide;
// after each change every look-up is held against the walk.
TEST(IFFResCache, NodeLookUpsAnswerAsTheWalk) {
  std::vector<MHandle*> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(HandleOf(std::string(1, char('a' + i))));
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    ResCacheNode node;
    for (int step = 0; step < 200; ++step) {
      const int op = pick(6);
      ResCacheEntry* entry = node.fEntries.empty() ? nullptr : node.fEntries[size_t(pick(int(node.fEntries.size())))].get();
      if (op == 0 || entry == nullptr) {
        entry = node.AddEntry();
        entry->SetID(int16_t(pick(5) - 1));
        entry->SetNameIndex(pick(5) - 1);
      } else if (op == 1) {
        entry->SetID(int16_t(pick(5) - 1));  // a change of id, often to one taken
      } else if (op == 2) {
        entry->SetNameIndex(pick(5) - 1);  // a rename, often to a shared index, or none
      } else if (op == 3) {
        entry->SetData(pick(3) == 0 ? nullptr : handles[size_t(pick(4))]);
      } else if (op == 4) {
        node.RemoveEntry(entry);
      } else {
        entry->SetID(entry->fID);  // set to itself: nothing moves
        entry->SetNameIndex(entry->fNameIndex);
      }
      for (int16_t id = -1; id < 4; ++id)
        ASSERT_EQ(node.LastWithID(id), WalkLastWithID(node, id)) << "seed " << seed << " step " << step;
      for (int32_t index = -1; index < 4; ++index) {
        ASSERT_EQ(node.LastWithNameIndex(index), WalkLastWithNameIndex(node, index))
            << "seed " << seed << " step " << step << " index " << index;
        if (index == kNoNameIndex) continue;
        for (const auto& other : node.fEntries)
          ASSERT_EQ(node.OtherWithNameIndex(index, other.get()), WalkOtherWithNameIndex(node, index, other.get()));
        ASSERT_EQ(node.OtherWithNameIndex(index, nullptr), WalkOtherWithNameIndex(node, index, nullptr));
      }
      for (MHandle* h : handles) ASSERT_EQ(node.FirstWithData(h), WalkFirstWithData(node, h));
      ASSERT_EQ(node.FirstWithData(nullptr), nullptr);
    }
  }
  for (MHandle* h : handles) HFree(h);
}

namespace {

// The name list as a plain list, changed and searched as the list's contract says.
struct NameModel {
  std::vector<std::pair<int32_t, std::string>> names;

  static std::string Folded(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  }
  void SetName(int32_t index, const std::string& name) {
    if (index == kNoNameIndex) return;
    names.erase(std::remove_if(names.begin(), names.end(), [&](const auto& n) { return n.first == index; }),
                names.end());
    if (!name.empty()) names.emplace_back(index, name);
  }
  // The records named `name`, in list order.
  std::vector<std::pair<int32_t, std::string>> Named(const std::string& name) const {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& n : names)
      if (Folded(n.second) == Folded(name)) out.push_back(n);
    return out;
  }
  int32_t NewIndex() const {
    int32_t largest = 0;
    for (const auto& n : names) largest = std::max(largest, n.first);
    return largest + 1;
  }
};

}  // namespace

// Records of one index twice (a loaded list may hold them), names that differ only in case,
// renames that move a record to the end, removals of the largest index.
TEST(IFFResCache, NameListAnswersAsItsList) {
  const char* const kNames[] = {"", "Door", "DOOR", "door", "Chair", "chair0", "x"};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    IFFNameList list;
    NameModel model;
    for (int step = 0; step < 200; ++step) {
      const int32_t index = pick(7) - 1;
      const std::string name = kNames[pick(7)];
      const int op = pick(10);
      if (op == 0) {
        list.Append(index, FixedStringBuffer<64>(name.c_str()));
        model.names.emplace_back(index, name);
      } else if (op == 1 && pick(4) == 0) {
        list.Clear();
        model.names.clear();
      } else {
        list.SetName(index, FixedStringBuffer<64>(name.c_str()));
        model.SetName(index, name);
      }
      std::vector<std::pair<int32_t, std::string>> listed;
      for (const IFFName& n : list) listed.emplace_back(n.fIndex, n.fName.c_str());
      ASSERT_EQ(listed, model.names) << "seed " << seed << " step " << step;
      ASSERT_EQ(list.Count(), model.names.size());
      ASSERT_EQ(list.NewIndex(), model.NewIndex());
      for (int32_t i = -1; i < 6; ++i) {
        const IFFName* found = list.FindIndex(i);
        auto first = std::find_if(model.names.begin(), model.names.end(), [i](const auto& n) { return n.first == i; });
        ASSERT_EQ(found != nullptr, first != model.names.end()) << "seed " << seed << " step " << step;
        if (found) {
          ASSERT_EQ(std::string(found->fName.c_str()), first->second);
        }
      }
      for (const char* asked : kNames) {
        std::vector<std::pair<int32_t, std::string>> walked;
        for (const IFFName* n = list.FindName(FixedStringBuffer<64>(asked)); n != nullptr; n = list.FindNextName(n))
          walked.emplace_back(n->fIndex, n->fName.c_str());
        ASSERT_EQ(walked, model.Named(asked)) << "seed " << seed << " step " << step << " name " << asked;
      }
    }
  }
}

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
constexpr uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');

// One step of a case: each resource is known by its data (its tag).
struct Step {
  enum Kind { kAdd, kSetID, kRename, kRemove, kReopen } kind;
  std::string tag;
  uint32_t type = kSPR2;
  int16_t id = 0;
  std::string name;
};

Step Add(const std::string& tag, int16_t id, const std::string& name = "", uint32_t type = kSPR2) {
  return {Step::kAdd, tag, type, id, name};
}
Step SetID(const std::string& tag, int16_t id) { return {Step::kSetID, tag, kSPR2, id, ""}; }
Step Rename(const std::string& tag, const std::string& name) { return {Step::kRename, tag, kSPR2, 0, name}; }
Step Remove(const std::string& tag) { return {Step::kRemove, tag, kSPR2, 0, ""}; }
Step Reopen() { return {Step::kReopen, "", kSPR2, 0, ""}; }

// The handle of the resource whose data are `tag`, found by a walk of every resource.
MHandle* HandleOfTag(IFFResFile& file, const std::string& tag) {
  for (int16_t t = 1; t <= file.CountTypes(); ++t) {
    const uint32_t type = file.GetIndType(uint16_t(t));
    for (int16_t i = 1; i <= file.Count(type); ++i) {
      MHandle* h = file.GetIndResource(type, uint16_t(i));
      if (h != nullptr && BytesOf(h) == tag) return h;
    }
  }
  return nullptr;
}

std::string TagOf(MHandle* h) { return h == nullptr ? "-" : BytesOf(h); }

struct LookUpCase {
  const char* what;
  std::vector<Step> steps;
  // The answers: by id, by name (of SPR2 unless the name starts with "PALT:"), by index (1 up).
  std::vector<std::pair<int16_t, std::string>> byID;
  std::vector<std::pair<std::string, std::string>> byName;
  std::vector<std::string> byIndex;  // SPR2
};

}  // namespace

TEST(IFFResCache, FileLookUpsThroughChanges) {
  const std::vector<LookUpCase> cases = {
      {"a change of id to a taken id: the most recent resource answers, the other once it goes",
       {Add("a", 1), Add("b", 2), SetID("b", 1)}, {{1, "b"}, {2, "-"}}, {}, {"b", "a"}},
      {"... and after the most recent is removed",
       {Add("a", 1), Add("b", 2), SetID("b", 1), Remove("b")}, {{1, "a"}}, {}, {"a"}},
      {"an older resource moved to a newer one's id does not hide it",
       {Add("a", 1), Add("b", 2), SetID("a", 2)}, {{1, "-"}, {2, "b"}}, {}, {"b", "a"}},
      {"... nor once the newer moves on",
       {Add("a", 1), Add("b", 2), SetID("a", 2), SetID("b", 3)}, {{1, "-"}, {2, "a"}, {3, "b"}}, {}, {"b", "a"}},
      {"a replaced resource keeps its place in the order, its data and name change",
       {Add("a", 1, "Door"), Add("b", 2), Add("c", 1, "Table")},
       {{1, "c"}, {2, "b"}}, {{"door", "-"}, {"TABLE", "c"}}, {"b", "c"}},
      {"two resources of one name: the first name in the list answers",
       {Add("a", 1, "Door"), Add("b", 2, "door")}, {}, {{"DOOR", "a"}}, {"b", "a"}},
      {"a rename moves the name to the end of the list",
       {Add("a", 1, "Door"), Add("b", 2, "door"), Rename("a", "x"), Rename("a", "Door")},
       {}, {{"door", "b"}, {"x", "-"}}, {"b", "a"}},
      {"a removed resource's name no longer answers; the other of that name does",
       {Add("a", 1, "n"), Add("b", 2, "n"), Remove("a")}, {{1, "-"}}, {{"n", "b"}}, {"b"}},
      {"a name of another type is skipped",
       {Add("p", 1, "n", kPALT), Add("a", 1, "n")}, {{1, "a"}}, {{"n", "a"}, {"PALT:n", "p"}}, {"a"}},
      {"names and ids after a reopen, from the blocks and the saved list",
       {Add("a", 1, "Door"), Add("b", 2, "door"), SetID("b", 1), Rename("a", "x"), Rename("a", "door"), Reopen()},
       {{1, "b"}, {2, "-"}}, {{"DOOR", "b"}, {"x", "-"}}, {"b", "a"}},
      {"changes after a reopen",
       {Add("a", 1, "n"), Add("b", 2, "m"), Reopen(), SetID("a", 2), Remove("b"), Add("c", 2, "n")},
       {{1, "-"}, {2, "c"}}, {{"n", "c"}, {"m", "-"}}, {"c"}},
  };
  for (const LookUpCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempFolder folder;
    const std::string path = folder / "t.iff";
    IFFResFile file;
    ASSERT_EQ(file.Create(PathOf(path)), noErr);
    ASSERT_EQ(file.Open(PathOf(path)), noErr);
    for (const Step& step : c.steps) {
      MHandle* h = step.kind == Step::kAdd || step.kind == Step::kReopen ? nullptr : HandleOfTag(file, step.tag);
      switch (step.kind) {
        case Step::kAdd:
          file.AddResource(HandleOf(step.tag), step.type, uint16_t(step.id), FixedStringBuffer<64>(step.name.c_str()), true);
          break;
        case Step::kSetID:
          file.SetResID(h, uint16_t(step.id));
          break;
        case Step::kRename: {
          int16_t id = 0;
          file.GetResID(h, id);
          file.SetResInfo(h, uint16_t(id), FixedStringBuffer<64>(step.name.c_str()), 0);
          break;
        }
        case Step::kRemove:
          file.RemoveResource(h);
          break;
        case Step::kReopen:
          ASSERT_EQ(file.Close(), noErr);
          ASSERT_EQ(file.Open(PathOf(path)), noErr);
          break;
      }
      ASSERT_EQ(file.GetError(), noErr) << "step on " << step.tag;
    }
    for (const auto& [id, tag] : c.byID) EXPECT_EQ(TagOf(file.GetResource(kSPR2, uint16_t(id))), tag) << "id " << id;
    for (const auto& [name, tag] : c.byName) {
      const bool palette = name.rfind("PALT:", 0) == 0;
      const std::string asked = palette ? name.substr(5) : name;
      EXPECT_EQ(TagOf(file.GetNamedResource(palette ? kPALT : kSPR2, FixedStringBuffer<64>(asked.c_str()))), tag)
          << "name " << name;
    }
    std::vector<std::string> listed;
    for (int16_t i = 1; i <= file.Count(kSPR2); ++i) listed.push_back(TagOf(file.GetIndResource(kSPR2, uint16_t(i))));
    EXPECT_EQ(listed, c.byIndex);
    EXPECT_EQ(file.Close(), noErr);
  }
}
