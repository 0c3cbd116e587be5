// An IFF 1.0 resource file: the older IFF kind. One disk file holds a fixed 64-byte text header
// and then blocks to the end of the file, each a 16-byte big-endian FileBlockHeader followed by
// the resource's data. Names do not stand in the block headers: each block carries a name
// index, and the names live in a bookkeeping resource of the file itself, the name list
// (`NAME` id 1, flagged internal), read and written through the reconstitution stream.
//
// The file caches every block's header at Open and loads data only when asked; the header
// bytes read or written are held for the session, so that each is read from the disk once.
// Resources added stay in memory, owned by the file, until WriteResource, DetachResource,
// Update or Close writes them.
//
// What the file promises: a resource that Update or Close reported as written is on disk
// (WriteResource and DetachResource write its data, and the next Update or Close makes them
// durable with one sync for all that were written, then marks the blocks they replace and
// syncs, then writes their headers and syncs), a crash at any moment leaves each resource once,
// with its old data or its new, and no operation, failed or not, makes a resource that was
// on disk before unreadable. The rule (BlockLedger, BlockChain.h): a replaced resource's new
// data go into a block of their own whose header stays free, and at the commit, once they
// are durable, its old block becomes a free block (type XXXX, kInvalid) that marks it, then
// the new header makes the new block live. An open that finds
// no live block of a type and id (internal or not) brings back the one block marked with
// them. A free block's id and name index carry nothing to a reader, and the free headers of
// other writers hold anything there, so a mark is told from them by fields that no free header
// of a conforming writer carries (MakeIFF1Mark): its flags have bit 0x01 set, which the layout
// keeps 0, and hold eight bits of check in their high byte; its id is the resource's; its name
// index is a word that no name index takes: negative but not -1, holding the resource's type
// as a number below 95^4 (four characters each 0x20-0x7E) and four more bits of check. The
// twelve bits of check cover that number, the id, the flags, the size and the block's offset,
// so that a mark another writer merged, split or moved without a new word passes one time in
// 4096. Frees, merges and splits here write plain free headers (flags kInvalid and the
// block's own, name index -1) over fields of the marks' shape. The mark has no room for the
// name index: a resource brought back gets its name only when the name list shows which it
// was (NameRevived). A type with a character outside 0x20-0x7E cannot be marked: its old block
// is freed plainly, and a crash between that free and the new header loses the resource. A
// removed resource's block is freed as the layout says (id and name index kept, but fields of
// the marks' shape). Compaction builds a new file beside the old one and swaps it in whole.
//
// Not thread-safe: one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "BlockChain.h"
#include "flatfile.h"
#include "IFFResCache.h"
#include "IFFResFile2.h"
#include "resfile.h"

class ReconStream;

constexpr int32_t kFileBlockHeaderSize = 16;  // a block header
constexpr uint32_t kNameListType = MakeResType('N', 'A', 'M', 'E');
constexpr uint16_t kInternalFlag = 0x08;  // a bookkeeping resource of the file itself

// A block header in host order. On disk, all big-endian: type (4), size (4), id (2),
// flags (2), name index (4).
struct FileBlockHeader {
  uint32_t fType = 0;
  int32_t fSize = 0;  // the whole block, these 16 bytes included
  int16_t fID = 0;
  uint16_t fFlags = 0;
  int32_t fNameIndex = kNoNameIndex;
};

void EncodeFileBlockHeader(const FileBlockHeader& header, uint8_t bytes[kFileBlockHeaderSize]);
void DecodeFileBlockHeader(const uint8_t bytes[kFileBlockHeaderSize], FileBlockHeader& header);
// The 64-byte file header of IFF 1.0 files, written whole by Create and compared whole by Open.
void EncodeIFF1FileHeader(uint8_t bytes[kUniqueHeaderSize]);
bool IsIFF1FileHeader(const uint8_t bytes[kUniqueHeaderSize]);
// Makes `header`, the block at `offset` (its id, flags and size as the mark keeps them), the
// mark of a resource of `type`: type XXXX, kInvalid with the mark's flag and check in the
// flags, the mark's word in the name index.
// False, and `header` unchanged, for a type with a character outside 0x20-0x7E.
bool MakeIFF1Mark(FileBlockHeader& header, uint32_t type, uint32_t offset);

