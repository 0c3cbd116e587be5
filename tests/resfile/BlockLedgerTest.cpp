// The ledger of a file's blocks (BlockLedger), one script of events on one ledger: each row an
// event and what the ledger says after it (the state of the block it names, whether a write
// may go there, whether a compaction may run, which marks it cleared); and the marks of both
// formats as an open reads them from disk: a mark brings its resource back when no live
// record has its key, and nothing else ever does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BlockChain.h"
#include "CrashReplay.h"
#include "DebugCapture.h"
#include "IFF1TestSupport.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "IFFTestSupport.h"
#include "TestTempFolder.h"

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
constexpr uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');

using State = BlockLedger::State;

BlockLedger::Key KeyOf(uint32_t type, int16_t id) {
  BlockLedger::Key key;
  key.type = type;
  key.id = id;
  return key;
}
const BlockLedger::Key kA = KeyOf(kSPR2, 100);
const BlockLedger::Key kB = KeyOf(kPALT, 1);

// A ledger and the disk it answers to: the marks it clears, and the extents of the blocks a
// saved map reads (offset -> end; absent: the header does not read).
struct Ledger {
  BlockLedger ledger;
  std::vector<uint32_t> cleared;  // by the last event
  int32_t clearError = noErr;
  int32_t result = noErr;  // of the last event
  std::map<uint32_t, uint64_t> ends;

  std::function<int32_t(uint32_t)> Clear() {
    return [this](uint32_t offset) {
      if (clearError != noErr) return clearError;
      cleared.push_back(offset);
      return int32_t(noErr);
    };
  }
  std::function<int32_t(uint32_t, BlockLedger::Extent&)> BlockEnds() {
    return [this](uint32_t offset, BlockLedger::Extent& extent) {
      auto found = ends.find(offset);
      extent.sound = found != ends.end();
      extent.end = extent.sound ? found->second : offset + 76u;
      return int32_t(noErr);
    };
  }
  bool MayTake(uint32_t offset, uint32_t size) {
    bool may = false;
    result = ledger.MayTake(offset, size, false, BlockEnds(), may);
    return may;
  }
  bool MayCut(uint32_t at) {
    bool may = false;
    result = ledger.MayCut(at, BlockEnds(), may);
    return may;
  }
};

// What a row expects after its event; unset fields are not checked.
struct After {
  std::optional<State> state;  // of the row's block; nullopt with `none`: not in the ledger
  bool none = false;
  std::optional<bool> holds, waits, mayCompact, marksOfKey;
  std::optional<std::vector<uint32_t>> cleared;
  std::optional<int32_t> result;
};

struct Row {
  const char* event;
  uint32_t block;         // the block the row looks at
  BlockLedger::Key key;   // the key the row looks at
  std::function<void(Ledger&)> run;
  After after;
};

After InLedger(State state, bool holds, bool waits) {
  After a;
  a.state = state;
  a.holds = holds;
  a.waits = waits;
  return a;
}

After NotInLedger() {
  After a;
  a.none = true;
  a.holds = false;
  a.waits = false;
  return a;
}

template <class F>
After With(After a, F f) {
  f(a);
  return a;
}

}  // namespace

