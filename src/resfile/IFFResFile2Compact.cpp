// IFF 2.x: compaction (a copy built beside the file and swapped in whole) and optimized copies.
#include "IFFResFile2Parts.h"

// ---------------------------------------------------------------------------------------------
// Compaction and copies

int32_t IFFResFile2::Defragment() {
  if (!BeginWriting()) return GetError();
  bool replaced = false;
  return Report(WriteCompactedFile(replaced));
}

int32_t IFFResFile2::WriteCompactedFile(bool& replaced) {
  replaced = false;
  // A file whose header names its saved map holds no revived block: nothing changes in it
  // before the copy replaces it.
  int32_t error = fMapOffset != 0 ? int32_t(noErr) : BeginChange();
  uint32_t fileSize = 0;
  if (error == noErr) error = GetFileSize(fileSize);
  if (error != noErr) return error;

  // The whole chain is checked before anything is written.
  // Blocks the map refers to are kept whatever their type; stale saved maps are dropped.
  std::unordered_set<uint32_t> referenced;
  for (size_t n = 0; n < fMap->NodeCount(); ++n)
    for (const auto& entry : fMap->NodeAt(n).fEntries) {
      referenced.insert(entry->fFileoffset);
      referenced.insert(entry->fReplacedOffset);
    }
  // Pending writes go live in the copy; the blocks they replace stay behind.
  std::unordered_set<uint32_t> replacedByPending;
  std::map<uint32_t, std::vector<uint8_t>> pendingHeaders;
  for (const auto& write : fPending.All()) {
    std::vector<uint8_t> bytes(kIFFHeaderSize);
    EncodeIFFHeader(write.header, bytes.data());
    pendingHeaders[write.offset] = bytes;
    if (write.old != PendingWrites<IFFHeader>::kNoBlock) {
      replacedByPending.insert(write.old);
      referenced.erase(write.old);
    }
  }
  // Bytes after the last record too few for a header belong to no block: not copied. Marks
  // are free: the copy is where their replacements go. Saved maps not referred to are stale.
  std::vector<ChainBlock> live;
  error = CollectKeptBlocks<IFF2Blocks, IFFHeader>(
      fileSize, kIFFHeaderSize,
      [this](IFFHeader& h, uint32_t at, uint32_t size, bool& pastEnd) {
        return ReadChainHeader(at, size, h, pastEnd);
      },
      replacedByPending,
      [&](const IFFHeader& h, uint32_t at) { return h.fType == kResMapType && !referenced.count(at); },
      live);
  if (error != noErr) return error;
  // A header that runs past the end hides what lies behind it from the walk; the map may
  // still read blocks there. Those would not be copied, so the file stays as it is. This is
  // a broken contract of the session, not damage of the file: the walk reads the session's
  // own headers and size, a writable open refuses a chain that hides blocks the map reads,
  // and the free-block search cuts off such a header before it appends behind it.
  referenced.erase(kNotOnDisk);
  for (const ChainBlock& block : live) referenced.erase(block.offset);
  if (!referenced.empty()) {
    Complain("blocks past a broken header: not compacted", PathForMessages());
    return noErr;
  }

  // The compacted file is built beside this one.
  const CompactionPaths paths(fFile);
  std::unordered_map<uint32_t, uint32_t> moved;
  uint8_t bytes[kUniqueHeaderSize];
  EncodeFileHeader(0, bytes);
  bool synced = false;
  error = SwapInCompactedCopy(paths, bytes, live, fFile, replaced, synced, &moved, &pendingHeaders);
  if (fFile.ValidFile()) return error;  // no copy: the file is as it was
  // The copy holds the kept blocks' headers byte for byte, where `moved` says. After a power
  // loss before the folder sync the old file may come back: the file is the copy from here
  // on, but the compaction is not a success.
  std::map<uint32_t, std::array<uint8_t, kIFFHeaderSize>> held;
  held.swap(fHeaders);
  if (replaced) {
    fLedger.Clear();
    for (const auto& write : fPending.All()) {
      auto* entry = static_cast<IFFResEntry*>(write.owner);
      entry->fReplacedOffset = kNotOnDisk;
      std::array<uint8_t, kIFFHeaderSize> header;
      std::memcpy(header.data(), pendingHeaders[write.offset].data(), kIFFHeaderSize);
      held[write.offset] = header;
    }
    fPending.Clear();
  }
  const int32_t opened = fFile.Open(paths.path);
  if (opened == noErr) fFile.SetWriteBehind(kWriteBehindStep);
  if (opened != noErr || !replaced) return opened != noErr ? opened : error;
  for (const auto& [from, to] : moved) {
    auto header = held.find(from);
    if (header != held.end()) fHeaders.emplace(to, header->second);
  }
  for (size_t n = 0; n < fMap->NodeCount(); ++n)
    for (auto& entry : fMap->NodeAt(n).fEntries)
      for (uint32_t* offset : {&entry->fFileoffset, &entry->fReplacedOffset}) {
        if (*offset == kNotOnDisk) continue;
        auto found = moved.find(*offset);
        if (found == moved.end()) {
          Complain("UpdateOffset problem", PathForMessages());
          *offset = kNotOnDisk;
        } else {
          *offset = found->second;
        }
      }
  fMap->SetWasted(0);
  fRovingOffset = -1;
  fMapOffset = 0;
  fDirty = true;
  if (!synced) return kFlatFailed;
  // A copy that opened for reading only cannot take the saved map of the session.
  if (!fFile.IsWritable()) return readOnlyErr;
  return noErr;
}

