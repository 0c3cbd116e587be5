// IFF 1.0: the look-up caches of an open file. A cache holds a node per resource type and, in
// it, an entry per resource (the block's id, flags, offset and name index, and its data once
// loaded or added); the name list holds the names by name index.
//
// Look-ups answer as a walk over the lists would (the most recent entry of an id or a name
// index, the first entry holding a handle, the first record of an index or a name in list
// order), but through indexes that each node and the name list keep, so that a look-up costs
// the same whatever the number of resources. To keep the indexes whole, an entry's id, name
// index and data are set only through the entry (SetID, SetNameIndex, SetData), and entries
// are made and dropped only through their node (AddEntry, RemoveEntry); elsewhere they are
// read as plain values. Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MHandle.h"
#include "StringBuffer.h"

class ReconStream;

constexpr int32_t kNoNameIndex = -1;

class ResCacheNode;

// A field of an entry that its node indexes: read as a T, set only through the entry.
template <class T>
class ResCacheKey {
 public:
  explicit ResCacheKey(T value) : fValue(value) {}
  ResCacheKey(const ResCacheKey&) = delete;
  ResCacheKey& operator=(const ResCacheKey&) = delete;
  operator T() const { return fValue; }

 private:
  friend struct ResCacheEntry;
  friend class ResCacheNode;
  T fValue;
};

// One resource in a cache.
struct ResCacheEntry {
  ResCacheKey<int16_t> fID{0};
  uint16_t fFlags = 0;          // as in the block header; native also once loaded data are swapped
  int32_t fileoffset = -1;      // offset of the block header; -1 while in memory only
  ResCacheKey<int32_t> fNameIndex{kNoNameIndex};
  ResCacheKey<MHandle*> fData{nullptr};  // null while not loaded
  // A block that this entry's data replace. It stays a live block on disk until the new data
  // are written, so a failed write never loses the resource that was there.
  int32_t fReplacedOffset = -1;
  // The name index that block carries (the name list on disk names it until the block goes).
  int32_t fReplacedNameIndex = kNoNameIndex;

  // Set a field and keep the node's index of it in step.
  void SetID(int16_t id);
  void SetNameIndex(int32_t index);
  void SetData(MHandle* data);

 private:
  friend class ResCacheNode;
  ResCacheNode* fNode = nullptr;  // the node holding the entry
  uint64_t fOrder = 0;            // rises with each entry of the node: its place in fEntries
};

// The resources of one type.
class ResCacheNode {
 public:
  ResCacheNode() = default;
  ResCacheNode(const ResCacheNode&) = delete;
  ResCacheNode& operator=(const ResCacheNode&) = delete;

  uint32_t fType = 0;
  // The entries, oldest first: the most recent is index 1. Read-only: entries are made by
  // AddEntry and dropped by RemoveEntry.
  const std::vector<std::unique_ptr<ResCacheEntry>>& fEntries = fList;

  // Appends a new entry (id 0, no name index, no data, not on disk).
  ResCacheEntry* AddEntry();
  // Drops an entry of this node; its data are not freed.
  void RemoveEntry(ResCacheEntry* entry);

  // The most recent entry with that id, or null.
  ResCacheEntry* LastWithID(int16_t id) const;
  // The most recent entry with that name index (kNoNameIndex too), or null.
  ResCacheEntry* LastWithNameIndex(int32_t index) const;
  // The oldest entry holding `data` (not null), or null.
  ResCacheEntry* FirstWithData(const MHandle* data) const;
  // Some entry other than `except` carries name index `index` (not kNoNameIndex).
  bool OtherWithNameIndex(int32_t index, const ResCacheEntry* except) const;

 private:
  friend struct ResCacheEntry;
  template <class Key>
  using Index = std::unordered_multimap<Key, ResCacheEntry*>;
  // Of the entries under `key`, the most recent (`latest`) or the oldest; null for none.
  template <class Key>
  static ResCacheEntry* Pick(const Index<Key>& index, Key key, bool latest);

  std::vector<std::unique_ptr<ResCacheEntry>> fList;  // sorted by fOrder
  uint64_t fNextOrder = 0;
  Index<int16_t> fByID;                 // every entry
  Index<int32_t> fByNameIndex;          // the entries with a name index
  Index<const MHandle*> fByData;        // the entries holding data
};

// Nodes are kept oldest first; the most recently added type is index 1.
using ResCache = std::vector<std::unique_ptr<ResCacheNode>>;

// One name of the name list.
struct IFFName {
  int32_t fIndex = 0;
  FixedStringBuffer<64> fName;  // at most 63 characters
};

// The names of a file's resources, by name index, in list order (the order saved). Dirty at
// construction and whenever a name changes; clean after a load or a save. A record's address
// stays valid until its record is removed.
class IFFNameList {
  struct Record : IFFName {
    uint64_t fOrder = 0;  // rises with each record appended: its place in the list
    std::list<Record>::iterator fSelf;
  };

 public:
  IFFNameList() = default;
  IFFNameList(const IFFNameList&) = delete;
  IFFNameList& operator=(const IFFNameList&) = delete;

  // The first record of `index`, or null.
  const IFFName* FindIndex(int32_t index) const;
  // The first record whose name equals `name` (A-Z case ignored), or null.
  const IFFName* FindName(const StringBuffer& name) const;
  // The next record after `after` (a record of this list) with the same name (A-Z case
  // ignored), or null.
  const IFFName* FindNextName(const IFFName* after) const;
  // (The largest index in the list, or 0 when that is smaller) + 1.
  int32_t NewIndex() const;
  // Nothing for index -1; else every record of `index` is removed and, for a non-empty name,
  // {index, name} appended. Sets the dirty flag.
  void SetName(int32_t index, const StringBuffer& name);
  // Appends a record as it stands (old-form names, loaded names).
  void Append(int32_t index, const StringBuffer& name);
  void Clear();

  bool IsDirty() const { return fDirty; }
  void SetDirty(bool dirty) { fDirty = dirty; }
  size_t Count() const { return fNames.size(); }
  // The records in list order.
  std::list<Record>::const_iterator begin() const { return fNames.begin(); }
  std::list<Record>::const_iterator end() const { return fNames.end(); }

  // The stored form: an i32 count, then per record an i32 index and a string. A count that
  // cannot fit in the bytes left fails the stream before anything is sized from it.
  void Reconstitute(ReconStream& stream, int32_t version);

 private:
  static std::string FoldedKey(const char* text, int32_t length);
  void Remove(Record& record);

  std::list<Record> fNames;
  uint64_t fNextOrder = 0;
  std::map<int32_t, std::vector<Record*>> fByIndex;  // each in list order
  std::unordered_map<std::string, std::vector<Record*>> fByName;  // by folded name, list order
  bool fDirty = true;
};
