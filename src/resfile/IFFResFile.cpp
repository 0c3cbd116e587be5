#include "IFFResFile.h"

#include <unordered_map>
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>

#include "BlockChain.h"
#include "PlatformFile.h"
#include "Recon.h"
#include "XAssert.h"
#include "IFFResFileParts.h"

bool IFFResFile::sCreatingNewFile = false;

// ---------------------------------------------------------------------------------------------
// Life cycle

IFFResFile::IFFResFile() = default;

IFFResFile::~IFFResFile() {
  XAssertNoThrow quiet;  // nothing throws from a destructor: a failed close is reported
  if (fFile.ValidFile()) Close();
}

bool IFFResFile::BeginOperation() {
  if (!fFile.ValidFile()) {
    SetError(fileNotOpenErr);
    return false;
  }
  SetError(noErr);
  return true;
}

bool IFFResFile::BeginWriting() {
  if (!BeginOperation()) return false;
  if (fFile.IsWritable()) return true;
  // A file found damaged when opened for writing reads only: a change is refused as damage.
  SetError(fLedger.Damage().kind != ResFileDamage::kNone ? badHeaderErr : readOnlyErr);
  return false;
}

const StringBuffer& IFFResFile::PathForMessages() {
  fPathForMessages.clear();
  if (fFile.ValidFile()) fFile.GetName(fPathForMessages);
  return fPathForMessages;
}

int32_t IFFResFile::Create(const StringBuffer& path) {
  if (fFile.ValidFile()) return alreadyOpenErr;
  // The file appears with its header and its name list or not at all: a file without them is
  // no resource file, and would stand in the way of every later attempt.
  return CreateWholeFile(path, [this](const StringBuffer& temp) {
    int32_t error = noErr;
    {
      FlatFile header;
      error = header.Open(temp);
      if (error != noErr) return error;
      uint8_t bytes[kUniqueHeaderSize];
      EncodeIFF1FileHeader(bytes);
      int32_t count = kUniqueHeaderSize;
      error = header.Write(bytes, count);
      int32_t closeError = header.Close();
      if (error == noErr) error = closeError;
    }
    if (error != noErr) return error;
    sCreatingNewFile = true;
    error = Open(temp);
    if (error == noErr) {
      EnterInternalMode();
      error = SaveNames();
      ExitInternalMode();
      int32_t closeError = Close();  // synced by its Update
      if (error == noErr) error = closeError;
    }
    sCreatingNewFile = false;
    return error;
  });
}

int32_t IFFResFile::Delete(const StringBuffer& path) {
  if (fFile.ValidFile()) return Report(alreadyOpenErr);
  return Report(fFile.Delete(path));
}

int32_t IFFResFile::Open(const StringBuffer& path) {
  if (fFile.ValidFile()) return alreadyOpenErr;
  int32_t error = OpensForReading() ? fFile.OpenForReading(path) : fFile.Open(path);
  if (error != noErr) return error;
  fFile.SetWriteBehind(kWriteBehindStep);
  uint32_t fileSize = 0;
  uint8_t bytes[kUniqueHeaderSize];
  error = fFile.GetEOF(fileSize);
  if (error == noErr && fileSize < uint32_t(kUniqueHeaderSize)) error = badHeaderErr;
  if (error == noErr) error = ReadBytes(0, bytes, kUniqueHeaderSize);
  if (error == noErr && !IsIFF1FileHeader(bytes)) error = badHeaderErr;

  fFreeBytes = 0;
  fLargestBlockNameIndex = 0;
  fAnnouncedNames.clear();
  fAllocationHint = -1;  // a hint of an earlier file never reaches this one
  fLedger.Clear();
  fPending.Clear();
  fHeaders.clear();
  fRetiringNames.clear();
  fSavedNames = nullptr;
  fOldNameLists.clear();
  fLedger.ForgetDamage();
  std::vector<std::pair<uint32_t, FileBlockHeader>> marks;
  // A file whose chain breaks, or whose names cannot be read, is used for reading only: what
  // lies before the break is kept, and a change is refused naming the damage.
  ResFileDamage damage;
  uint32_t previous = 0;  // the block whose size led to `at`
  bool named = false;     // some block carries a name index
  std::unordered_map<uint64_t, uint32_t> liveAt;  // where each resource's live block is
  for (uint32_t at = kUniqueHeaderSize; error == noErr && fileSize - at >= kFileBlockHeaderSize;) {
    FileBlockHeader header;
    bool pastEnd = false;
    error = ReadChainHeader(header, at, fileSize, pastEnd);
    if (error == badHeaderErr) {
      damage = BadBlockDamage(path, at, previous, uint32_t(header.fSize), kFileBlockHeaderSize,
                              uint64_t(kMaxBlockSize), fileSize);
      error = noErr;
      break;
    }
    if (error != noErr || pastEnd) break;
    const BlockKind kind = KindOf<IFF1Blocks>(header, at);
    if (kind != BlockKind::kLive) {
      fFreeBytes += uint32_t(header.fSize);
      if (kind == BlockKind::kMark) marks.emplace_back(at, header);
      if (kind == BlockKind::kFree && header.fType != kFreeBlockType && !MarkFlagged(header)) {
        BlockLedger::Key key;
        key.type = header.fType;
        key.id = header.fID;
        key.tag = uint16_t(header.fFlags & kInternalFlag);
        fAnnouncedNames[key.Packed()] = header.fNameIndex;
      }
    } else {
      ResCache& cache = (header.fFlags & kInternalFlag) ? fInternalCache : fMainCache;
      ResCacheNode* node = FindNodeIn(cache, header.fType, true);
      ResCacheEntry* entry = node->AddEntry();
      entry->SetID(header.fID);
      entry->fFlags = header.fFlags;
      entry->fileoffset = int32_t(at);
      entry->SetNameIndex(header.fNameIndex);
      fLargestBlockNameIndex = std::max(fLargestBlockNameIndex, header.fNameIndex);
      if (header.fNameIndex >= 0 && !(header.fFlags & kInternalFlag)) named = true;
      // Two live blocks of one resource (the file's own name lists aside, which saving the
      // names puts right).
      const uint64_t key = uint64_t(header.fType) << 32 | uint16_t(header.fID);
      const bool internal = header.fFlags & kInternalFlag;
      auto [first, fresh] = internal ? std::make_pair(liveAt.end(), true) : liveAt.emplace(key, at);
      if (!fresh && damage.kind == ResFileDamage::kNone) {
        damage.kind = ResFileDamage::kTwice;
        damage.offset = at;
        damage.previous = first->second;
        damage.type = header.fType;
        damage.size = uint32_t(uint16_t(header.fID));
        damage.fileSize = fileSize;
        damage.path.assign(path.c_str());
      }
    }
    previous = at;
    at += uint32_t(header.fSize);
  }
  if (error == noErr) ReviveMarks(marks);
  // The walk read the whole chain: the first free-block search need not walk it again (a file
  // whose chain breaks is used for reading only).
  if (error == noErr && damage.kind == ResFileDamage::kNone) fLedger.SetChainChecked();
  if (error == noErr) {
    if (fNameList) Complain("double open?", path);
    fNameList = std::make_unique<IFFNameList>();
    EnterInternalMode();
    int32_t namesError = LoadNames();
    ExitInternalMode();
    // A name list that the disk failed to give would be saved empty over the stored one.
    if (namesError != noErr && namesError != noSuchResourceErr && namesError != badHeaderErr)
      error = namesError;
    else if (damage.kind == ResFileDamage::kNone &&
             (namesError == badHeaderErr || (namesError == noSuchResourceErr && named))) {
      // A list that cannot be read, or none while blocks carry name indexes: a list saved
      // now would lose the names.
      damage.kind = ResFileDamage::kNames;
      damage.offset = NameListOffset();
      damage.fileSize = fileSize;
      damage.path.assign(path.c_str());
    }
    if (error == noErr) NameRevived();
  }
  if (error == noErr && damage.kind != ResFileDamage::kNone) {
    fLedger.NoteDamage(damage);
    if (fFile.IsWritable()) {
      fFile.Close();
      error = fFile.OpenForReading(path);
    }
  }
  if (error != noErr) {
    FreeCaches();
    fNameList.reset();
    fFile.Close();
    fHeaders.clear();
  }
  return error;
}

