/*
 * Holds a resource map in memory: one node per type, each with its entries. Entries live in an
 * arena and released ones are reused, and fOrder records creation order so the earliest wins a
 * look-up. A per-node id index is built on the first id look-up and then kept current, and a
 * handle index maps handles to entries. A map is loaded by NewStoredForm followed by
 * LoadStoredForm, whose names point into the stored buffer. It is written through Reconstitute,
 * and Clear drops the nodes, the arena and that buffer together.
 */
#include "IFFResMap.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "Recon.h"
#include "XAssert.h"

// Every entry is rebuilt in this map's own arena, and names are copied through SetName, so nothing
// points into the other map's storage. Id lists and handles are not copied, and fOrder comes from
// this map's counter in copy order.
IFFResMap::IFFResMap(const IFFResMap& other) : fWasted(other.fWasted) {
  fNodes.reserve(other.fNodes.size());
  for (const auto& node : other.fNodes) {
    fNodes.push_back(std::make_unique<IFFTypeNode>());
    IFFTypeNode& copy = *fNodes.back();
    copy.fType = node->fType;
    copy.fSwizzle = node->fSwizzle;
    copy.fEntries.reserve(node->fEntries.size());
    for (const IFFResEntry* entry : node->fEntries) {
      IFFResEntry* made = NewEntry(copy);
      made->fFileoffset = entry->fFileoffset;
      made->fID = entry->fID;
      made->fFlags = entry->fFlags;
      made->fStoredFlags = entry->fStoredFlags;
      made->fReplacedOffset = entry->fReplacedOffset;
      SetName(*made, entry->fName.c_str());
    }
  }
}

IFFTypeNode* IFFResMap::FindNode(uint32_t type, bool create) {
  for (auto& node : fNodes)
    if (node->fType == type) return node.get();
  // A new type goes at the end, so the 1-based numbers GetIndType gives the existing types stay
  // the same.
  if (!create) return nullptr;
  auto node = std::make_unique<IFFTypeNode>();
  node->fType = type;
  fNodes.push_back(std::move(node));
  return fNodes.back().get();
}

IFFResEntry* IFFResMap::NewEntry(IFFTypeNode& node) {
  void* room;
  // A released slot is reused before new arena room is taken.
  if (!fFreeEntries.empty()) {
    room = fFreeEntries.back();
    fFreeEntries.pop_back();
  } else {
    room = fArena.allocate(sizeof(IFFResEntry), alignof(IFFResEntry));
  }
  node.fEntries.push_back(nullptr);  // may throw: the room stays with the arena
  IFFResEntry* entry = new (room) IFFResEntry;
  node.fEntries.back() = entry;
  entry->fNode = &node;
  // fOrder only grows within a map, and FirstWithLanguage uses it to pick the earliest entry.
  entry->fOrder = fNextOrder++;
  // An entry is added to the id index only once the node's index has been built.
  if (node.fIndexed) node.fByID[entry->ID16()].push_back(entry);
  return entry;
}

void IFFResMap::ReleaseEntry(IFFResEntry* entry) {
  // Entries are never destroyed: the slot goes on the free list for NewEntry, and its memory stays
  // with the arena until Clear.
  static_assert(std::is_trivially_destructible_v<IFFResEntry>, "entries are dropped with the arena");
  entry->fNode = nullptr;
  fFreeEntries.push_back(entry);
}

namespace {

void RemoveFromIDList(IFFTypeNode& node, IFFResEntry& entry) {
  if (!node.fIndexed) return;
  auto bucket = node.fByID.find(entry.ID16());
  if (bucket == node.fByID.end()) return;
  auto& list = bucket->second;
  list.erase(std::remove(list.begin(), list.end(), &entry), list.end());
  // An emptied bucket is erased, so a failed find means no entry has that id.
  if (list.empty()) node.fByID.erase(bucket);
}

}  // namespace

void IFFResMap::Unindex(IFFTypeNode& node, IFFResEntry& entry) {
  RemoveFromIDList(node, entry);
  if (entry.fHandle != nullptr) {
    auto held = fByHandle.find(entry.fHandle);
    // The handle index loses the handle only when it names this entry, since another entry may
    // hold the same handle.
    if (held != fByHandle.end() && held->second == &entry) fByHandle.erase(held);
  }
}

IFFResEntry* IFFResMap::AddEntry(uint32_t type) { return NewEntry(*FindNode(type, true)); }

