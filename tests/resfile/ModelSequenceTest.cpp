// The resource files against a plain model: seeded random sequences of operations (add, write,
// add again before a commit, remove, change of id, rename, detach, Update, close and reopen)
// over IFF 1.0 and IFF 2.x files and over file sets of two members, with many colliding keys
// and sizes from 0 B to 300 KB. After every operation the session must list exactly what the
// model holds (names included), and an independent walk of the blocks on disk must find every
// live record's key once, every IFF 1.0 name index in the name list, and an IFF 2.x saved map
// that agrees with the chain. Some sequences are also replayed to every state a kill at any
// file-changing call leaves, and to the partial write-backs a power loss leaves (CrashReplay):
// each key once, nothing acknowledged lost.
//
// The short run here takes a few hundred sequences. The soak (`make soak`) sets
// MODEL_SEQUENCES (sequences per format) and MODEL_FIRST_SEED. A failure prints the seed and
// the operations that reproduce it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CrashReplay.h"
#include "DebugCapture.h"
#include "IFF1TestSupport.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "IFFTestSupport.h"
#include "SeqResFile.h"
#include "TestTempFolder.h"

using namespace crashreplay;
using ifftest::HandleOf;
using ifftest::PathOf;

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
constexpr uint32_t kBHAV = MakeResType('B', 'H', 'A', 'V');

enum class Shape { kIFF1, kIFF2, kSetIFF1, kSetIFF2 };

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kIFF1: return "IFF 1.0";
    case Shape::kIFF2: return "IFF 2.x";
    case Shape::kSetIFF1: return "set of IFF 1.0 files";
    case Shape::kSetIFF2: return "set of IFF 2.x files";
  }
  return "";
}

bool IsSet(Shape shape) { return shape == Shape::kSetIFF1 || shape == Shape::kSetIFF2; }
ResFormat FormatOf(Shape shape) {
  return shape == Shape::kIFF1 || shape == Shape::kSetIFF1 ? ResFormat::kIFF1 : ResFormat::kIFF2;
}

enum class OpKind { kAdd, kWrite, kRemove, kChangeID, kRename, kDetach, kUpdate, kReopen };

struct Op {
  OpKind kind = OpKind::kAdd;
  ResKey key;
  int16_t to = 0;     // kChangeID
  std::string name;   // kAdd, kRename
  uint32_t size = 0;  // kAdd, kWrite
  char fill = 'a';
};

std::string Describe(const Op& op) {
  std::ostringstream s;
  switch (op.kind) {
    case OpKind::kAdd: s << "add " << KeyText(op.key) << " \"" << op.name << "\" " << op.size << " B of '" << op.fill << "'"; break;
    case OpKind::kWrite: s << "write " << KeyText(op.key) << " with " << op.size << " B of '" << op.fill << "'"; break;
    case OpKind::kRemove: s << "remove " << KeyText(op.key); break;
    case OpKind::kChangeID: s << "change id of " << KeyText(op.key) << " to " << op.to; break;
    case OpKind::kRename: s << "rename " << KeyText(op.key) << " \"" << op.name << "\""; break;
    case OpKind::kDetach: s << "detach " << KeyText(op.key); break;
    case OpKind::kUpdate: s << "update"; break;
    case OpKind::kReopen: s << "close and reopen"; break;
  }
  return s.str();
}

std::string Bytes(uint32_t size, char fill, uint32_t salt) {
  std::string data(size, fill);
  for (uint32_t i = 0; i < size; i += 251) data[i] = char(salt + i / 251);
  return data;
}