int32_t IFFResFile::Suspend() { return Report(unavailableErr); }

int32_t IFFResFile::Resume() { return Report(unavailableErr); }

void IFFResFile::FreeCaches() {
  if (fInternalMode) ExitInternalMode();
  fPending.Clear();
  fRetiringNames.clear();
  fSavedNames = nullptr;
  fOldNameLists.clear();
  for (ResCache* cache : {&fMainCache, &fInternalCache}) {
    for (auto& node : *cache)
      for (auto& entry : node->fEntries)
        if (entry->fData != nullptr) HFree(entry->fData);
    cache->clear();
  }
}

int32_t IFFResFile::Close() {
  if (!fFile.ValidFile()) return Report(fileNotOpenErr);
  bool writable = fFile.IsWritable();
  int32_t error = writable ? Update() : int32_t(noErr);
  // The copy keeps live blocks only: resources brought back at open are made live first, and
  // a session that failed to write what it held compacts nothing (a marked block may then be
  // its resource's only copy).
  int32_t defragError = noErr;
  bool compact = writable && error == noErr && fFreeBytes >= kDefragmentFreeBytes;
  if (compact) defragError = BeginChange();
  if (compact && defragError == noErr && !fLedger.MayCompact()) compact = false;
  // The session ends: its marks go, synced. The next session's open reads the cleared
  // headers from the cache and knows no mark: a removal there would free the live block
  // without clearing the mark first, and a power loss that kept that free header but not
  // the clear would bring back the mark's older data. The copy a compaction swaps in holds
  // no mark; one that fails leaves them on disk, where the next open meets them.
  if (writable && error == noErr && !compact) {
    bool cleared = false;
    error = fLedger.ClearRetired([this, &cleared](uint32_t offset) {
      cleared = true;
      return ClearMark(offset);
    });
    if (error == noErr && cleared) error = Sync();
  }
  FreeCaches();
  if (compact) {
    if (defragError == noErr) defragError = Defragment();
  }
  if (error == noErr) error = defragError;
  fNameList.reset();
  int32_t closeError = fFile.ValidFile() ? fFile.Close() : int32_t(noErr);
  if (error == noErr) error = closeError;
  fFreeBytes = 0;
  fLedger.Clear();
  fHeaders.clear();
  return Report(error);
}

int32_t IFFResFile::Update() {
  if (!BeginOperation()) return fileNotOpenErr;
  if (!fFile.IsWritable()) {
    // Nothing can be pending in a read-only file but names, which never change there.
    return Report(noErr);
  }
  EnterInternalMode();
  int32_t first = SaveNames();
  ExitInternalMode();
  // Every resource held only in memory is written, and the commit makes them durable with
  // the names.
  for (auto& node : fMainCache)
    for (auto& entry : node->fEntries)
      if (entry->fileoffset < 0 && entry->fData != nullptr) {
        int32_t error = WriteEntry(*entry, node->fType);
        if (first == noErr) first = error;
      }
  // Without the new name list on disk, no record goes live: the indexes it carries would
  // name nothing there. The writes stay pending for the next Update or Close.
  if (first != noErr) return Report(first);
  return Report(Publish());
}