TEST(BlockLedger, EveryStateAndEventInOneScript) {
  const std::vector<Row> script = {
      // A replacement: the old block is marked, held until the new record is live and synced.
      {"a replaced block is held", 1000, kA, [](Ledger& l) { l.ledger.Set(1000, State::kReplaced, kA); },
       With(InLedger(State::kReplaced, true, false), [](After& a) {
         a.mayCompact = false;
         a.marksOfKey = true;
       })},
      {"a sync before its replacement went live keeps it held (a failed replacement)", 1000, kA,
       [](Ledger& l) { l.ledger.Synced(); }, InLedger(State::kReplaced, true, false)},
      {"superseded: its replacement's live header is written; it waits on the next sync", 1000, kA,
       [](Ledger& l) { l.ledger.Superseded(kA); }, InLedger(State::kReplaced, true, true)},
      {"a sync retires it: free to the search, its mark still on disk", 1000, kA,
       [](Ledger& l) { l.ledger.Synced(); },
       With(InLedger(State::kRetired, false, false), [](After& a) {
         a.mayCompact = true;
         a.marksOfKey = true;
       })},
      {"the next commit clears every retired mark", 1000, kA,
       [](Ledger& l) { l.result = l.ledger.ClearRetired(l.Clear()); },
       With(NotInLedger(), [](After& a) {
         a.cleared = std::vector<uint32_t>{1000};
         a.marksOfKey = false;
         a.result = noErr;
       })},
      {"with none retired it clears nothing", 1000, kA, [](Ledger& l) { l.result = l.ledger.ClearRetired(l.Clear()); },
       With(NotInLedger(), [](After& a) { a.cleared = std::vector<uint32_t>{}; })},
      {"before the key's next change its retired mark is cleared, and the change told so", 2000, kA,
       [](Ledger& l) {
         l.ledger.Set(2000, State::kReplaced, kA);
         l.ledger.Superseded(kA);
         l.ledger.Synced();
         bool cleared = false;
         l.result = l.ledger.ClearMarksOf(kA, l.Clear(), &cleared) == noErr && cleared ? 1 : 0;
       },
       With(NotInLedger(), [](After& a) {
         a.cleared = std::vector<uint32_t>{2000};
         a.marksOfKey = false;
         a.result = 1;
       })},
      {"a replaced mark is cleared as well before its key changes again", 2100, kA,
       [](Ledger& l) {
         l.ledger.Set(2100, State::kReplaced, kA);
         l.result = l.ledger.IsReplacedOf(2100, kA) && !l.ledger.IsReplacedOf(2100, kB) ? 1 : 0;
         l.ledger.ClearMarksOf(kA, l.Clear());
       },
       With(NotInLedger(), [](After& a) {
         a.cleared = std::vector<uint32_t>{2100};
         a.result = 1;
       })},
      // Revived: an open found no live record of the key; the mark is the resource.
      {"a revived block is held and stops a compaction", 3000, kB,
       [](Ledger& l) { l.ledger.Set(3000, State::kRevived, kB); },
       With(InLedger(State::kRevived, true, false), [](After& a) {
         a.mayCompact = false;
         a.marksOfKey = true;
       })},
      {"a sync leaves it revived, and a commit does not clear it", 3000, kB,
       [](Ledger& l) {
         l.ledger.Synced();
         l.result = l.ledger.ClearRetired(l.Clear());
       },
       With(InLedger(State::kRevived, true, false), [](After& a) { a.cleared = std::vector<uint32_t>{}; })},
      {"clearing the key's marks does not clear the revived one", 3000, kB,
       [](Ledger& l) { l.result = l.ledger.ClearMarksOf(kB, l.Clear()); },
       With(InLedger(State::kRevived, true, false), [](After& a) { a.cleared = std::vector<uint32_t>{}; })},
      {"written live again (or freed): what its header says", 3000, kB, [](Ledger& l) { l.ledger.Forget(3000); },
       With(NotInLedger(), [](After& a) {
         a.mayCompact = true;
         a.marksOfKey = false;
       })},
      // A clear that fails.
      {"a mark whose clear fails stays retired", 4000, kB,
       [](Ledger& l) {
         l.ledger.Set(4000, State::kReplaced, kB);
         l.ledger.Superseded(kB);
         l.ledger.Synced();
         l.clearError = shortWriteErr;
         l.result = l.ledger.ClearRetired(l.Clear());
         l.clearError = noErr;
       },
       With(InLedger(State::kRetired, false, false), [](After& a) {
         a.result = shortWriteErr;
         a.marksOfKey = true;
         a.cleared = std::vector<uint32_t>{};
       })},
      {"and is cleared by the next commit", 4000, kB, [](Ledger& l) { l.result = l.ledger.ClearRetired(l.Clear()); },
       With(NotInLedger(), [](After& a) {
         a.cleared = std::vector<uint32_t>{4000};
         a.marksOfKey = false;
       })},
      {"clear forgets every block", 5000, kA,
       [](Ledger& l) {
         l.ledger.Set(5000, State::kReplaced, kA);
         l.ledger.Set(5100, State::kRevived, kB);
         l.ledger.Clear();
       },
       With(NotInLedger(), [](After& a) {
         a.mayCompact = true;
         a.marksOfKey = false;
       })},
      // A saved map that reads blocks 6000..6200 and 6400..6500; its own block is 7000..7100.
      {"a block the saved map reads may not be taken", 6000, kA,
       [](Ledger& l) {
         l.ends = {{6000, 6200}, {6400, 6500}, {7000, 7100}};
         l.ledger.NameSavedMap({6000, 6400}, 7000, true);
         l.result = l.MayTake(6000, 200) ? 1 : 0;
       },
       With(NotInLedger(), [](After& a) { a.result = 0; })},
      {"a free block between them may", 6200, kA, [](Ledger& l) { l.result = l.MayTake(6200, 200) ? 1 : 0; },
       With(NotInLedger(), [](After& a) { a.result = 1; })},
      {"one whose size reaches into a block the map reads may not", 6200, kA,
       [](Ledger& l) { l.result = l.MayTake(6200, 201) ? 1 : 0; },
       With(NotInLedger(), [](After& a) { a.result = 0; })},
      {"a write at a block's own header is let through", 6000, kA,
       [](Ledger& l) { l.result = l.ledger.CheckWrite(6000, 76, l.BlockEnds()); },
       With(NotInLedger(), [](After& a) { a.result = noErr; })},
      {"a write that reaches into a block the map reads is refused", 6100, kA,
       [](Ledger& l) { l.result = l.ledger.CheckWrite(6100, 400, l.BlockEnds()); },
       With(NotInLedger(), [](After& a) { a.result = badHeaderErr; })},
      {"the file may not be cut where a block the map reads lies behind", 6300, kA,
       [](Ledger& l) { l.result = l.MayCut(6300) ? 1 : 0; }, With(NotInLedger(), [](After& a) { a.result = 0; })},
      {"nor inside one", 6450, kA, [](Ledger& l) { l.result = l.MayCut(6450) ? 1 : 0; },
       With(NotInLedger(), [](After& a) { a.result = 0; })},
      {"behind them all (the map's own block aside) it may", 6500, kA,
       [](Ledger& l) { l.result = l.MayCut(6500) ? 1 : 0; }, With(NotInLedger(), [](After& a) { a.result = 1; })},
      {"retiring the map frees its own block first", 7000, kA,
       [](Ledger& l) { l.result = int32_t(l.ledger.SavedMapBlock()); },
       With(NotInLedger(), [](After& a) { a.result = 7000; })},
      {"once retired there is none to free", 7000, kA,
       [](Ledger& l) {
         l.ledger.SavedMapRetired();
         l.result = int32_t(l.ledger.SavedMapBlock());
       },
       With(NotInLedger(), [](After& a) { a.result = 0; })},
      {"a block the map reads, once freed, may be taken and written", 6000, kA,
       [](Ledger& l) {
         l.ledger.Freed(6000);
         const bool may = l.MayTake(6000, 200);
         l.result = may ? l.ledger.CheckWrite(6100, 100, l.BlockEnds()) : -1;
       },
       With(NotInLedger(), [](After& a) { a.result = noErr; })},
      // Where a refused change found the chain broken: kept across Clear, forgotten at open.
      {"a damage noted is kept across clear", 6100, kA,
       [](Ledger& l) {
         ResFileDamage damage;
         damage.kind = ResFileDamage::kOverlap;
         damage.offset = 6100;
         l.ledger.NoteDamage(damage);
         l.ledger.Clear();
         l.result = l.ledger.Damage().kind == ResFileDamage::kOverlap ? int32_t(l.ledger.Damage().offset) : -1;
       },
       With(NotInLedger(), [](After& a) { a.result = 6100; })},
      {"and forgotten when the next file opens", 6100, kA,
       [](Ledger& l) {
         l.ledger.ForgetDamage();
         l.result = l.ledger.Damage().kind;
       },
       With(NotInLedger(), [](After& a) { a.result = ResFileDamage::kNone; })},
  };

  Ledger l;
  for (const Row& row : script) {
    SCOPED_TRACE(row.event);
    l.cleared.clear();
    l.result = noErr;
    row.run(l);
    const After& a = row.after;
    const BlockLedger::Block* block = l.ledger.Find(row.block);
    if (a.none) {
      EXPECT_EQ(block, nullptr);
    }
    if (a.state) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(int(block->state), int(*a.state));
      EXPECT_TRUE(block->key == row.key);
    }
    if (a.holds) {
      EXPECT_EQ(l.ledger.Holds(row.block), *a.holds);
    }
    if (a.waits) {
      EXPECT_EQ(l.ledger.WaitsOnSync(row.block), *a.waits);
    }
    if (a.mayCompact) {
      EXPECT_EQ(l.ledger.MayCompact(), *a.mayCompact);
    }
    if (a.marksOfKey) {
      EXPECT_EQ(l.ledger.HasMarksOf(row.key), *a.marksOfKey);
    }
    if (a.cleared) {
      EXPECT_EQ(l.cleared, *a.cleared);
    }
    if (a.result) {
      EXPECT_EQ(l.result, *a.result);
    }
  }
}