class IFFResFile : public iResFile {
 public:
  IFFResFile();
  ~IFFResFile() override;  // Closes the file if it is open.

  // Makes a new file holding the header and an empty name list, left closed. A file that could
  // not be made whole is deleted again.
  int32_t Create(const StringBuffer& path) override;
  int32_t Delete(const StringBuffer& path) override;
  // Opens the file, caches every block header and loads the names. A block whose size is below
  // 16, or a resource that runs past the end of the file, ends the walk: the blocks before it
  // are kept. A read that fails fails the open. Returns its result without storing it.
  int32_t Open(const StringBuffer& path) override;
  int32_t Suspend() override;  // unavailableErr
  int32_t Resume() override;   // unavailableErr
  // Update, frees every cached handle, compacts a writable file with at least 10,240 free
  // bytes, and closes. Returns the first error of these steps, else that of closing the file.
  // The file is closed in every case.
  int32_t Close() override;
  // Saves the names when they changed, then writes every resource held only in memory, oldest
  // first, and flushes.
  int32_t Update() override;
  bool IsWritable() override;
  // Reopens the file for reading: no compaction and no name list at its close.
  int32_t ReadOnlyFromNow() override;
  void GetName(StringBuffer& path) override;
  // Where a refused change found the chain broken since Open (kept after Close).
  bool GetDamage(ResFileDamage& damage) override {
    if (fLedger.Damage().kind == ResFileDamage::kNone) return false;
    damage = fLedger.Damage();
    return true;
  }
  // A write, resize or sync the host refused (the file took no change after it), else the
  // damage above; kept after Close.
  bool GetFailure(ResFileFailure& failure) override {
    return DescribeResFileFailure(fFile, fLedger.Damage(), failure);
  }
  bool ValidFile() override;

  int16_t CountTypes() override;
  uint32_t GetIndType(uint16_t index) override;
  int16_t Count(uint32_t type) override;
  MHandle* GetResource(uint32_t type, uint16_t id, SwizzleProc swizzle = nullptr) override;
  MHandle* GetNamedResource(uint32_t type, const StringBuffer& name,
                            SwizzleProc swizzle = nullptr) override;
  MHandle* GetIndResource(uint32_t type, uint16_t index, SwizzleProc swizzle = nullptr) override;

  void GetResName(MHandle* h, StringBuffer& name) override;
  uint32_t GetResType(MHandle* h) override;
  void GetResID(MHandle* h, int16_t& id) override;
  void GetResAttrs(MHandle* h, int16_t& attrs) override;
  // Keeps `name` unless a resource of the type has it (A-Z case ignored); else appends 0, 1,
  // 2 ... in decimal to the name as given, cut so that the number always fits in 63 characters.
  void UniqueName(uint32_t type, StringBuffer& name) override;
  uint16_t UniqueID(uint32_t type) override;
  // A resource held only in memory is written first; then the handle is the caller's.
  void DetachResource(MHandle* h) override;
  void UnusedOperation() override;
  bool IsNativeOrder(MHandle* h) override;

  void SetResID(MHandle* h, uint16_t id) override;
  // Adds the handle under (type, id); a resource of that type and id is replaced (its block
  // stays on disk until the new data are written). Nothing is written now.
  void AddResource(MHandle* h, uint32_t type, uint16_t id, const StringBuffer& name,
                   bool native) override;
  // Writes the data into a new block, marking the block it replaces before the new header.
  void WriteResource(MHandle* h) override;
  void RemoveResource(MHandle* h) override;
  void SetResInfo(MHandle* h, uint16_t id, const StringBuffer& name, uint8_t language) override;