void IFFResMap::SetID(IFFResEntry& entry, int32_t id) {
  IFFTypeNode* node = entry.fNode;
  XASSERT(node != nullptr, "entry in no node");
  // Buckets are keyed by the 16-bit id, so the entry moves only when that changes: setting 70000
  // gives int16_t 4464, the same bucket as id 4464.
  if (node != nullptr && node->fIndexed && int16_t(id) != entry.ID16()) {
    RemoveFromIDList(*node, entry);
    node->fByID[int16_t(id)].push_back(&entry);
  }
  entry.fID = id;
}

void IFFResMap::SetHandle(IFFResEntry& entry, MHandle* handle) {
  if (entry.fHandle == handle) return;
  if (entry.fHandle != nullptr) {
    auto held = fByHandle.find(entry.fHandle);
    if (held != fByHandle.end() && held->second == &entry) fByHandle.erase(held);
  }
  entry.fHandle = handle;
  // The first entry to take a handle keeps answering for it, as a walk in entry order would.
  if (handle != nullptr) fByHandle.emplace(handle, &entry);
}

void IFFResMap::SetName(IFFResEntry& entry, const char* name) {
  IFFResName& to = entry.fName;
  if (name == to.fText) return;  // a name set to itself stays
  size_t length = std::strlen(name);
  // Names are cut to 63 characters.
  if (length > 63) {
    XASSERT(false, "append losing characters");
    length = 63;
  }
  // Existing storage is reused when it has room; otherwise new storage of length + 1 comes from
  // the arena, and the old storage stays there until Clear.
  if (length > to.fRoom) {
    to.fText = static_cast<char*>(fArena.allocate(length + 1, 1));
    to.fRoom = uint8_t(length);
  }
  // An empty name on an entry with no storage leaves fText null rather than allocating.
  if (length == 0 && to.fText == nullptr) return;
  std::memmove(to.fText, name, length);
  to.fText[length] = 0;
  to.fLength = uint8_t(length);
}

namespace {

IFFTypeNode* NodeForLookup(IFFResMap& map, uint32_t type, SwizzleProc swizzle) {
  IFFTypeNode* node = map.FindNode(type, false);
  // A look-up that passes a swizzle records it on an existing node; it never creates a node.
  if (node != nullptr && swizzle != nullptr) node->fSwizzle = swizzle;
  return node;
}

IFFResEntry* FirstWithLanguage(IFFTypeNode* node, int32_t id, uint8_t language) {
  if (node == nullptr) return nullptr;
  // The id index is built here on the first look-up, and NewEntry, SetID and Unindex keep it
  // current afterwards.
  if (!node->fIndexed) {
    for (IFFResEntry* entry : node->fEntries) node->fByID[entry->ID16()].push_back(entry);
    node->fIndexed = true;
  }
  auto bucket = node->fByID.find(int16_t(id));
  if (bucket == node->fByID.end()) return nullptr;
  IFFResEntry* first = nullptr;
  // Among duplicates the lowest fOrder wins: entries with id 128 and orders 7 and 3 give the one
  // with order 3.
  for (IFFResEntry* entry : bucket->second)
    if (entry->Language() == language && (first == nullptr || entry->fOrder < first->fOrder)) first = entry;
  return first;
}

}  // namespace

IFFResEntry* IFFResMap::FindEntry(uint32_t type, int32_t id, SwizzleProc swizzle) {
  return FirstWithLanguage(NodeForLookup(*this, type, swizzle), id, 0);
}

IFFResEntry* IFFResMap::FindEntry(uint32_t type, int32_t id, uint8_t language,
                                  SwizzleProc swizzle) {
  IFFTypeNode* node = NodeForLookup(*this, type, swizzle);
  IFFResEntry* entry = nullptr;
  // An exact language match is tried first, then language 0; for language 0 only one search runs.
  if (language != 0) entry = FirstWithLanguage(node, id, language);
  if (entry == nullptr) entry = FirstWithLanguage(node, id, 0);
  return entry;
}

IFFResEntry* IFFResMap::FindEntryExact(uint32_t type, int32_t id, uint8_t language) {
  return FirstWithLanguage(FindNode(type, false), id, language);
}

IFFResEntry* IFFResMap::FindEntryByName(uint32_t type, const StringBuffer& name,
                                        SwizzleProc swizzle) {
  IFFTypeNode* node = NodeForLookup(*this, type, swizzle);
  if (node == nullptr) return nullptr;
  // A linear walk that matches only language-0 entries, returning the first in node order.
  for (IFFResEntry* entry : node->fEntries)
    if (entry->Language() == 0 && entry->fName.compare(name) == 0) return entry;
  return nullptr;
}

