// IFF 2.x: reading and writing record headers, the checks of where a write may go, the saved
// map's retirement and the free-block search.
#include "IFFResFile2Parts.h"

// ---------------------------------------------------------------------------------------------
// Headers and blocks

int32_t IFFResFile2::GetFileSize(uint32_t& size) { return fFile.GetEOF(size); }

int32_t IFFResFile2::ReadBytes(uint32_t offset, void* buffer, int32_t count) {
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  return fFile.Read(buffer, count);
}

int32_t IFFResFile2::WriteBytes(uint32_t offset, const void* buffer, int32_t count) {
  int32_t error = CheckWritePlace(offset, uint32_t(count));
  return error == noErr ? WriteCheckedBytes(offset, buffer, count) : error;
}

int32_t IFFResFile2::WriteCheckedBytes(uint32_t offset, const void* buffer, int32_t count) {
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  ForgetHeaders(offset, uint32_t(count));
  fUnsynced = true;
  return fFile.Write(buffer, count);
}

void IFFResFile2::ForgetHeaders(uint32_t offset, uint64_t length) {
  const uint64_t end = uint64_t(offset) + length;
  auto it = fHeaders.lower_bound(offset >= uint32_t(kIFFHeaderSize) ? offset - (kIFFHeaderSize - 1) : 0);
  while (it != fHeaders.end() && it->first < end) it = fHeaders.erase(it);
}

int32_t IFFResFile2::Sync() {
  int32_t error = fFile.Flush();
  if (error != noErr) return error;
  fUnsynced = false;
  fLedger.Synced();
  return noErr;
}

int32_t IFFResFile2::ReadResHeader(uint32_t offset, IFFHeader& header) {
  if (const IFFHeader* pending = fPending.Find(offset)) {
    header = *pending;
    return noErr;
  }
  auto held = fHeaders.find(offset);
  if (held != fHeaders.end()) {
    DecodeIFFHeader(held->second.data(), header);
    return noErr;
  }
  std::array<uint8_t, kIFFHeaderSize> bytes;
  int32_t error = ReadBytes(offset, bytes.data(), kIFFHeaderSize);
  if (error != noErr) return error;
  DecodeIFFHeader(bytes.data(), header);
  fHeaders.emplace(offset, bytes);
  return noErr;
}

int32_t IFFResFile2::WriteResHeader(uint32_t offset, const IFFHeader& header, bool freeSpace,
                                    HeaderOrder order) {
  // Checked before the change begins, so that a refused write leaves the saved map named.
  int32_t error = CheckWritePlace(offset, kIFFHeaderSize);
  if (error == noErr && !freeSpace) error = BeginChange();
  if (error != noErr) return error;
  std::array<uint8_t, kIFFHeaderSize> bytes;
  EncodeIFFHeader(header, bytes.data());
  // The place of the whole header is checked above; its parts are written at it.
  auto write = [this](uint32_t at, const uint8_t* b, uint32_t count) {
    return WriteCheckedBytes(at, b, int32_t(count));
  };
  if (order == HeaderOrder::kGoingLive) {
    // Where the commit wrote the header whole and still free already, its flags alone go.
    IFFHeader free = header;
    free.fFlags |= kInvalid;
    std::array<uint8_t, kIFFHeaderSize> named;
    EncodeIFFHeader(free, named.data());
    auto held = fHeaders.find(offset);
    if (held != fHeaders.end() && held->second == named)
      error = write(offset + kHeaderFlagsAt, bytes.data() + kHeaderFlagsAt, 2);
    else
      error = WriteGoingLiveHeaderBytes(
          header, kIFFHeaderSize, offset, [](const IFFHeader& h, uint8_t* b) { EncodeIFFHeader(h, b); }, write);
  } else {
    error = write(offset, bytes.data(), kIFFHeaderSize);
  }
  if (error == noErr) fHeaders[offset] = bytes;
  return error;
}