  // Internal mode: the two caches are exchanged, so that the operations above work on the
  // bookkeeping resources (the name list), and resources added get the internal flag.
  void EnterInternalMode();
  void ExitInternalMode();

  // Checks that the headers the session holds are the disk's, and the ledger of the file's
  // blocks against the disk (BlockLedger::Check): noErr, else badHeaderErr or the read's
  // error, with a complaint saying what is wrong.
  int32_t CheckLedger();

  // For tests and diagnostics.
  uint32_t GetFreeBytes() const { return fFreeBytes; }
  int32_t GetAllocationHint() const { return fAllocationHint; }
  const IFFNameList* GetNameList() const { return fNameList.get(); }

 private:
  struct Found {  // an entry and its node
    ResCacheEntry* entry = nullptr;
    ResCacheNode* node = nullptr;
  };

  bool BeginOperation();  // fileNotOpenErr or noErr; true when the file is open
  bool BeginWriting();    // the same, then readOnlyErr when not writable
  int32_t Report(int32_t error) {
    SetError(error);
    return error;
  }

  static ResCacheNode* FindNodeIn(ResCache& cache, uint32_t type, bool create);
  // A name index that neither the name list nor any block read at Open uses.
  int32_t NewNameIndex() const;
  // Another entry of either cache carries the name index of `entry` (a damaged file may
  // give one index to several blocks); then the name stays in the list when `entry` drops it.
  bool NameIndexShared(const ResCacheEntry& entry) const;
  ResCacheNode* FindNode(uint32_t type, bool create) { return FindNodeIn(fMainCache, type, create); }
  ResCacheEntry* FindEntry(ResCacheNode* node, int16_t id);
  // The entry of `key` in its cache, or null.
  ResCacheEntry* EntryOf(const BlockLedger::Key& key);
  Found FindHandle(MHandle* h);
  MHandle* Load(ResCacheEntry* entry, uint32_t type, SwizzleProc swizzle);
  int32_t LoadResource(ResCacheEntry& entry, uint32_t type, SwizzleProc swizzle);
  bool TypeHasName(uint32_t type, const StringBuffer& name);

  int32_t LoadNames();
  // Where the name list's block starts (0: the file has none).
  uint32_t NameListOffset() const;
  // Writes the name list when it changed (a pending write, published first by the commit),
  // holding the names of the list and those that blocks live on disk until the commit still
  // carry (fRetiringNames). The other name lists go once it is live (ReleaseOldNameLists).
  int32_t SaveNames();
  // SaveNames in internal mode.
  int32_t SaveNamesNow();
  // After the new name list went live in a commit and was synced: the lists it replaces are
  // freed, without a sync of their own (the commit's makes them durable).
  int32_t ReleaseOldNameLists();
  // Writes the entry's data into a new block, marking the block it replaces.
  int32_t WriteEntry(ResCacheEntry& entry, uint32_t type);
  BlockLedger::Key KeyOf(const ResCacheEntry& entry, uint32_t type) const;
  // Writes a plain free header over the mark at `offset`.
  int32_t ClearMark(uint32_t offset);
  // Runs before the first write that changes a block: the blocks brought back at open are
  // written live again (without a name).
  int32_t BeginChange();
  // After the walk of Open: brings back, for each key without a live block, its one mark.
  void ReviveMarks(const std::vector<std::pair<uint32_t, FileBlockHeader>>& marks);
  // After the names are loaded: gives a resource brought back at open the name that the
  // block its commit announced names (a commit cut short between the mark and the new block);
  // none where no block announces one.
  void NameRevived();
  int32_t Sync();  // flushes the file to disk and tells the ledger
  // The commit of the pending writes: retired marks cleared and the new blocks announced,
  // one sync, then the marks, synced before any live header that replaces a block, then the
  // live headers, one sync (BlockChain.h). A new name list goes live first, with a sync of
  // its own (which the marks share), and the lists it replaces are freed and synced before
  // any record goes live. A plain sync when none is pending.
  int32_t Publish();
  // Forgets the pending write of `entry` (its block stays free on disk); false when none.
  bool DropPending(ResCacheEntry& entry);
  // Frees the entry's blocks (its marks first), removes its name and frees its handle; the
  // entry stays.
  // `sync` false: the caller's next sync makes the frees durable.
  int32_t ReleaseEntry(ResCacheEntry& entry, uint32_t type, bool sync = true);

