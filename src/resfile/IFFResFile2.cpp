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
#include "IFFResFile2Parts.h"

// ---------------------------------------------------------------------------------------------
// Life cycle

IFFResFile2::IFFResFile2() = default;

IFFResFile2::~IFFResFile2() {
  XAssertNoThrow quiet;  // nothing throws from a destructor: a failed close is reported
  if (fMap) Close();
}

bool IFFResFile2::BeginOperation() {
  if (!fMap) {
    SetError(fileNotOpenErr);
    return false;
  }
  SetError(noErr);
  return true;
}

bool IFFResFile2::BeginWriting() {
  if (!BeginOperation()) return false;
  if (IsWritable()) return true;
  // A file found damaged when opened for writing reads only: a change is refused as damage.
  SetError(fLedger.Damage().kind != ResFileDamage::kNone ? badHeaderErr : readOnlyErr);
  return false;
}

int32_t IFFResFile2::Create(const StringBuffer& path) {
  if (fMap) return Report(alreadyOpenErr);
  // The file appears with its header or not at all: a file without one is no resource file,
  // and would stand in the way of every later attempt.
  int32_t error = CreateWholeFile(path, [this](const StringBuffer& temp) {
    int32_t made = fFile.Open(temp);
    if (made != noErr) return made;
    made = WriteFileHeader(fFile, 0);  // flushed
    fFile.Close();
    return made;
  });
  fMapOffset = 0;
  fDirty = false;
  return Report(error);
}

int32_t IFFResFile2::Delete(const StringBuffer& path) {
  int32_t error = fMap ? int32_t(alreadyOpenErr) : fFile.Delete(path);
  return Report(error);
}

int32_t IFFResFile2::Open(const StringBuffer& path) {
  if (fMap) return Report(alreadyOpenErr);
  int32_t error = OpensForReading() ? fFile.OpenForReading(path) : fFile.Open(path);
  if (error != noErr) return Report(error);
  fFile.SetWriteBehind(kWriteBehindStep);
  uint32_t fileSize = 0;
  uint32_t mapOffset = 0;
  uint8_t bytes[kUniqueHeaderSize];
  error = GetFileSize(fileSize);
  if (error == noErr && fileSize < uint32_t(kUniqueHeaderSize)) error = badHeaderErr;
  if (error == noErr) error = ReadBytes(0, bytes, kUniqueHeaderSize);
  if (error == noErr) error = DecodeFileHeader(bytes, mapOffset);
  if (error != noErr) {
    fFile.Close();
    return Report(error);
  }
  fHeaders.clear();
  fPending.Clear();
  fMap = std::make_unique<IFFResMap>();
  fMapOffset = mapOffset;
  fRovingOffset = -1;  // a search never starts inside another file's layout
  fDirty = false;
  fUnsynced = false;
  fLedger.Clear();
  fLedger.ForgetDamage();
  fMapSetAside = false;
  std::vector<uint32_t> named;
  bool mapUsable = fMapOffset != 0 && LoadSavedMap(fileSize, named);
  // A saved map with an entry that names no record of its key (inside a record, at a record
  // of another key, a plain free block) is set aside: the walk reads what the chain holds.
  if (mapUsable && !MapReadsSoundRecords(fileSize)) mapUsable = false;
  // A session that may write walks the whole chain first: a file whose chain breaks, or passes
  // over a record the map reads, is used for reading only, and the damage is kept for the
  // refusal of a change.
  if (fFile.IsWritable()) {
    ChainCheck check;
    error = CheckChain(fileSize, check);
    if (error == noErr && mapUsable) CheckMapAgainstChain(check);
    if (error == noErr && check.damage.kind != ResFileDamage::kNone) {
      fFile.Close();
      error = fFile.OpenForReading(path);
      fLedger.NoteDamage(check.damage);
    }
    // The first free-block search need not walk the chain again.
    if (error == noErr && check.damage.kind == ResFileDamage::kNone) fLedger.SetChainChecked();
    if (error != noErr) {
      ReleaseMap();
      fFile.Close();
      return Report(error);
    }
  }
  if (mapUsable) {
    fLedger.NameSavedMap(std::move(named), fMapOffset, true);
  } else {
    fMap->Clear();
    fMap->SetWasted(0);
    error = Scan(fileSize);
    if (error != noErr) {
      ReleaseMap();
      fFile.Close();
      return Report(error);
    }
    // The map's block is freed with the map only where the walk met it as a record.
    bool inChain = false;
    if (const IFFTypeNode* node = fMap->FindNode(kResMapType, false))
      for (const auto& entry : node->fEntries)
        if (entry->fFileoffset == fMapOffset) inChain = true;
    fLedger.NameSavedMap({}, fMapOffset, inChain);
    // A saved map that could not be used (an entry past the end of the file, entries over
    // each other) is replaced at the close of a session that may write, so that a reader
    // that trusts the map finds what the walk found.
    fMapSetAside = fMapOffset != 0;
    if (fMapSetAside && fFile.IsWritable()) fDirty = true;
  }
  fMap->RemoveType(kResMapType);
  return Report(noErr);
}

