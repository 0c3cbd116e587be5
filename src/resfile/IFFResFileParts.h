// IFF 1.0: what the parts of IFFResFile (IFFResFile*.cpp) share: the file header, byte
// helpers, complaints, the mark codec and the block codec of the format.
#pragma once

#include "IFFResFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include "BlockChain.h"
#include "PlatformFile.h"
#include "Recon.h"
#include "XAssert.h"

namespace {

const char kIFF1Header[kUniqueHeaderSize + 1] =
    "IFF FILE 1.0:TYPE FOLLOWED BY SIZE"
    "\0"
    " PELOR VANTRICK & KOBRU 1996";

constexpr uint32_t kDefragmentFreeBytes = 10240;  // free bytes from which Close compacts
constexpr int32_t kMaxBlockSize = 0x7FFFFFFF;

inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The byte-order callback of old-form names: there is no code to swap them.
inline void SwizzleOldNames(void* /*data*/, int32_t /*size*/) {
  XASSERT(false, "code to swizzle names not implemented");
}

// Reads old-form names: records back to back, each a u32 index in host order, a u8 length and
// that many characters. Every record must fit in the data.
inline bool ReadOldNames(IFFNameList& list, const uint8_t* data, int32_t size) {
  int32_t at = 0;
  while (at < size) {
    if (size - at < 5) return false;
    uint32_t index = 0;
    std::memcpy(&index, data + at, 4);
    int32_t length = data[at + 4];
    at += 5;
    if (size - at < length) return false;
    FixedStringBuffer<256> text;
    text.append(reinterpret_cast<const char*>(data + at), length);
    FixedStringBuffer<64> name;
    name.append(text, std::min<int32_t>(text.length(), 63));
    list.Append(int32_t(index), name);
    at += length;
  }
  return true;
}

// A mark: type XXXX and kInvalid like any free block, its id the resource's, and two fields
// that no free header of a conforming writer carries, since the layout keeps every flag bit
// but kInvalid, internal and native 0: its flags have kMarkFlag set, and their high byte holds
// eight bits of check; its name index (its word) is 0x80000000 | code << 4 | check, where code
// is the type's four characters, each 0x20-0x7E, as a number in base 95 (below 95^4, so 27
// bits), and check four more bits. The twelve bits of check are mixed from the code, the id,
// the resource's own flags, the size and the offset, so that a mark merged, split or moved
// by another writer without a new word passes one time in 4096.
constexpr uint32_t kTypeCodes = 95u * 95u * 95u * 95u;
constexpr uint32_t kMarkBit = 0x80000000u;
constexpr uint16_t kMarkFlag = 0x01;
// The resource's own flags that a mark keeps.
constexpr uint16_t kKeptFlags = kInternalFlag | kNativeOrder;

inline bool TypeCode(uint32_t type, uint32_t& code) {
  code = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = (type >> shift) & 0xFF;
    if (c < 0x20 || c > 0x7E) return false;
    code = code * 95 + (c - 0x20);
  }
  return true;
}

inline uint32_t CodeType(uint32_t code) {
  uint32_t type = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    type |= (code % 95 + 0x20) << shift;
    code /= 95;
  }
  return type;
}

// Twelve bits: the high eight go in the flags' high byte, the low four in the word.
inline uint32_t MarkCheck(uint32_t code, const FileBlockHeader& header, uint32_t offset) {
  uint32_t h = code * 0x9E3779B1u;
  h ^= uint32_t(uint16_t(header.fID)) * 0x85EBCA77u;
  h ^= uint32_t(header.fFlags & kKeptFlags) * 0xC2B2AE3Du;
  h ^= uint32_t(header.fSize) * 0x27D4EB2Fu;
  h ^= offset * 0x165667B1u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h >> 20;
}

// The word has the marks' shape, whatever the check: a free block written here never keeps
// such a word unless it is a mark.
inline bool MarkShaped(const FileBlockHeader& header) {
  const uint32_t word = uint32_t(header.fNameIndex);
  return (word & kMarkBit) && ((word >> 4) & 0x7FFFFFFu) < kTypeCodes;
}

// The flags carry what only a mark carries.
inline bool MarkFlagged(const FileBlockHeader& header) { return (header.fFlags & ~(kInvalid | kKeptFlags)) != 0; }