// The seeded generator: operations on keys of two types and six ids, most on keys the model
// holds, sizes mostly small with a few up to 300 KB.
std::vector<Op> Generate(uint64_t seed, size_t count) {
  std::mt19937_64 random(seed);
  auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
  std::map<ResKey, bool> held;  // as the generator follows it
  std::vector<Op> ops;
  const char* names[] = {"", "one", "two", "sprite", "a longer name of a resource"};
  for (size_t i = 0; i < count; ++i) {
    Op op;
    op.fill = char('a' + pick(26));
    const uint32_t sizeDie = pick(20);
    op.size = sizeDie == 0 ? 0 : sizeDie < 16 ? 1 + pick(2000) : sizeDie < 19 ? 2000 + pick(30000) : 30000 + pick(270000);
    op.name = names[pick(5)];
    const uint32_t die = pick(100);
    std::vector<ResKey> keys;
    for (const auto& [key, there] : held) keys.push_back(key);
    ResKey any{pick(2) ? kSPR2 : kBHAV, int16_t(1 + pick(6)), 0};
    ResKey some = keys.empty() ? any : keys[pick(uint32_t(keys.size()))];
    if (die < 30 || keys.empty()) {
      op.kind = OpKind::kAdd;
      op.key = pick(3) ? any : some;  // often a key held already: added again
      held[op.key] = true;
    } else if (die < 50) {
      op.kind = OpKind::kWrite;
      op.key = some;
    } else if (die < 60) {
      op.kind = OpKind::kRemove;
      op.key = some;
      held.erase(some);
    } else if (die < 66) {
      op.kind = OpKind::kChangeID;
      op.key = some;
      op.to = int16_t(1 + pick(6));
      ResKey to = some;
      to.id = op.to;
      if (held.count(to)) {
        op.kind = OpKind::kRename;  // ids stay unique
      } else {
        held.erase(some);
        held[to] = true;
      }
    } else if (die < 74) {
      op.kind = OpKind::kRename;
      op.key = some;
    } else if (die < 82) {
      op.kind = OpKind::kDetach;
      op.key = some;
    } else if (die < 93) {
      op.kind = OpKind::kUpdate;
    } else {
      op.kind = OpKind::kReopen;
    }
    ops.push_back(op);
  }
  return ops;
}

// An independent walk of a file's blocks; the problems found, empty when none.
std::string WalkProblems(const std::string& bytes, ResFormat format) {
  std::string problems;
  std::map<std::tuple<uint32_t, int16_t, uint16_t>, int> keys;
  if (format == ResFormat::kIFF1) {
    const std::vector<iff1test::DiskBlock> blocks = iff1test::WalkBlocks(bytes);
    std::set<int32_t> indexes;
    const bool listed = iff1test::NameListIndexes(bytes, blocks, indexes);
    for (const auto& b : blocks) {
      if (b.flags & kInvalid) continue;
      if (b.type == kFreeBlockType) problems += "a live block of the free type; ";
      if (b.type == kNameListType) continue;  // lists may stand side by side during a commit
      if (++keys[{b.type, b.id, uint16_t(b.flags & kInternalFlag)}] == 2)
        problems += "key " + KeyText(ResKey{b.type, b.id, 0}) + " live twice; ";
      if (b.nameIndex != kNoNameIndex && (!listed || !indexes.count(b.nameIndex)))
        problems += "name index " + std::to_string(b.nameIndex) + " missing; ";
    }
    return problems;
  }
  const std::vector<ifftest::DiskRecord> records = ifftest::WalkRecords(bytes);
  std::map<uint32_t, ifftest::DiskRecord> live;
  for (const auto& r : records) {
    if (r.flags & kInvalid) continue;
    if (r.type == kFreeBlockType) problems += "a live record of the free type; ";
    if (r.type == kResMapType) continue;
    live[r.offset] = r;
    if (++keys[{r.type, r.id, uint16_t(r.flags >> 8)}] == 2)
      problems += "key " + KeyText(ResKey{r.type, r.id, uint8_t(r.flags >> 8)}) + " live twice; ";
  }
  // The saved map the file header names lists the live records of the chain.
  const uint32_t mapAt = bytes.size() >= 64 ? ifftest::BE32(bytes, 60) : 0;
  if (mapAt == 0) return problems;
  auto map = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.offset == mapAt; });
  if (map == records.end() || map->type != kResMapType || (map->flags & kInvalid))
    return problems + "the file header names no map record; ";
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  const size_t base = mapAt + 76 + 12;
  const size_t end = mapAt + map->size;
  size_t at = base + 4;
  if (at + 4 > end) return problems + "a map cut short; ";
  const uint32_t nodes = le32(at);
  at += 4;
  std::set<uint32_t> named;
  for (uint32_t n = 0; n < nodes; ++n) {
    if (at + 8 > end) return problems + "a map cut short; ";
    const uint32_t type = le32(at);
    const uint32_t count = le32(at + 4);
    at += 8;
    for (uint32_t i = 0; i < count; ++i) {
      if (at + 8 > end) return problems + "a map cut short; ";
      const uint32_t offset = le32(at);
      const int16_t id = int16_t(uint16_t(uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8));
      at += 8;
      const size_t nul = bytes.find('\0', at);
      if (nul == std::string::npos || nul >= end) return problems + "a map name cut short; ";
      const std::string name = bytes.substr(at, nul - at);
      at = nul + 1;
      if ((at - base) % 2 && at < end) ++at;
      auto record = live.find(offset);
      if (record == live.end() || record->second.type != type || record->second.id != id ||
          record->second.name != name)
        problems += "the map's " + KeyText(ResKey{type, id, 0}) + " is no live record of the chain; ";
      named.insert(offset);
    }
  }
  for (const auto& [offset, r] : live)
    if (!named.count(offset)) problems += "live " + KeyText(ResKey{r.type, r.id, 0}) + " missing from the map; ";
  return problems;
}