int32_t IFFResFile2::ReadOnlyFromNow() {
  SetOpenForReading(true);
  if (!fMap || !IsWritable()) return Report(noErr);
  FixedStringBuffer<260> path;
  fFile.GetName(path);
  fFile.Close();
  fDirty = false;
  return Report(fFile.OpenForReading(path));
}

int32_t IFFResFile2::Suspend() {
  if (!BeginOperation()) return fileNotOpenErr;
  fSuspendedPath = std::make_unique<FixedStringBuffer<260>>();
  fFile.GetName(*fSuspendedPath);
  return Close();
}

int32_t IFFResFile2::Resume() {
  std::unique_ptr<FixedStringBuffer<260>> path = std::move(fSuspendedPath);
  if (!path || path->length() == 0) return Report(unavailableErr);
  int32_t error = Open(*path);
  fRovingOffset = 0;
  return error;
}

int32_t IFFResFile2::Close() {
  if (!fMap) return Report(fileNotOpenErr);
  int32_t error = noErr;
  bool saved = false;
  if (IsWritable()) {
    // Every resource held only in memory is written, whether or not anything else changed.
    error = BeginWriting() ? WriteHeldEntries() : GetError();
    // A compaction makes its copy durable before it takes this file's place, the pending
    // writes live in it and the blocks they replace left behind: a sync of this file would
    // be spent on a file about to be replaced. Without one the pending writes are published
    // with the saved map, as in Update.
    bool compacted = false;
    if (error == noErr && fDirty && !fNoDefragment && GetWasted() >= kDefragmentThreshold &&
        fLedger.MayCompact())
      error = WriteCompactedFile(compacted);
    if (compacted || error != noErr) {
      // A compaction left nothing pending; a failure ends here.
    } else if (fDirty && !fPending.Empty()) {
      uint32_t mapAt = 0;
      error = Publish(&mapAt);
      saved = true;
    } else {
      error = CommitWrites();
    }
  }
  // The saved map is trusted at the next open instead of a walk, which would meet the marks:
  // they are cleared first, and synced before the file header names the map.
  if (!saved && error == noErr && IsWritable() && fDirty) {
    bool cleared = !fLedger.BlocksIn(BlockLedger::State::kRetired).empty();
    error = ClearRetiredMarks();
    if (error == noErr && cleared) error = Sync();
    if (error == noErr) error = SaveMap();
  }
  ReleaseMap();
  int32_t closeError = fFile.ValidFile() ? fFile.Close() : int32_t(noErr);
  if (error == noErr) error = closeError;
  fDirty = false;
  return Report(error);
}

void IFFResFile2::ReleaseMap() {
  fLedger.Clear();
  fHeaders.clear();
  fPending.Clear();
  if (!fMap) return;
  fMap->DisposeHandles();
  fMap.reset();
}

