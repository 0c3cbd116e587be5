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

// Reports a broken condition with the file's path after the message.
inline void Complain(const char* message, const StringBuffer& path) {
  std::string text(message);
  text += ' ';
  text += path.c_str();
  XASSERT(false, text.c_str());
}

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

// This format's part of the shared block steps (MarkBlockReplaced, FreeLiveBlock,
// RestoreRevivedBlocks): its header reader and writer, and its count of free space.
struct IFFResFile2::HeaderSteps {
  IFFResFile2& file;
  int32_t ReadHeader(IFFHeader& h, uint32_t o) { return file.ReadBlockHeader(o, h); }
  // Whole: a header cut short after its flags would be the mark of its key (any free header
  // that keeps a type is one), which a removal must never leave.
  int32_t WriteHeader(const IFFHeader& h, uint32_t o) { return file.WriteResHeader(o, h); }
  void Freed(uint32_t size) { file.fMap->AddWasted(size); }
  // Part of the first change (BeginChange restores the revived blocks), so written as bytes.
  int32_t WriteRevived(const IFFHeader& h, uint32_t o, const BlockLedger::Key& /*key*/) {
    uint8_t bytes[kIFFHeaderSize];
    EncodeIFFHeader(h, bytes);
    return file.WriteBytes(o, bytes, kIFFHeaderSize);
  }
};