namespace {

// A file of `format` holding `blocks` (each its header and data, as on disk) after its file
// header (IFF 1.0: and an empty name list), and the offset the next block would take.
struct HandMade {
  crashreplay::ResFormat format;
  std::string bytes;
  explicit HandMade(crashreplay::ResFormat f)
      : format(f),
        bytes(f == crashreplay::ResFormat::kIFF1 ? iff1test::FileHeader() + iff1test::NameListBlock({})
                                                  : ifftest::FileHeaderBytes(0)) {}
  uint32_t Next() const { return uint32_t(bytes.size()); }
};

// The 16-byte IFF 1.0 header of a native resource block of `type` and `id` holding `data`.
FileBlockHeader Iff1Live(uint32_t type, int16_t id, const std::string& data) {
  FileBlockHeader header;
  header.fType = type;
  header.fSize = int32_t(16 + data.size());
  header.fID = id;
  header.fFlags = kNativeOrder;
  header.fNameIndex = -1;
  return header;
}

std::string Iff1Bytes(const FileBlockHeader& header, const std::string& data) {
  uint8_t bytes[kFileBlockHeaderSize];
  EncodeFileBlockHeader(header, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), kFileBlockHeaderSize) + data;
}

// The mark of that block, made for `offset`.
FileBlockHeader Iff1Mark(uint32_t type, int16_t id, const std::string& data, uint32_t offset) {
  FileBlockHeader header = Iff1Live(type, id, data);
  EXPECT_TRUE(MakeIFF1Mark(header, type, offset));
  return header;
}