  int32_t ReadBytes(uint32_t offset, void* buffer, int32_t count);
  // Writes at `offset`; the headers held in fHeaders that the bytes reach into are dropped
  // first, so a write that fails leaves none that the disk may no longer hold.
  int32_t WriteBytes(uint32_t offset, const void* buffer, int32_t count);
  // Drops the held headers that overlap `length` bytes at `offset`.
  void ForgetHeaders(uint32_t offset, uint64_t length);
  // The header at `offset`: a pending write's, else the one held, else read from the disk
  // (and held).
  int32_t ReadBlockHeader(uint32_t offset, FileBlockHeader& header);
  int32_t WriteBlockHeader(const FileBlockHeader& header, uint32_t offset);
  // Writes the free header `header` over a block so that no part of it leaves the block live
  // under another type (WriteFreeingHeaderBytes).
  int32_t WriteFreeingHeader(const FileBlockHeader& header, uint32_t offset);
  // Writes the flags and name index of `header` over a block whose header holds its other
  // fields: the block goes live (or, with kInvalid in the flags, free again).
  int32_t WriteLiveFields(const FileBlockHeader& header, uint32_t offset);
  // Reads the block header at `offset` and checks it against a file of `fileSize` bytes:
  // badHeaderErr for a size below 16 or a live block that runs past the end; `pastEnd` is set
  // for a free block that runs past the end (an allocation at the end cut short).
  int32_t ReadChainHeader(FileBlockHeader& header, uint32_t offset, uint32_t fileSize,
                          bool& pastEnd);
  // Finds or makes a block of dataSize + 16 bytes (FindFreeBlock: next fit from the
  // allocation hint), its header still free.
  int32_t NewBlockHeader(FileBlockHeader& header, uint32_t dataSize, uint32_t& offset);
  struct SearchSteps;
  struct BlockSteps;
  int32_t Defragment();
  void FreeCaches();
  const StringBuffer& PathForMessages();

  FlatFile fFile;
  ResCache fMainCache;
  ResCache fInternalCache;
  uint32_t fFreeBytes = 0;
  std::unique_ptr<IFFNameList> fNameList;  // made by Open, deleted by Close
  // Names dropped from the list whose index a replaced block, live on disk until the commit,
  // still carries: saved with the list until that block goes, so that it keeps its name.
  std::map<int32_t, FixedStringBuffer<64>> fRetiringNames;
  // The entry of the name list being saved, and the lists that go once it is live.
  ResCacheEntry* fSavedNames = nullptr;
  int32_t fComingNameIndex = kNoNameIndex;  // saved with the list: a header takes it next
  std::vector<ResCacheEntry*> fOldNameLists;
  // The largest name index that a block read at Open carries, named in the list or not.
  int32_t fLargestBlockNameIndex = 0;
  // The name index that free blocks met at Open name for a key (BlockLedger::Key::Packed):
  // blocks a commit announced and did not make live.
  std::map<uint64_t, int32_t> fAnnouncedNames;
  bool fInternalMode = false;
  int32_t fAllocationHint = -1;
  BlockLedger fLedger;  // the blocks whose state their headers alone do not tell
  // The writes whose live headers wait for the commit; headers are read through them.
  PendingWrites<FileBlockHeader> fPending;
  // The bytes of the block headers read or written since Open, by offset. The file changes
  // only through this object while it is open, and every write and cut drops the headers it
  // reaches, so these are the disk's (CheckLedger compares them).
  std::map<uint32_t, std::array<uint8_t, kFileBlockHeaderSize>> fHeaders;
  FixedStringBuffer<260> fPathForMessages;

  static bool sCreatingNewFile;
};