int32_t IFFResFile2::WriteFreeHeaderAndData(uint32_t offset, const IFFHeader& header,
                                            const void* data, int32_t count) {
  int32_t error = CheckWritePlace(offset, kIFFHeaderSize);
  if (error == noErr) error = CheckWritePlace(offset + kIFFHeaderSize, uint32_t(count));
  if (error == noErr) error = fFile.SetPos(offset);
  if (error != noErr) return error;
  std::array<uint8_t, kIFFHeaderSize> bytes;
  EncodeIFFHeader(header, bytes.data());
  ForgetHeaders(offset, uint64_t(kIFFHeaderSize) + uint32_t(count));
  fUnsynced = true;
  error = fFile.WriteGathered(bytes.data(), kIFFHeaderSize, data, count);
  if (error == noErr) fHeaders[offset] = bytes;
  return error;
}

int32_t IFFResFile2::ReadChainHeader(uint32_t offset, uint32_t fileSize, IFFHeader& header,
                                     bool& pastEnd) {
  return ReadChainBlockHeader(
      header, offset, fileSize, kIFFHeaderSize,
      [this](IFFHeader& h, uint32_t o) { return ReadResHeader(o, h); }, SoundRecordSize, pastEnd);
}

IFFResFile2::BlockEndReader IFFResFile2::BlockEnds() { return BlockEndReader{this}; }

int32_t IFFResFile2::BlockEndReader::operator()(uint32_t offset, BlockLedger::Extent& extent) {
  if (!fSizeKnown) {
    int32_t error = fFile->GetFileSize(fFileSize);
    if (error != noErr) return error;
    fSizeKnown = true;
  }
  IFFHeader header;
  bool pastEnd = false;
  int32_t error = fFile->ReadChainHeader(offset, fFileSize, header, pastEnd);
  if (error != noErr && error != badHeaderErr) return error;
  // A header that does not read is still the map's: only its own bytes are known.
  extent.sound = error == noErr && !pastEnd;
  extent.pastEnd = error == noErr && pastEnd;
  extent.end = uint64_t(offset) + (extent.sound ? header.fSize : uint32_t(kIFFHeaderSize));
  return noErr;
}

int32_t IFFResFile2::CheckWritePlace(uint32_t offset, uint32_t length) {
  int32_t error = fLedger.CheckWrite(offset, length, BlockEnds());
  if (error == badHeaderErr) {
    ResFileDamage damage;
    damage.kind = ResFileDamage::kOverlap;
    damage.offset = offset;
    damage.path.assign(PathForMessages());
    fLedger.NoteDamage(damage);
  }
  return error;
}

int32_t IFFResFile2::BeginChange() {
  // Freeing the map's block must not write into a record that runs over it.
  const uint32_t mapBlock = fLedger.SavedMapBlock();
  if (mapBlock != 0) {
    int32_t error = CheckWritePlace(mapBlock, kIFFHeaderSize);
    if (error != noErr) return error;
  }
  fDirty = true;
  if (fMapOffset == 0) return RestoreRevived();
  // The saved map no longer describes the file: the header stops naming it first.
  uint32_t oldMap = fMapOffset;
  int32_t error = WriteFileHeader(fFile, 0);
  if (error != noErr) return error;
  return FreeRetiredMap(oldMap, mapBlock);
}

int32_t IFFResFile2::FreeRetiredMap(uint32_t oldMap, uint32_t mapBlock) {
  fDirty = true;
  fLedger.SavedMapRetired();
  uint32_t fileSize = 0;
  IFFHeader header;
  bool pastEnd = false;
  int32_t error = GetFileSize(fileSize);
  if (error == noErr) error = ReadChainHeader(oldMap, fileSize, header, pastEnd);
  if (error == badHeaderErr) return RestoreRevived();  // no sound map block there to free
  if (error == noErr && !pastEnd && header.fType == kResMapType &&
      KindOf<IFF2Blocks>(header, oldMap) == BlockKind::kLive && mapBlock == oldMap)
    error = InvalidateBlock(oldMap);
  if (error == noErr) error = RestoreRevived();
  return error;
}

