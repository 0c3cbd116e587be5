// IFF 2.x: the index on disk: the walk of the records, the saved map loaded and saved, and the
// check of the ledger.
#include "IFFResFile2Parts.h"

// ---------------------------------------------------------------------------------------------
// The map on disk

int32_t IFFResFile2::Scan(uint32_t fileSize) {
  std::vector<std::pair<uint32_t, IFFHeader>> marks;
  int32_t error = Walk(fileSize, marks);
  if (error == noErr) ReviveMarks(marks);
  return error;
}

int32_t IFFResFile2::Walk(uint32_t fileSize, std::vector<std::pair<uint32_t, IFFHeader>>& marks) {
  uint32_t at = kUniqueHeaderSize;
  // Bytes after the last record too few for a header (a write at the end cut short) end the
  // walk as the end of the file does.
  while (fileSize - at >= uint32_t(kIFFHeaderSize)) {
    IFFHeader header;
    bool pastEnd = false;
    int32_t error = ReadChainHeader(at, fileSize, header, pastEnd);
    // What lies before a header that breaks the chain is kept (a session that may write
    // found the file damaged at its open, and reads only).
    if (error == badHeaderErr) return noErr;
    // A disk that fails must not pass for a file that ends here: a map saved from this
    // walk would hide every record after this one.
    if (error != noErr) return error;
    if (pastEnd) return noErr;  // an allocation at the end that never got its data
    const BlockKind kind = KindOf<IFF2Blocks>(header, at);
    if (kind != BlockKind::kLive) {
      fMap->AddWasted(header.fSize);
      if (kind == BlockKind::kMark) marks.emplace_back(at, header);
    } else {
      IFFResEntry* entry = fMap->AddEntry(header.fType);
      entry->fFileoffset = at;
      fMap->SetID(*entry, header.fID);
      entry->fFlags = entry->fStoredFlags = header.fFlags;
      fMap->SetName(*entry, header.fName);  // decoded headers end their names by 63
    }
    at += header.fSize;
  }
  return noErr;
}

int32_t IFFResFile2::CheckChain(uint32_t fileSize, ChainCheck& check) {
  uint32_t at = kUniqueHeaderSize;
  uint32_t previous = 0;  // the block whose size led to `at`
  std::unordered_map<uint64_t, uint32_t> live;  // where each key's live record is
  while (fileSize - at >= uint32_t(kIFFHeaderSize)) {
    IFFHeader header;
    bool pastEnd = false;
    int32_t error = ReadChainHeader(at, fileSize, header, pastEnd);
    if (error == badHeaderErr) {
      // A broken chain says more than a resource found twice before it.
      check.damage = BadBlockDamage(PathForMessages(), at, previous, header.fSize, kIFFHeaderSize,
                                    uint64_t(kMaxResourceSize) + kIFFHeaderSize, fileSize);
      return noErr;
    }
    if (error != noErr) return error;
    check.blocks.push_back(at);
    // An allocation at the end that never got its data: it ends the chain, unless the saved
    // map reads records in or behind it (CheckMapAgainstChain).
    if (pastEnd) break;
    if (KindOf<IFF2Blocks>(header, at) == BlockKind::kLive) {
      const uint64_t key = uint64_t(header.fType) << 32 | uint32_t(uint16_t(header.fID)) << 8 | (header.fFlags >> 8);
      auto [first, fresh] = live.emplace(key, at);
      if (!fresh && check.damage.kind == ResFileDamage::kNone) {
        check.damage.kind = ResFileDamage::kTwice;
        check.damage.offset = at;
        check.damage.previous = first->second;
        check.damage.type = header.fType;
        check.damage.size = uint32_t(uint16_t(header.fID));
        check.damage.fileSize = fileSize;
        check.damage.path.assign(PathForMessages());
      }
    }
    previous = at;
    at += header.fSize;
  }
  return noErr;
}

