// BlockChain.h - what IFF 1.0 and IFF 2.x files share: the ledger of the blocks of one file,
// the free-block search, and the write, the commit, the release and the compaction of
// resources, each carried out once here.
//
// Both kinds of file hold a chain of blocks, each a header (type, whole size, id, flags, ...)
// followed by its data; a free block has flag kInvalid. The headers differ in size and layout,
// so each format gives these steps its codec (how a header is read and written, and how a free
// header marks a replaced resource) and its policy for what is published with the headers
// (IFF 1.0: its name list; IFF 2.x: its saved map): see WritePending and CommitPendingWrites.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "IFFResMap.h"
#include "PlatformFile.h"
#include "flatfile.h"
#include "resfile.h"
#include "XAssert.h"

constexpr int32_t kUniqueHeaderSize = 64;  // the file header of either format
constexpr uint32_t kFreeBlockType = MakeResType('X', 'X', 'X', 'X');
// What a file of either format writes is handed to the disk every this many bytes
// (FlatFile::SetWriteBehind), so that a commit's sync after a build that wrote tens of MB
// waits for little more than the last of them.
constexpr uint32_t kWriteBehindStep = 1u << 20;

// Reports a broken contract of the code with the file's path after the message. The disk's
// failures and a file's damage are not reported so: they are returned, and kept by the file.
inline void Complain(const char* message, const StringBuffer& path) {
  std::string text(message);
  text += ' ';
  text += path.c_str();
  XASSERT(false, text.c_str());
}