IFFResEntry* IFFResMap::FindEntryByHandle(const MHandle* handle, uint32_t& type) {
  // `type` is 0 whenever no entry is found.
  type = 0;
  if (handle == nullptr) return nullptr;
  auto held = fByHandle.find(handle);
  if (held == fByHandle.end()) return nullptr;
  XASSERT(held->second->fHandle == handle, "handle index out of step");
  type = held->second->fNode->fType;
  return held->second;
}

IFFResEntry* IFFResMap::GetIndEntry(uint32_t type, int32_t index, SwizzleProc swizzle) {
  IFFTypeNode* node = NodeForLookup(*this, type, swizzle);
  // The index is 1-based: 1 gives the first entry, while 0 or anything past the count gives null.
  if (node == nullptr || index < 1 || size_t(index) > node->fEntries.size()) return nullptr;
  return node->fEntries[size_t(index) - 1];
}

bool IFFResMap::RemoveEntry(IFFResEntry* entry) {
  // Every node is searched. Removing the last entry of a node also removes the node, which shifts
  // the GetIndType numbers of the types after it.
  for (size_t n = 0; n < fNodes.size(); ++n) {
    auto& entries = fNodes[n]->fEntries;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] != entry) continue;
      Unindex(*fNodes[n], *entry);
      entries.erase(entries.begin() + std::ptrdiff_t(i));
      ReleaseEntry(entry);
      if (entries.empty()) fNodes.erase(fNodes.begin() + std::ptrdiff_t(n));
      return true;
    }
  }
  XASSERT(false, "node not found");
  return false;
}

uint32_t IFFResMap::GetIndType(int32_t index) const {
  // The index is 1-based, and 0 means out of range.
  if (index < 1 || size_t(index) > fNodes.size()) return 0;
  return fNodes[size_t(index) - 1]->fType;
}

int16_t IFFResMap::Count(uint32_t type) const {
  for (const auto& node : fNodes)
    if (node->fType == type) return int16_t(node->fEntries.size());
  return 0;
}

void IFFResMap::RemoveType(uint32_t type) {
  for (size_t n = 0; n < fNodes.size(); ++n)
    if (fNodes[n]->fType == type) {
      for (IFFResEntry* entry : fNodes[n]->fEntries) {
        Unindex(*fNodes[n], *entry);
        ReleaseEntry(entry);
      }
      fNodes.erase(fNodes.begin() + std::ptrdiff_t(n));
      return;
    }
}

SwizzleProc IFFResMap::GetSwizzle(uint32_t type) const {
  for (const auto& node : fNodes)
    if (node->fType == type) return node->fSwizzle;
  return nullptr;
}

int16_t IFFResMap::MaxID(uint32_t type, int16_t floor) const {
  // `floor` is returned when the type is absent or has no greater id.
  int16_t result = floor;
  for (const auto& node : fNodes)
    if (node->fType == type)
      for (const auto& entry : node->fEntries) result = std::max(result, entry->ID16());
  return result;
}

void IFFResMap::DisposeHandles() {
  for (auto& node : fNodes)
    for (auto& entry : node->fEntries)
      if (entry->fHandle != nullptr) {
        HFree(entry->fHandle);
        entry->fHandle = nullptr;
      }
  // Every handle has been freed and nulled, so the whole handle index goes.
  fByHandle.clear();
}

void IFFResMap::Clear() {
  fNodes.clear();
  fByHandle.clear();
  fFreeEntries.clear();
  // Releasing the arena ends every entry and every copied name, and the stored form goes with the
  // names that point into it. fWasted and fNextOrder are left as they are.
  fArena.release();
  fStoredForm.reset();
  fStoredSize = 0;
}

bool IFFResMap::UpdateOffset(uint32_t offset, int32_t distance) {
  // The first entry at `offset` moves down by `distance`: 5000 with distance 200 becomes 4800. A
  // negative distance changes nothing and returns false.
  if (distance < 0) {
    XASSERT(false, "wasn't expecting things to move the other way");
    return false;
  }
  for (auto& node : fNodes)
    for (auto& entry : node->fEntries)
      if (entry->fFileoffset == offset) {
        entry->fFileoffset = offset - uint32_t(distance);
        return true;
      }
  return false;
}

void IFFResMap::AddWasted(int64_t delta) {
  int64_t value = int64_t(fWasted) + delta;
  // The sum is clamped to 0..0xFFFFFFFF: a waste of 100 with a delta of -300 gives 0.
  fWasted = uint32_t(std::clamp<int64_t>(value, 0, 0xFFFFFFFF));
}