int32_t IFFResFile2::Update() {
  if (!BeginWriting()) return GetError();
  int32_t first = WriteHeldEntries();
  if (first == noErr) first = CommitWrites();
  return Report(first);
}

int32_t IFFResFile2::WriteHeldEntries() {
  int32_t first = noErr;
  for (size_t n = fMap->NodeCount(); n-- > 0;) {
    IFFTypeNode& node = fMap->NodeAt(n);
    for (size_t i = node.fEntries.size(); i-- > 0;) {
      IFFResEntry& entry = *node.fEntries[i];
      int32_t error = noErr;
      if (entry.fFileoffset == kNotOnDisk && entry.fHandle != nullptr)
        error = WriteEntry(entry, node.fType);
      if (first == noErr) first = error;
    }
  }
  return first;
}

bool IFFResFile2::IsWritable() { return fFile.ValidFile() && fFile.IsWritable(); }

void IFFResFile2::GetName(StringBuffer& path) {
  path.clear();
  if (fFile.ValidFile()) fFile.GetName(path);
}

bool IFFResFile2::ValidFile() { return fMap != nullptr && fFile.ValidFile(); }

const StringBuffer& IFFResFile2::PathForMessages() {
  fPathForMessages.clear();
  GetName(fPathForMessages);
  return fPathForMessages;
}

// ---------------------------------------------------------------------------------------------
// Look-ups

int16_t IFFResFile2::CountTypes() {
  if (!BeginOperation()) return 0;
  return fMap->CountTypes();
}

uint32_t IFFResFile2::GetIndType(uint16_t index) {
  if (!BeginOperation()) return 0;
  uint32_t type = fMap->GetIndType(index);
  if (type == 0) SetError(badTypeIndexErr);
  return type;
}

int16_t IFFResFile2::Count(uint32_t type) {
  if (!BeginOperation()) return 0;
  return fMap->Count(type);
}

MHandle* IFFResFile2::GetResource(uint32_t type, uint16_t id, SwizzleProc swizzle) {
  return GetLanguageResource(type, id, 0, swizzle);
}

MHandle* IFFResFile2::GetNamedResource(uint32_t type, const StringBuffer& name,
                                       SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  IFFResEntry* entry = name.length() > 0 ? fMap->FindEntryByName(type, name, swizzle) : nullptr;
  if (entry == nullptr) {
    SetError(notMemberErr);
    return nullptr;
  }
  return Load(entry, type, swizzle);
}

MHandle* IFFResFile2::GetIndResource(uint32_t type, uint16_t index, SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  IFFResEntry* entry = fMap->GetIndEntry(type, index, swizzle);
  if (entry == nullptr) {
    SetError(noSuchResourceErr);
    return nullptr;
  }
  return Load(entry, type, swizzle);
}

MHandle* IFFResFile2::GetLanguageResource(uint32_t type, uint16_t id, uint8_t language,
                                          SwizzleProc swizzle) {
  if (!BeginOperation()) return nullptr;
  IFFResEntry* entry = fMap->FindEntry(type, int16_t(id), language, swizzle);
  if (entry == nullptr) {
    SetError(noSuchResourceErr);
    return nullptr;
  }
  return Load(entry, type, swizzle);
}

MHandle* IFFResFile2::Load(IFFResEntry* entry, uint32_t type, SwizzleProc swizzle) {
  int32_t error = LoadEntry(*entry, type, swizzle);
  SetError(error);
  return error == noErr ? entry->fHandle : nullptr;
}

bool IFFResFile2::HasLanguageResource(uint32_t type, uint16_t id, uint8_t language) {
  if (!BeginOperation()) return false;
  IFFResEntry* entry = fMap->FindEntry(type, int16_t(id), language, nullptr);
  IFFHeader header;
  int32_t error = entry == nullptr            ? int32_t(noSuchResourceErr)
                  : entry->fHandle != nullptr ? int32_t(noErr)
                                              : ReadEntryHeader(*entry, type, header);
  SetError(error);
  return error == noErr;
}