int32_t IFFResFile2::WriteFileHeader(FlatFile& file, uint32_t mapOffset, bool sync) {
  uint8_t bytes[kUniqueHeaderSize];
  EncodeFileHeader(mapOffset, bytes);
  int32_t error = file.SetPos(0);
  int32_t count = kUniqueHeaderSize;
  if (&file == &fFile) fUnsynced = true;
  if (error == noErr) error = file.Write(bytes, count);
  if (error == noErr && sync) error = &file == &fFile ? Sync() : file.Flush();
  if (error == noErr && &file == &fFile) {
    fMapOffset = mapOffset;
    fDirty = true;
  }
  return error;
}

int32_t IFFResFile2::InvalidateBlock(uint32_t offset) {
  // Freed once its header says so: a refused or failed write leaves the block in use.
  return FreeLiveBlock<IFF2Blocks, IFFHeader>(fLedger, offset, BlockSteps{*this});
}

int32_t IFFResFile2::ReadBlockHeader(uint32_t offset, IFFHeader& header) {
  uint32_t fileSize = 0;
  bool pastEnd = false;
  int32_t error = GetFileSize(fileSize);
  if (error == noErr) error = ReadChainHeader(offset, fileSize, header, pastEnd);
  return error;
}

// The steps of the free-block search (FindFreeBlock) in this format.
struct IFFResFile2::SearchSteps {
  static constexpr uint32_t kHeaderSize = kIFFHeaderSize;
  static constexpr uint64_t kMaxMerged = uint64_t(kMaxResourceSize) + kIFFHeaderSize;
  static constexpr uint64_t kMaxFileEnd = 0xFFFFFFFFull;
  static constexpr bool kShortTailFails = true;

  IFFResFile2& file;
  const void* data = nullptr;  // for a block appended at the end: written with its header
  bool dataWritten = false;

  int32_t ReadChain(IFFHeader& header, uint32_t offset, uint32_t fileSize, bool& pastEnd) {
    return file.ReadChainHeader(offset, fileSize, header, pastEnd);
  }
  // Merged, split or made at the end: no record changes, so a saved map stays named.
  int32_t WriteFreeHeader(const IFFHeader& header, uint32_t offset) {
    return file.WriteResHeader(offset, header, true);
  }
  int32_t Append(const IFFHeader& header, uint32_t offset) {
    const int32_t count = int32_t(header.fSize) - kIFFHeaderSize;
    if (data == nullptr || count <= 0) return WriteFreeHeader(header, offset);
    int32_t error = file.WriteFreeHeaderAndData(offset, header, data, count);
    if (error == noErr) dataWritten = true;
    return error;
  }
  static bool Unmark(IFFHeader& header) { return IFF2Blocks::Unmark(header); }
  int32_t Sync() { return file.Sync(); }
  int32_t Cut(uint32_t at) {
    int32_t error = file.BeginChange();
    file.fUnsynced = true;
    if (error == noErr) file.ForgetHeaders(at, UINT32_MAX);
    if (error == noErr) error = file.fFile.SetEOF(at);
    return error;
  }
  void Took(uint32_t need) { file.fMap->AddWasted(-int64_t(need)); }
  uint64_t FreeBytes() const { return file.fMap->GetWasted(); }
  int64_t Room() const { return file.fFile.Room(); }
  const StringBuffer& Path() { return file.PathForMessages(); }
  BlockEndReader BlockEnds() { return file.BlockEnds(); }
};

int32_t IFFResFile2::NewBlockHeader(IFFHeader& header, uint32_t dataSize, uint32_t& offset,
                                    const void* data, bool* dataWritten) {
  if (dataSize > kMaxResourceSize) return unsupportedErr;
  // The search only reads: the saved map stays named and whole until a header is written
  // (WriteResHeader) or the file is cut, so a chain that breaks fails with the file unchanged.
  uint32_t fileSize = 0;
  int32_t error = GetFileSize(fileSize);
  if (error != noErr) return error;
  SearchSteps steps{*this, data};
  error = FindFreeBlock(steps, fLedger, fileSize, dataSize + kIFFHeaderSize, fRovingOffset,
                        header, offset);
  if (dataWritten) *dataWritten = error == noErr && steps.dataWritten;
  return error;
}