int32_t IFFResFile::ReadOnlyFromNow() {
  SetOpenForReading(true);
  if (!IsWritable()) return Report(noErr);
  FixedStringBuffer<260> path;
  fFile.GetName(path);
  fFile.Close();
  return Report(fFile.OpenForReading(path));
}

bool IFFResFile::IsWritable() { return fFile.ValidFile() && fFile.IsWritable(); }

void IFFResFile::GetName(StringBuffer& path) {
  path.clear();
  if (fFile.ValidFile()) fFile.GetName(path);
}

bool IFFResFile::ValidFile() { return fFile.ValidFile(); }

void IFFResFile::EnterInternalMode() {
  XASSERT(!fInternalMode, "entering internal mode more than once");
  if (fInternalMode) return;
  std::swap(fMainCache, fInternalCache);
  fInternalMode = true;
}

void IFFResFile::ExitInternalMode() {
  XASSERT(fInternalMode, "exiting internal mode more than once");
  if (!fInternalMode) return;
  std::swap(fMainCache, fInternalCache);
  fInternalMode = false;
}

// ---------------------------------------------------------------------------------------------
// Caches and look-ups

ResCacheNode* IFFResFile::FindNodeIn(ResCache& cache, uint32_t type, bool create) {
  for (auto& node : cache)
    if (node->fType == type) return node.get();
  if (!create) return nullptr;
  cache.push_back(std::make_unique<ResCacheNode>());
  cache.back()->fType = type;
  return cache.back().get();
}

ResCacheEntry* IFFResFile::FindEntry(ResCacheNode* node, int16_t id) {
  return node != nullptr ? node->LastWithID(id) : nullptr;
}

IFFResFile::Found IFFResFile::FindHandle(MHandle* h) {
  Found found;
  if (h == nullptr) return found;
  for (auto& node : fMainCache)
    if ((found.entry = node->FirstWithData(h)) != nullptr) {
      found.node = node.get();
      return found;
    }
  return found;
}

int16_t IFFResFile::CountTypes() {
  if (!BeginOperation()) return 0;
  return int16_t(fMainCache.size());
}

uint32_t IFFResFile::GetIndType(uint16_t index) {
  if (!BeginOperation()) return 0;
  size_t i = index < 1 ? 1 : index;
  if (i > fMainCache.size()) {
    SetError(badTypeIndexErr);
    return 0;
  }
  return fMainCache[fMainCache.size() - i]->fType;
}

int16_t IFFResFile::Count(uint32_t type) {
  if (!BeginOperation()) return 0;
  ResCacheNode* node = FindNode(type, false);
  return node ? int16_t(std::min<size_t>(node->fEntries.size(), 0x7FFF)) : 0;
}

MHandle* IFFResFile::GetResource(uint32_t type, uint16_t id, SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  ResCacheEntry* entry = FindEntry(FindNode(type, false), int16_t(id));
  if (entry == nullptr) {
    SetError(noSuchResourceErr);
    return nullptr;
  }
  return Load(entry, type, swizzle);
}

MHandle* IFFResFile::GetNamedResource(uint32_t type, const StringBuffer& name,
                                      SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  ResCacheNode* node = FindNode(type, false);
  if (name.length() > 0 && node != nullptr) {
    for (const IFFName* n = fNameList->FindName(name); n != nullptr;
         n = fNameList->FindNextName(n))
      if (ResCacheEntry* entry = node->LastWithNameIndex(n->fIndex)) return Load(entry, type, swizzle);
  }
  SetError(notMemberErr);
  return nullptr;
}

MHandle* IFFResFile::GetIndResource(uint32_t type, uint16_t index, SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  ResCacheNode* node = FindNode(type, false);
  size_t i = index < 1 ? 1 : index;
  if (node == nullptr || i > node->fEntries.size()) {
    SetError(noSuchResourceErr);
    return nullptr;
  }
  return Load(node->fEntries[node->fEntries.size() - i].get(), type, swizzle);
}

MHandle* IFFResFile::Load(ResCacheEntry* entry, uint32_t type, SwizzleProc swizzle) {
  int32_t error = LoadResource(*entry, type, swizzle);
  SetError(error);
  return error == noErr ? static_cast<MHandle*>(entry->fData) : nullptr;
}