int32_t IFFResFile2::ReadEntryHeader(const IFFResEntry& entry, uint32_t type, IFFHeader& header) {
  if (entry.fFileoffset == kNotOnDisk) return noSuchResourceErr;  // its write failed: nothing to read
  uint32_t fileSize = 0;
  int32_t error = GetFileSize(fileSize);
  if (error != noErr) return error;
  bool pastEnd = false;
  error = ReadChainHeader(entry.fFileoffset, fileSize, header, pastEnd);
  if (error == noErr &&
      (pastEnd || (KindOf<IFF2Blocks>(header, entry.fFileoffset) != BlockKind::kLive &&
                   !fLedger.Holds(entry.fFileoffset))))
    error = badHeaderErr;
  // What the index names there is not the resource: the file is damaged there (a read that
  // failed is the disk's, and answered as it is).
  if (error == badHeaderErr || (error == noErr && header.fType != type)) {
    fLedger.NoteDamage(RecordDamage(PathForMessages(), entry.fFileoffset, fileSize,
                                    error != noErr ? "does not read as a record" : "holds another type"));
    return badHeaderErr;
  }
  return error;
}

int32_t IFFResFile2::LoadEntry(IFFResEntry& entry, uint32_t type, SwizzleProc swizzle) {
  if (entry.fHandle != nullptr) return noErr;
  IFFHeader header;
  int32_t error = ReadEntryHeader(entry, type, header);
  if (error != noErr) return error;
  uint32_t size = header.fSize - kIFFHeaderSize;
  MHandle* handle = HAlloc(size);
  if (handle == nullptr) return MemError() != 0 ? MemError() : int32_t(outOfMemoryErr);
  if (size > 0) {
    char* data = HLock(handle);
    error = ReadBytes(entry.fFileoffset + kIFFHeaderSize, data, int32_t(size));
    HUnlock(handle);
    if (error != noErr) {  // data half read must not pass for the resource
      HFree(handle);
      return error;
    }
  }
  if (!(entry.fStoredFlags & kNativeOrder) && swizzle != nullptr) {
    swizzle(HLock(handle), int32_t(size));
    HUnlock(handle);
    entry.fFlags |= kNativeOrder;
  }
  fMap->SetHandle(entry, handle);
  return noErr;
}

IFFResFile2::Found IFFResFile2::FindHandle(MHandle* h, int32_t missingError) {
  Found found;
  if (!BeginOperation()) return found;
  found.entry = fMap->FindEntryByHandle(h, found.type);
  if (found.entry == nullptr) SetError(missingError);
  return found;
}

void IFFResFile2::GetResName(MHandle* h, StringBuffer& name) {
  name.clear();
  Found found = FindHandle(h, noSuchResourceErr);
  if (found.entry) name.assign(found.entry->fName.c_str());
}

uint32_t IFFResFile2::GetResType(MHandle* h) { return FindHandle(h, noSuchResourceErr).type; }

void IFFResFile2::GetResID(MHandle* h, int16_t& id) {
  Found found = FindHandle(h, noSuchResourceErr);
  if (found.entry) id = found.entry->ID16();
}

void IFFResFile2::GetResAttrs(MHandle* /*h*/, int16_t& attrs) {
  attrs = 0;
  if (BeginOperation()) SetError(unsupportedErr);
}

uint8_t IFFResFile2::GetResLanguage(MHandle* h) {
  Found found = FindHandle(h, noSuchResourceErr);
  return found.entry ? found.entry->Language() : 0;
}

