// IFF 1.0: the byte layouts of the file header and the block headers.
#include "IFFResFileParts.h"

// ---------------------------------------------------------------------------------------------
// Byte layouts

void EncodeFileBlockHeader(const FileBlockHeader& header, uint8_t bytes[kFileBlockHeaderSize]) {
  // Big-endian fields: type in bytes 0-3, size 4-7, id 8-9, flags 10-11, name index 12-15.
  Put32(bytes, header.fType);
  Put32(bytes + 4, uint32_t(header.fSize));
  bytes[8] = uint8_t(uint16_t(header.fID) >> 8);
  bytes[9] = uint8_t(header.fID);
  bytes[10] = uint8_t(header.fFlags >> 8);
  bytes[11] = uint8_t(header.fFlags);
  Put32(bytes + 12, uint32_t(header.fNameIndex));
}

void DecodeFileBlockHeader(const uint8_t bytes[kFileBlockHeaderSize], FileBlockHeader& header) {
  header.fType = Get32(bytes);
  header.fSize = int32_t(Get32(bytes + 4));
  // The id is read back signed: bytes FF FE give -2.
  header.fID = int16_t((bytes[8] << 8) | bytes[9]);
  header.fFlags = uint16_t((bytes[10] << 8) | bytes[11]);
  header.fNameIndex = int32_t(Get32(bytes + 12));
}

void EncodeIFF1FileHeader(uint8_t bytes[kUniqueHeaderSize]) {
  std::memcpy(bytes, kIFF1Header, kUniqueHeaderSize);
}

bool IsIFF1FileHeader(const uint8_t bytes[kUniqueHeaderSize]) {
  return std::memcmp(bytes, kIFF1Header, kUniqueHeaderSize) == 0;
}

bool MakeIFF1Mark(FileBlockHeader& header, uint32_t type, uint32_t offset) {
  uint32_t code = 0;
  // A type with any byte outside 0x20-0x7E returns false before the header is touched.
  if (!TypeCode(type, code)) return false;
  header.fType = kFreeBlockType;
  const uint32_t check = MarkCheck(code, header, offset);
  // The resource's kept flags stay, kInvalid and kMarkFlag are added, and the check's high eight
  // bits go in the high byte.
  header.fFlags = uint16_t((header.fFlags & kKeptFlags) | kInvalid | kMarkFlag | (check >> 4) << 8);
  header.fNameIndex = int32_t(kMarkBit | code << 4 | (check & 0xF));
  return true;
}