int32_t IFFResFile::LoadResource(ResCacheEntry& entry, uint32_t type, SwizzleProc swizzle) {
  if (entry.fData != nullptr) return noErr;
  if (entry.fileoffset < 0) return noSuchResourceErr;  // its write failed: nothing to read
  uint32_t fileSize = 0;
  int32_t error = fFile.GetEOF(fileSize);
  FileBlockHeader header;
  bool pastEnd = false;
  if (error == noErr) error = ReadChainHeader(header, uint32_t(entry.fileoffset), fileSize, pastEnd);
  // The block must still be the one that was cached (or the mark an open brought back): else
  // the file is damaged there (a read that failed is the disk's, and answered as it is).
  if (error != noErr && error != badHeaderErr) return error;
  const BlockKind kind = KindOf<IFF1Blocks>(header, uint32_t(entry.fileoffset), &fLedger);
  const bool revived = kind == BlockKind::kHeld;
  if (error != noErr || pastEnd || (kind != BlockKind::kLive && !revived) ||
      (revived ? MarkKey(header, uint32_t(entry.fileoffset)).type : header.fType) != type) {
    fLedger.NoteDamage(RecordDamage(PathForMessages(), uint32_t(entry.fileoffset), fileSize,
                                    error != noErr || pastEnd ? "does not read as a block"
                                    : kind != BlockKind::kLive && !revived ? "is free"
                                                                           : "holds another type"));
    return badHeaderErr;
  }
  int32_t size = header.fSize - kFileBlockHeaderSize;
  MHandle* handle = HAlloc(uint32_t(size));
  if (handle == nullptr) return MemError() != 0 ? MemError() : int32_t(outOfMemoryErr);
  if (size > 0) {
    error = ReadBytes(uint32_t(entry.fileoffset) + kFileBlockHeaderSize, HLock(handle), size);
    HUnlock(handle);
    if (error != noErr) {  // data half read must not pass for the resource
      HFree(handle);
      return error;
    }
  }
  if (!(entry.fFlags & kNativeOrder) && swizzle != nullptr) {
    swizzle(HLock(handle), size);
    HUnlock(handle);
    entry.fFlags |= kNativeOrder;
  }
  entry.SetData(handle);
  return noErr;
}

void IFFResFile::GetResName(MHandle* h, StringBuffer& name) {
  name.clear();
  if (!BeginOperation()) return;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(noSuchResourceErr);
    return;
  }
  if (found.entry->fNameIndex == kNoNameIndex) return;
  const IFFName* record = fNameList->FindIndex(found.entry->fNameIndex);
  XASSERT(record != nullptr, "name index not found");
  if (record) name.assign(record->fName);
}

uint32_t IFFResFile::GetResType(MHandle* h) {
  if (!BeginOperation()) return 0;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(noSuchResourceErr);
    return 0;
  }
  return found.node->fType;
}

void IFFResFile::GetResID(MHandle* h, int16_t& id) {
  if (!BeginOperation()) return;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(noSuchResourceErr);
    return;
  }
  id = found.entry->fID;
}

void IFFResFile::GetResAttrs(MHandle* /*h*/, int16_t& attrs) {
  attrs = 0;
  if (BeginOperation()) SetError(unsupportedErr);
}

bool IFFResFile::TypeHasName(uint32_t type, const StringBuffer& name) {
  ResCacheNode* node = FindNode(type, false);
  if (node == nullptr || name.length() == 0) return false;
  for (const IFFName* n = fNameList->FindName(name); n != nullptr; n = fNameList->FindNextName(n))
    if (node->LastWithNameIndex(n->fIndex) != nullptr) return true;
  return false;
}

void IFFResFile::UniqueName(uint32_t type, StringBuffer& name) {
  if (!BeginOperation()) return;
  if (!TypeHasName(type, name)) return;
  FixedStringBuffer<64> base;
  base.append(name, std::min<int32_t>(name.length(), 63));
  FixedStringBuffer<64> candidate;
  // The type has finitely many names, so some counter is free.
  for (int32_t n = 0;; ++n) {
    FixedStringBuffer<16> digits;
    digits.append(n);
    candidate.clear();
    int32_t room = candidate.capacity() - 1 - digits.length();
    candidate.append(base, std::min(room, base.length()));
    candidate.append(digits);
    if (!TypeHasName(type, candidate)) break;
  }
  name.assign(candidate);
}

uint16_t IFFResFile::UniqueID(uint32_t type) {
  if (!BeginOperation()) return 0;
  int16_t largest = 128;
  if (ResCacheNode* node = FindNode(type, false))
    for (auto& entry : node->fEntries) largest = std::max<int16_t>(largest, entry->fID);
  return uint16_t(largest + 1);
}

void IFFResFile::UnusedOperation() {
  if (BeginOperation()) SetError(unsupportedErr);
}

bool IFFResFile::IsNativeOrder(MHandle* h) {
  if (!BeginOperation()) return true;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(notMemberErr);
    return true;
  }
  return (found.entry->fFlags & kNativeOrder) != 0;
}

// ---------------------------------------------------------------------------------------------
// Names

uint32_t IFFResFile::NameListOffset() const {
  for (const auto& node : fInternalCache) {
    if (node->fType != kNameListType) continue;
    for (const auto& entry : node->fEntries)
      if (entry->fileoffset >= 0) return uint32_t(entry->fileoffset);
  }
  return 0;
}

int32_t IFFResFile::LoadNames() {
  fNameList->Clear();
  fNameList->SetDirty(true);
  ResCacheNode* node = FindNode(kNameListType, false);
  if (ResCacheEntry* old = FindEntry(node, 0)) {
    int32_t error = LoadResource(*old, kNameListType, SwizzleOldNames);
    if (error != noErr) return error;
    bool ok = ReadOldNames(*fNameList, reinterpret_cast<uint8_t*>(HLock(old->fData)),
                           HGetSize(old->fData));
    HUnlock(old->fData);
    HFree(old->fData);
    old->SetData(nullptr);
    if (!ok) {
      fNameList->Clear();
      return badHeaderErr;
    }
    fNameList->SetDirty(false);
    return noErr;
  }
  MHandle* data = GetResource(kNameListType, 1, ReconSwizzle);
  if (data == nullptr) return GetError();
  SimpleReconObject<IFFNameList> object(*fNameList, kNameListType);
  int32_t error = ReconFromHandle(object, data, nullptr);
  DetachAndDispose(data);
  if (error != noErr) {
    // Stored names that cannot be read are corrupt, not a failing disk.
    fNameList->Clear();
    return badHeaderErr;
  }
  fNameList->SetDirty(false);
  return GetError();
}