void IFFResFile2::UniqueName(uint32_t type, StringBuffer& name) {
  if (!BeginOperation()) return;
  if (fMap->FindEntryByName(type, name, nullptr) == nullptr) return;
  FixedStringBuffer<64> base(name);
  FixedStringBuffer<64> candidate;
  // Among Count + 1 distinct candidates at least one is free, so this ends.
  for (int32_t n = 0;; ++n) {
    FixedStringBuffer<16> digits;
    digits.append(n);
    candidate.assign("");
    int32_t room = candidate.capacity() - 1 - digits.length();
    candidate.append(base, room < base.length() ? room : base.length());
    candidate.append(digits);
    if (fMap->FindEntryByName(type, candidate, nullptr) == nullptr) break;
  }
  name.assign(candidate);
}

uint16_t IFFResFile2::UniqueID(uint32_t type) {
  if (!BeginOperation()) return 0;
  return uint16_t(fMap->MaxID(type, 128) + 1);
}

void IFFResFile2::DetachResource(MHandle* h) {
  Found found = FindHandle(h, notMemberErr);
  if (!found.entry) return;
  IFFResEntry& entry = *found.entry;
  if (entry.fFileoffset == kNotOnDisk) {
    int32_t error = WriteEntry(entry, found.type);
    if (error != noErr) {
      // The data are not on disk: the file keeps them, so nothing is lost.
      SetError(error);
      return;
    }
  }
  fMap->SetHandle(entry, nullptr);
  entry.fFlags = entry.fStoredFlags;
  SetError(noErr);
}

void IFFResFile2::UnusedOperation() {
  if (BeginOperation()) SetError(unsupportedErr);
}

bool IFFResFile2::IsNativeOrder(MHandle* h) {
  Found found = FindHandle(h, notMemberErr);
  return found.entry ? (found.entry->fFlags & kNativeOrder) != 0 : true;
}

// ---------------------------------------------------------------------------------------------
// Changes

void IFFResFile2::SetResID(MHandle* h, uint16_t id) {
  FixedStringBuffer<64> name;
  GetResName(h, name);
  if (GetError() != noErr) return;
  uint8_t language = GetResLanguage(h);
  if (GetError() != noErr) return;
  SetResInfo(h, id, name, language);
}

void IFFResFile2::AddResource(MHandle* h, uint32_t type, uint16_t id, const StringBuffer& name,
                              bool native) {
  AddLanguageResource(h, type, id, name, 0, native);
}

void IFFResFile2::AddLanguageResource(MHandle* h, uint32_t type, uint16_t id,
                                      const StringBuffer& name, uint8_t language, bool native) {
  if (!BeginWriting()) return;
  if (h == nullptr) {
    SetError(badHandleErr);
    return;
  }
  IFFResEntry* entry = fMap->FindEntryExact(type, int16_t(id), language);
  uint32_t heldType = 0;
  IFFResEntry* holder = fMap->FindEntryByHandle(h, heldType);
  if (holder != nullptr && holder != entry) {
    // One handle under two resources would be disposed twice.
    Complain("handle already belongs to another resource", PathForMessages());
    SetError(unsupportedErr);
    return;
  }
  if (entry != nullptr) {
    // A write still pending is dropped (its block never went live): the block the entry
    // replaces stays the one on disk. A stored block stays live until the new data are
    // written (WriteEntry).
    if (!DropPending(*entry) && entry->fFileoffset != kNotOnDisk) {
      entry->fReplacedOffset = entry->fFileoffset;
      entry->fFileoffset = kNotOnDisk;
    }
    if (entry->fHandle == h) fMap->SetHandle(*entry, nullptr);
    if (MHandle* old = entry->fHandle) {
      fMap->SetHandle(*entry, nullptr);
      HFree(old);
    }
  } else {
    entry = fMap->AddEntry(type);
  }
  fMap->SetID(*entry, int16_t(id));
  entry->fFlags = uint16_t((native ? kNativeOrder : 0) | (language << 8));
  entry->fStoredFlags = 0;
  fMap->SetHandle(*entry, h);
  fMap->SetName(*entry, name);
  entry->fFileoffset = kNotOnDisk;
}