bool IFFResFile2::MapReadsSoundRecords(uint32_t fileSize) {
  for (size_t n = 0; n < fMap->NodeCount(); ++n) {
    const IFFTypeNode& node = fMap->NodeAt(n);
    for (const IFFResEntry* e : node.fEntries) {
      IFFHeader header;
      bool pastEnd = false;
      if (ReadChainHeader(e->fFileoffset, fileSize, header, pastEnd) != noErr || pastEnd ||
          header.fType != node.fType || int16_t(header.fID) != e->ID16() ||
          (header.fFlags & 0xFF00) != (e->fStoredFlags & 0xFF00))
        return false;
      // A free header where the map reads a record (a plain free block, or the mark of a
      // change cut short): the walk reads the file, and brings such a mark back. An entry
      // that says free where the header is live names no record either: the session would
      // take it for a resource that may not be written.
      if ((header.fFlags & kInvalid) || (e->fStoredFlags & kInvalid)) return false;
    }
  }
  return true;
}

void IFFResFile2::CheckMapAgainstChain(ChainCheck& check) {
  if (check.damage.kind != ResFileDamage::kNone) return;
  for (size_t n = 0; n < fMap->NodeCount(); ++n) {
    for (const IFFResEntry* e : fMap->NodeAt(n).fEntries) {
      const uint32_t at = e->fFileoffset;
      auto after = std::upper_bound(check.blocks.begin(), check.blocks.end(), at);
      if (after != check.blocks.begin() && *std::prev(after) == at) continue;
      // The chain passes over a record the map reads: the block before it runs into it.
      check.damage.kind = ResFileDamage::kOverlap;
      check.damage.offset = after != check.blocks.begin() ? *std::prev(after) : uint32_t(kUniqueHeaderSize);
      check.damage.path.assign(PathForMessages());
      return;
    }
  }
}

bool IFFResFile2::LoadSavedMap(uint32_t fileSize, std::vector<uint32_t>& named) {
  IFFHeader header;
  bool pastEnd = false;
  // Any failure sets the map aside (SavedMapSetAside): the walk reads the file instead.
  if (ReadChainHeader(fMapOffset, fileSize, header, pastEnd) != noErr || pastEnd ||
      KindOf<IFF2Blocks>(header, fMapOffset) != BlockKind::kLive || header.fType != kResMapType)
    return false;
  // The stored form is read straight into storage the map keeps for its names.
  const uint32_t size = header.fSize - kIFFHeaderSize;
  uint8_t* data = fMap->NewStoredForm(size);
  if (data == nullptr)
    return false;
  if (size > 0 && ReadBytes(fMapOffset + kIFFHeaderSize, data, int32_t(size)) != noErr)
    return false;
  if (!fMap->LoadStoredForm(kResMapType))
    return false;
  if (fMap->FindEntry(kResMapType, 0, nullptr) != nullptr)
    return false;
  // Every entry must name a place where a record header fits, outside the map's own record
  // (which the first change frees), and a place of its own: entries whose headers overlap
  // would lose each other's data when one is removed or rewritten.
  std::vector<uint32_t> offsets;
  size_t entryCount = 0;
  for (size_t n = 0; n < fMap->NodeCount(); ++n) entryCount += fMap->NodeAt(n).fEntries.size();
  offsets.reserve(entryCount);
  const uint64_t mapEnd = uint64_t(fMapOffset) + header.fSize;
  for (size_t n = 0; n < fMap->NodeCount(); ++n)
    for (const IFFResEntry* e : fMap->NodeAt(n).fEntries) {
      const uint32_t at = e->fFileoffset;
      if (at < uint32_t(kUniqueHeaderSize) || at > fileSize || fileSize - at < uint32_t(kIFFHeaderSize) ||
          (uint64_t(at) + kIFFHeaderSize > fMapOffset && at < mapEnd))
        return false;
      offsets.push_back(at);
    }
  SortBlockOffsets(offsets);
  for (size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] - offsets[i - 1] < uint32_t(kIFFHeaderSize))
      return false;
  named = std::move(offsets);
  return true;
}