int32_t IFFResFile::SaveNames() {
  if (!fNameList->IsDirty()) return noErr;
  // The list saved holds the names that replaced blocks, live on disk until the commit, still
  // carry: whatever moment a kill strikes, each record listed finds its name.
  // A name that no record carries (a name left by an earlier commit) is not saved again.
  std::set<int32_t> carried = {fComingNameIndex}, replaced;
  for (const ResCache* cache : {&fMainCache, &fInternalCache})
    for (const auto& node : *cache)
      for (const auto& entry : node->fEntries) {
        carried.insert(entry->fNameIndex);
        if (entry->fReplacedOffset >= 0) replaced.insert(entry->fReplacedNameIndex);
      }
  for (auto it = fRetiringNames.begin(); it != fRetiringNames.end();)
    it = replaced.count(it->first) ? std::next(it) : fRetiringNames.erase(it);
  IFFNameList saved;
  for (const IFFName& name : *fNameList) {
    if (carried.count(name.fIndex) || replaced.count(name.fIndex)) saved.Append(name.fIndex, name.fName);
  }
  for (const auto& [index, name] : fRetiringNames)
    if (saved.FindIndex(index) == nullptr) saved.Append(index, name);
  SimpleReconObject<IFFNameList> object(saved, kNameListType);
  MHandle* data = ReconToHandle(object, 0);
  if (data == nullptr) return outOfMemoryErr;
  // The list goes into a block of its own and lives beside the lists there now until the
  // commit has made it live; then they go (ReleaseOldNameLists). Every state a kill can
  // leave holds a live list that names every record listed: no mark stands in for one.
  // Those lists are the old-form ones, which the next open reads before the new one, and
  // the new-form ones (a damaged file may hold several), one of which it could read in place
  // of the names saved.
  ResCacheNode* node = FindNode(kNameListType, true);
  fOldNameLists.clear();
  for (const auto& other : node->fEntries)
    if (other->fID == 0 || other->fID == 1) {
      DropPending(*other);  // a list saved before whose commit failed: its block is free
      fOldNameLists.push_back(other.get());
    }
  ResCacheEntry& entry = *node->AddEntry();
  entry.SetID(1);
  entry.fFlags = uint16_t(kNativeOrder | kInternalFlag);
  entry.SetData(data);
  // A failed write leaves the new names with the file, and the stored ones on disk.
  int32_t error = WriteEntry(entry, kNameListType);
  if (error != noErr) return error;
  HFree(entry.fData);
  entry.SetData(nullptr);
  fNameList->SetDirty(false);
  // The commit makes the list live before any record it names.
  fPending.MoveToFront(uint32_t(entry.fileoffset));
  fSavedNames = &entry;
  return noErr;
}

int32_t IFFResFile::SaveNamesNow() {
  EnterInternalMode();
  int32_t error = SaveNames();
  ExitInternalMode();
  return error;
}

int32_t IFFResFile::ReleaseOldNameLists() {
  ResCacheNode* node = FindNodeIn(fInternalMode ? fMainCache : fInternalCache, kNameListType, false);
  while (!fOldNameLists.empty() && node != nullptr) {
    ResCacheEntry* old = fOldNameLists.back();
    int32_t error = ReleaseEntry(*old, kNameListType, false);
    if (error != noErr) return error;
    node->RemoveEntry(old);
    fOldNameLists.pop_back();
  }
  fOldNameLists.clear();
  return noErr;
}

// ---------------------------------------------------------------------------------------------
// Changes

void IFFResFile::AddResource(MHandle* h, uint32_t type, uint16_t id, const StringBuffer& name,
                             bool native) {
  if (!BeginWriting()) return;
  if (h == nullptr) {
    SetError(badHandleErr);
    return;
  }
  ResCacheNode* node = FindNode(type, false);
  ResCacheEntry* entry = FindEntry(node, int16_t(id));
  Found holder = FindHandle(h);
  if (holder.entry != nullptr && holder.entry != entry) {
    // One handle under two resources would be freed twice.
    Complain("handle already belongs to another resource", PathForMessages());
    SetError(unsupportedErr);
    return;
  }
  // A resource replaced under its own name keeps its name index: the stored name list names
  // the new block as it named the old one, whatever moment the list is next written.
  int32_t keptIndex = kNoNameIndex;
  if (entry != nullptr) {
    // A write still pending is dropped (its block never went live): the block the entry
    // replaces stays the one on disk. A stored block stays live until the new data are
    // written (WriteEntry).
    if (!DropPending(*entry) && entry->fileoffset >= 0) {
      entry->fReplacedOffset = entry->fileoffset;
      entry->fReplacedNameIndex = entry->fNameIndex;
      entry->fileoffset = -1;
    }
    if (entry->fData == h) entry->SetData(nullptr);
    if (entry->fData != nullptr) HFree(entry->fData);
    entry->SetData(nullptr);
    const IFFName* old = entry->fNameIndex != kNoNameIndex ? fNameList->FindIndex(entry->fNameIndex) : nullptr;
    if (old != nullptr && name.length() > 0 && !NameIndexShared(*entry) &&
        old->fName.compare(FixedStringBuffer<64>(name)) == 0)
      keptIndex = entry->fNameIndex;
    else if (!NameIndexShared(*entry)) {
      // The block on disk keeps its name until the commit replaces it.
      if (old != nullptr && entry->fReplacedOffset >= 0 && entry->fReplacedNameIndex == entry->fNameIndex)
        fRetiringNames[entry->fNameIndex] = old->fName;
      fNameList->SetName(entry->fNameIndex, FixedStringBuffer<4>());
    }
  } else {
    if (node == nullptr) node = FindNode(type, true);
    entry = node->AddEntry();
  }
  entry->SetID(int16_t(id));
  entry->fFlags = uint16_t((native ? kNativeOrder : 0) | (fInternalMode ? kInternalFlag : 0));
  entry->SetData(h);
  entry->SetNameIndex(keptIndex);
  if (name.length() > 0 && keptIndex == kNoNameIndex) {
    entry->SetNameIndex(NewNameIndex());
    fNameList->SetName(entry->fNameIndex, name);
  }
  entry->fileoffset = -1;
}