void IFFResFile2::WriteResource(MHandle* h) {
  if (!BeginWriting()) return;
  Found found = FindHandle(h, notMemberErr);
  if (!found.entry) return;
  SetError(WriteEntry(*found.entry, found.type));
}

int32_t IFFResFile2::WriteEntry(IFFResEntry& entry, uint32_t type) {
  if (!IsWritable()) return readOnlyErr;
  if (entry.fFlags & kInvalid) {
    Complain("writing invalid resource", PathForMessages());
    return badHeaderErr;
  }
  int32_t size = HGetSize(entry.fHandle);
  if (size < 0 || uint32_t(size) > kMaxResourceSize) return unsupportedErr;
  if (entry.fName.length() > 63) Complain("name too long", PathForMessages());
  // A write still pending is written anew: its block never went live. A resource on disk
  // is written anew too; its block stays live until the commit.
  DropPending(entry);
  if (entry.fFileoffset != kNotOnDisk) {
    entry.fReplacedOffset = entry.fFileoffset;
    entry.fFileoffset = kNotOnDisk;
  }
  PendingWrites<IFFHeader>::Write write;
  write.key = KeyOf(entry, type);
  write.owner = &entry;
  write.header.fType = type;
  write.header.fID = entry.ID16();
  write.header.fFlags = entry.fFlags;
  write.header.SetName(entry.fName.c_str());
  BlockSteps steps{*this};
  uint32_t offset = 0;
  const void* data = size > 0 ? HLock(entry.fHandle) : nullptr;
  int32_t error = WritePending<IFF2Blocks>(steps, fPending, write, entry.fReplacedOffset, data, uint32_t(size), offset);
  if (data) HUnlock(entry.fHandle);
  if (error != noErr) return error;
  fDirty = true;
  entry.fFileoffset = offset;
  entry.fStoredFlags = entry.fFlags;
  return noErr;
}

bool IFFResFile2::DropPending(IFFResEntry& entry) {
  return DropPendingWrite(fPending, BlockSteps{*this}, entry.fFileoffset);
}

int32_t IFFResFile2::Publish(uint32_t* mapAt) {
  BlockSteps steps{*this, mapAt};
  return CommitPendingWrites<IFF2Blocks>(steps, fPending, fLedger);
}

BlockLedger::Key IFFResFile2::KeyOf(const IFFResEntry& entry, uint32_t type) const {
  BlockLedger::Key key;
  key.type = type;
  key.id = entry.ID16();
  key.tag = entry.Language();
  return key;
}

int32_t IFFResFile2::ClearMark(uint32_t offset) { return ClearMarkAt<IFF2Blocks, IFFHeader>(offset, BlockSteps{*this}); }

int32_t IFFResFile2::ClearRetiredMarks() {
  return fLedger.ClearRetired([this](uint32_t offset) { return ClearMark(offset); });
}

int32_t IFFResFile2::RestoreRevived() { return RestoreRevivedBlocks<IFF2Blocks, IFFHeader>(fLedger, BlockSteps{*this}); }

void IFFResFile2::ReviveMarks(const std::vector<std::pair<uint32_t, IFFHeader>>& marks) {
  AdoptMarks<IFF2Blocks>(
      marks, fLedger,
      [this](const BlockLedger::Key& key) {
        return fMap->FindEntryExact(key.type, key.id, uint8_t(key.tag)) != nullptr;
      },
      [this](uint32_t offset, const IFFHeader& header, const BlockLedger::Key& /*key*/) {
        IFFResEntry* entry = fMap->AddEntry(header.fType);
        entry->fFileoffset = offset;
        fMap->SetID(*entry, header.fID);
        entry->fFlags = entry->fStoredFlags = uint16_t(header.fFlags & ~kInvalid);
        fMap->SetName(*entry, header.fName);
        fMap->AddWasted(-int64_t(header.fSize));
      });
}

int32_t IFFResFile2::CommitWrites() {
  if (!fPending.Empty()) return Publish();
  // With nothing written since the last sync there is nothing to make durable.
  return fUnsynced ? Sync() : int32_t(noErr);
}

