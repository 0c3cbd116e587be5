/*
 * Keeps the look-up indexes of a resource cache and of a name list in step with what they index.
 * An entry's setters take its old key out of the owning node's multimap and put the new one in. A
 * node appends entries with rising order numbers, so its list stays sorted by order and a pick
 * compares orders to tell newest from oldest. The name list holds its records in a std::list, with
 * per-index and per-folded-name vectors in list order, and reads or writes them through a
 * ReconStream.
 */
#include "IFFResCache.h"

#include <algorithm>

#include "Recon.h"
#include "XAssert.h"

// ---------------------------------------------------------------------------------------------
// Cache entries and nodes

namespace {

template <class Key>
void Unindex(std::unordered_multimap<Key, ResCacheEntry*>& index, Key key, const ResCacheEntry* entry) {
  // Erases only the pair that points at this entry; other entries under the same key stay indexed,
  // and an entry not found changes nothing.
  auto [first, last] = index.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->second == entry) {
      index.erase(it);
      return;
    }
}

}  // namespace

void ResCacheEntry::SetID(int16_t id) {
  // An entry not yet in a node only stores the value; an unchanged id skips the index so no
  // duplicate pair is added.
  if (fNode != nullptr && id != fID.fValue) {
    Unindex(fNode->fByID, fID.fValue, this);
    fNode->fByID.emplace(id, this);
  }
  fID.fValue = id;
}

void ResCacheEntry::SetNameIndex(int32_t index) {
  if (fNode != nullptr && index != fNameIndex.fValue) {
    // Entries without a name index are never indexed, so a key of kNoNameIndex is neither removed
    // nor added.
    if (fNameIndex.fValue != kNoNameIndex) Unindex(fNode->fByNameIndex, fNameIndex.fValue, this);
    if (index != kNoNameIndex) fNode->fByNameIndex.emplace(index, this);
  }
  fNameIndex.fValue = index;
}

void ResCacheEntry::SetData(MHandle* data) {
  if (fNode != nullptr && data != fData.fValue) {
    // The explicit argument makes Key const MHandle*, matching the map; deducing it from fValue
    // would give MHandle* and conflict.
    if (fData.fValue != nullptr) Unindex<const MHandle*>(fNode->fByData, fData.fValue, this);
    if (data != nullptr) fNode->fByData.emplace(data, this);
  }
  fData.fValue = data;
}

ResCacheEntry* ResCacheNode::AddEntry() {
  fList.push_back(std::make_unique<ResCacheEntry>());
  ResCacheEntry* entry = fList.back().get();
  entry->fNode = this;
  // Orders rise and entries are appended, so fList stays sorted by fOrder, which RemoveEntry's
  // binary search needs.
  entry->fOrder = fNextOrder++;
  fByID.emplace(entry->fID.fValue, entry);
  return entry;
}

void ResCacheNode::RemoveEntry(ResCacheEntry* entry) {
  auto at = std::lower_bound(fList.begin(), fList.end(), entry->fOrder,
                             [](const auto& e, uint64_t order) { return e->fOrder < order; });
  // Also catches an entry of another node, or one already removed.
  if (at == fList.end() || at->get() != entry) {
    XASSERT(false, "entry not in its node");
    return;
  }
  Unindex(fByID, entry->fID.fValue, entry);
  if (entry->fNameIndex.fValue != kNoNameIndex) Unindex(fByNameIndex, entry->fNameIndex.fValue, entry);
  if (entry->fData.fValue != nullptr) Unindex<const MHandle*>(fByData, entry->fData.fValue, entry);
  fList.erase(at);
}

template <class Key>
ResCacheEntry* ResCacheNode::Pick(const Index<Key>& index, Key key, bool latest) {
  ResCacheEntry* best = nullptr;
  auto [first, last] = index.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (best == nullptr || (it->second->fOrder > best->fOrder) == latest) best = it->second;
  return best;
}

ResCacheEntry* ResCacheNode::LastWithID(int16_t id) const {
  return Pick(fByID, id, true);
}

ResCacheEntry* ResCacheNode::LastWithNameIndex(int32_t index) const {
  if (index == kNoNameIndex) {
    // The entries without a name are not indexed: a name record of index -1 (a damaged list)
    // names the most recent of them.
    for (size_t i = fList.size(); i-- > 0;)
      if (fList[i]->fNameIndex == kNoNameIndex) return fList[i].get();
    return nullptr;
  }
  return Pick(fByNameIndex, index, true);
}