bool IFFResFile::NameIndexShared(const ResCacheEntry& entry) const {
  if (entry.fNameIndex == kNoNameIndex) return false;
  for (const ResCache* cache : {&fMainCache, &fInternalCache})
    for (const auto& node : *cache)
      if (node->OtherWithNameIndex(entry.fNameIndex, &entry)) return true;
  return false;
}

int32_t IFFResFile::NewNameIndex() const {
  // A block may carry an index that the name list lacks (a damaged list); a new name given
  // that index would become that block's name too.
  const int32_t fromBlocks = fLargestBlockNameIndex < INT32_MAX ? fLargestBlockNameIndex + 1 : INT32_MAX;
  const int32_t next = std::max(fNameList->NewIndex(), fromBlocks);
  if (next < INT32_MAX) return next;
  // The largest index is taken (a damaged file may carry it): the lowest one that no name and
  // no block uses serves instead.
  std::vector<int32_t> used;
  for (const IFFName& name : *fNameList) used.push_back(name.fIndex);
  for (const ResCache* cache : {&fMainCache, &fInternalCache})
    for (const auto& node : *cache)
      for (const auto& entry : node->fEntries) used.push_back(entry->fNameIndex);
  std::sort(used.begin(), used.end());
  int32_t candidate = 1;
  for (int32_t index : used) {
    if (index > candidate) break;
    if (index == candidate) {
      if (candidate == INT32_MAX) break;
      ++candidate;
    }
  }
  return candidate;
}

void IFFResFile::WriteResource(MHandle* h) {
  if (!BeginWriting()) return;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(notMemberErr);
    return;
  }
  SetError(WriteEntry(*found.entry, found.node->fType));
}

int32_t IFFResFile::WriteEntry(ResCacheEntry& entry, uint32_t type) {
  if (!fFile.IsWritable()) return readOnlyErr;
  if (entry.fFlags & kInvalid) {
    Complain("writing invalid resource", PathForMessages());
    return badHeaderErr;
  }
  int32_t size = HGetSize(entry.fData);
  if (size < 0 || size > kMaxBlockSize - kFileBlockHeaderSize) return unsupportedErr;
  // A write still pending is written anew: its block never went live. A resource on disk is
  // written anew too; its block stays live until the commit.
  DropPending(entry);
  if (entry.fileoffset >= 0) {
    entry.fReplacedOffset = entry.fileoffset;
    entry.fReplacedNameIndex = entry.fNameIndex;
    entry.fileoffset = -1;
  }
  // A name index written to a block is never given out again this session.
  fLargestBlockNameIndex = std::max<int32_t>(fLargestBlockNameIndex, entry.fNameIndex);
  BlockSteps steps{*this};
  int32_t error = steps.BeginChange();
  if (error != noErr) return error;
  PendingWrites<FileBlockHeader>::Write write;
  write.key = KeyOf(entry, type);
  write.owner = &entry;
  write.header.fType = type;
  write.header.fID = entry.fID;
  write.header.fFlags = entry.fFlags;
  write.header.fNameIndex = entry.fNameIndex;
  uint32_t offset = 0;
  const void* data = size > 0 ? HLock(entry.fData) : nullptr;
  error = WritePending<IFF1Blocks>(steps, fPending, write, uint32_t(entry.fReplacedOffset), data, uint32_t(size), offset);
  if (data) HUnlock(entry.fData);
  if (error == noErr) entry.fileoffset = int32_t(offset);
  return error;
}

bool IFFResFile::DropPending(ResCacheEntry& entry) {
  uint32_t offset = uint32_t(entry.fileoffset);
  if (!DropPendingWrite(fPending, BlockSteps{*this}, offset)) return false;
  entry.fileoffset = -1;
  return true;
}

int32_t IFFResFile::Publish() {
  if (fPending.Empty()) return Sync();
  BlockSteps steps{*this};
  return CommitPendingWrites<IFF1Blocks>(steps, fPending, fLedger);
}

BlockLedger::Key IFFResFile::KeyOf(const ResCacheEntry& entry, uint32_t type) const {
  BlockLedger::Key key;
  key.type = type;
  key.id = entry.fID;
  key.tag = uint16_t(entry.fFlags & kInternalFlag);
  return key;
}

int32_t IFFResFile::ClearMark(uint32_t offset) { return ClearMarkAt<IFF1Blocks, FileBlockHeader>(offset, BlockSteps{*this}); }

int32_t IFFResFile::BeginChange() { return BlockSteps{*this}.BeginChange(); }

ResCacheEntry* IFFResFile::EntryOf(const BlockLedger::Key& key) {
  ResCache& cache = key.tag ? fInternalCache : fMainCache;
  return FindEntry(FindNodeIn(cache, key.type, false), key.id);
}