int32_t IFFResFile2::SaveMap() {
  int32_t error = BeginChange();
  uint32_t offset = 0;
  if (error == noErr) error = WriteMapRecord(fMap->GetWasted(), offset);
  if (error == noErr) error = Sync();
  if (error == noErr) error = WriteFileHeader(fFile, offset);
  return error;
}

int32_t IFFResFile2::WriteMapRecord(uint32_t wasted, uint32_t& offset) {
  if (fMap->FindEntry(kResMapType, 0, nullptr) != nullptr)
    Complain("howd that happen?", PathForMessages());
  if (IFFTypeNode* node = fMap->FindNode(kResMapType, false)) {
    for (auto& entry : node->fEntries)
      if (entry->fHandle != nullptr) HFree(entry->fHandle);
    fMap->RemoveType(kResMapType);
  }
  // The block is taken first, so that the stored wasted count is the one after taking it.
  uint32_t size = MeasureMap(*fMap, kResMapType);
  IFFHeader header;
  const uint32_t before = fMap->GetWasted();
  int32_t error = NewBlockHeader(header, size, offset);
  if (error != noErr) return error;
  // A split block's header still says its size before the split: the record's header, which
  // shrinks it, goes once the free header of the rest is durable.
  const bool unshrunk = fLedger.UnshrunkSize(offset) != 0;
  if (unshrunk) error = Sync();
  if (error != noErr) return error;
  const uint32_t taken = before - std::min(before, fMap->GetWasted());
  const uint32_t now = fMap->GetWasted();
  fMap->SetWasted(wasted - std::min(wasted, taken));
  MHandle* data = WriteMapToHandle(*fMap, kResMapType);
  fMap->SetWasted(now);
  if (data == nullptr) return outOfMemoryErr;
  if (uint32_t(HGetSize(data)) != size) {
    HFree(data);
    Complain("node not found", PathForMessages());
    return unsupportedErr;
  }
  error = WriteBytes(offset + kIFFHeaderSize, HLock(data), int32_t(size));
  HUnlock(data);
  HFree(data);
  if (error != noErr) return error;
  header.fType = kResMapType;
  header.fID = 0;
  header.fFlags = kNativeOrder;
  std::memset(header.fName, 0, sizeof header.fName);
  // A map record changes no resource: a walk drops it, and only the file header, written
  // once it is durable, makes an open trust it.
  error = WriteResHeader(offset, header, true);
  if (error == noErr && unshrunk) fLedger.Shrunk(offset);
  return error;
}

int32_t IFFResFile2::CheckLedger() {
  if (!fMap) return noErr;
  uint32_t fileSize = 0;
  int32_t error = GetFileSize(fileSize);
  if (error != noErr) return error;
  const char* why = "";
  // The headers the session holds are the disk's.
  error = CheckHeldHeaders(
      fHeaders, [this](uint32_t o, uint8_t* b, int32_t n) { return ReadBytes(o, b, n); }, PathForMessages());
  if (error != noErr) return error;
  error = fLedger.Check(
      [this, fileSize](uint32_t offset, BlockLedger::Key& key, bool& marked) {
        IFFHeader header;
        bool pastEnd = false;
        int32_t read = ReadChainHeader(offset, fileSize, header, pastEnd);
        if (read != noErr) return read;
        key = IFF2Blocks::MarkKey(header, offset);
        marked = KindOf<IFF2Blocks>(header, offset) == BlockKind::kMark;
        return int32_t(noErr);
      },
      [this](uint32_t& mapOffset) {
        uint8_t bytes[kUniqueHeaderSize];
        int32_t read = ReadBytes(0, bytes, kUniqueHeaderSize);
        if (read == noErr) read = DecodeFileHeader(bytes, mapOffset);
        return read;
      },
      BlockEnds(), why);
  if (error != noErr) Complain(why, PathForMessages());
  return error;
}
