/*
 * ResTableCache shares reference-counted tables by id, each destroyed through the function given
 * when it was stored. Share raises a count, Release lowers it and destroys the table at zero, and
 * Store puts a new table in a freed slot before growing the list. ObjResFile registers its file
 * kinds, keeps per-id override arrays, and hands out animation tables through fAnimTables.
 */
#include "ObjResFile.h"

#include "XAssert.h"
#include "strset.h"

ResTableCache::~ResTableCache() {
  for (Entry& entry : fEntries) {
    if (entry.fTable != nullptr) entry.fDestroy(entry.fTable);
  }
}

void* ResTableCache::Share(int32_t id) {
  for (Entry& entry : fEntries) {
    // A null fTable marks a freed slot, so a freed entry never matches an id.
    if (entry.fTable != nullptr && entry.fID == id) {
      entry.fCount++;
      return entry.fTable;
    }
  }
  return nullptr;
}

void ResTableCache::Store(int32_t id, void* table, void (*destroy)(void*)) {
  Entry* free = nullptr;
  for (Entry& entry : fEntries) {
    // This takes the last freed slot, so cleared entries are reused before the vector grows.
    if (entry.fTable == nullptr) free = &entry;
  }
  if (free == nullptr) {
    fEntries.push_back(Entry());
    free = &fEntries.back();
  }
  free->fCount = 1;
  free->fTable = table;
  free->fID = id;
  free->fDestroy = destroy;
}

void ResTableCache::Release(const void* table) {
  if (table == nullptr) return;
  for (Entry& entry : fEntries) {
    if (entry.fTable != table) continue;
    if (--entry.fCount <= 0) {
      entry.fDestroy(entry.fTable);
      entry = Entry();
      return;  // the table is gone: no other entry may touch it
    }
  }
}

ObjResFile::ObjResFile() {
  ClearFileTypes();
  AddFileType(kIFF2FileKind, ".iff");
  AddFileType(kIFF2FileKind, ".spf");
  AddFileType(kResolveFileKind, ".dir");
  SetRefuseUnreadableParts(false);  // it reads no IFF 1.0 parts, which it skips
}

ObjResFile::~ObjResFile() {}

void ObjResFile::SetOverride(uint16_t id, const uint16_t* array) {
  if (array != nullptr) {
    // The high bit is masked off the length. For example, array[0] = 0x8003 copies four elements
    // and stores 3 as the first.
    uint16_t count = array[0] & 0x7FFF;
    Override entry{id, std::vector<uint16_t>(array, array + 1 + count)};
    entry.fArray[0] = count;
    fOverrides.push_back(std::move(entry));
    return;
  }
  for (auto it = fOverrides.begin(); it != fOverrides.end(); ++it) {
    if (it->fID == id) {
      fOverrides.erase(it);
      return;
    }
  }
  XASSERT(false, "override not found");
}

const uint16_t* ObjResFile::GetOverride(uint16_t id) const {
  for (const Override& entry : fOverrides) {
    if (entry.fID == id) return entry.fArray.data();
  }
  return nullptr;
}

AnimTable* ObjResFile::GetAnimTable(iResFile* file, int32_t id) {
  return fAnimTables.Get<AnimTable>(file, id, [](iResFile* f, uint16_t tableId) -> AnimTable* {
    AnimTable* table = new AnimTable;
    // A Load result of 0 means success; any other result deletes the table and yields null.
    if (table->Load(f, tableId) == 0) return table;
    delete table;
    return nullptr;
  });
}

void ObjResFile::ReleaseAnimTable(AnimTable* table) { fAnimTables.Release(table); }