void IFFResFile2::RemoveResource(MHandle* h) {
  if (!BeginWriting()) return;
  Found found = FindHandle(h, notMemberErr);
  if (!found.entry) return;
  IFFResEntry& entry = *found.entry;
  // A pending write's block is free on disk already. A refused write leaves the saved map
  // named.
  DropPending(entry);
  BlockSteps steps{*this};
  int32_t error = ReleaseBlocks<IFF2Blocks, IFFHeader>(steps, fLedger, KeyOf(entry, found.type), entry.fFileoffset,
                                                       entry.fReplacedOffset);
  if (error != noErr) {
    SetError(error);
    return;
  }
  HFree(entry.fHandle);
  fMap->RemoveEntry(&entry);
  SetError(Sync());
}

void IFFResFile2::SetResInfo(MHandle* h, uint16_t id, const StringBuffer& name,
                             uint8_t /*language*/) {
  Found found = FindHandle(h, notMemberErr);
  if (!found.entry) return;
  IFFResEntry& entry = *found.entry;
  bool idChanged = entry.ID16() != int16_t(id);
  bool nameChanged = entry.fName.compare(name) != 0;
  if (!idChanged && !nameChanged) return;
  // Data added again and not written yet, whose id changes, are written first: the block they
  // replace holds other data and keeps its key, which the change then takes away.
  const bool writeFirst = idChanged && entry.fFileoffset == kNotOnDisk &&
                          entry.fReplacedOffset != kNotOnDisk && entry.fHandle != nullptr;
  if (writeFirst || (entry.fFileoffset != kNotOnDisk && fPending.Has(entry.fFileoffset))) {
    // The header changes on disk: the pending writes are committed first.
    if (!IsWritable()) {
      SetError(readOnlyErr);
      return;
    }
    int32_t error = writeFirst ? WriteEntry(entry, found.type) : int32_t(noErr);
    if (error == noErr) error = Publish();
    if (error != noErr) {
      SetError(error);
      return;
    }
  }
  if (entry.fFileoffset != kNotOnDisk) {
    // The stored header changes first, so the map never names what the disk does not hold.
    if (!IsWritable()) {
      SetError(readOnlyErr);
      return;
    }
    uint32_t fileSize = 0;
    IFFHeader header;
    bool pastEnd = false;
    // A record that takes another id leaves its old key: no mark of that key may outlive it.
    int32_t error = CheckWritePlace(entry.fFileoffset, kIFFHeaderSize);
    // Cleared marks are durable before the key's live record takes another id.
    if (error == noErr)
      error = ClearMarksBeforeKeyGoes<IFF2Blocks, IFFHeader>(BlockSteps{*this}, fLedger, KeyOf(entry, found.type),
                                                            idChanged);
    if (error == noErr) error = GetFileSize(fileSize);
    if (error == noErr) error = ReadChainHeader(entry.fFileoffset, fileSize, header, pastEnd);
    // A record that is not the one the map names: the file is damaged there.
    const char* wrong = error != noErr ? nullptr
                        : pastEnd || KindOf<IFF2Blocks>(header, entry.fFileoffset) != BlockKind::kLive
                            ? "is not a live record"
                        : header.fType != found.type ? "holds another type"
                                                     : nullptr;
    if (wrong != nullptr) {
      fLedger.NoteDamage(RecordDamage(PathForMessages(), entry.fFileoffset, fileSize, wrong));
      error = badHeaderErr;
    }
    if (error == noErr) {
      FixedStringBuffer<64> newName(name);
      header.fID = int16_t(id);
      header.SetName(newName);
      error = WriteResHeader(entry.fFileoffset, header);
    }
    if (error == noErr) error = Sync();
    if (error != noErr) {
      SetError(error);
      return;
    }
  }
  fMap->SetID(entry, int16_t(id));
  fMap->SetName(entry, name);
}