// One sequence on one file or file set.
class Sequence {
 public:
  Sequence(Shape shape, uint64_t seed, size_t length, bool kills)
      : fShape(shape), fSeed(seed), fOps(Generate(seed, length)), fKills(kills) {}

  // Runs the sequence; the failure with the operations that reproduce it, or empty.
  std::string Run() {
    ScopedDebugCapture capture;  // refused operations raise assertions
    TestTempFolder folder;
    fBase = folder / "object";
    const std::vector<std::string> paths = Paths();
    {
      std::unique_ptr<iResFile> made = NewFile(FormatOf(fShape));
      for (const std::string& path : paths)
        if (made->Create(PathOf(path)) != noErr) return Failure(0, "create failed");
    }
    std::unique_ptr<CrashRun> run;
    if (fKills) {
      run = std::make_unique<CrashRun>(folder.Path());
      for (const std::string& path : paths) run->Watch(path, FormatOf(fShape));
    }
    fFile = Open();
    if (!fFile) return Failure(0, "open failed");
    for (size_t i = 0; i < fOps.size(); ++i) {
      const Op& op = fOps[i];
      const bool commit = op.kind == OpKind::kUpdate || op.kind == OpKind::kReopen;
      int32_t error = noErr;
      auto body = [&] { return error = Apply(op); };
      if (run) {
        run->Step(Describe(op), commit ? StepKind::kCommit : StepKind::kChange, body, [&] {
          for (const std::string& path : paths) run->Contents(path) = Expected(path);
        });
      } else {
        body();
      }
      if (error != noErr) return Failure(i + 1, "the operation failed with " + std::to_string(error));
      std::string problem = ListingProblems();
      for (const std::string& path : paths) {
        std::string walk = WalkProblems(TestTempFolder::ReadFile(path), FormatOf(fShape));
        if (!walk.empty()) problem += path.substr(path.size() - 4) + ": " + walk;
      }
      if (!problem.empty()) return Failure(i + 1, problem);
    }
    if (fFile->Close() != noErr) return Failure(fOps.size(), "close failed");
    fFile.reset();
    if (run) {
      CrashReport report = run->Check(true, 2);
      if (report.failed != 0)
        return Failure(fOps.size(), "a kill or power-loss state breaks the promises:\n" + report.Text(3));
    }
    return "";
  }

 private:
  static std::unique_ptr<iResFile> NewFile(ResFormat format) {
    if (format == ResFormat::kIFF2) return std::make_unique<IFFResFile2>();
    return std::make_unique<IFFResFile>();
  }

  std::vector<std::string> Paths() const {
    if (IsSet(fShape)) return {fBase + ".iff", fBase + ".spf"};
    return {fBase + ".iff"};
  }

  std::unique_ptr<iResFile> Open() {
    std::unique_ptr<iResFile> file;
    std::string path = fBase + ".iff";
    if (IsSet(fShape)) {
      auto set = std::make_unique<StdResFile>();
      path = fBase;
      file = std::move(set);
    } else {
      file = NewFile(FormatOf(fShape));
    }
    if (file->Open(PathOf(path)) != noErr) return nullptr;
    return file;
  }

