// IFF 1.0: reading and writing block headers, the free-block search and freeing a block.
#include "IFFResFileParts.h"

// ---------------------------------------------------------------------------------------------
// Blocks

int32_t IFFResFile::ReadBytes(uint32_t offset, void* buffer, int32_t count) {
  // A failed seek returns its error before any read, so the buffer is left as it was.
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  return fFile.Read(buffer, count);
}

int32_t IFFResFile::WriteBytes(uint32_t offset, const void* buffer, int32_t count) {
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  // Held headers that the range overlaps are dropped before the write and whatever it returns, so
  // a later ReadBlockHeader rereads the disk instead of answering with bytes this write replaced.
  ForgetHeaders(offset, uint32_t(count));
  return fFile.Write(buffer, count);
}

void IFFResFile::ForgetHeaders(uint32_t offset, uint64_t length) {
  const uint64_t end = uint64_t(offset) + length;
  // A held header that starts up to one header size less one byte before `offset` still ends
  // inside the written range, so the search starts that far back; near the start of the file the
  // bound clamps at 0.
  const uint32_t from = offset >= uint32_t(kFileBlockHeaderSize) ? offset - (kFileBlockHeaderSize - 1) : 0;
  // Every held header that starts before `end` overlaps the range and goes.
  auto it = fHeaders.lower_bound(from);
  while (it != fHeaders.end() && it->first < end) it = fHeaders.erase(it);
}

// Pending writes answer first, then held bytes, then the disk; bytes read from disk are held for
// the next read of the same offset.
int32_t IFFResFile::ReadBlockHeader(uint32_t offset, FileBlockHeader& header) {
  if (const FileBlockHeader* pending = fPending.Find(offset)) {
    header = *pending;
    return noErr;
  }
  auto held = fHeaders.find(offset);
  if (held != fHeaders.end()) {
    DecodeFileBlockHeader(held->second.data(), header);
    return noErr;
  }
  std::array<uint8_t, kFileBlockHeaderSize> bytes;
  int32_t error = ReadBytes(offset, bytes.data(), kFileBlockHeaderSize);
  if (error != noErr) return error;
  DecodeFileBlockHeader(bytes.data(), header);
  fHeaders.emplace(offset, bytes);
  return noErr;
}

int32_t IFFResFile::WriteBlockHeader(const FileBlockHeader& header, uint32_t offset) {
  std::array<uint8_t, kFileBlockHeaderSize> bytes;
  EncodeFileBlockHeader(header, bytes.data());
  int32_t error = WriteBytes(offset, bytes.data(), kFileBlockHeaderSize);
  // On success the held copy becomes exactly the bytes written; on failure WriteBytes has already
  // dropped it, so the next read goes to disk.
  if (error == noErr) fHeaders[offset] = bytes;
  return error;
}

int32_t IFFResFile::WriteFreeingHeader(const FileBlockHeader& header, uint32_t offset) {
  std::array<uint8_t, kFileBlockHeaderSize> bytes;
  EncodeFileBlockHeader(header, bytes.data());
  // The encoded bytes reach the file only through WriteBytes, which keeps the held headers in step
  // with each piece written.
  int32_t error = WriteFreeingHeaderBytes(bytes.data(), kFileBlockHeaderSize, offset,
                                          [this](uint32_t at, const uint8_t* b, uint32_t count) {
                                            return WriteBytes(at, b, int32_t(count));
                                          });
  if (error == noErr) fHeaders[offset] = bytes;
  return error;
}

