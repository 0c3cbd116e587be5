// IFF 1.0: the byte layouts of the file header and the block headers, and the name list.
#include "IFFResFileParts.h"

// ---------------------------------------------------------------------------------------------
// Byte layouts

void EncodeFileBlockHeader(const FileBlockHeader& header, uint8_t bytes[kFileBlockHeaderSize]) {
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
  if (!TypeCode(type, code)) return false;
  header.fType = kFreeBlockType;
  const uint32_t check = MarkCheck(code, header, offset);
  header.fFlags = uint16_t((header.fFlags & kKeptFlags) | kInvalid | kMarkFlag | (check >> 4) << 8);
  header.fNameIndex = int32_t(kMarkBit | code << 4 | (check & 0xF));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The name list

const IFFName* IFFNameList::FindIndex(int32_t index) const {
  for (const IFFName& n : fNames)
    if (n.fIndex == index) return &n;
  return nullptr;
}

const IFFName* IFFNameList::FindName(const StringBuffer& name) const {
  for (const IFFName& n : fNames)
    if (n.fName.compare_nocase(name) == 0) return &n;
  return nullptr;
}

const IFFName* IFFNameList::FindNextName(const IFFName* after) const {
  if (after == nullptr) return nullptr;
  for (const IFFName* n = after + 1; n < fNames.data() + fNames.size(); ++n)
    if (n->fName.compare_nocase(after->fName) == 0) return n;
  return nullptr;
}

int32_t IFFNameList::NewIndex() const {
  int32_t largest = 0;
  for (const IFFName& n : fNames) largest = std::max(largest, n.fIndex);
  return largest < INT32_MAX ? largest + 1 : INT32_MAX;
}

void IFFNameList::SetName(int32_t index, const StringBuffer& name) {
  if (index == kNoNameIndex) return;
  fNames.erase(std::remove_if(fNames.begin(), fNames.end(),
                              [index](const IFFName& n) { return n.fIndex == index; }),
               fNames.end());
  if (name.length() > 0) Append(index, name);
  fDirty = true;
}

void IFFNameList::Append(int32_t index, const StringBuffer& name) {
  IFFName record;
  record.fIndex = index;
  record.fName.assign(name);
  fNames.push_back(record);
}

void IFFNameList::Reconstitute(ReconStream& stream, int32_t /*version*/) {
  int32_t count = int32_t(fNames.size());
  stream.ReconInt32(&count);
  // Each record takes at least its index and a string's NUL and pad.
  if (stream.Failed() || !stream.CountFits(count, 6)) return;
  if (stream.IsReading()) fNames.assign(size_t(count), IFFName());
  for (int32_t i = 0; i < count && !stream.Failed(); ++i) {
    stream.ReconInt32(&fNames[size_t(i)].fIndex);
    stream.ReconString(fNames[size_t(i)].fName);
  }
}