  // The model restricted to the file at `path`: in a set, sprites go to the ".spf" member.
  ResContents Expected(const std::string& path) const {
    if (!IsSet(fShape)) return fModel;
    const bool sprites = path.substr(path.size() - 4) == ".spf";
    ResContents out;
    for (const auto& [key, value] : fModel)
      if ((key.type == kSPR2) == sprites) out[key] = value;
    return out;
  }

  int32_t Apply(const Op& op) {
    iResFile& f = *fFile;
    switch (op.kind) {
      case OpKind::kAdd: {
        const std::string data = Bytes(op.size, op.fill, uint32_t(fSalt++));
        f.AddResource(HandleOf(data), op.key.type, uint16_t(op.key.id), FixedStringBuffer<64>(op.name.c_str()), true);
        if (f.GetError() == noErr) fModel[op.key] = ResValue{op.name, data};
        return f.GetError();
      }
      case OpKind::kWrite: {
        MHandle* h = f.GetResource(op.key.type, uint16_t(op.key.id));
        if (h == nullptr) return f.GetError();
        const std::string data = Bytes(op.size, op.fill, uint32_t(fSalt++));
        HSetSize(h, uint32_t(data.size()));
        if (!data.empty()) std::memcpy(HLock(h), data.data(), data.size());
        HUnlock(h);
        fModel[op.key].data = data;  // the session holds the handle's bytes whatever the write does
        f.WriteResource(h);
        return f.GetError();
      }
      case OpKind::kRemove: {
        MHandle* h = f.GetResource(op.key.type, uint16_t(op.key.id));
        if (h == nullptr) return f.GetError();
        f.RemoveResource(h);
        if (f.GetError() == noErr) {
          fModel.erase(op.key);
          HFree(h);
        }
        return f.GetError();
      }
      case OpKind::kChangeID: {
        MHandle* h = f.GetResource(op.key.type, uint16_t(op.key.id));
        if (h == nullptr) return f.GetError();
        f.SetResID(h, uint16_t(op.to));
        if (f.GetError() == noErr) {
          ResKey to = op.key;
          to.id = op.to;
          fModel[to] = fModel[op.key];
          fModel.erase(op.key);
        }
        return f.GetError();
      }
      case OpKind::kRename: {
        MHandle* h = f.GetResource(op.key.type, uint16_t(op.key.id));
        if (h == nullptr) return f.GetError();
        f.SetResInfo(h, uint16_t(op.key.id), FixedStringBuffer<64>(op.name.c_str()), 0);
        if (f.GetError() == noErr) fModel[op.key].name = op.name;
        return f.GetError();
      }
      case OpKind::kDetach: {
        MHandle* h = f.GetResource(op.key.type, uint16_t(op.key.id));
        if (h == nullptr) return f.GetError();
        f.DetachResource(h);
        if (f.GetError() == noErr) HFree(h);
        return f.GetError();
      }
      case OpKind::kUpdate:
        return f.Update();
      case OpKind::kReopen: {
        int32_t error = f.Close();
        fFile.reset();
        if (error != noErr) return error;
        fFile = Open();
        return fFile ? int32_t(noErr) : int32_t(fileNotOpenErr);
      }
    }
    return noErr;
  }

  // What the session lists against the model.
  std::string ListingProblems() {
    iResFile& f = *fFile;
    ResContents listed;
    std::string problems;
    for (int16_t t = 1; t <= f.CountTypes(); ++t) {
      const uint32_t type = f.GetIndType(uint16_t(t));
      for (int16_t i = 1; i <= f.Count(type); ++i) {
        MHandle* h = f.GetIndResource(type, uint16_t(i));
        if (h == nullptr) {
          problems += "a listed resource does not load; ";
          continue;
        }
        ResKey key{type, 0, 0};
        f.GetResID(h, key.id);
        FixedStringBuffer<64> name;
        f.GetResName(h, name);
        const char* p = HLock(h);
        ResValue value{name.c_str(), std::string(p, size_t(HGetSize(h)))};
        HUnlock(h);
        if (listed.count(key)) problems += KeyText(key) + " listed twice; ";
        listed[key] = value;
      }
    }
    for (const auto& [key, value] : fModel) {
      auto found = listed.find(key);
      if (found == listed.end())
        problems += KeyText(key) + " missing; ";
      else if (!(found->second == value) || found->second.name != value.name)
        problems += KeyText(key) + " holds " + ValueText(found->second) + ", not " + ValueText(value) + "; ";
    }
    for (const auto& [key, value] : listed)
      if (!fModel.count(key)) problems += KeyText(key) + " listed, not in the model; ";
    return problems;
  }

