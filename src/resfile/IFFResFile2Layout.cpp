// IFF 2.x: the byte layouts of the file header and the record headers.
#include "IFFResFile2Parts.h"

// ---------------------------------------------------------------------------------------------
// Byte layouts

void IFFHeader::SetName(const char* name) {
  // The field is zeroed first and at most sizeof fName - 1 bytes are copied, so the name always
  // ends with a NUL.
  std::memset(fName, 0, sizeof fName);
  std::strncpy(fName, name, sizeof fName - 1);
}

void IFFHeader::GetName(StringBuffer& name) const {
  name.clear();
  name.append(fName, int32_t(sizeof fName - 1));
}

// Layout: type at 0, size at 4, ID at 8, flags at 10, then 64 name bytes at 12.
void EncodeIFFHeader(const IFFHeader& header, uint8_t bytes[kIFFHeaderSize]) {
  Put32(bytes, header.fType);
  Put32(bytes + 4, header.fSize);
  Put16(bytes + 8, uint16_t(header.fID));
  Put16(bytes + 10, header.fFlags);
  // At most 63 name bytes are copied after zeroing all 64, so the last name byte is always zero.
  std::memset(bytes + 12, 0, 64);
  std::memcpy(bytes + 12, header.fName, strnlen(header.fName, 63));
}

void DecodeIFFHeader(const uint8_t bytes[kIFFHeaderSize], IFFHeader& header) {
  header.fType = Get32(bytes);
  header.fSize = Get32(bytes + 4);
  header.fID = int16_t(Get16(bytes + 8));
  header.fFlags = Get16(bytes + 10);
  std::memcpy(header.fName, bytes + 12, 64);
  header.fName[63] = 0;  // a stored name may lack its NUL
}

void EncodeFileHeader(uint32_t mapOffset, uint8_t bytes[kUniqueHeaderSize]) {
  std::memcpy(bytes, kFileHeaderTemplate, kUniqueHeaderSize);
  // These digits are what DecodeFileHeader reads as the version: '2' and '5' give 2 * 256 + 5 =
  // 0x205.
  bytes[9] = '2';
  bytes[11] = '5';
  Put32(bytes + 60, mapOffset);
}

int32_t DecodeFileHeader(const uint8_t bytes[kUniqueHeaderSize], uint32_t& mapOffset) {
  mapOffset = 0;
  // Template bytes that are '*' match anything; every other byte must match exactly.
  for (int32_t i = 0; i < kUniqueHeaderSize; ++i)
    if (kFileHeaderTemplate[i] != '*' && char(bytes[i]) != kFileHeaderTemplate[i])
      return badHeaderErr;
  int32_t version = (bytes[9] - '0') * 256 + (bytes[11] - '0');
  if (version == 0x205) {
    mapOffset = Get32(bytes + 60);
    return noErr;
  }
  // A 0x200 header is accepted with mapOffset left at 0, so no saved map is read.
  return version == 0x200 ? noErr : badHeaderErr;
}