namespace {

// Fewest stored bytes of a node (type, count) and of an entry (offset, id, flags, an empty
// name with its pad byte): a count read from the file must fit the bytes left at that rate.
constexpr int32_t kMinNodeBytes = 8;
// Four bytes of offset, two of id, two of flags, an empty name's NUL and its pad byte make 10; a
// node's type and count make 8.
constexpr int32_t kMinEntryBytes = 10;

// Reads the fields of a stored form in order, as a reading ReconStream does: a number that
// would run past the data, or a name without its NUL, fails with the assertion "overflow";
// a count that cannot fit what is left fails quietly.
class StoredFormReader {
 public:
  StoredFormReader(uint8_t* data, uint32_t size, bool swap) : fData(data), fSize(size), fSwap(swap) {}

  bool Word(uint32_t& value) {
    // fPosition never passes fSize, because Name stops at a NUL inside the data and pads only
    // below fSize, so this subtraction cannot wrap.
    if (fSize - fPosition < 4) return Overflow();
    std::memcpy(&value, fData + fPosition, 4);
    // Values are byte-swapped when the record's swap flag is set.
    if (fSwap) value = __builtin_bswap32(value);
    fPosition += 4;
    return true;
  }

  // An entry's offset, id and flags.
  bool EntryFields(uint32_t& offset, uint16_t& id, uint16_t& flags) {
    if (fSize - fPosition < 8) return Overflow();
    const uint8_t* p = fData + fPosition;
    std::memcpy(&offset, p, 4);
    std::memcpy(&id, p + 4, 2);
    std::memcpy(&flags, p + 6, 2);
    if (fSwap) {
      offset = __builtin_bswap32(offset);
      id = __builtin_bswap16(id);
      flags = __builtin_bswap16(flags);
    }
    fPosition += 8;
    return true;
  }

  bool CountFits(uint32_t count, uint32_t minBytes) const {
    // A count with its top bit set fails, and the 64-bit product cannot overflow: 11 entries need
    // 110 bytes, so with 100 left the count fails.
    return int32_t(count) >= 0 && uint64_t(count) * minBytes <= fSize - fPosition;
  }

  // The NUL-terminated name at the position and its length, then past it and its pad byte.
  bool Name(char*& text, uint32_t& length) {
    text = reinterpret_cast<char*>(fData + fPosition);
    // The NUL is searched for only within the remaining bytes, and at the very end there is no
    // name to read.
    const void* nul = fPosition < fSize ? std::memchr(text, 0, fSize - fPosition) : nullptr;
    if (nul == nullptr) return Overflow();
    length = uint32_t(static_cast<const char*>(nul) - text);
    fPosition += length + 1;
    // The position is padded to even: at 8, the name "ab" ends at 11, which rounds up to 12; at 9,
    // it ends at 12 and needs no pad.
    if ((fPosition & 1) != 0 && fPosition < fSize) fPosition++;
    return true;
  }

 private:
  // The stored map ends before what it says it holds: a damaged file, whose map is set aside.
  static bool Overflow() { return false; }

  uint8_t* fData;
  uint32_t fSize;
  uint32_t fPosition = 0;
  bool fSwap;
};

}  // namespace

void IFFResMap::Reconstitute(ReconStream& stream, int32_t /*version*/) {
  if (stream.IsReading()) {
    // Reading through Reconstitute always fails, so a map is loaded only through LoadStoredForm.
    stream.CountFits(-1);  // fails the stream: see LoadStoredForm
    return;
  }
  // The order written here is the order LoadStoredForm reads: waste, node count, then per node its
  // type and entry count, then per entry its offset, 16-bit id, stored flags and name.
  stream.ReconInt32(&fWasted);
  int32_t nodeCount = int32_t(fNodes.size());
  stream.ReconInt32(&nodeCount);
  std::string name;
  for (const auto& node : fNodes) {
    // Writing stops at the first stream failure.
    if (stream.Failed()) break;
    stream.ReconInt32(&node->fType);
    int32_t entryCount = int32_t(node->fEntries.size());
    stream.ReconInt32(&entryCount);
    for (IFFResEntry* entry : node->fEntries) {
      if (stream.Failed()) break;
      stream.ReconInt32(&entry->fFileoffset);
      uint16_t id = uint16_t(entry->fID);
      stream.ReconInt16(&id);
      stream.ReconInt16(&entry->fStoredFlags);
      name.assign(entry->fName.c_str(), size_t(entry->fName.length()));
      stream.ReconString(name);
    }
  }
}