// The block of a live SPR2 100 named by index 7 whose header a mark began to overwrite: the
// first `written` bytes of the mark, the rest as the live header had them.
std::string TornIff1Mark(uint32_t offset, const std::string& data, size_t written) {
  const std::string mark = Iff1Bytes(Iff1Mark(kSPR2, 100, data, offset), data);
  FileBlockHeader live = Iff1Live(kSPR2, 100, data);
  live.fNameIndex = 7;
  return mark.substr(0, written) + Iff1Bytes(live, data).substr(written);
}

}  // namespace

// What an open makes of a mark and of other free blocks, in both formats: a mark with its
// check brings back its resource, data and key (type, id, language or internal flag), unless
// a live record of the key stands in the file; a mark moved, resized, torn or never written
// as one, and a free block of either writer, brings back nothing.
TEST(BlockMarks, AnOpenBringsBackWhatAMarkKeepsAndNothingElse) {
  using crashreplay::ResFormat;
  const std::string oldData = "old sprite bytes", newData = "new sprite bytes!";
  const crashreplay::ResKey a{kSPR2, 100, 0}, b{kSPR2, 101, 0}, aInFrench{kSPR2, 100, 3};
  struct Case {
    const char* what;
    ResFormat format;
    std::function<void(HandMade&)> make;
    std::map<crashreplay::ResKey, std::string> listed;  // every resource and its data
  };
  const std::vector<Case> cases = {
      // IFF 1.0: a mark is told by its header alone (MakeIFF1Mark); its check covers the
      // block's offset, size, id and flags.
      {"IFF 1.0: a mark alone", ResFormat::kIFF1,
       [&](HandMade& f) { f.bytes += Iff1Bytes(Iff1Mark(kSPR2, 100, oldData, f.Next()), oldData); },
       {{a, oldData}}},
      {"IFF 1.0: a mark beside a live record of its key", ResFormat::kIFF1,
       [&](HandMade& f) {
         f.bytes += Iff1Bytes(Iff1Mark(kSPR2, 100, oldData, f.Next()), oldData);
         f.bytes += Iff1Bytes(Iff1Live(kSPR2, 100, newData), newData);
       },
       {{a, newData}}},
      {"IFF 1.0: a mark beside a live record of another id", ResFormat::kIFF1,
       [&](HandMade& f) {
         f.bytes += Iff1Bytes(Iff1Live(kSPR2, 101, newData), newData);
         f.bytes += Iff1Bytes(Iff1Mark(kSPR2, 100, oldData, f.Next()), oldData);
       },
       {{a, oldData}, {b, newData}}},
      {"IFF 1.0: a mark made for another offset (its block moved)", ResFormat::kIFF1,
       [&](HandMade& f) {
         const FileBlockHeader mark = Iff1Mark(kSPR2, 100, oldData, f.Next());
         f.bytes += iff1test::FreeBlock(32);
         f.bytes += Iff1Bytes(mark, oldData);
       },
       {}},
      {"IFF 1.0: a mark whose size changed (merged with the block after it)", ResFormat::kIFF1,
       [&](HandMade& f) {
         FileBlockHeader mark = Iff1Mark(kSPR2, 100, oldData, f.Next());
         mark.fSize += 16;
         f.bytes += Iff1Bytes(mark, oldData + std::string(16, 'z'));
       },
       {}},
      {"IFF 1.0: a mark torn after its flags (the live record's name index kept)", ResFormat::kIFF1,
       [&](HandMade& f) { f.bytes += TornIff1Mark(f.Next(), oldData, 12); }, {}},
      {"IFF 1.0: a mark torn inside its last word", ResFormat::kIFF1,
       [&](HandMade& f) { f.bytes += TornIff1Mark(f.Next(), oldData, 14); }, {}},
      {"IFF 1.0: a free block as the original writer leaves it (name index -1)", ResFormat::kIFF1,
       [&](HandMade& f) { f.bytes += iff1test::Block(kFreeBlockType, 100, kInvalid, -1, oldData); },
       {}},
      {"IFF 1.0: a freed block that kept its id and name index", ResFormat::kIFF1,
       [&](HandMade& f) { f.bytes += iff1test::Block(kFreeBlockType, 100, kInvalid | kNativeOrder, 3, oldData); },
       {}},
      {"IFF 1.0: a free block with the marks' bit and a check that fails", ResFormat::kIFF1,
       [&](HandMade& f) {
         FileBlockHeader mark = Iff1Mark(kSPR2, 100, oldData, f.Next());
         mark.fNameIndex ^= 0x1;  // the check's lowest bit
         f.bytes += Iff1Bytes(mark, oldData);
       },
       {}},
      // IFF 2.x: a mark is a record whose header kept everything but gained kInvalid.
      {"IFF 2.x: a mark alone", ResFormat::kIFF2,
       [&](HandMade& f) { f.bytes += ifftest::RecordBytes(kSPR2, 100, kNativeOrder | kInvalid, "s0", oldData); },
       {{a, oldData}}},
      {"IFF 2.x: a mark beside a live record of its key", ResFormat::kIFF2,
       [&](HandMade& f) {
         f.bytes += ifftest::RecordBytes(kSPR2, 100, kNativeOrder | kInvalid, "s0", oldData);
         f.bytes += ifftest::RecordBytes(kSPR2, 100, kNativeOrder, "s0", newData);
       },
       {{a, newData}}},
      {"IFF 2.x: a mark of another language than the live record", ResFormat::kIFF2,
       [&](HandMade& f) {
         f.bytes += ifftest::RecordBytes(kSPR2, 100, uint16_t(0x300 | kNativeOrder | kInvalid), "s0", oldData);
         f.bytes += ifftest::RecordBytes(kSPR2, 100, kNativeOrder, "s0", newData);
       },
       {{a, newData}, {aInFrench, oldData}}},
      {"IFF 2.x: a free block that kept its id and name", ResFormat::kIFF2,
       [&](HandMade& f) { f.bytes += ifftest::RecordBytes(kFreeBlockType, 100, kInvalid, "s0", oldData); },
       {}},
  };
  ScopedDebugCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMade file(c.format);
    c.make(file);
    crashreplay::ResListing listing;
    ASSERT_EQ(crashreplay::ListResourcesOf(file.bytes, c.format, listing), noErr);
    std::map<crashreplay::ResKey, std::string> got;
    for (const auto& [key, values] : listing) {
      EXPECT_EQ(values.size(), 1u) << crashreplay::KeyText(key) << " listed more than once";
      got[key] = values.front().data;
    }
    EXPECT_EQ(got, c.listed);
  }
}