int32_t IFFResFile2::ClearSavedMap(const StringBuffer& path) {
  if (fMap) return Report(alreadyOpenErr);
  FlatFile file;
  int32_t error = file.Open(path);
  if (error != noErr) return Report(error);
  uint8_t bytes[kUniqueHeaderSize];
  uint32_t mapOffset = 0;
  int32_t count = kUniqueHeaderSize;
  error = file.SetPos(0);
  if (error == noErr) error = file.Read(bytes, count);
  // Only a resource file's header is rewritten.
  if (error == noErr) error = DecodeFileHeader(bytes, mapOffset);
  if (error == noErr) error = WriteFileHeader(file, 0);
  file.Close();
  return Report(error);
}

int32_t IFFResFile2::CopyOptimized(const StringBuffer& path) {
  if (!fMap) return Report(unavailableErr);
  SetError(noErr);
  IFFResFile2 copy;
  int32_t error = copy.OpenWithOptions(path, kDeleteFirst | kCreateIfMissing);
  FixedStringBuffer<4> noName;
  MHandle* placeholder = nullptr;
  if (error == noErr) {
    copy.SetNoDefragment();
    // A copy of the map reserves room for the saved map at the front of the file.
    IFFResMap mapCopy(*fMap);
    placeholder = WriteMapToHandle(mapCopy, kMapCopyType);
    if (placeholder == nullptr) error = outOfMemoryErr;
  }
  if (error == noErr) {
    copy.AddResource(placeholder, kMapCopyType, 0, noName, true);
    error = copy.GetError();
    if (error != noErr) HFree(placeholder);
  }
  if (error == noErr) {
    copy.WriteResource(placeholder);
    error = copy.GetError();
  }
  for (int16_t t = 1; error == noErr && t <= fMap->CountTypes(); ++t) {
    uint32_t type = fMap->GetIndType(t);
    for (int16_t i = 1; error == noErr && i <= fMap->Count(type); ++i) {
      IFFResEntry* entry = fMap->GetIndEntry(type, i, nullptr);
      bool held = entry->fHandle != nullptr;
      error = LoadEntry(*entry, type, nullptr);
      if (error != noErr) break;
      MHandle* data = entry->fHandle;
      if (held) {
        // The caller holds this handle: copy the bytes and leave it with this file.
        int32_t size = HGetSize(data);
        MHandle* dup = HAlloc(uint32_t(size));
        if (dup == nullptr) {
          error = outOfMemoryErr;
          break;
        }
        std::memcpy(HLock(dup), HLock(data), size_t(size));
        HUnlock(dup);
        HUnlock(data);
        data = dup;
      } else {
        fMap->SetHandle(*entry, nullptr);
        entry->fFlags = entry->fStoredFlags;
      }
      FixedStringBuffer<64> name(entry->fName.c_str());
      copy.AddLanguageResource(data, type, uint16_t(entry->fID), name,
                               entry->Language(), (entry->fFlags & kNativeOrder) != 0);
      error = copy.GetError();
      if (error != noErr) {
        HFree(data);
        break;
      }
      copy.WriteResource(data);
      error = copy.GetError();
      if (error == noErr) {
        copy.DetachAndDispose(data);
        error = copy.GetError();
      }
    }
  }
  if (error == noErr) {
    copy.RemoveResource(placeholder);
    error = copy.GetError();
  }
  if (error == noErr) {
    copy.fRovingOffset = -1;  // the saved map goes into the placeholder's room
    error = copy.Update();
  }
  if (copy.ValidFile()) {
    int32_t closeError = copy.Close();
    if (error == noErr) error = closeError;
  }
  if (error == noErr) {
    // The copy must open through its saved map, right after the file header, with no free
    // block anywhere.
    IFFResFile2 check;
    error = check.Open(path);
    if (error == noErr) {
      bool optimized = check.GetMapOffset() == uint32_t(kUniqueHeaderSize) && check.GetWasted() == 0;
      if (!optimized) Complain("not optimized", path);
      check.Close();
    }
  }
  return Report(error);
}