// The mark is written in two steps, its flags and word first, then its type (WriteFreeingHeader),
// so that no prefix of its writes leaves a live header over another type: a block whose
// flags and word are whole is a mark whatever its type field holds, and one cut short in its
// word, whose flags are whole, is the mark of the type its type field still holds.
enum class MarkForm : uint8_t { kNone, kWhole, kTornWord };

inline MarkForm MarkFormOf(const FileBlockHeader& header, uint32_t offset) {
  if (!(header.fFlags & kInvalid) || !(header.fFlags & kMarkFlag) ||
      (header.fFlags & 0xFF & ~(kInvalid | kKeptFlags | kMarkFlag)) != 0)
    return MarkForm::kNone;
  const uint32_t word = uint32_t(header.fNameIndex);
  if (MarkShaped(header)) {
    const uint32_t check = MarkCheck((word >> 4) & 0x7FFFFFFu, header, offset);
    if ((word & 0xF) == (check & 0xF) && (header.fFlags >> 8) == (check >> 4)) return MarkForm::kWhole;
  }
  uint32_t code = 0;
  if (header.fType == kFreeBlockType || !TypeCode(header.fType, code)) return MarkForm::kNone;
  return (header.fFlags >> 8) == (MarkCheck(code, header, offset) >> 4) ? MarkForm::kTornWord
                                                                         : MarkForm::kNone;
}

// A free block that marks a replaced resource (see above).
inline bool IsMark(const FileBlockHeader& header, uint32_t offset) {
  return MarkFormOf(header, offset) != MarkForm::kNone;
}

// Makes a free header that may carry a mark's fields a plain free header (flags kInvalid and
// the block's own, name index -1); whether it had any.
inline bool ClearMarkFields(FileBlockHeader& header) {
  const bool had = MarkShaped(header) || MarkFlagged(header);
  if (MarkShaped(header)) header.fNameIndex = kNoNameIndex;
  header.fFlags = uint16_t((header.fFlags & kKeptFlags) | kInvalid);
  return had;
}

// The key of the mark at `offset`.
inline BlockLedger::Key MarkKey(const FileBlockHeader& header, uint32_t offset) {
  BlockLedger::Key key;
  key.type = MarkFormOf(header, offset) == MarkForm::kTornWord
                 ? header.fType
                 : CodeType((uint32_t(header.fNameIndex) >> 4) & 0x7FFFFFFu);
  key.id = header.fID;
  key.tag = uint16_t(header.fFlags & kInternalFlag);
  return key;
}

// This format's block codec (BlockKind).
struct IFF1Blocks {
  static bool IsMark(const FileBlockHeader& header, uint32_t offset) { return ::IsMark(header, offset); }
  static BlockLedger::Key MarkKey(const FileBlockHeader& header, uint32_t offset) {
    return ::MarkKey(header, offset);
  }
  // A type that no mark can hold (a character outside 0x20-0x7E) gets a plain free header.
  static bool MakeMark(FileBlockHeader& header, const BlockLedger::Key& key, uint32_t offset) {
    if (MakeIFF1Mark(header, key.type, offset)) return true;
    header.fType = kFreeBlockType;
    ClearMarkFields(header);
    header.fNameIndex = kNoNameIndex;
    return false;
  }
  static bool Unmark(FileBlockHeader& header) {
    header.fType = kFreeBlockType;
    return ClearMarkFields(header);
  }
  // The word that held the mark's type reads -1, whatever is left of it.
  static void ForgetKey(FileBlockHeader& header) { header.fNameIndex = kNoNameIndex; }
  // The type from the key and the resource's own flags; a mark holds no name index, which
  // the file gives where it knows it.
  static void Revive(FileBlockHeader& header, const BlockLedger::Key& key) {
    header.fType = key.type;
    header.fFlags = uint16_t(header.fFlags & kKeptFlags);
    header.fNameIndex = kNoNameIndex;
  }
};

}  // namespace

// This format's part of the write, the commit and the release (BlockChain.h): its header
// codec, and its policy for what is published with the headers: the name list.
struct IFFResFile::BlockSteps {
  static constexpr uint32_t kHeaderSize = kFileBlockHeaderSize;
  using Write = PendingWrites<FileBlockHeader>::Write;
  IFFResFile& file;

