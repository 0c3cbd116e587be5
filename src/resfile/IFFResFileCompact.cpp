// IFF 1.0: compaction (a copy built beside the file and swapped in whole).
#include "IFFResFileParts.h"

// ---------------------------------------------------------------------------------------------
// Compaction

int32_t IFFResFile::Defragment() {
  uint32_t fileSize = 0;
  int32_t error = fFile.GetEOF(fileSize);
  if (error != noErr) return error;
  // The whole chain is checked before anything is written. Compaction runs after the caches
  // are gone: nothing is pending, and every live block is referred to.
  std::vector<ChainBlock> live;
  error = CollectKeptBlocks<IFF1Blocks, FileBlockHeader>(
      fileSize, kFileBlockHeaderSize,
      [this](FileBlockHeader& h, uint32_t at, uint32_t size, bool& pastEnd) {
        return ReadChainHeader(h, at, size, pastEnd);
      },
      {}, [](const FileBlockHeader&, uint32_t) { return false; }, live);
  if (error != noErr) return error;

  // The compacted file is built beside this one and swapped in whole, so a failure at any
  // point leaves the old file as it was.
  const CompactionPaths paths(fFile);
  uint8_t bytes[kUniqueHeaderSize];
  EncodeIFF1FileHeader(bytes);
  bool replaced = false, synced = false;
  error = SwapInCompactedCopy(paths, bytes, live, fFile, replaced, synced);
  if (!replaced) return error;
  fLedger.Clear();
  fFreeBytes = 0;
  // A power loss before the folder sync may still bring back the old file: not a success.
  return synced ? int32_t(noErr) : int32_t(kFlatFailed);
}