ResCacheEntry* ResCacheNode::FirstWithData(const MHandle* data) const {
  if (data == nullptr) return nullptr;
  return Pick(fByData, data, false);
}

bool ResCacheNode::OtherWithNameIndex(int32_t index, const ResCacheEntry* except) const {
  auto [first, last] = fByNameIndex.equal_range(index);
  for (auto it = first; it != last; ++it)
    if (it->second != except) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The name list

std::string IFFNameList::FoldedKey(const char* text, int32_t length) {
  // A negative length gives an empty key; only ASCII A-Z are folded.
  std::string key(text, size_t(std::max(length, 0)));
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

const IFFName* IFFNameList::FindIndex(int32_t index) const {
  auto found = fByIndex.find(index);
  // Append pushes back, so front() is the first record of that index in list order.
  return found == fByIndex.end() ? nullptr : found->second.front();
}

const IFFName* IFFNameList::FindName(const StringBuffer& name) const {
  auto found = fByName.find(FoldedKey(name.c_str(), name.length()));
  return found == fByName.end() ? nullptr : found->second.front();
}

const IFFName* IFFNameList::FindNextName(const IFFName* after) const {
  if (after == nullptr) return nullptr;
  const Record* record = static_cast<const Record*>(after);
  auto found = fByName.find(FoldedKey(record->fName.c_str(), record->fName.length()));
  if (found == fByName.end()) return nullptr;
  const auto& list = found->second;
  // The first record of the same folded name with a larger order: for orders 2, 5, 9, after 5
  // gives 9.
  auto next = std::upper_bound(list.begin(), list.end(), record->fOrder,
                               [](uint64_t order, const Record* r) { return order < r->fOrder; });
  return next == list.end() ? nullptr : *next;
}

int32_t IFFNameList::NewIndex() const {
  // Map keys are sorted, so rbegin is the largest; negative ones count as 0, so {-3} gives 1, and
  // INT32_MAX stays INT32_MAX.
  const int32_t largest = fByIndex.empty() ? 0 : std::max(0, fByIndex.rbegin()->first);
  return largest < INT32_MAX ? largest + 1 : INT32_MAX;
}

void IFFNameList::Remove(Record& record) {
  auto byName = fByName.find(FoldedKey(record.fName.c_str(), record.fName.length()));
  if (byName != fByName.end()) {
    auto& list = byName->second;
    list.erase(std::find(list.begin(), list.end(), &record));
    // fSelf erases the record from fNames without a search; fByIndex is left to the caller.
    if (list.empty()) fByName.erase(byName);
  }
  fNames.erase(record.fSelf);
}

void IFFNameList::SetName(int32_t index, const StringBuffer& name) {
  if (index == kNoNameIndex) return;
  auto found = fByIndex.find(index);
  if (found != fByIndex.end()) {
    for (Record* record : found->second) Remove(*record);
    // Remove never touches fByIndex, so the index's vector is dropped here.
    fByIndex.erase(found);
  }
  if (name.length() > 0) Append(index, name);
  // Set even when nothing was stored under the index.
  fDirty = true;
}

void IFFNameList::Append(int32_t index, const StringBuffer& name) {
  Record& record = fNames.emplace_back();
  // std::list keeps iterators and addresses stable, so fSelf and the index pointers stay valid
  // while other records come and go.
  record.fSelf = std::prev(fNames.end());
  record.fIndex = index;
  record.fName.assign(name);
  record.fOrder = fNextOrder++;
  fByIndex[index].push_back(&record);
  fByName[FoldedKey(record.fName.c_str(), record.fName.length())].push_back(&record);
}

void IFFNameList::Clear() {
  fNames.clear();
  fByIndex.clear();
  fByName.clear();
}

void IFFNameList::Reconstitute(ReconStream& stream, int32_t /*version*/) {
  // Written as the record count; when reading, the stream overwrites it.
  int32_t count = int32_t(fNames.size());
  stream.ReconInt32(&count);
  // Each record takes at least its index and a string's NUL and pad.
  if (stream.Failed() || !stream.CountFits(count, 6)) return;
  if (!stream.IsReading()) {
    for (Record& record : fNames) {
      if (stream.Failed()) break;
      stream.ReconInt32(&record.fIndex);
      stream.ReconString(record.fName);
    }
    return;
  }
  // Records are appended as they stand: duplicate indexes and names are kept.
  Clear();
  for (int32_t i = 0; i < count && !stream.Failed(); ++i) {
    int32_t index = 0;
    FixedStringBuffer<64> name;
    stream.ReconInt32(&index);
    stream.ReconString(name);
    Append(index, name);
  }
}
