// IFF 1.0: reading and writing block headers, the free-block search and freeing a block.
#include "IFFResFileParts.h"

// ---------------------------------------------------------------------------------------------
// Blocks

int32_t IFFResFile::ReadBytes(uint32_t offset, void* buffer, int32_t count) {
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  return fFile.Read(buffer, count);
}

int32_t IFFResFile::WriteBytes(uint32_t offset, const void* buffer, int32_t count) {
  int32_t error = fFile.SetPos(offset);
  if (error != noErr) return error;
  return fFile.Write(buffer, count);
}

int32_t IFFResFile::ReadBlockHeader(uint32_t offset, FileBlockHeader& header) {
  if (const FileBlockHeader* pending = fPending.Find(offset)) {
    header = *pending;
    return noErr;
  }
  uint8_t bytes[kFileBlockHeaderSize];
  int32_t error = ReadBytes(offset, bytes, kFileBlockHeaderSize);
  if (error == noErr) DecodeFileBlockHeader(bytes, header);
  return error;
}

int32_t IFFResFile::WriteBlockHeader(const FileBlockHeader& header, uint32_t offset) {
  uint8_t bytes[kFileBlockHeaderSize];
  EncodeFileBlockHeader(header, bytes);
  return WriteBytes(offset, bytes, kFileBlockHeaderSize);
}

int32_t IFFResFile::WriteFreeingHeader(const FileBlockHeader& header, uint32_t offset) {
  uint8_t bytes[kFileBlockHeaderSize];
  EncodeFileBlockHeader(header, bytes);
  return WriteFreeingHeaderBytes(bytes, kFileBlockHeaderSize, offset,
                                 [this](uint32_t at, const uint8_t* b, uint32_t count) {
                                   return WriteBytes(at, b, int32_t(count));
                                 });
}

int32_t IFFResFile::WriteLiveFields(const FileBlockHeader& header, uint32_t offset) {
  uint8_t bytes[kFileBlockHeaderSize];
  EncodeFileBlockHeader(header, bytes);
  return WriteBytes(offset + kHeaderFlagsAt, bytes + kHeaderFlagsAt, kFileBlockHeaderSize - kHeaderFlagsAt);
}

int32_t IFFResFile::ReadChainHeader(FileBlockHeader& header, uint32_t offset, uint32_t fileSize,
                                    bool& pastEnd) {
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
  int32_t Cut(uint32_t at) { return file.fFile.SetEOF(at); }
  void Took(uint32_t need) { file.fFreeBytes -= std::min(file.fFreeBytes, need); }
  uint64_t FreeBytes() const { return file.fFreeBytes; }
  int64_t Room() const { return file.fFile.Room(); }
  const StringBuffer& Path() { return file.PathForMessages(); }
  // No saved map: the ledger never asks where a block ends.
  static auto BlockEnds() {
    return [](uint32_t, BlockLedger::Extent&) { return int32_t(noErr); };
  }
};

int32_t IFFResFile::NewBlockHeader(FileBlockHeader& header, uint32_t dataSize, uint32_t& offset) {
  if (dataSize > uint32_t(kMaxBlockSize - kFileBlockHeaderSize)) return unsupportedErr;
  uint32_t fileSize = 0;
  int32_t error = fFile.GetEOF(fileSize);
  if (error != noErr) return error;
  SearchSteps steps{*this};
  uint32_t at = 0;
  error = FindFreeBlock(steps, fLedger, fileSize, dataSize + kFileBlockHeaderSize,
                        fAllocationHint, header, at);
  if (error == noErr) offset = at;
  return error;
}
