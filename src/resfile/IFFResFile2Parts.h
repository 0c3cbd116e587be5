// IFF 2.x: what the parts of IFFResFile2 (IFFResFile2*.cpp) share: the file header template,
// byte helpers, complaints and the block codec of the format.
#pragma once

#include "IFFResFile2.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "BlockChain.h"
#include "PlatformFile.h"
#include "Recon.h"
#include "XAssert.h"

namespace {

// The file header: text, NUL, text, map offset. '*' matches any byte when checking.
const char kFileHeaderTemplate[kUniqueHeaderSize + 1] =
    "IFF FILE *.*:TYPE FOLLOWED BY SIZE"
    "\0"
    " PELOR VANTRICK & KOBRU 1****";

inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// This format's block codec (BlockKind): a mark is a record whose header says free
// (kInvalid) but keeps its type (not XXXX), id, flags and name.
struct IFF2Blocks {
  static bool IsMark(const IFFHeader& header, uint32_t /*offset*/) {
    return (header.fFlags & kInvalid) && header.fType != kFreeBlockType;
  }
  static BlockLedger::Key MarkKey(const IFFHeader& header, uint32_t /*offset*/) {
    BlockLedger::Key key;
    key.type = header.fType;
    key.id = header.fID;
    key.tag = uint16_t(header.fFlags >> 8);
    return key;
  }
  static bool MakeMark(IFFHeader& header, const BlockLedger::Key& /*key*/, uint32_t /*offset*/) {
    header.fFlags |= kInvalid;
    return true;
  }
  static bool Unmark(IFFHeader& header) {
    const bool mark = header.fType != kFreeBlockType;
    header.fType = kFreeBlockType;
    header.fFlags |= kInvalid;
    return mark;
  }
  // Its type says free: the id, flags and name may stay.
  static void ForgetKey(IFFHeader& /*header*/) {}
  static void Revive(IFFHeader& header, const BlockLedger::Key& /*key*/) {
    header.fFlags = uint16_t(header.fFlags & ~kInvalid);
  }
};

// A data size that a record may hold.
inline bool SoundRecordSize(uint32_t size) {
  return size >= uint32_t(kIFFHeaderSize) && size - kIFFHeaderSize <= kMaxResourceSize;
}

}  // namespace

// This format's part of the write, the commit and the release (BlockChain.h): its header
// codec, and its policy for what is published with the headers: the saved map.
struct IFFResFile2::BlockSteps {
  static constexpr uint32_t kHeaderSize = kIFFHeaderSize;
  using Write = PendingWrites<IFFHeader>::Write;
  IFFResFile2& file;
  // At close: the new saved map's record is written in the first phase; its offset here.
  uint32_t* mapAt = nullptr;
  uint32_t oldMap = 0;    // the saved map the commit unnames (0: none)
  uint32_t mapBlock = 0;  // its block, where it is a record of the chain

  int32_t ReadHeader(uint32_t o, IFFHeader& h) { return file.ReadBlockHeader(o, h); }
  // Whole: a header cut short after its flags would be the mark of its key (any free header
  // that keeps a type is one), which a removal must never leave.
  int32_t WriteHeader(uint32_t o, const IFFHeader& h) { return file.WriteResHeader(o, h); }
  void Freed(uint32_t size) { file.fMap->AddWasted(size); }
  // Part of the first change (BeginChange restores the revived blocks), so written as bytes.
  int32_t WriteRevived(uint32_t o, const IFFHeader& h, const BlockLedger::Key& /*key*/) {
    uint8_t bytes[kIFFHeaderSize];
    EncodeIFFHeader(h, bytes);
    return file.WriteBytes(o, bytes, kIFFHeaderSize);
  }
  int32_t Sync() { return file.Sync(); }
  int32_t BeginChange() { return file.BeginChange(); }
  int32_t MayChange(uint32_t o) { return file.CheckWritePlace(o, kIFFHeaderSize); }
  // A block appended at the end gets the data with its free header, in one write.
  int32_t NewBlock(IFFHeader& h, uint32_t size, uint32_t& offset, const void* data, bool& written) {
    return file.NewBlockHeader(h, size, offset, data, &written);
  }
  int32_t WriteData(uint32_t o, const void* data, uint32_t count) { return file.WriteBytes(o, data, int32_t(count)); }
  int32_t WriteLive(uint32_t o, const IFFHeader& h) {
    return file.WriteResHeader(o, h, false, HeaderOrder::kGoingLive);
  }
  // A live header holds the resource's name: it goes out whole and still free before its
  // flags go live (WriteNamedFree).
  static constexpr bool kLiveHeaderWhole = true;
  int32_t WriteNamedFree(const Write& write) {
    IFFHeader held = write.header;
    held.fFlags |= kInvalid;
    return file.WriteResHeader(write.offset, held, false);
  }
  int32_t WriteShrunk(const Write& write) {
    return file.WriteResHeader(write.offset, FreeBlockHeader<IFFHeader>(write.header.fSize), true);
  }
  void WriteFree(const Write& write) {
    file.WriteResHeader(write.offset, FreeBlockHeader<IFFHeader>(write.header.fSize), true);
  }

  // The saved map no longer describes the file: the header stops naming it, with the data
  // already written; at close the new map's record is written too, with the wasted count it
  // has once the marks and the unnamed map free their blocks.
  int32_t BeforeDataSync() {
    oldMap = file.fMapOffset;
    mapBlock = file.fLedger.SavedMapBlock();
    int32_t error = noErr;
    if (oldMap != 0) {
      if (mapBlock != 0) error = file.CheckWritePlace(mapBlock, kIFFHeaderSize);
      if (error == noErr) error = file.WriteFileHeader(file.fFile, 0, false);
    }
    if (error != noErr || mapAt == nullptr) return error;
    uint64_t wasted = uint64_t(file.fMap->GetWasted()) + file.fPending.OldBytes();
    if (mapBlock != 0) {
      IFFHeader stored;
      if (file.ReadBlockHeader(mapBlock, stored) == noErr && KindOf<IFF2Blocks>(stored, mapBlock) == BlockKind::kLive)
        wasted += stored.fSize;
    }
    return file.WriteMapRecord(uint32_t(std::min<uint64_t>(wasted, UINT32_MAX)), *mapAt);
  }
  // The unnamed map's block is freed once the header that stops naming it is durable.
  int32_t AfterDataSync() { return oldMap != 0 ? file.FreeRetiredMap(oldMap, mapBlock) : int32_t(noErr); }
  static int32_t Published(void* owner) {
    static_cast<IFFResEntry*>(owner)->fReplacedOffset = kNotOnDisk;
    return noErr;
  }
  // At close: the marks go (synced) before the file header names the new map, which a later
  // open trusts instead of walking the file and meeting them.
  int32_t AfterHeadersSynced(bool marked) {
    if (mapAt == nullptr) return noErr;
    int32_t error = noErr;
    if (marked) {
      error = file.ClearRetiredMarks();
      if (error == noErr) error = Sync();
    }
    return error == noErr ? file.WriteFileHeader(file.fFile, *mapAt) : error;
  }
};