uint8_t* IFFResMap::NewStoredForm(uint32_t size) {
  Clear();
  // A zero size still allocates one byte, so a non-null pointer means success; on a failed
  // allocation the stored size stays 0.
  const size_t bytes = size == 0 ? 1 : size;
  fStoredForm = std::unique_ptr<uint8_t[], PrefaultedFree>(
      static_cast<uint8_t*>(PlatformAllocPrefaulted(bytes)), PrefaultedFree{bytes});
  fStoredSize = fStoredForm ? size : 0;
  return fStoredForm.get();
}

bool IFFResMap::LoadStoredForm(uint32_t type) {
  const uint32_t recordSize = fStoredSize;
  uint8_t* record = fStoredForm.get();
  // Every refusal clears the map and zeroes the waste, so a damaged record leaves an empty map.
  auto refuse = [this] {
    Clear();
    fWasted = 0;
    return false;
  };
  if (record == nullptr || recordSize < uint32_t(kReconHeaderSize)) return refuse();
  const ReconHeader header = ReconHeader::ReadFrom(record);
  if (header.type != type) return refuse();  // no stored map: a damaged file

  StoredFormReader in(record + kReconHeaderSize, recordSize - kReconHeaderSize, header.swapFlag != 0);
  uint32_t wasted = 0;
  uint32_t nodeCount = 0;
  if (!in.Word(wasted) || !in.Word(nodeCount) || !in.CountFits(nodeCount, kMinNodeBytes)) return refuse();
  fWasted = wasted;
  // The reserve is bounded by CountFits, which checked the count against the bytes left.
  fNodes.reserve(nodeCount);
  std::unordered_set<uint32_t> types;
  for (uint32_t n = 0; n < nodeCount; ++n) {
    fNodes.push_back(std::make_unique<IFFTypeNode>());
    IFFTypeNode& node = *fNodes.back();
    uint32_t entryCount = 0;
    if (!in.Word(node.fType) || !in.Word(entryCount) || !in.CountFits(entryCount, kMinEntryBytes))
      return refuse();
    // A type has one node: look-ups and counts would answer the first of two, listing its
    // entries twice and hiding the other's.
    if (!types.insert(node.fType).second) return refuse();
    // The entries of a node lie side by side: one piece of the arena for all of them.
    auto* room = static_cast<IFFResEntry*>(
        fArena.allocate(size_t(entryCount) * sizeof(IFFResEntry), alignof(IFFResEntry)));
    node.fEntries.resize(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
      uint32_t offset = 0;
      uint16_t id = 0;
      uint16_t flags = 0;
      char* text = nullptr;
      uint32_t length = 0;
      if (!in.EntryFields(offset, id, flags) || !in.Name(text, length)) return refuse();
      IFFResEntry* entry = new (room + i) IFFResEntry;
      entry->fFileoffset = offset;
      entry->fID = int16_t(id);
      // Both flag fields start as the stored flags.
      entry->fFlags = entry->fStoredFlags = flags;
      if (length > 63) {
        // Another writer's longer name is cut to the 63 characters a name holds, into storage
        // of its own: what a file holds is no broken contract of the code.
        const std::string cut(text, 63);
        SetName(*entry, cut.c_str());
      } else if (length > 0) {
        // The name points into the stored buffer without a copy, and fRoom is set to the length,
        // so a longer SetName allocates rather than overrunning its neighbour.
        entry->fName.fText = text;
        entry->fName.fLength = uint8_t(length);
        entry->fName.fRoom = uint8_t(length);
      }
      entry->fNode = &node;
      entry->fOrder = fNextOrder++;
      node.fEntries[i] = entry;
    }
  }
  return true;
}

uint32_t MeasureMap(IFFResMap& map, uint32_t type) {
  ReconStream measure;
  SimpleReconObject<IFFResMap> object(map, type);
  object.Reconstitute(measure, 0);
  // The write path of Reconstitute runs into a default ReconStream, and kReconHeaderSize is added
  // to the position it reaches.
  return uint32_t(measure.GetPosition() + kReconHeaderSize);
}

MHandle* WriteMapToHandle(IFFResMap& map, uint32_t type) {
  SimpleReconObject<IFFResMap> object(map, type);
  return ReconToHandle(object, 0);
}

bool ReadMapFromHandle(IFFResMap& map, MHandle* data, uint32_t type) {
  const int32_t size = data != nullptr ? HGetSize(data) : 0;
  // The handle's bytes are copied into the map's own stored form, because the loaded names will
  // point into that buffer rather than into the handle.
  uint8_t* copy = map.NewStoredForm(uint32_t(std::max(size, 0)));
  if (copy != nullptr && size > 0) {
    std::memcpy(copy, HLock(data), size_t(size));
    HUnlock(data);
  }
  return map.LoadStoredForm(type);
}