void IFFResFile::ReviveMarks(const std::vector<std::pair<uint32_t, FileBlockHeader>>& marks) {
  AdoptMarks<IFF1Blocks>(
      marks, fLedger, [this](const BlockLedger::Key& key) { return EntryOf(key) != nullptr; },
      [this](uint32_t offset, const FileBlockHeader& header, const BlockLedger::Key& key) {
        ResCache& cache = key.tag ? fInternalCache : fMainCache;
        ResCacheNode* node = FindNodeIn(cache, key.type, true);
        ResCacheEntry* entry = node->AddEntry();
        entry->SetID(key.id);
        entry->fFlags = uint16_t(header.fFlags & kKeptFlags);
        entry->fileoffset = int32_t(offset);
        // The mark carries the type where the name index stood: the entry has none.
        fFreeBytes -= std::min(fFreeBytes, uint32_t(header.fSize));
      });
}

void IFFResFile::NameRevived() {
  // A mark holds no name index. A commit announces each new block (its header, still free,
  // with its key and the name index of the block it replaces) and syncs before it marks that
  // block: a mark brought back finds its name there. None is guessed where none is announced.
  for (ResCache* cache : {&fMainCache, &fInternalCache})
    for (auto& node : *cache)
      for (auto& entry : node->fEntries) {
        if (!fLedger.Holds(uint32_t(entry->fileoffset))) continue;
        auto announced = fAnnouncedNames.find(KeyOf(*entry, node->fType).Packed());
        if (announced != fAnnouncedNames.end() && fNameList->FindIndex(announced->second) != nullptr)
          entry->SetNameIndex(announced->second);
      }
  fAnnouncedNames.clear();
}

int32_t IFFResFile::Sync() {
  int32_t error = fFile.Flush();
  if (error == noErr) fLedger.Synced();
  // A sync that fails puts back the headers written since the last good one: those held
  // may no longer be the disk's.
  if (error != noErr) fHeaders.clear();
  return error;
}

int32_t IFFResFile::ReleaseEntry(ResCacheEntry& entry, uint32_t type, bool sync) {
  DropPending(entry);  // its block is free on disk already
  BlockSteps steps{*this};
  uint32_t live = uint32_t(entry.fileoffset), replaced = uint32_t(entry.fReplacedOffset);
  int32_t error = ReleaseBlocks<IFF1Blocks, FileBlockHeader>(steps, fLedger, KeyOf(entry, type), live, replaced);
  entry.fileoffset = int32_t(live);
  entry.fReplacedOffset = int32_t(replaced);
  if (error != noErr) return error;
  if (!NameIndexShared(entry)) fNameList->SetName(entry.fNameIndex, FixedStringBuffer<4>());
  entry.SetNameIndex(kNoNameIndex);
  if (entry.fData != nullptr) HFree(entry.fData);
  entry.SetData(nullptr);
  return sync ? Sync() : int32_t(noErr);
}

int32_t IFFResFile::CheckLedger() {
  if (!fFile.ValidFile()) return noErr;
  uint32_t fileSize = 0;
  int32_t error = fFile.GetEOF(fileSize);
  if (error != noErr) return error;
  const char* why = "";
  // The headers the session holds are the disk's.
  error = CheckHeldHeaders(
      fHeaders, [this](uint32_t o, uint8_t* b, int32_t n) { return ReadBytes(o, b, n); }, PathForMessages());
  if (error != noErr) return error;
  error = fLedger.Check(
      [this, fileSize](uint32_t offset, BlockLedger::Key& key, bool& marked) {
        FileBlockHeader header;
        bool pastEnd = false;
        int32_t read = ReadChainHeader(header, offset, fileSize, pastEnd);
        if (read != noErr) return read;
        const BlockKind kind = KindOf<IFF1Blocks>(header, offset);
        marked = kind == BlockKind::kMark;
        if (marked) key = MarkKey(header, offset);
        uint32_t code = 0;
        const BlockLedger::Block* block = fLedger.Find(offset);
        if (!marked && block && !TypeCode(block->key.type, code) && kind == BlockKind::kFree) {
          marked = true;  // the plain free block of a type no mark can hold
          key = block->key;
        }
        return int32_t(noErr);
      },
      why);
  if (error != noErr) Complain(why, PathForMessages());
  return error;
}

void IFFResFile::RemoveResource(MHandle* h) {
  if (!BeginWriting()) return;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(notMemberErr);
    return;
  }
  int32_t error = ReleaseEntry(*found.entry, found.node->fType);
  if (error != noErr) {
    SetError(error);
    return;
  }
  found.node->RemoveEntry(found.entry);
}

void IFFResFile::SetResID(MHandle* h, uint16_t id) {
  FixedStringBuffer<64> name;
  GetResName(h, name);
  if (GetError() != noErr) return;
  SetResInfo(h, id, name, GetResLanguage(h));
}