// Sorts block offsets ascending in time linear in their number (a saved map names thousands).
inline void SortBlockOffsets(std::vector<uint32_t>& offsets) {
  const size_t count = offsets.size();
  if (count < 256) {
    std::sort(offsets.begin(), offsets.end());
    return;
  }
  // Least significant byte first; a byte that all offsets share needs no pass.
  size_t counts[4][256] = {};
  for (uint32_t v : offsets)
    for (int b = 0; b < 4; ++b) counts[b][(v >> (8 * b)) & 0xFF]++;
  std::unique_ptr<uint32_t[]> spare(new uint32_t[count]);
  uint32_t* from = offsets.data();
  uint32_t* to = spare.get();
  for (int b = 0; b < 4; ++b) {
    const int shift = 8 * b;
    if (counts[b][(from[0] >> shift) & 0xFF] == count) continue;
    size_t start[256];
    size_t sum = 0;
    for (int d = 0; d < 256; ++d) {
      start[d] = sum;
      sum += counts[b][d];
    }
    for (size_t i = 0; i < count; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != offsets.data()) std::memcpy(offsets.data(), from, count * sizeof(uint32_t));
}

// The ledger of the blocks of one file: the blocks whose state their headers alone do not
// tell, whether a write may go to a place, and what waits on the file's next sync. Every
// write, header write, cut of the file and free-block search asks it, so the rule below is
// kept in one place for both formats.
//
// The rule that keeps each resource exactly once, whatever moment a kill or a power loss
// strikes: a resource is replaced by writing its new data into a free block, then marking its
// old block free while the mark keeps the resource's key (type, id and the format's tag), then
// writing the header that makes the new block live. An open that walks the file and finds no
// live record for a key brings back the one block marked with that key. Before a key's block
// is marked, removed or given another id, the key's earlier marks are cleared (made plain free
// blocks), so every state a kill can leave holds, for each key, a live record or exactly one
// mark.
//
// A power loss may write back any subset of the pages written since the last sync, in any
// order, so a header must never reach the disk before what it relies on: a write puts its
// data into a free block whose header stays free (PendingWrites), and the commit (Update,
// Close) makes the data of all such writes durable with one sync (and, before it, clears the
// earlier marks of the keys it replaces), then writes the marks of the blocks they replace
// and syncs, then writes their live headers and syncs again. A file written back only in part
// then lists, for each key, the acknowledged record (live, or its mark brought back) or the
// new one over data that are on disk whole, and never both: a new live header reaches the
// disk only once the mark of the block it replaces is there. Nor does it list a live header
// over torn data, nor bring back a mark older than the acknowledged record.
// Marks stay on disk once their replacement is durable (retired); they are cleared in the
// next commit's first phase, before its sync, and before a write that takes a key's live
// record away (a removal, a change of id) with a sync of their own, so that no older mark of
// a key can stand beside a newer one in any state, nor come back once its key is gone.
// A kill between a write and its commit leaves the old record live and the new data in a
// block still free: each resource once, with its old data or, after the commit, its new.
// A new resource is its live header alone; a removed one is freed with a plain free header.
//
// A file opened through a saved map (IFF 2.x) trusts the map instead of its headers, and the
// map saved at close names what the session kept of it. A damaged file may hold a header that
// says free where the map reads a record, or a record that runs over another the map names;
// and the file header names the saved map until the first change retires it, so a change
// that fails before that leaves every resource readable through the map.
//
// States of a block in the ledger, by its mark:
//   kReplaced  marked; the record that replaces it is not durable yet. No write may go there
//              (a free-block search that reaches it syncs first, once the replacement went
//              live): until that sync its bytes are what the disk holds of the resource. One
//              whose replacement failed stays held until its key's next change.
//   kRetired   marked; its replacement is durable. Free to the search; cleared in the next
//              commit's first phase, before its key's next change, and before a saved map is
//              written.
//   kRevived   marked on disk, but the resource of its key (an open found no live record):
//              no write may go there; the first change writes its header live again.
// and by the saved map (NameSavedMap; a file opened without one, and every IFF 1.0 file, has
// no block in these):
//   read by the map   a block the saved map named at open, and the map's own block where it
//              is a record of the chain, until this session frees it (Freed). No write may
//              reach into it except at its own header; the search may not take it, nor a
//              free block that reaches into it, nor cut the file where one lies behind the
//              cut (the map's own block aside: retiring the map, which comes first, frees it).
//   freed since open  such a block that the session freed (marked or plainly): what its
//              header says again.
//
// The invariant, checked by Check:
//   1. every block in the ledger's marks holds the mark of its key;
//   2. a key has at most one block that is replaced or revived, and none that is retired
//      beside a replaced one (several marks of one key come only from a file that held them
//      when it was opened);
//   3. while the file header names a saved map, it is the one named at open and no block has
//      been freed since open (the first change retires the map before it frees anything);
//   4. every block the map reads that is not freed since open, and whose header read whole
//      when the ledger first read it, still ends where it ended then: no write reached
//      into it.
// Blocks in no state here are what their headers say. Not thread-safe.
class BlockLedger {
 public:
  enum class State : uint8_t { kReplaced, kRetired, kRevived };

  // A resource's key: its type, id and the format's tag (a language, or the internal flag).
  struct Key {
    uint32_t type = 0;
    int16_t id = 0;
    uint16_t tag = 0;
    bool operator==(const Key& o) const { return type == o.type && id == o.id && tag == o.tag; }
    uint64_t Packed() const { return (uint64_t(type) << 32) | (uint64_t(uint16_t(id)) << 16) | tag; }
  };

  struct Block {
    State state;
    Key key;
    bool superseded = false;  // the record that replaces it went live (Superseded)
  };

  // Forgets every block: at open, at close, and once a compaction moved them all.
  void Clear() {
    fBlocks.clear();
    fByKey.clear();
    fMapNamed.clear();
    fMapReads.clear();
    fMapReadsKnown = false;
    fFreed.clear();
    fFreedSinceOpen = false;
    fSavedMap = 0;
    fSavedMapInChain = false;
    fSavedMapRetired = false;
    fChainChecked = false;
    fMarkedSinceSync = false;
    fUnshrunk.clear();
    fRestBlock.clear();
    fWrapFound = false;
    fWrapRoom = 0;
    fFreeCounted = 0;
  }

  // The block at `offset`, or null when the ledger does not hold it.
  const Block* Find(uint32_t offset) const {
    auto found = fBlocks.find(offset);
    return found == fBlocks.end() ? nullptr : &found->second;
  }
  void Set(uint32_t offset, State state, const Key& key) {
    Forget(offset);
    fBlocks[offset] = Block{state, key};
    fByKey[key.Packed()].push_back(offset);
    if (state == State::kReplaced) fMarkedSinceSync = true;
  }
  // The block at `offset` is what its header says again (freed plainly, or taken).
  void Forget(uint32_t offset) {
    auto found = fBlocks.find(offset);
    if (found == fBlocks.end()) return;
    if (found->second.state != State::kRetired) RoomMade();
    auto list = fByKey.find(found->second.key.Packed());
    if (list != fByKey.end()) {
      auto& offsets = list->second;
      offsets.erase(std::remove(offsets.begin(), offsets.end(), offset), offsets.end());
      if (offsets.empty()) fByKey.erase(list);
    }
    fBlocks.erase(found);
  }

  // The free-block search may not take the block at `offset` now, nor merge it: a replaced
  // block until the next sync, a revived block until its key changes.
  bool Holds(uint32_t offset) const {
    const Block* block = Find(offset);
    return block && block->state != State::kRetired;
  }
  // Whether the ledger holds a mark of `key` (one its sync has not cleared yet).
  bool HasMarksOf(const Key& key) const { return fByKey.count(key.Packed()) != 0; }
  // A compaction, which keeps live blocks only, may run: no block is held (a replaced or
  // revived mark is its resource's only copy on disk).
  bool MayCompact() const {
    for (const auto& [offset, block] : fBlocks)
      if (block.state != State::kRetired) return false;
    return true;
  }
  // The block at `offset` becomes free to the search with the next sync.
  bool WaitsOnSync(uint32_t offset) const {
    const Block* block = Find(offset);
    return block && block->state == State::kReplaced && block->superseded;
  }

  // The file's bytes reached the disk: replaced blocks whose replacements went live retire.
  // One whose replacement failed stays held: it is its resource's only record on disk.
  void Synced() {
    for (auto& [offset, block] : fBlocks) {
      if (block.state == State::kReplaced && block.superseded) {
        block.state = State::kRetired;
        RoomMade();
      }
    }
    fMarkedSinceSync = false;
  }
  // Whether a block was marked replaced since the last sync: the live header of its
  // replacement may not be written until a sync has made the mark durable.
  bool MarkedSinceSync() const { return fMarkedSinceSync; }

  // The live header of `key`'s replacement was written: its replaced blocks are superseded.
  // A replacement that failed leaves them as they are, its key's only record.
  void Superseded(const Key& key) {
    auto list = fByKey.find(key.Packed());
    if (list == fByKey.end()) return;
    for (uint32_t offset : list->second) {
      auto found = fBlocks.find(offset);
      if (found != fBlocks.end() && found->second.state == State::kReplaced)
        found->second.superseded = true;
    }
  }

  // ---- Damage: where a change found the chain broken and was refused. Kept across Clear
  // (and so after Close) for the message that reports it; forgotten at the next open.
  void NoteDamage(const ResFileDamage& damage) { fDamage = damage; }
  void ForgetDamage() { fDamage = ResFileDamage(); }
  const ResFileDamage& Damage() const { return fDamage; }
  // Whether a search for a free block has walked the whole chain since the open.
  bool ChainChecked() const { return fChainChecked; }
  void SetChainChecked() { fChainChecked = true; }

  // ---- The free-block search's walk round from the chain's start (FindFreeBlock). When one
  // finds no room, the ledger keeps the largest free block behind the search's hint (`room`,
  // made larger by the blocks later searches pass), so that a file of thousands of blocks is
  // not walked round again for each write that cannot fit, until room may have been made
  // behind the hint: a block freed, a held one let go, or replaced blocks retired by a sync.
  // Whether a walk round may find room for `need` bytes (with `headerSize`, a block that is
  // larger must leave room for a free block of the rest).
  bool MayWalkRound(uint32_t need, uint32_t headerSize) const {
    return !fWrapFound || fWrapRoom == need || uint64_t(fWrapRoom) >= uint64_t(need) + headerSize;
  }
  void WalkRoundFoundNothing(uint32_t room) {
    fWrapFound = true;
    fWrapRoom = room;
  }
  // A search passed a free block of `size` bytes, which now lies behind its hint.
  void SearchPassed(uint32_t size) { fWrapRoom = std::max(fWrapRoom, size); }
  // The bytes the file counts free, at the start of a search and after it took some: more
  // than the last time means that blocks were freed between.
  void CountsFree(uint64_t freeBytes) {
    if (freeBytes > fFreeCounted) RoomMade();
    fFreeCounted = freeBytes;
  }

  // ---- Split blocks whose free headers still say their size before the split (the commit
  // shrinks them once the rest's header is durable). A walk from the chain's start does not
  // reach such a rest: before the search takes it (from a hint inside the block), the block's
  // header is shrunk, after a sync.
  void SplitUnshrunk(uint32_t block, uint32_t rest, uint32_t diskSize) {
    Shrunk(block);
    fUnshrunk[block] = Unshrunk{rest, diskSize};
    fRestBlock[rest] = block;
  }
  // The size the header of `block` says on disk where it waits to shrink, else 0.
  uint32_t UnshrunkSize(uint32_t block) const {
    auto found = fUnshrunk.find(block);
    return found == fUnshrunk.end() ? 0 : found->second.diskSize;
  }
  // Whether the block at `rest` is the rest of an unshrunk split; `block` learns whose.
  bool RestWaits(uint32_t rest, uint32_t& block) const {
    auto found = fRestBlock.find(rest);
    if (found == fRestBlock.end()) return false;
    block = found->second;
    return true;
  }
  // The header of `block` was shrunk, or rewritten whole (taken or merged again).
  void Shrunk(uint32_t block) {
    auto found = fUnshrunk.find(block);
    if (found == fUnshrunk.end()) return;
    fRestBlock.erase(found->second.rest);
    fUnshrunk.erase(found);
  }

  // Every block in `state`, by offset.
  std::vector<uint32_t> BlocksIn(State state) const {
    std::vector<uint32_t> out;
    for (const auto& [offset, block] : fBlocks)
      if (block.state == state) out.push_back(offset);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs before the live record of `key` is marked, removed or given another id: the key's
  // replaced and retired marks are cleared (clear(offset) writes a plain free header there),
  // so that no state a kill can leave holds two marks of the key, or a mark of a removed one.
  // `cleared`, where given, learns whether a mark was cleared (a write that then takes the
  // key's live record away must sync first).
  template <class ClearMark>
  int32_t ClearMarksOf(const Key& key, ClearMark clear, bool* cleared = nullptr) {
    if (cleared) *cleared = false;
    auto list = fByKey.find(key.Packed());
    if (list == fByKey.end()) return noErr;
    const std::vector<uint32_t> offsets = list->second;
    for (uint32_t offset : offsets) {
      if (fBlocks.at(offset).state == State::kRevived) continue;
      int32_t error = clear(offset);
      if (error != noErr) return error;
      Forget(offset);
      if (cleared) *cleared = true;
    }
    return noErr;
  }
  // Whether the block at `offset` is a mark of `key` whose replacement has not gone live.
  bool IsReplacedOf(uint32_t offset, const Key& key) const {
    const Block* block = Find(offset);
    return block && block->state == State::kReplaced && block->key == key;
  }

  // Clears every retired mark: at the end of a session, or before a saved map that a later
  // open trusts instead of meeting the marks on a walk.
  template <class ClearMark>
  int32_t ClearRetired(ClearMark clear) {
    for (uint32_t offset : BlocksIn(State::kRetired)) {
      int32_t error = clear(offset);
      if (error != noErr) return error;
      Forget(offset);
    }
    return noErr;
  }

  // ---- The saved map

  // The file header names the saved map at `mapOffset` (0: none), whose block is a record
  // of the chain when `mapInChain`; `named` are the blocks its entries name (empty when the
  // file was walked instead), sorted.
  void NameSavedMap(std::vector<uint32_t> named, uint32_t mapOffset, bool mapInChain) {
    fMapNamed = std::move(named);
    fSavedMap = mapOffset;
    fSavedMapInChain = mapOffset != 0 && mapInChain;
    fSavedMapRetired = mapOffset == 0;
    fMapReads.clear();
    fMapReadsKnown = false;
  }
  // The block of the saved map that retiring it frees: 0 when the header names none, or when
  // the map's block is no record of the chain (it may lie inside another record).
  uint32_t SavedMapBlock() const {
    return !fSavedMapRetired && fSavedMapInChain ? fSavedMap : 0;
  }
  // The file header (synced) names no saved map any more.
  void SavedMapRetired() { fSavedMapRetired = true; }
  // The session freed the block at `offset` (its free header, or its mark, is written).
  void Freed(uint32_t offset) {
    RoomMade();
    fFreedSinceOpen = true;
    if (!fMapNamed.empty()) fFreed.insert(offset);
  }

  // Where a block ends: after its header's bytes alone where the header does not read
  // (`sound` false), or is a free header that runs past the end of the file (`pastEnd`).
  struct Extent {
    uint64_t end = 0;
    bool pastEnd = false;
    bool sound = false;
  };

  // Whether `length` bytes may be written at `offset`: badHeaderErr when they reach into a
  // block the map reads, other than at its own header. blockEnd(offset, Extent&) reads the
  // extent of the block at `offset` and returns only the disk's errors; the ledger reads
  // them once, at the first question.
  template <class BlockEnd>
  int32_t CheckWrite(uint32_t offset, uint64_t length, BlockEnd blockEnd) {
    bool reaches = false;
    int32_t error = ReachesMapRead(offset, length, blockEnd, reaches);
    if (error == noErr && reaches) error = badHeaderErr;
    return error;
  }
  // Whether the free-block search may take or merge the free block of `size` bytes at
  // `offset` (`pastEnd`: its size runs past the end of the file): not a block the ledger
  // holds (replaced or revived), nor one the map reads, nor one that reaches into one.
  template <class BlockEnd>
  int32_t MayTake(uint32_t offset, uint32_t size, bool pastEnd, BlockEnd blockEnd, bool& may) {
    may = false;
    if (Holds(offset) || IsMapRead(offset)) return noErr;
    bool reaches = false;
    if (!pastEnd) {
      int32_t error = ReachesMapRead(offset, size, blockEnd, reaches);
      if (error != noErr) return error;
    }
    may = !reaches;
    return noErr;
  }
  // Whether the file may be cut at `tail` (a free header there runs past the end: an
  // allocation that never got its data): not while a block the map's entries read lies
  // behind it or runs past it; the header at `tail` is then what broke.
  template <class BlockEnd>
  int32_t MayCut(uint32_t tail, BlockEnd blockEnd, bool& may) {
    may = true;
    if (fMapNamed.empty()) return noErr;
    int32_t error = ReadMapReads(blockEnd);
    if (error != noErr) return error;
    for (const MapRead& block : fMapReads)
      if (!block.own && fFreed.count(block.offset) == 0 &&
          (block.offset >= tail || block.end > tail || block.pastEnd)) {
        may = false;
        break;
      }
    return noErr;
  }

  // Checks the invariant above against the disk. readMark(offset, Key& key, bool& marked)
  // reads the header at `offset` and tells whether it is a mark, and of which key; it
  // returns the read's error. noErr, badHeaderErr where the invariant fails (`why` says
  // which), or the read's error.
  // A file that names no saved map (IFF 1.0) has parts 1 and 2 only.
  template <class ReadMark>
  int32_t Check(ReadMark readMark, const char*& why) const {
    return Check(
        readMark, [](uint32_t& mapOffset) { mapOffset = 0; return int32_t(noErr); },
        [](uint32_t, Extent&) { return int32_t(noErr); }, why);
  }
  // Parts 3 and 4 read the map offset the file header names through
  // readSavedMap(uint32_t& mapOffset), and the blocks the map reads through blockEnd (as in
  // CheckWrite).
  template <class ReadMark, class ReadSavedMap, class BlockEnd>
  int32_t Check(ReadMark readMark, ReadSavedMap readSavedMap, BlockEnd blockEnd,
                const char*& why) const {
    why = "";
    std::unordered_map<uint64_t, int> held;  // replaced or revived
    std::unordered_map<uint64_t, int> replaced;
    std::unordered_map<uint64_t, int> marks;
    for (const auto& [offset, block] : fBlocks) {
      Key key;
      bool marked = false;
      int32_t error = readMark(offset, key, marked);
      if (error != noErr) return error;
      if (!marked || !(key == block.key)) {
        why = "a block of the ledger does not carry the mark of its key";
        return badHeaderErr;
      }
      const uint64_t packed = block.key.Packed();
      marks[packed]++;
      if (block.state != State::kRetired) held[packed]++;
      if (block.state == State::kReplaced) replaced[packed]++;
    }
    for (const auto& [packed, count] : marks)
      if (held[packed] > 1 || (replaced[packed] > 0 && count > 1)) {
        why = "a key has more than one mark";
        return badHeaderErr;
      }
    return CheckSavedMap(readSavedMap, blockEnd, why);
  }

 private:
  // A block the saved map reads: where it ends (`pastEnd`: its free header runs past the end
  // of the file), and the furthest end of it and those before it.
  struct MapRead {
    uint32_t offset;
    uint64_t end;
    uint64_t furthestEnd;
    bool own;  // the map's own block
    bool pastEnd;
    bool sound;
  };

  bool IsMapRead(uint32_t offset) const {
    return !fMapNamed.empty() && std::binary_search(fMapNamed.begin(), fMapNamed.end(), offset) &&
           fFreed.count(offset) == 0;
  }

  template <class BlockEnd>
  int32_t ReadMapReads(BlockEnd blockEnd) {
    if (fMapReadsKnown) return noErr;
    std::vector<uint32_t> offsets = fMapNamed;
    if (fSavedMapInChain) offsets.push_back(fSavedMap);
    SortBlockOffsets(offsets);
    std::vector<MapRead> blocks;
    blocks.reserve(offsets.size());
    uint64_t furthest = 0;
    for (uint32_t at : offsets) {
      Extent extent;
      // A disk that fails: read them again at the next question.
      int32_t error = blockEnd(at, extent);
      if (error != noErr) return error;
      furthest = std::max(furthest, extent.end);
      blocks.push_back({at, extent.end, furthest, fSavedMapInChain && at == fSavedMap,
                        extent.pastEnd, extent.sound});
    }
    fMapReads = std::move(blocks);
    fMapReadsKnown = true;
    return noErr;
  }

  // Whether the `length` bytes at `offset` reach into a block the map reads, other than one
  // at `offset` or one freed since open.
  template <class BlockEnd>
  int32_t ReachesMapRead(uint32_t offset, uint64_t length, BlockEnd blockEnd, bool& reaches) {
    reaches = false;
    if (fMapNamed.empty()) return noErr;
    int32_t error = ReadMapReads(blockEnd);
    if (error != noErr) return error;
    // The blocks that start before the range's end, back to the last that reaches past its start.
    const uint64_t rangeEnd = uint64_t(offset) + length;
    auto past = std::lower_bound(fMapReads.begin(), fMapReads.end(), rangeEnd,
                                 [](const MapRead& b, uint64_t at) { return b.offset < at; });
    for (auto it = past; it != fMapReads.begin();) {
      --it;
      if (it->furthestEnd <= offset) break;
      if (it->offset == offset || it->end <= offset || fFreed.count(it->offset)) continue;
      reaches = true;
      break;
    }
    return noErr;
  }

  // Parts 3 and 4 of the invariant.
  template <class ReadSavedMap, class BlockEnd>
  int32_t CheckSavedMap(ReadSavedMap readSavedMap, BlockEnd blockEnd, const char*& why) const {
    uint32_t named = 0;
    int32_t error = readSavedMap(named);
    if (error != noErr) return error;
    if (named != 0 && (fSavedMapRetired || named != fSavedMap || fFreedSinceOpen)) {
      why = "the file header names a saved map that no longer reads the file";
      return badHeaderErr;
    }
    if (!fMapReadsKnown) return noErr;
    // A header that did not read may read once the file has grown; one that did keeps its size.
    for (const MapRead& block : fMapReads) {
      if (!block.sound || fFreed.count(block.offset)) continue;
      Extent extent;
      error = blockEnd(block.offset, extent);
      if (error != noErr) return error;
      if (!extent.sound || extent.end != block.end) {
        why = "a write reached into a block the saved map reads";
        return badHeaderErr;
      }
    }
    return noErr;
  }

  void RoomMade() { fWrapFound = false; }

  std::unordered_map<uint32_t, Block> fBlocks;
  std::unordered_map<uint64_t, std::vector<uint32_t>> fByKey;
  // The saved map's part.
  std::vector<uint32_t> fMapNamed;     // sorted; the blocks its entries named at open
  std::unordered_set<uint32_t> fFreed;  // of those and the map's own, the ones freed since
  std::vector<MapRead> fMapReads;      // by offset; read at the first question
  bool fMapReadsKnown = false;
  bool fFreedSinceOpen = false;  // some block was freed this session
  uint32_t fSavedMap = 0;        // the map the file header named at open
  bool fSavedMapInChain = false;
  bool fSavedMapRetired = true;  // the header names it no more
  ResFileDamage fDamage;         // the last damage a change met (kind kNone: none)
  bool fChainChecked = false;    // a search walked the whole chain since the open
  bool fMarkedSinceSync = false;  // a block was marked replaced since the last sync
  struct Unshrunk {
    uint32_t rest;
    uint32_t diskSize;
  };
  std::unordered_map<uint32_t, Unshrunk> fUnshrunk;   // SplitUnshrunk, by block
  std::unordered_map<uint32_t, uint32_t> fRestBlock;  // rest -> its block
  bool fWrapFound = false;       // a walk round found no room since room was last made
  uint32_t fWrapRoom = 0;        // then: the largest free block behind the hint
  uint64_t fFreeCounted = 0;     // the file's count of free bytes when a search last saw it
};

// A block that compaction keeps: where it stands and its whole size.
struct ChainBlock {
  uint32_t offset;
  uint32_t size;
};

// What a block of the chain is. Decided here for both formats: each gives only its block
// codec, a struct with
//   static bool IsMark(const Header&, uint32_t offset)   a free header that keeps a key
//   static BlockLedger::Key MarkKey(const Header&, uint32_t offset)  the key a mark keeps
//   static bool MakeMark(Header&, const BlockLedger::Key&, uint32_t offset)
//       makes a live header the mark of its key (false: the key cannot be marked; the header
//       is then made a plain free header)
//   static bool Unmark(Header&)  makes a free header plain, and tells whether it was not
//   static void Revive(Header&, const BlockLedger::Key&)
//       makes a mark the live header of its key again, with what the mark keeps of it
//   static void ForgetKey(Header&)  takes from a cleared mark what the format keeps of its
//       key outside the fields that make it one
enum class BlockKind : uint8_t {
  kLive,  // a record in use (a pending write's block reads live through its held header)
  kFree,  // free space
  kMark,  // free, keeping the key of a replaced resource: a walk may bring it back
  kHeld,  // a mark the ledger holds: the only record of its resource (BlockLedger::Holds)
};

template <class Codec, class Header>
BlockKind KindOf(const Header& header, uint32_t offset, const BlockLedger* ledger = nullptr) {
  if (!(header.fFlags & kInvalid)) return BlockKind::kLive;
  if (!Codec::IsMark(header, offset)) return BlockKind::kFree;
  return ledger && ledger->Holds(offset) ? BlockKind::kHeld : BlockKind::kMark;
}

// Which blocks a compaction copies: live records, but those that a pending write replaces
// (its own block goes live in the copy instead) and records the file no longer refers to (a
// saved map that is not the one named); never a free block or a mark, and a block the ledger
// holds stops the compaction altogether (BlockLedger::MayCompact): it is its resource's only
// record, and the copy would lose it.
inline bool CompactionKeeps(BlockKind kind, bool replacedByPending, bool unreferenced) {
  return kind == BlockKind::kLive && !replacedByPending && !unreferenced;
}

// Marks the live block of `key` at `offset` replaced (Codec::MakeMark); the key's earlier
// marks are cleared before (the caller's part). A block free already (a damaged file) has
// nothing to fall back to there: the ledger forgets it. A write cut short may have marked the
// block all the same, or left a free type over a live record: the live header is written back,
// so that the ledger and the disk agree that the resource is this record. The format's part is
// `steps`, its header codec: ReadHeader(uint32_t offset, Header&) -> error,
// WriteHeader(uint32_t offset, const Header&) -> error, Freed(uint32_t size) (the block's bytes
// count as free space).
template <class Codec, class Header, class Steps>
int32_t MarkBlockReplaced(BlockLedger& ledger, uint32_t offset, const BlockLedger::Key& key,
                          Steps steps) {
  Header header;
  int32_t error = steps.ReadHeader(offset, header);
  if (error != noErr) return error;
  ledger.Freed(offset);
  if (KindOf<Codec>(header, offset) != BlockKind::kLive) {
    ledger.Forget(offset);
    return noErr;
  }
  const Header live = header;
  Codec::MakeMark(header, key, offset);
  error = steps.WriteHeader(offset, header);
  if (error != noErr) {
    steps.WriteHeader(offset, live);
    return error;
  }
  steps.Freed(uint32_t(header.fSize));
  ledger.Set(offset, BlockLedger::State::kReplaced, key);
  return noErr;
}

// Makes `header` a plain free header: type kFreeBlockType, kInvalid, and no fields that
// would pass for a mark (Codec::Unmark), as a damaged or foreign header may hold.
template <class Codec, class Header>
void MakePlainFree(Header& header) {
  header.fType = kFreeBlockType;
  header.fFlags |= kInvalid;
  Codec::Unmark(header);
}

// Frees the live block at `offset` with a plain free header (MakePlainFree), with the same
// `steps` as MarkBlockReplaced. A write cut short may leave a free type over the live record:
// the live header goes back, so the block stays what the file's map says it is. The ledger
// forgets the block once its header says free, also one that was free already.
template <class Codec, class Header, class Steps>
int32_t FreeLiveBlock(BlockLedger& ledger, uint32_t offset, Steps steps) {
  Header header;
  int32_t error = steps.ReadHeader(offset, header);
  if (error != noErr) return error;
  if (KindOf<Codec>(header, offset) == BlockKind::kLive) {
    const Header live = header;
    MakePlainFree<Codec>(header);
    error = steps.WriteHeader(offset, header);
    if (error != noErr) {
      steps.WriteHeader(offset, live);
      return error;
    }
    steps.Freed(uint32_t(header.fSize));
  }
  ledger.Forget(offset);
  ledger.Freed(offset);
  return noErr;
}

// Writes a plain free header (MakePlainFree) over the mark at `offset`, which keeps nothing of
// its key (Codec::ForgetKey), with the same `steps` as MarkBlockReplaced. The ledger is the
// caller's to tell.
template <class Codec, class Header, class Steps>
int32_t ClearMarkAt(uint32_t offset, Steps steps) {
  Header header;
  int32_t error = steps.ReadHeader(offset, header);
  if (error != noErr) return error;
  MakePlainFree<Codec>(header);
  Codec::ForgetKey(header);
  return steps.WriteHeader(offset, header);
}

// After the walk of an open: the marks it found (offset and header, in the chain's order) join
// the ledger. A mark whose key has a live record (isLive(const BlockLedger::Key&)) is retired,
// to be cleared; else it is its resource's only record: addRevived(uint32_t offset, const
// Header&, const BlockLedger::Key&) gives the file an entry that reads it, and the ledger
// holds it as revived (RestoreRevivedBlocks writes it live at the first change). That entry
// makes its key live: of several marks of one key, the first is brought back, the rest retired.
template <class Codec, class Header, class IsLive, class AddRevived>
void AdoptMarks(const std::vector<std::pair<uint32_t, Header>>& marks, BlockLedger& ledger,
                IsLive isLive, AddRevived addRevived) {
  for (const auto& [offset, header] : marks) {
    const BlockLedger::Key key = Codec::MarkKey(header, offset);
    if (isLive(key)) {
      ledger.Set(offset, BlockLedger::State::kRetired, key);
      continue;
    }
    addRevived(offset, header, key);
    ledger.Set(offset, BlockLedger::State::kRevived, key);
  }
}

// Writes the header of each block the ledger holds as revived (a mark an open brought back)
// live again (Codec::Revive), and the ledger forgets it: the first change of a file leaves
// no resource whose only record is a mark. The first error ends it; the blocks not written
// stay revived. The format's part is `steps`: ReadHeader(uint32_t offset, Header&) -> error,
// WriteRevived(uint32_t offset, Header&, const BlockLedger::Key&) -> error (writes the
// revived header, with what the format keeps of the key outside its marks).
template <class Codec, class Header, class Steps>
int32_t RestoreRevivedBlocks(BlockLedger& ledger, Steps steps) {
  for (uint32_t offset : ledger.BlocksIn(BlockLedger::State::kRevived)) {
    Header header;
    int32_t error = steps.ReadHeader(offset, header);
    if (error != noErr) return error;
    const BlockLedger::Key key = ledger.Find(offset)->key;
    Codec::Revive(header, key);
    error = steps.WriteRevived(offset, header, key);
    if (error != noErr) return error;
    ledger.Forget(offset);
  }
  return noErr;
}

// The blocks a compaction keeps, walked from the first block with readChain(Header&, uint32_t
// offset, uint32_t fileSize, bool& pastEnd) (a block's pending header as the file reads it):
// `replaced` are the blocks that pending writes replace, unreferenced(header, offset) tells a
// record the file no longer refers to. A header that does not read fails the walk (the disk's
// error, or badHeaderErr); a free header that runs past the end, or bytes too few for a
// header, end it.
template <class Codec, class Header, class ReadChain, class Unreferenced>
int32_t CollectKeptBlocks(uint32_t fileSize, uint32_t headerSize, ReadChain readChain,
                          const std::unordered_set<uint32_t>& replaced, Unreferenced unreferenced,
                          std::vector<ChainBlock>& kept) {
  for (uint32_t at = kUniqueHeaderSize; fileSize - at >= headerSize;) {
    Header header;
    bool pastEnd = false;
    int32_t error = readChain(header, at, fileSize, pastEnd);
    if (error != noErr) return error;
    if (pastEnd) break;
    if (CompactionKeeps(KindOf<Codec>(header, at), replaced.count(at) != 0, unreferenced(header, at)))
      kept.push_back({at, uint32_t(header.fSize)});
    at += uint32_t(header.fSize);
  }
  return noErr;
}

// The headers of both formats begin alike: type (4 bytes), whole size (4), id (2), flags (2).
// A header write may be cut short after any prefix (a full disk), and the write that would put
// the old header back may fail too; the two below order a header's bytes so that no prefix
// leaves a live header that is not whole.
constexpr uint32_t kHeaderIDAt = 8;
constexpr uint32_t kHeaderFlagsAt = 10;

// Writes the encoded header `bytes` (`size` of them) of a block that it makes free: from the
// id on first (kInvalid in the flags frees the block), then the type and size.
// write(uint32_t offset, const uint8_t* bytes, uint32_t count) -> error.
template <class Write>
int32_t WriteFreeingHeaderBytes(const uint8_t* bytes, uint32_t size, uint32_t offset, Write write) {
  int32_t error = write(offset + kHeaderIDAt, bytes + kHeaderIDAt, size - kHeaderIDAt);
  if (error != noErr) return error;
  return write(offset, bytes, kHeaderIDAt);
}

// Writes the live header `header` over a free block: first whole but still flagged kInvalid
// (a free block that names its record), then its flags alone, which make it live.
// encode(const Header&, uint8_t* bytes) encodes `size` bytes; write as above.
template <class Header, class Encode, class Write>
int32_t WriteGoingLiveHeaderBytes(const Header& header, uint32_t size, uint32_t offset, Encode encode,
                                  Write write) {
  uint8_t bytes[128];
  Header held = header;
  held.fFlags |= kInvalid;
  encode(held, bytes);
  int32_t error = write(offset, bytes, size);
  if (error != noErr) return error;
  encode(header, bytes);
  return write(offset + kHeaderFlagsAt, bytes + kHeaderFlagsAt, 2);
}

// Compares every block header a session holds (`held`: offset -> bytes) with the disk, read
// through read(uint32_t offset, uint8_t* bytes, int32_t count) -> error: badHeaderErr, with a
// complaint naming `path`, where one differs.
template <class Held, class Read>
int32_t CheckHeldHeaders(const Held& held, Read read, const StringBuffer& path) {
  for (const auto& [offset, bytes] : held) {
    uint8_t onDisk[sizeof bytes];
    int32_t error = read(offset, onDisk, int32_t(sizeof bytes));
    if (error != noErr) return error;
    if (std::memcmp(onDisk, bytes.data(), sizeof bytes) != 0) {
      Complain("a header the session holds is not the one on disk", path);
      return badHeaderErr;
    }
  }
  return noErr;
}

// The header of a free block of `size` bytes, its header included.
template <class Header>
Header FreeBlockHeader(uint32_t size) {
  Header header;
  header.fType = kFreeBlockType;
  header.fSize = decltype(header.fSize)(size);
  header.fFlags = kInvalid;
  return header;
}

// The writes whose data are in the file but whose live headers wait for the commit: each is a
// block whose header on disk is still free (the free-block search never takes it, since the
// file reads it through the header held here), the block it replaces (`old`, still live on
// disk until the commit marks it), the key, and the header to write. In the order written.
// Adding, finding and dropping a write take constant time, whatever the number pending.
template <class Header>
class PendingWrites {
 public:
  struct Write {
    uint32_t offset = 0;
    uint32_t old = kNoBlock;  // the block it replaces, kNoBlock for none
    uint32_t oldSize = 0;     // that block's size: free space once the commit marks it
    BlockLedger::Key key;
    Header header;  // the live header
    void* owner = nullptr;  // the entry written
  };
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  bool Empty() const { return fIndex.empty(); }
  // The live header of the pending block at `offset`, or null.
  const Header* Find(uint32_t offset) const {
    auto found = fIndex.find(offset);
    return found == fIndex.end() ? nullptr : &fWrites[found->second].header;
  }
  bool Has(uint32_t offset) const { return fIndex.count(offset) != 0; }
  void Add(const Write& write) {
    fIndex[write.offset] = fWrites.size();
    fWrites.push_back(write);
    fDropped.push_back(false);
    fOldBytes += write.oldSize;
  }
  // Forgets the write at `offset` (dropped: its block stays free on disk, or published).
  // False when there is none.
  bool Drop(uint32_t offset, uint32_t* blockSize = nullptr) {
    auto found = fIndex.find(offset);
    if (found == fIndex.end()) return false;
    const size_t at = found->second;
    if (blockSize) *blockSize = uint32_t(fWrites[at].header.fSize);
    fOldBytes -= fWrites[at].oldSize;
    fIndex.erase(found);
    fDropped[at] = true;
    // The places of dropped writes are reclaimed once they are most of the list.
    if (fWrites.size() >= 64 && fIndex.size() * 2 < fWrites.size()) Pack();
    return true;
  }
  // The write at `offset`, if any, is published first.
  void MoveToFront(uint32_t offset) {
    Pack();
    auto found = fIndex.find(offset);
    if (found == fIndex.end() || found->second == 0) return;
    const size_t at = found->second;
    std::rotate(fWrites.begin(), fWrites.begin() + std::ptrdiff_t(at), fWrites.begin() + std::ptrdiff_t(at) + 1);
    for (size_t i = 0; i <= at; ++i) fIndex[fWrites[i].offset] = i;
  }
  // A copy of the writes, in the order written.
  std::vector<Write> All() const {
    std::vector<Write> out;
    out.reserve(fIndex.size());
    for (size_t i = 0; i < fWrites.size(); ++i)
      if (!fDropped[i]) out.push_back(fWrites[i]);
    return out;
  }
  // The bytes of the blocks that the commit will free.
  uint64_t OldBytes() const { return fOldBytes; }
  void Clear() {
    fWrites.clear();
    fDropped.clear();
    fIndex.clear();
    fOldBytes = 0;
  }

 private:
  // Removes the places of dropped writes.
  void Pack() {
    size_t to = 0;
    for (size_t i = 0; i < fWrites.size(); ++i) {
      if (fDropped[i]) continue;
      if (to != i) fWrites[to] = fWrites[i];
      fIndex[fWrites[to].offset] = to;
      ++to;
    }
    fWrites.resize(to);
    fDropped.assign(to, false);
  }

  std::vector<Write> fWrites;   // in the order written, dropped ones among them
  std::vector<bool> fDropped;   // by place in fWrites
  std::unordered_map<uint32_t, size_t> fIndex;  // offset -> place, of the writes not dropped
  uint64_t fOldBytes = 0;
};

// ---- The write, the commit and the release, one implementation for both formats.
//
// The format's part is `steps`, a struct of its header codec and of its policy for what is
// published with the headers (IFF 1.0: its name list; IFF 2.x: its saved map):
//   ReadHeader, WriteHeader, Freed, WriteRevived   as for MarkBlockReplaced and
//     RestoreRevivedBlocks;
//   Sync() -> error                     the sync of the file, which tells the ledger;
//   NewBlock(Header&, uint32_t dataSize, uint32_t& offset, const void* data, bool& written)
//     -> error                          a free block for the data (FindFreeBlock), its header
//                                       still free; `written` when the data went with it;
//   WriteData(uint32_t offset, const void*, uint32_t count) -> error;
//   WriteLive(uint32_t offset, const Header&) -> error   the live header over the write's
//     block, in the order its format keeps a cut write from leaving a live header that is
//     not whole;
//   WriteShrunk(const PendingWrites<Header>::Write&) -> error   the free header of a split
//     block, still of its size before the split (BlockLedger::UnshrunkSize), shrunk to the
//     write's size;
//   WriteFree(const PendingWrites<Header>::Write&)   writes the block's header free again
//     after WriteLive failed, through the bytes WriteLive was to change;
//   MayChange(uint32_t offset) -> error  whether the header at `offset` may be written
//     (a damaged saved map may name records that overlap);
//   BeginChange() -> error              the first change of a session: the blocks an open
//     brought back written live again (IFF 2.x: its saved map unnamed first);
//   BeforeDataSync() -> error           the policy's writes of the first phase (IFF 1.0: the
//     announcements of the new blocks; IFF 2.x: the saved map unnamed, and at close the new
//     map's record);
//   AfterDataSync() -> error            (IFF 2.x: the block of the map unnamed is freed);
//   Published(void* owner) -> error     the write of the entry `owner` went live: it replaces
//     no block any more, and what the policy publishes with it (IFF 1.0: the new name list
//     goes live first and is synced before any record, then the lists it replaces go);
//   AfterHeadersSynced(bool marked) -> error   (IFF 2.x at close: the marks cleared and the
//     file header names the new map).

// Drops the pending write whose block is at `offset`: its block stays free on disk and its
// bytes count as free space again (Freed); `offset` becomes kNoBlock. False when none is.
template <class Header, class Steps>
bool DropPendingWrite(PendingWrites<Header>& pending, Steps steps, uint32_t& offset) {
  uint32_t size = 0;
  if (offset == PendingWrites<Header>::kNoBlock || !pending.Drop(offset, &size)) return false;
  steps.Freed(size);
  offset = PendingWrites<Header>::kNoBlock;
  return true;
}

// Writes `data` (`size` bytes) into a free block whose header stays free until the commit
// and adds the pending write: `write` holds its key, owner and live header (its size is the
// block's); `old` is the block it replaces (kNoBlock: none), whose size becomes free space
// once the commit marks it. `offset` learns where the block is.
template <class Codec, class Header, class Steps>
int32_t WritePending(Steps& steps, PendingWrites<Header>& pending, typename PendingWrites<Header>::Write write,
                     uint32_t old, const void* data, uint32_t size, uint32_t& offset) {
  uint32_t oldSize = 0;
  if (old != PendingWrites<Header>::kNoBlock) {
    Header stored;
    int32_t error = steps.ReadHeader(old, stored);
    if (error != noErr) return error;
    if (KindOf<Codec>(stored, old) == BlockKind::kLive) oldSize = uint32_t(stored.fSize);
  }
  Header block;
  bool written = false;
  int32_t error = steps.NewBlock(block, size, offset, data, written);
  if (error != noErr) return error;
  if (size > 0 && !written) error = steps.WriteData(offset + Steps::kHeaderSize, data, size);
  if (error != noErr) return error;
  write.offset = offset;
  write.old = old;
  write.oldSize = old != PendingWrites<Header>::kNoBlock ? oldSize : 0;
  write.header.fSize = block.fSize;
  pending.Add(write);
  return noErr;
}

// The commit of the pending writes. First phase, with their data already written: the blocks
// an open brought back are written live again, the retired marks cleared, and so the earlier
// marks of each key whose block a write replaces (its block is live on disk until the second
// phase), the policy's writes made (BeforeDataSync), one sync (AfterDataSync follows it).
// Second phase, the data durable: the block each pending write replaces is marked (unless an
// earlier commit that failed after marking it left it held for the same key). Third phase, in
// the order written: each write's live header, a write that replaces a block only once its
// mark is durable (a sync first where a mark was written since the last one: a power loss then
// leaves each such key its mark, which an open brings back, or the new record, never both). A
// header that fails is written free again, so the resource is not listed twice, and the write
// stays pending; the first error ends the commit. Then one sync, and AfterHeadersSynced with
// whether a mark was written. A commit that replaces something syncs three times; one that
// only adds twice, or three times where the format writes its live headers whole
// (kLiveHeaderWhole, WriteNamedFree); a split block adds one (the policy may add its own: see Published).
template <class Codec, class Header, class Steps>
int32_t CommitPendingWrites(Steps& steps, PendingWrites<Header>& pending, BlockLedger& ledger) {
  auto clear = [&steps](uint32_t offset) { return ClearMarkAt<Codec, Header>(offset, steps); };
  auto marks = [&ledger](const typename PendingWrites<Header>::Write& write) {
    return write.old != PendingWrites<Header>::kNoBlock && !ledger.IsReplacedOf(write.old, write.key);
  };
  const std::vector<typename PendingWrites<Header>::Write> writes = pending.All();
  int32_t error = RestoreRevivedBlocks<Codec, Header>(ledger, steps);
  if (error == noErr) error = ledger.ClearRetired(clear);
  for (size_t i = 0; i < writes.size() && error == noErr; ++i)
    if (marks(writes[i])) error = ledger.ClearMarksOf(writes[i].key, clear);
  if (error == noErr) error = steps.BeforeDataSync();
  if (error == noErr) error = steps.Sync();
  if (error == noErr) error = steps.AfterDataSync();
  if (error != noErr) return error;
  bool marked = false;
  for (const auto& write : writes) {
    if (!pending.Has(write.offset) || !marks(write)) continue;
    error = MarkBlockReplaced<Codec, Header>(ledger, write.old, write.key, steps);
    if (error != noErr) return error;
    marked = true;
  }
  // A split block's free header shrinks to the write's size only now that the free header of
  // the rest is durable, and is durable itself before its live header, which then changes no
  // size: no state leaves a header whose size leads into bytes that are not a header.
  bool shrunk = false;
  for (const auto& write : writes) {
    if (!pending.Has(write.offset) || ledger.UnshrunkSize(write.offset) == 0) continue;
    error = steps.WriteShrunk(write);
    if (error != noErr) return error;
    shrunk = true;
  }
  if (shrunk) {
    error = steps.Sync();
    if (error != noErr) return error;
    for (const auto& write : writes) ledger.Shrunk(write.offset);
  }
  // Where the format writes a live header whole (IFF 2.x: its name is in it), that header goes
  // out first still free and is made durable, so that going live changes only the flags: a
  // header that straddles a page boundary, written back in part, is then never live over a
  // torn name. Its sync also makes the marks above durable.
  if constexpr (Steps::kLiveHeaderWhole) {
    bool named = false;
    for (const auto& write : writes) {
      if (!pending.Has(write.offset)) continue;
      error = steps.WriteNamedFree(write);
      if (error != noErr) return error;
      named = true;
    }
    if (named) {
      error = steps.Sync();
      if (error != noErr) return error;
    }
  }
  for (const auto& write : writes) {
    if (!pending.Has(write.offset)) continue;  // dropped by a step of the policy
    if (write.old != PendingWrites<Header>::kNoBlock && ledger.MarkedSinceSync()) {
      error = steps.Sync();
      if (error != noErr) return error;
    }
    pending.Drop(write.offset);
    error = steps.WriteLive(write.offset, write.header);
    if (error != noErr) {
      // A write cut short may have made the block live all the same: it is made free again,
      // and the write stays pending (the old block, marked, stays its record on disk).
      steps.WriteFree(write);
      pending.Add(write);
      return error;
    }
    ledger.Superseded(write.key);
    error = steps.Published(write.owner);
    if (error != noErr) return error;
  }
  error = steps.Sync();
  if (error == noErr) error = steps.AfterHeadersSynced(marked);
  return error;
}

// Before a key's live record is taken away (a removal) or given another id (`keyGoes`): the
// first change is made (BeginChange), and the key's marks are cleared and made durable with a
// sync of their own, so that no mark of the key outlives its record or comes back beside the
// new id. With `keyGoes` false (the id stays) only the first step is made.
template <class Codec, class Header, class Steps>
int32_t ClearMarksBeforeKeyGoes(Steps steps, BlockLedger& ledger, const BlockLedger::Key& key,
                                bool keyGoes = true) {
  int32_t error = steps.BeginChange();
  bool cleared = false;
  if (error == noErr && keyGoes)
    error = ledger.ClearMarksOf(
        key, [&steps](uint32_t offset) { return ClearMarkAt<Codec, Header>(offset, steps); }, &cleared);
  if (error == noErr && cleared) error = steps.Sync();
  return error;
}

// The release of a resource's blocks (a removal, or a name list that a new one replaced): its
// pending write is dropped by the caller (its block is free on disk already); then, where the
// key has a block or a mark, each block is checked (MayChange), the key's marks are cleared
// and synced (so that none comes back on a walk, also the mark a failed replacement left as
// its only record), and `live` and `replaced` (kNoBlock: none) are freed with plain free
// headers; each is set to kNoBlock once freed.
template <class Codec, class Header, class Steps>
int32_t ReleaseBlocks(Steps& steps, BlockLedger& ledger, const BlockLedger::Key& key, uint32_t& live,
                      uint32_t& replaced) {
  constexpr uint32_t kNone = PendingWrites<Header>::kNoBlock;
  if (live == kNone && replaced == kNone && !ledger.HasMarksOf(key)) return noErr;
  int32_t error = noErr;
  for (uint32_t offset : {live, replaced})
    if (offset != kNone && error == noErr) error = steps.MayChange(offset);
  if (error == noErr) error = ClearMarksBeforeKeyGoes<Codec, Header>(steps, ledger, key);
  for (uint32_t* offset : {&live, &replaced}) {
    if (*offset == kNone || error != noErr) continue;
    error = FreeLiveBlock<Codec, Header>(ledger, *offset, steps);
    if (error == noErr) *offset = kNone;
  }
  return error;
}

// `block` is the free block at `at`, wholly inside the file. The free blocks that follow it and
// that readFree(Header&, uint32_t offset, uint32_t fileSize, bool& pastEnd, bool& free) says
// the search may take are merged into it (while the merged size stays within maxBlockSize), then `need` bytes are taken
// from its front when they fill it exactly or leave room for a free block of the rest. On noErr
// `taken` tells whether it was taken; `block` is then the taken block's header, still free, of
// `need` bytes: where the rest was split off (`splitFrom`: the size before), the header on disk still says the whole size
// (the commit shrinks it) and the rest's free header lies inside. sync() makes the file's
// writes durable, where the taken bytes cover a merged block's header.
// No mark survives in a merged, split or taken block (a mark over data that are no longer its
// own would bring them back): unmark(header) makes a mark a plain free header and tells
// whether it was one; cleared(offset) is told of each block whose mark is gone from the chain
// (`at` once its header is written plain, and each block merged into it).
template <class Header, class ReadFree, class WriteHeader, class Unmark, class Cleared, class Sync>
int32_t MergeAndTakeFreeBlock(Header& block, uint32_t at, uint32_t fileSize, uint32_t need,
                              uint32_t headerSize, uint64_t maxBlockSize, ReadFree readFree,
                              WriteHeader writeHeader, Unmark unmark, Cleared cleared, Sync sync,
                              bool& taken, uint32_t& splitFrom) {
  taken = false;
  splitFrom = 0;
  uint32_t end = at + uint32_t(block.fSize);
  std::vector<uint32_t> merged;
  while (end < fileSize) {
    Header next;
    bool nextPastEnd = false;
    bool nextFree = false;
    int32_t error = readFree(next, end, fileSize, nextPastEnd, nextFree);
    if (error != noErr && error != badHeaderErr) return error;  // the disk failed
    // A bad header ends the merge; the walk reports it when it gets there.
    if (error != noErr || nextPastEnd || !nextFree) break;
    if (uint64_t(uint32_t(block.fSize)) + uint32_t(next.fSize) > maxBlockSize) break;
    block.fSize += next.fSize;
    merged.push_back(end);
    end += uint32_t(next.fSize);
  }
  const uint32_t size = uint32_t(block.fSize);
  const bool fits = size == need || uint64_t(size) >= uint64_t(need) + headerSize;
  const bool wasMark = unmark(block);
  if (!merged.empty() || (fits && wasMark)) {
    int32_t error = writeHeader(block, at);
    if (error != noErr) return error;
    cleared(at);
    for (uint32_t offset : merged) cleared(offset);
  }
  if (!fits) return noErr;
  // The data and the rest's header that will go over a merged block's header need the merged
  // header on disk first: a power loss could write back those bytes without it, and the old
  // header before them would lead into them. A rest's header written exactly over a merged
  // block's header leads to the merged end, as a walk needs.
  const uint64_t takenEnd = uint64_t(at) + need;
  for (uint32_t offset : merged) {
    if (offset < takenEnd || (size != need && offset > takenEnd && offset < takenEnd + headerSize)) {
      int32_t error = sync();
      if (error != noErr) return error;
      break;
    }
  }
  if (size != need) {
    // The rest becomes a free block of its own, inside the free block that the header at `at`
    // still describes: no walk reaches it before that header shrinks, which the commit does
    // once the rest's header is durable (BlockLedger::SplitUnshrunk).
    int32_t error = writeHeader(FreeBlockHeader<Header>(size - need), at + need);
    if (error != noErr) return error;
    block.fSize = decltype(block.fSize)(need);
    splitFrom = size;
  }
  taken = true;
  return noErr;
}

// Whether an append of `need` bytes cannot fit where the file may grow by `room` bytes (-1:
// not known, and then the append is tried).
inline bool RoomTooSmall(int64_t room, uint32_t need) { return room >= 0 && room < int64_t(need); }

// The free-block search of both formats: from the hint (the block the last search ended at)
// to the end of the file, the first free block the ledger lets it take (BlockLedger::MayTake)
// whose size, merged with the free blocks after it, fits `need` bytes (MergeAndTakeFreeBlock);
// blocks too small to split are passed over. A free header that runs past the end of the
// file (an allocation that never got its data) is cut off, unless the ledger says blocks the
// saved map reads lie behind it. At the end of the chain, where the disk has no room for the
// append, the search walks round from the chain's start to the hint the same way: if the
// file counts enough free bytes, and the ledger does not know that the blocks behind the hint
// are all too small (BlockLedger::MayWalkRound). While the disk has room, the next-fit order
// stays: the blocks behind the hint stay free for a later build (going back to the art they
// hold needs them on a full disk), and a fresh file, whose writes all append, never walks
// round. Where no block fits, a free block of `need` bytes is appended. Nothing that changes
// a record is written: the taken block's header is still free, and `header` and `offset`
// tell it; `hint` follows the search.
//
// The format's part is `steps`:
//   kHeaderSize, kMaxMerged (the largest block a merge makes), kMaxFileEnd (the largest
//   file an append makes), kShortTailFails (bytes after the chain too few for a header are
//   cut off before the append, and fail the search where the saved map reads blocks there;
//   else the new block is appended over them);
//   ReadChain(Header&, uint32_t offset, uint32_t fileSize, bool& pastEnd) -> error,
//   WriteFreeHeader(const Header&, uint32_t offset) -> error (a header that changes no record),
//   Append(const Header&, uint32_t offset) -> error (the free header of the block appended at
//   the end of the file: WriteFreeHeader, or that header and the data meant for the block in
//   one write, the header first),
//   Unmark(Header&) -> bool (makes a mark a plain free header; whether it was one),
//   Sync() -> error (the sync that a replaced block waits on), Cut(uint32_t at) -> error,
//   Took(uint32_t need) (the free space shrank by need), FreeBytes() -> uint64_t (the bytes
//   the file counts free: never fewer than its free blocks hold), Room() -> int64_t (the
//   bytes the file may grow by on its disk, -1 when not known),
//   BlockEnds() (the ledger's reader of where blocks end), and Path() (the file's path, for
//   the damage a refused search notes in the ledger).
template <class Header, class Steps>
int32_t FindFreeBlock(Steps& steps, BlockLedger& ledger, uint32_t fileSize, uint32_t need,
                      int32_t& hint, Header& header, uint32_t& offset) {
  constexpr uint32_t headerSize = Steps::kHeaderSize;
  // A header as the search reads it: the sync that a replaced block waits on comes first;
  // `free` tells a free block that the ledger lets the search take.
  auto read = [&](Header& block, uint32_t at, uint32_t size, bool& pastEnd, bool& free) {
    free = false;
    if (ledger.WaitsOnSync(at)) {
      int32_t error = steps.Sync();
      if (error != noErr) return error;
    }
    int32_t error = steps.ReadChain(block, at, size, pastEnd);
    if (error != noErr || !(block.fFlags & kInvalid)) return error;
    uint32_t owner = 0;
    if (ledger.RestWaits(at, owner)) {
      // The rest of a split whose header is not shrunk yet: it is, once the rest's header is
      // durable, so that what goes into the rest is reached by a walk.
      error = steps.Sync();
      if (error == noErr) error = steps.WriteFreeHeader(FreeBlockHeader<Header>(at - owner), owner);
      if (error != noErr) return error;
      ledger.Shrunk(owner);
    }
    return ledger.MayTake(at, uint32_t(block.fSize), pastEnd, steps.BlockEnds(), free);
  };
  // A refusal notes where the chain breaks, so that it can be reported.
  uint32_t previous = 0;  // the block whose size led to `at`
  auto noteDamage = [&](ResFileDamage::Kind kind, uint32_t where, uint32_t size, const char* reason) {
    ResFileDamage damage;
    damage.kind = kind;
    damage.reason = reason;
    damage.offset = where;
    damage.size = size;
    damage.fileSize = fileSize;
    damage.previous = previous;
    damage.path.assign(steps.Path());
    ledger.NoteDamage(damage);
  };
  auto noteBadHeader = [&](uint32_t where, uint32_t size) {
    ledger.NoteDamage(BadBlockDamage(steps.Path(), where, previous, size, headerSize, Steps::kMaxMerged, fileSize));
  };
  // The first search of a session walks the whole chain: a file whose chain breaks anywhere
  // is refused before anything is written to it (a free block before the break would
  // otherwise be taken, and the damage met only by a later search).
  if (!ledger.ChainChecked()) {
    uint32_t walk = kUniqueHeaderSize;
    while (fileSize >= walk && fileSize - walk >= headerSize) {
      Header block;
      bool pastEnd = false;
      int32_t error = steps.ReadChain(block, walk, fileSize, pastEnd);
      if (error == badHeaderErr) {
        noteBadHeader(walk, uint32_t(block.fSize));
        previous = 0;
        return error;
      }
      if (error != noErr) return error;
      if (pastEnd) break;  // a free tail, which the search below deals with
      previous = walk;
      walk += uint32_t(block.fSize);
    }
    previous = 0;
    ledger.SetChainChecked();
  }
  ledger.CountsFree(steps.FreeBytes());
  uint32_t start = hint > 0 ? uint32_t(hint) : uint32_t(kUniqueHeaderSize);
  if (start < uint32_t(kUniqueHeaderSize) || start > fileSize) start = kUniqueHeaderSize;
  // Walks the chain from `at` to the end of the file, or in the walk round (`round`) up to
  // `start`; `taken` when a block was taken, `at` ends where the walk did. A free block passed
  // is told to the ledger, and the largest is kept in `passed`.
  uint32_t passed = 0;
  auto walk = [&](uint32_t& at, bool round, bool& taken) -> int32_t {
    taken = false;
    while ((!round || at < start) && fileSize - at >= headerSize) {
      Header block;
      bool pastEnd = false;
      bool free = false;
      uint32_t splitFrom = 0;
      int32_t error = read(block, at, fileSize, pastEnd, free);
      if (error != noErr) {
        // A header that the chain cannot trust: write nothing rather than guess.
        if (error == badHeaderErr) noteBadHeader(at, uint32_t(block.fSize));
        return error;
      }
      hint = int32_t(at);
      if (free) {
        if (pastEnd) {
          // The rest of the file is free, unless the saved map still reads blocks behind it,
          // or the walk round met it (the blocks from the hint on lie behind it): then the
          // header is what broke, and nothing is written.
          bool mayCut = false;
          error = round ? noErr : ledger.MayCut(at, steps.BlockEnds(), mayCut);
          if (error != noErr) return error;
          if (!mayCut) {
            noteBadHeader(at, uint32_t(block.fSize));
            return badHeaderErr;
          }
          error = steps.Cut(at);
          if (error != noErr) return error;
          fileSize = at;
          return noErr;
        }
        error = MergeAndTakeFreeBlock(
            block, at, fileSize, need, headerSize, uint64_t(Steps::kMaxMerged), read,
            [&](const Header& h, uint32_t o) { return steps.WriteFreeHeader(h, o); },
            [&](Header& h) { return steps.Unmark(h); },
            [&](uint32_t o) {
              ledger.Forget(o);
              ledger.Shrunk(o);
            },
            [&] { return steps.Sync(); }, taken, splitFrom);
        if (error != noErr) return error;
        if (taken) {
          ledger.Forget(at);
          ledger.Shrunk(at);
          if (splitFrom != 0) ledger.SplitUnshrunk(at, at + need, splitFrom);
          steps.Took(need);
          ledger.CountsFree(steps.FreeBytes());
          header = block;
          offset = at;
          return noErr;
        }
        ledger.SearchPassed(uint32_t(block.fSize));
        passed = std::max(passed, uint32_t(block.fSize));
      }
      previous = at;
      at += uint32_t(block.fSize);
    }
    return noErr;
  };
  uint32_t at = start;
  bool taken = false;
  int32_t error = walk(at, false, taken);
  if (error != noErr || taken) return error;
  if (start > uint32_t(kUniqueHeaderSize) && steps.FreeBytes() >= need &&
      ledger.MayWalkRound(need, headerSize) && RoomTooSmall(steps.Room(), need)) {
    // The blocks from the chain's start up to the hint, which the walk above did not reach:
    // room freed behind the hint, or a block passed as too small for an earlier write.
    const uint32_t end = at;
    const uint32_t endPrevious = previous;
    uint32_t from = kUniqueHeaderSize;
    previous = 0;
    error = walk(from, true, taken);
    if (error != noErr || taken) return error;
    ledger.WalkRoundFoundNothing(passed);
    at = end;
    previous = endPrevious;
  }
  if (at != fileSize && Steps::kShortTailFails) {
    // Bytes too few for a header after the chain's end: what a write cut short at the end
    // of the file leaves (a full disk). They belong to no block, so they are cut off, unless
    // blocks the saved map reads lie there (a damaged chain, which nothing may write over).
    bool mayCut = false;
    error = ledger.MayCut(at, steps.BlockEnds(), mayCut);
    if (error != noErr) return error;
    if (!mayCut) {
      noteDamage(ResFileDamage::kShortTail, at, 0, "");
      return badHeaderErr;
    }
    error = steps.Cut(at);
    if (error != noErr) return error;
    fileSize = at;
  }
  if (uint64_t(at) + need > uint64_t(Steps::kMaxFileEnd)) return unsupportedErr;
  Header block = FreeBlockHeader<Header>(need);
  error = steps.Append(block, at);
  if (error != noErr) return error;
  hint = int32_t(at);
  header = block;
  offset = at;
  return noErr;
}

// Reads the header at `offset` through readHeader(Header&, uint32_t offset) with the chain's
// checks: badHeaderErr where no header fits between the file header and fileSize, where
// sizeOk(fSize) fails, or where a block in use runs past the end. A free block that does was
// never given its data: pastEnd says so.
template <class Header, class ReadHeader, class SizeOk>
int32_t ReadChainBlockHeader(Header& header, uint32_t offset, uint32_t fileSize,
                             uint32_t headerSize, ReadHeader readHeader, SizeOk sizeOk,
                             bool& pastEnd) {
  pastEnd = false;
  if (offset < uint32_t(kUniqueHeaderSize) || offset > fileSize || fileSize - offset < headerSize)
    return badHeaderErr;
  int32_t error = readHeader(header, offset);
  if (error != noErr) return error;
  if (!sizeOk(header.fSize)) return badHeaderErr;
  if (uint64_t(offset) + uint32_t(header.fSize) > fileSize) {
    if (!(header.fFlags & kInvalid)) return badHeaderErr;
    pastEnd = true;
  }
  return noErr;
}

// Writes the compacted copy at `temp` into `out`, left open: the file header `fileHeader`
// (kUniqueHeaderSize bytes), then `blocks` of `source` back to back, blocks that lie side by
// side copied as one, and flushes it. The disk is asked to take what is written every few
// megabytes, so that the flush at the end waits for little more than the last of them.
// `moved`, where given, learns where each block lands. `headers`, where given, are headers
// written over those copied, by the block's offset in `source` (the live headers of writes
// whose headers `source` holds free still).
inline int32_t WriteCompactedChain(FlatFile& out, const StringBuffer& temp, const uint8_t* fileHeader,
                                   const std::vector<ChainBlock>& blocks, FlatFile& source,
                                   std::unordered_map<uint32_t, uint32_t>* moved = nullptr,
                                   const std::map<uint32_t, std::vector<uint8_t>>* headers = nullptr) {
  std::unordered_map<uint32_t, uint32_t> places;
  if (moved == nullptr && headers != nullptr) moved = &places;
  out.Delete(temp);  // a leftover of an earlier attempt
  int32_t error = out.Create(temp);
  if (error == noErr) error = out.Open(temp);
  if (error != noErr) return error;
  constexpr uint32_t kWritebackStep = 4u << 20;
  int32_t count = kUniqueHeaderSize;
  error = out.Write(fileHeader, count);
  uint32_t to = kUniqueHeaderSize;
  uint32_t started = 0;  // bytes handed to the disk so far
  for (size_t i = 0; error == noErr && i < blocks.size();) {
    // A run of blocks that lie side by side, up to the next writeback.
    const uint32_t from = blocks[i].offset;
    uint32_t length = 0;
    do {
      if (moved) (*moved)[blocks[i].offset] = to + length;
      length += blocks[i].size;
      ++i;
    } while (i < blocks.size() && blocks[i].offset == from + length &&
             to + length - started < kWritebackStep);
    error = out.CopyFrom(source, from, length);
    to += length;
    if (error == noErr && to - started >= kWritebackStep) {
      out.StartWriteback(started, to - started);
      started = to;
    }
  }
  if (headers != nullptr)
    for (const auto& [from, bytes] : *headers) {
      if (error != noErr) break;
      auto to = moved->find(from);
      if (to == moved->end()) continue;
      int32_t count = int32_t(bytes.size());
      error = out.SetPos(to->second);
      if (error == noErr) error = out.Write(bytes.data(), count);
    }
  if (error == noErr) error = out.Flush();
  return error;
}

// The paths of a compaction of the open file `file`: its own path, its host path, and the host
// path of the copy built beside it.
struct CompactionPaths {
  explicit CompactionPaths(FlatFile& file) {
    file.GetName(path);
    host = PlatformResolvePath(path.c_str());
    tempHost = host + "~defrag";
  }
  FixedStringBuffer<260> path;
  std::string host;
  std::string tempHost;
};

// Builds the compacted copy beside the open file `source` at `paths.tempHost`
// (WriteCompactedChain) and closes it; a copy that failed is deleted. noErr or the error.
inline int32_t BuildCompactedCopy(const CompactionPaths& paths, const uint8_t* fileHeader,
                                  const std::vector<ChainBlock>& blocks, FlatFile& source,
                                  std::unordered_map<uint32_t, uint32_t>* moved = nullptr,
                                  const std::map<uint32_t, std::vector<uint8_t>>* headers = nullptr) {
  FixedStringBuffer<272> temp(paths.tempHost.c_str());
  FlatFile out;
  int32_t error = WriteCompactedChain(out, temp, fileHeader, blocks, source, moved, headers);
  if (out.ValidFile()) {
    int32_t closeError = out.Close();
    if (error == noErr) error = closeError;
  }
  if (error != noErr) out.Delete(temp);
  return error;
}

// The compaction's swap, one step for both formats: builds the compacted copy beside the open
// file `source` (BuildCompactedCopy; on failure `source` stays open and as it was), closes
// `source` and puts the copy in its place (PlatformFileReplace), so that the old file stays
// whole until the new one replaces it. `replaced`: the copy took the file's place (else it is
// deleted and unavailableErr answered); `synced`: the folder sync that makes its name durable
// succeeded (a power loss before it may still bring back the old file).
inline int32_t SwapInCompactedCopy(const CompactionPaths& paths, const uint8_t* fileHeader,
                                   const std::vector<ChainBlock>& blocks, FlatFile& source, bool& replaced,
                                   bool& synced, std::unordered_map<uint32_t, uint32_t>* moved = nullptr,
                                   const std::map<uint32_t, std::vector<uint8_t>>* headers = nullptr) {
  replaced = synced = false;
  int32_t error = BuildCompactedCopy(paths, fileHeader, blocks, source, moved, headers);
  if (error != noErr) return error;
  source.Close();
  synced = PlatformFileReplace(paths.tempHost.c_str(), paths.host.c_str(), &replaced);
  if (replaced) return noErr;
  FixedStringBuffer<272> temp(paths.tempHost.c_str());
  FlatFile().Delete(temp);
  return unavailableErr;
}

// The folder that holds the host path `hostPath`.
inline std::string FolderOfHostPath(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// Makes a new resource file at `path` that appears whole or not at all, whatever moment a
// kill or a power loss strikes: fill(temp) fills the file made at a temporary name beside it
// and makes its bytes durable; the file then takes its name without overwriting anything
// (fileExistsErr when the name was taken meanwhile), and the folder is synced. Answers
// fileExistsErr when `path` exists, createFailedErr when the file cannot be made or named,
// else fill's error or the folder sync's; on any error neither file is left behind.
template <class Fill>
int32_t CreateWholeFile(const StringBuffer& path, Fill fill) {
  if (PlatformPathExists(path.c_str())) return fileExistsErr;
  const std::string host = PlatformResolvePath(path.c_str());
  if (host.empty()) return createFailedErr;
  const std::string tempHost = host + "~create";
  FixedStringBuffer<280> temp(tempHost.c_str());
  FlatFile files;
  files.Delete(temp);  // a leftover of a creation cut short
  int32_t error = files.Create(temp);
  if (error == noErr) error = fill(temp);
  if (error == noErr && !PlatformFileMove(tempHost.c_str(), host.c_str()))
    error = PlatformPathExists(host.c_str()) ? int32_t(fileExistsErr) : int32_t(createFailedErr);
  if (error != noErr) {
    files.Delete(temp);
    return error;
  }
  // The new name must survive a power loss as the file's bytes do.
  if (!PlatformFolderSync(FolderOfHostPath(host).c_str())) {
    files.Delete(path);
    return kFlatFailed;
  }
  return noErr;
}