  int32_t ReadHeader(uint32_t o, FileBlockHeader& h) { return file.ReadBlockHeader(o, h); }
  // A header that frees a block is written so that no part of it makes the block live.
  int32_t WriteHeader(uint32_t o, const FileBlockHeader& h) {
    return (h.fFlags & kInvalid) ? file.WriteFreeingHeader(h, o) : file.WriteBlockHeader(h, o);
  }
  void Freed(uint32_t size) { file.fFreeBytes += size; }
  // A revived block takes the name index of the entry that reads it, when there is one.
  int32_t WriteRevived(uint32_t o, FileBlockHeader& h, const BlockLedger::Key& key) {
    if (ResCacheEntry* entry = file.EntryOf(key))
      if (entry->fileoffset == int32_t(o)) h.fNameIndex = entry->fNameIndex;
    return file.WriteBlockHeader(h, o);
  }
  int32_t Sync() { return file.Sync(); }
  int32_t BeginChange() { return RestoreRevivedBlocks<IFF1Blocks, FileBlockHeader>(file.fLedger, *this); }
  static int32_t MayChange(uint32_t /*offset*/) { return noErr; }
  int32_t NewBlock(FileBlockHeader& h, uint32_t size, uint32_t& offset, const void*, bool& written) {
    written = false;
    return file.NewBlockHeader(h, size, offset);
  }
  int32_t WriteData(uint32_t o, const void* data, uint32_t count) { return file.WriteBytes(o, data, int32_t(count)); }
  // Its flags and name index, in one write, make it live.
  int32_t WriteLive(uint32_t o, const FileBlockHeader& h) { return file.WriteLiveFields(h, o); }
  // A block that failed to go live is announced again, through the bytes that write was to
  // change (a byte file lets those be written again after a failed write), its flags first.
  void WriteFree(const Write& write) { file.WriteLiveFields(Announced(write), write.offset); }

  // Each new block names its key and the name index of the block it replaces while still
  // free, with the data already written: an open that brings back that block's mark finds its
  // name there (NameRevived), in every state a power loss can leave once the mark is written.
  // A split block keeps its size before the split until the commit shrinks it (WriteShrunk).
  int32_t BeforeDataSync() {
    for (const Write& write : file.fPending.All()) {
      FileBlockHeader announced = Announced(write);
      if (uint32_t size = file.fLedger.UnshrunkSize(write.offset)) announced.fSize = int32_t(size);
      int32_t error = file.WriteBlockHeader(announced, write.offset);
      if (error != noErr) return error;
    }
    return noErr;
  }
  int32_t WriteShrunk(const Write& write) { return file.WriteBlockHeader(Announced(write), write.offset); }
  // Announced whole before the data sync: going live writes the live fields alone.
  static constexpr bool kLiveHeaderWhole = false;
  static int32_t AfterDataSync() { return noErr; }
  // The new name list goes live first, and is durable before any record that it names goes
  // live and before the lists it replaces go: a power loss that writes back only some of the
  // pages of the headers that follow leaves a list that names them all. The lists it
  // replaces are gone, durably, before any record goes live: an open that met two lists
  // could read the old one, which does not name the new records.
  int32_t Published(void* owner) {
    ResCacheEntry* entry = static_cast<ResCacheEntry*>(owner);
    entry->fReplacedOffset = -1;
    entry->fReplacedNameIndex = kNoNameIndex;
    if (entry != file.fSavedNames) return noErr;
    file.fSavedNames = nullptr;
    const bool replaces = !file.fOldNameLists.empty();
    int32_t error = file.Sync();
    if (error == noErr) error = file.ReleaseOldNameLists();
    return error == noErr && replaces ? file.Sync() : error;
  }
  static int32_t AfterHeadersSynced(bool /*marked*/) { return noErr; }

  // The free header that announces the pending `write` in its block before the commit marks
  // the block it replaces: its key, and the name index of that block (of the write itself
  // when it replaces none, so that its live header differs in its flags alone and no part of
  // the write that makes it live gives it another name).
  static FileBlockHeader Announced(const Write& write) {
    FileBlockHeader announced = write.header;
    announced.fFlags = uint16_t((announced.fFlags & kKeptFlags) | kInvalid);
    if (write.old != PendingWrites<FileBlockHeader>::kNoBlock)
      announced.fNameIndex = static_cast<const ResCacheEntry*>(write.owner)->fReplacedNameIndex;
    return announced;
  }
};