void IFFResFile::SetResInfo(MHandle* h, uint16_t id, const StringBuffer& name,
                            uint8_t language) {
  if (!BeginOperation()) return;
  if (language != 0) {
    SetError(noLanguagesErr);
    return;
  }
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(notMemberErr);
    return;
  }
  ResCacheEntry& entry = *found.entry;
  bool changed = entry.fID != int16_t(id);
  // A named resource keeps its index; a new name gets one; an empty name drops it.
  int32_t nameIndex = entry.fNameIndex;
  if (name.length() > 0 && nameIndex == kNoNameIndex) nameIndex = NewNameIndex();
  if (name.length() == 0) nameIndex = kNoNameIndex;
  // A new name on an index that other blocks carry too would rename them: it gets its own.
  // So does one on an index that the block a pending write replaces carries (that block keeps
  // its old data, and so its old name, until the commit), and one that comes with a new id
  // (the header then takes both at once): a list saved before the header changes would
  // otherwise give the new name to what the disk still lists as before.
  const bool shared = NameIndexShared(entry);
  const bool replacedCarries = entry.fReplacedOffset >= 0 && entry.fReplacedNameIndex == entry.fNameIndex;
  if (nameIndex == entry.fNameIndex && nameIndex != kNoNameIndex &&
      (shared || replacedCarries || entry.fID != int16_t(id))) {
    const IFFName* record = fNameList->FindIndex(nameIndex);
    if (record == nullptr || record->fName.compare(FixedStringBuffer<64>(name)) != 0) nameIndex = NewNameIndex();
  }
  if (nameIndex != entry.fNameIndex) changed = true;
  // The stored headers change first, so the cache never names what the disk does not hold.
  if (changed && (entry.fileoffset >= 0 || entry.fReplacedOffset >= 0)) {
    if (!fFile.IsWritable()) {
      SetError(readOnlyErr);
      return;
    }
    uint32_t fileSize = 0;
    // Data added again and not written yet are written and committed first: the block they
    // replace holds other data and keeps its key, which the change then takes away.
    int32_t error = noErr;
    if (entry.fileoffset < 0 && entry.fData != nullptr) error = WriteEntry(entry, found.node->fType);
    // A new name index is in the name list on disk before a header carries it: the list is
    // saved and committed first. A pending write is committed first too: the header changes
    // on disk. The names are saved with any commit: the writes it makes live carry theirs.
    const bool newIndex = nameIndex != kNoNameIndex && nameIndex != entry.fNameIndex && entry.fileoffset >= 0;
    // A header that takes a new id keeps its name index: the list is saved first when a
    // rename not committed yet changed it, so that the new id never shows the old name.
    const bool renamedBefore = entry.fID != int16_t(id) && nameIndex != kNoNameIndex && fNameList->IsDirty();
    if (error == noErr &&
        (newIndex || renamedBefore || (entry.fileoffset >= 0 && fPending.Has(uint32_t(entry.fileoffset))))) {
      if (newIndex) fNameList->SetName(nameIndex, name);
      fComingNameIndex = nameIndex;
      error = SaveNamesNow();
      fComingNameIndex = kNoNameIndex;
      if (error == noErr) error = Publish();
    }
    // A block that takes another id leaves its old key: no mark of that key may outlive it,
    // and its clearing is durable before the block takes the new id.
    if (error == noErr)
      error = ClearMarksBeforeKeyGoes<IFF1Blocks, FileBlockHeader>(BlockSteps{*this}, fLedger, KeyOf(entry, found.node->fType),
                                                                   entry.fID != int16_t(id));
    if (error == noErr) error = fFile.GetEOF(fileSize);
    for (int32_t offset : {entry.fileoffset, entry.fReplacedOffset}) {
      if (offset < 0 || error != noErr) continue;
      FileBlockHeader header;
      bool pastEnd = false;
      error = ReadChainHeader(header, uint32_t(offset), fileSize, pastEnd);
      // A block that is not the cached one: the file is damaged there.
      const char* wrong = error != noErr ? nullptr
                          : pastEnd || KindOf<IFF1Blocks>(header, uint32_t(offset)) != BlockKind::kLive
                              ? "is not a live block"
                          : header.fType != found.node->fType ? "holds another type"
                                                              : nullptr;
      if (wrong != nullptr) {
        fLedger.NoteDamage(RecordDamage(PathForMessages(), uint32_t(offset), fileSize, wrong));
        error = badHeaderErr;
      }
      if (error == noErr) {
        header.fID = int16_t(id);
        // The block a later write replaces keeps its old data, and so its old name.
        if (offset == entry.fileoffset) header.fNameIndex = nameIndex;
        error = WriteBlockHeader(header, uint32_t(offset));
      }
    }
    fLargestBlockNameIndex = std::max(fLargestBlockNameIndex, nameIndex);
    if (error == noErr) error = Sync();
    if (error != noErr) {
      SetError(error);
      return;
    }
  }
  // Names live in the name list: a change of name alone rewrites nothing on disk.
  if (nameIndex == kNoNameIndex) {
    if (!shared) fNameList->SetName(entry.fNameIndex, name);
  } else {
    const IFFName* record = fNameList->FindIndex(nameIndex);
    if (record == nullptr || record->fName.compare(FixedStringBuffer<64>(name)) != 0)
      fNameList->SetName(nameIndex, name);
  }
  entry.SetID(int16_t(id));
  entry.SetNameIndex(nameIndex);
}

void IFFResFile::DetachResource(MHandle* h) {
  if (!BeginOperation()) return;
  Found found = FindHandle(h);
  if (!found.entry) {
    SetError(notMemberErr);
    return;
  }
  ResCacheEntry& entry = *found.entry;
  if (entry.fileoffset < 0) {
    int32_t error = WriteEntry(entry, found.node->fType);
    if (error != noErr) {
      // The data are not on disk: the file keeps them, so nothing is lost.
      SetError(error);
      return;
    }
  }
  FileBlockHeader header;
  int32_t error = ReadBlockHeader(uint32_t(entry.fileoffset), header);
  if (error != noErr) {
    // The file keeps the handle: a later get must not read the block again without it.
    SetError(error);
    return;
  }
  entry.SetData(nullptr);
  entry.fFlags = fLedger.Holds(uint32_t(entry.fileoffset)) ? uint16_t(header.fFlags & kKeptFlags) : header.fFlags;
  SetError(noErr);
}