// Only the bytes from the flags to the end of the header are written.
int32_t IFFResFile::WriteLiveFields(const FileBlockHeader& header, uint32_t offset) {
  // The fields before the flags stay as the disk holds them: a held header keeps them.
  auto held = fHeaders.find(offset);
  std::array<uint8_t, kFileBlockHeaderSize> bytes{};
  const bool wasHeld = held != fHeaders.end();
  // A held header keeps its leading fields and takes the new flags and name index, so it matches
  // the disk after the write. An unheld one stays unheld and is reread later, since the zeroed
  // leading bytes are never stored.
  if (wasHeld) bytes = held->second;
  uint8_t fields[kFileBlockHeaderSize];
  EncodeFileBlockHeader(header, fields);
  const int32_t count = kFileBlockHeaderSize - int32_t(kHeaderFlagsAt);
  std::memcpy(bytes.data() + kHeaderFlagsAt, fields + kHeaderFlagsAt, size_t(count));
  int32_t error = WriteBytes(offset + kHeaderFlagsAt, fields + kHeaderFlagsAt, count);
  if (error == noErr && wasHeld) fHeaders[offset] = bytes;
  return error;
}

int32_t IFFResFile::ReadChainHeader(FileBlockHeader& header, uint32_t offset, uint32_t fileSize,
                                    bool& pastEnd) {
  // The size check turns down any block smaller than its own header.
  return ReadChainBlockHeader(
      header, offset, fileSize, kFileBlockHeaderSize,
      [this](FileBlockHeader& h, uint32_t o) { return ReadBlockHeader(o, h); },
      [](int32_t size) { return size >= kFileBlockHeaderSize; }, pastEnd);
}

// The steps of the free-block search (FindFreeBlock) in this format.
struct IFFResFile::SearchSteps {
  static constexpr uint32_t kHeaderSize = kFileBlockHeaderSize;
  static constexpr uint64_t kMaxMerged = uint64_t(kMaxBlockSize);
  static constexpr uint64_t kMaxFileEnd = uint64_t(kMaxBlockSize);
  static constexpr bool kShortTailFails = false;

  IFFResFile& file;

  int32_t ReadChain(FileBlockHeader& header, uint32_t offset, uint32_t fileSize, bool& pastEnd) {
    return file.ReadChainHeader(header, offset, fileSize, pastEnd);
  }
  int32_t WriteFreeHeader(const FileBlockHeader& header, uint32_t offset) {
    return file.WriteBlockHeader(header, offset);
  }
  int32_t Append(const FileBlockHeader& header, uint32_t offset) { return WriteFreeHeader(header, offset); }
  static bool Unmark(FileBlockHeader& header) {
    // Marks, and fields of their shape, which a new size could make a mark.
    return IFF1Blocks::Unmark(header);
  }
  int32_t Sync() { return file.Sync(); }
  int32_t Cut(uint32_t at) {
    // The length is chosen so that `at + length` in ForgetHeaders is exactly UINT64_MAX without
    // overflow, dropping every held header from `at` on before the file is cut.
    file.ForgetHeaders(at, UINT64_MAX - at);
    return file.fFile.SetEOF(at);
  }
  // The free count is clamped at zero: with 100 free bytes, taking 300 leaves 0, not a wrapped
  // value.
  void Took(uint32_t need) { file.fFreeBytes -= std::min(file.fFreeBytes, need); }
  uint64_t FreeBytes() const { return file.fFreeBytes; }
  int64_t Room() const { return file.fFile.Room(); }
  const StringBuffer& Path() { return file.PathForMessages(); }
  // No saved map: the ledger never asks where a block ends.
  static auto BlockEnds() {
    // The callback does nothing and always reports noErr.
    return [](uint32_t, BlockLedger::Extent&) { return int32_t(noErr); };
  }
};

int32_t IFFResFile::NewBlockHeader(FileBlockHeader& header, uint32_t dataSize, uint32_t& offset) {
  // The bound keeps dataSize plus the header size within kMaxBlockSize, so the sum passed to
  // FindFreeBlock cannot overflow.
  if (dataSize > uint32_t(kMaxBlockSize - kFileBlockHeaderSize)) return unsupportedErr;
  uint32_t fileSize = 0;
  int32_t error = fFile.GetEOF(fileSize);
  if (error != noErr) return error;
  SearchSteps steps{*this};
  uint32_t at = 0;
  error = FindFreeBlock(steps, fLedger, fileSize, dataSize + kFileBlockHeaderSize,
                        fAllocationHint, header, at);
  // `offset` is set only on success and is left alone on any error.
  if (error == noErr) offset = at;
  return error;
}