  std::string Failure(size_t at, const std::string& what) const {
    std::ostringstream s;
    s << ShapeName(fShape) << ", seed " << fSeed << ": after operation " << at << " of " << fOps.size()
      << ": " << what << "\nThe operations:\n";
    for (size_t i = 0; i < fOps.size(); ++i)
      s << "  " << (i + 1) << ". " << Describe(fOps[i]) << (i + 1 == at ? "   <-- here" : "") << "\n";
    return s.str();
  }

  Shape fShape;
  uint64_t fSeed;
  std::vector<Op> fOps;
  bool fKills;
  std::string fBase;
  std::unique_ptr<iResFile> fFile;
  ResContents fModel;
  int fSalt = 0;
};

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class ModelSequences : public ::testing::TestWithParam<Shape> {};

}  // namespace

TEST_P(ModelSequences, EveryOperationKeepsTheFileEqualToTheModel) {
  const uint64_t sequences = EnvNumber("MODEL_SEQUENCES", 60);
  const uint64_t first = EnvNumber("MODEL_FIRST_SEED", 1);
  const uint64_t killEvery = EnvNumber("MODEL_KILL_EVERY", 6);
  // MODEL_ALL_FAILURES counts every failing sequence instead of stopping at the third.
  const bool all = EnvNumber("MODEL_ALL_FAILURES", 0) != 0;
  size_t failures = 0;
  for (uint64_t seed = first; seed < first + sequences && (all || failures < 3); ++seed) {
    const bool kills = killEvery != 0 && seed % killEvery == 0;
    std::string failure = Sequence(GetParam(), seed, kills ? 12 : 24, kills).Run();
    if (!failure.empty()) {
      ++failures;
      if (failures <= 3) ADD_FAILURE() << failure;
    }
  }
  if (all) std::printf("%zu of %llu sequences failed\n", failures, (unsigned long long)sequences);
  EXPECT_EQ(failures, 0u);
}

// Sequences a soak found failing, replayed at every kill and power-loss state.
TEST(ModelSequenceSeeds, FaultsFoundBySoaksStayMended) {
  const struct {
    Shape shape;
    uint64_t seed;
    const char* fault;
  } cases[] = {
      // A mark cleared at a close without a sync, its resource removed in the next session:
      // a power loss brought the mark's older data back. Then a commit whose new name list
      // lay before the old one in the chain made a record live while the old list was still
      // live on disk: an open read the old list, and the record had no name.
      {Shape::kIFF1, 62090, "a mark cleared at close; then two name lists live"},
      // The same two name lists, for a replaced resource.
      {Shape::kIFF1, 62290, "two name lists live beside a replaced record"},
      // A live header written whole over its free one in the window before the last sync:
      // where it straddles a page boundary, a power loss kept its flags and the first byte
      // of its name, and the new data read under the name 'a'.
      {Shape::kIFF2, 6790, "a live header torn over its name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    EXPECT_EQ(Sequence(c.shape, c.seed, 12, true).Run(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ModelSequences,
                         ::testing::Values(Shape::kIFF1, Shape::kIFF2, Shape::kSetIFF1, Shape::kSetIFF2),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           switch (info.param) {
                             case Shape::kIFF1: return std::string("IFF1");
                             case Shape::kIFF2: return std::string("IFF2");
                             case Shape::kSetIFF1: return std::string("SetOfIFF1");
                             case Shape::kSetIFF2: return std::string("SetOfIFF2");
                           }
                           return std::string();
                         });
