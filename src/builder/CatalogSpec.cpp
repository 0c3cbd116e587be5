// Catalog and bitmap-resource specs, and the bitmap files they store.

#include <cstdio>
#include <cstring>
#include <string>

#include "BuildStages.h"
#include "MHandle.h"
#include "ObjectBuilder.h"
#include "PlatformDraw.h"
#include "PlatformFile.h"
#include "SpecSet.h"
#include "StageSpecs.h"
#include "resfile.h"

namespace {

// Words of the object definition that a catalog sets.
enum : int32_t {
  // Indexes into the definition's fWords array that Parse fills and Save copies. Save copies 35 to
  // 40 and 82 to 89 as whole runs, so each of those runs must stay one block of consecutive
  // numbers.
  kWordCost = 18,
  kWordInitialDepreciation = 35,
  kWordDailyDepreciation = 36,
  kWordStandardDepreciation = 37,
  kWordDepreciationLimit = 38,
  kWordRoomSort = 39,
  kWordFunctionSort = 40,
  kWordCatalogId = 41,
  kWordPopupId = 54,
  kWordFirstRating = 82,  // hunger .. room: 82 to 88
  kWordSkills = 89,
};

// The catalog id used when neither the target's definition (a 0 in kWordCatalogId) nor an in-range
// "id" attribute supplies one.
constexpr uint16_t kDefaultCatalogId = 2000;

struct NamedValue {
  const char* name;
  uint16_t value;
};

// Each sort is its own bit. The closing {"", 0} entry is left out of the warning's list of valid
// names, and an attribute whose text is empty matches it and gets 0 with no warning.
const NamedValue kRoomSorts[] = {
    {"Kitchen", 1},  {"Bedroom", 2},      {"Bathroom", 4},       {"Family Room", 8},
    {"Outside", 16}, {"Dining Room", 32}, {"Miscellaneous", 64}, {"Study", 128},
    {"", 0}};
const NamedValue kFunctionSorts[] = {
    {"Seating", 1},   {"Surfaces", 2},    {"Appliances", 4}, {"Electronics", 8},
    {"Plumbing", 16}, {"Decorative", 32}, {"General", 64},   {"Lighting", 128},
    {"", 0}};
// Order matters: the rating named kRatings[k] goes to word kWordFirstRating + k, so "hunger" lands
// in 82 and "room" in 88.
const char* const kRatings[] = {"hunger", "comfort", "hygiene", "bladder",
                                "energy", "fun",     "room"};
// Skill bits that Parse ORs together into word kWordSkills.
const NamedValue kSkills[] = {{"cook", 1},        {"mechanical", 2}, {"logic", 4},
                              {"body", 8},        {"creativity", 16}, {"charisma", 32},
                              {"study", 64}};

// A sort word from its text: the table's value, or 0 with `warning` for text not in it.
// Absent: `absent`.
template <size_t N>
uint16_t SortWord(AttribTable& tag, const char* key, const NamedValue (&table)[N],
                  const char* warning, uint16_t absent) {
  // The match is an exact, case-sensitive strcmp: "Study" gives 128, but "study" matches nothing.
  AttribEntry* entry = tag.FindEntry(key);
  if (entry == nullptr) return absent;
  std::string valid;
  // The list of valid names is built while scanning and is only used when nothing matches. It then
  // names every non-empty entry, e.g. "Kitchen", "Bedroom", … "Study".
  for (const NamedValue& item : table) {
    if (std::strcmp(EntryValue(entry), item.name) == 0) return item.value;
    if (item.name[0] == '\0') continue;
    valid += valid.empty() ? "\"" : ", \"";
    valid += item.name;
    valid += "\"";
  }
  // Words outside quotes reach here lower-cased: the message says so.
  const std::string message = std::string(warning) + " \"" + EntryValue(entry) + "\": one of " + valid +
                              ", quoted as written (words outside quotes are lower-cased)";
  // Bad text yields 0, not `absent`, so a misspelled sort clears the target's sort instead of
  // keeping it.
  PrintWarning(message.c_str(), entry);
  return 0;
}

// The path of the bitmap `fileName` in `directory`.
std::string BitmapPath(const StringBuffer& directory, const StringBuffer& fileName) {
  // Adds a '/' only when the directory is non-empty and does not already end in '/' or '\'. So
  // "bmps" with "a.bmp" gives "bmps/a.bmp", and an empty directory gives just "a.bmp".
  std::string path = directory.c_str();
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + fileName.c_str();
}

// The result is `absent` unless GetShortAttr writes the value; its success flag is not checked.
uint16_t ShortOr(AttribTable& tag, const char* key, uint16_t absent) {
  uint16_t value = absent;
  GetShortAttr(tag, key, value);
  return value;
}

}  // namespace

// Reads the whole bitmap file into a handle, adds it to `file` under the given type, id and
// language, writes it, then detaches it. Returns 0 on success. Returns -1 when the bitmap cannot
// be opened, sized or fully read, a memory error when the handle cannot be had, or the object
// file's error. `fileFailed` is set only in that last case.
int32_t AddBitmapResource(const StringBuffer& directory, const StringBuffer& fileName,
                          iResFile* file, uint32_t type, uint16_t id, uint8_t language,
                          bool* fileFailed) {
  if (fileFailed != nullptr) *fileFailed = false;
  const std::string path = BitmapPath(directory, fileName);

  PlatformFile* stream = PlatformFileOpen(PlatformResolvePath(path.c_str()).c_str(),
                                          PlatformOpenMode::kReadExisting);
  if (stream == nullptr) {
    PrintWarning("could not open bmpfile");
    PrintWarning(path.c_str());
    return -1;
  }
  const int64_t size = PlatformFileSize(stream);
  // A negative size is a failed size query. The upper bound keeps the size within what the
  // uint32_t given to HAlloc holds.
  if (size < 0 || size > 0x7FFFFFFF) {
    PlatformFileClose(stream);
    PrintWarning("could not read bmp file");
    return -1;
  }
  MHandle* handle = HAlloc(uint32_t(size));
  if (handle == nullptr) {
    PlatformFileClose(stream);
    PrintWarning("could not allocate image handle");
    // Never returns 0 here, so the caller cannot mistake a failed allocation for success.
    return MemError() != 0 ? MemError() : outOfMemoryErr;
  }
  // HLock gives the handle's memory to read into. The handle is unlocked again before it is added
  // to the file.
  const int64_t read = PlatformFileRead(stream, HLock(handle), size);
  HUnlock(handle);
  PlatformFileClose(stream);
  if (read != size) {
    HFree(handle);
    PrintWarning("could not read bmp file");
    return -1;
  }

  // The resource is named by the file name as given, without the directory.
  FixedStringBuffer<64> name(fileName.c_str());
  file->AddLanguageResource(handle, type, id, name, language, true);
  int32_t error = file->GetError();
  if (error != 0) {
    HFree(handle);  // the file did not take it
    PrintWarning("coult not add bmp resource");
    if (fileFailed != nullptr) *fileFailed = true;
    return error;
  }
  // Detach only after a successful write; a failed write leaves the handle attached to the file.
  file->WriteResource(handle);
  error = file->GetError();
  if (error == 0) {
    file->DetachAndDispose(handle);
    error = file->GetError();
  }
  if (error != 0) {
    PrintWarning("coult not write bmp resource");
    if (fileFailed != nullptr) *fileFailed = true;
  }
  return error;  // on failure the data stay with the file, pending
}

namespace {

// AddBitmapResource for a stage: a missing bitmap stays a warning; one that is there but
// whose open or read the system refused, and a bitmap the object file did not take or
// write, end the build (the object file would keep the old bitmap under a success).
void SaveBitmapResource(const StringBuffer& directory, const StringBuffer& fileName, iResFile* file,
                        uint32_t type, uint16_t id, uint8_t language) {
  // Object-file failures end the build at once. Other failures have already printed a warning, and
  // end the build only when the platform reports a refusal for the path. Otherwise, for example a
  // bitmap that is simply absent, the stage goes on.
  bool fileFailed = false;
  const int32_t error = AddBitmapResource(directory, fileName, file, type, id, language, &fileFailed);
  if (fileFailed) ThrowObjectFileError(error);
  if (error == 0) return;
  const std::string path = BitmapPath(directory, fileName);
  if (const int refused = PlatformFileRefusal(path.c_str())) {
    const std::string message = "could not read bmp file " + path + ": " + PlatformErrorText(refused);
    ThrowError(message.c_str());
  }
}

}  // namespace

// --- CatalogSpec ----------------------------------------------------------------------------

CatalogSpec::~CatalogSpec() = default;

// Builds the catalog's words in fWords. Values the tag leaves out mostly come from the target's
// current definition. The target is the one for the tag's "guid" when it has one, else the default
// target.
void CatalogSpec::Parse(AttribTable& tag, SpecSet& specs) {
  fWords = std::make_unique<ObjDefinition>();
  fTarget = tag.FindEntry("guid") ? specs.GetTargetForTag(tag) : specs.GetDefaultTarget();
  if (fTarget == nullptr) ThrowError("could not resolve target for catalog tag", TagPlace(tag));
  // A local definition stands in when the target has none, so the default reads below always have
  // an array to read.
  ObjDefinition empty;
  const ObjDefinition* definition = fTarget->GetDefinition();
  if (definition == nullptr) definition = &empty;
  const uint16_t* target = definition->fWords;
  uint16_t* words = fWords->fWords;

  AttribEntry* thumbnail = tag.FindEntry("bmpfile");
  if (thumbnail == nullptr) thumbnail = tag.FindEntry("thumbnail");
  if (thumbnail == nullptr) {
    ThrowError("bmpfile or thumbnail required for catalog tag", TagPlace(tag));
  }
  fThumbnailFile.assign(EntryValue(thumbnail));
  // Cleared first, so parsing again without a popup does not keep an earlier popup file or id.
  words[kWordPopupId] = 0;
  fPopupFile.clear();
  if (AttribEntry* popup = tag.FindEntry("popup bmpfile")) {
    fPopupFile.assign(EntryValue(popup));
    // Popup id 0 means no popup: the named file would not be stored.
    int32_t popupId = 0;
    if (!GetRangedAttr(tag, "popup id", IntRange{1, kResourceIdRange.max}, popupId,
                       kShortExpected)) {
      ThrowError("popup id required for catalog with popup bmp file", TagPlace(tag));
    }
    words[kWordPopupId] = uint16_t(popupId);
  }

  // Starting value, e.g. target word 0 gives 2000; an "id" attribute in range replaces it, and one
  // out of range leaves the start value in place.
  int32_t id = target[kWordCatalogId] != 0 ? target[kWordCatalogId] : kDefaultCatalogId;
  GetRangedAttr(tag, "id", kResourceIdRange, id, kShortExpected);
  words[kWordCatalogId] = uint16_t(id);
  fId = id;

  words[kWordCost] = ShortOr(tag, "cost", target[kWordCost]);
  words[kWordInitialDepreciation] =
      ShortOr(tag, "initial depreciation", target[kWordInitialDepreciation]);
  words[kWordDailyDepreciation] = ShortOr(tag, "daily depreciation", target[kWordDailyDepreciation]);
  int32_t standard = 0;
  // The stored word is the inverse of the attribute: "standard depreciation" 0 gives 1, and any
  // other number gives 0. Without the attribute, the target's word is read as signed: 5 gives 1,
  // while 0 or 0xFFFF (-1) gives 0.
  if (GetIntAttr(tag, "standard depreciation", standard)) {
    words[kWordStandardDepreciation] = standard == 0 ? 1 : 0;
  } else {
    words[kWordStandardDepreciation] = int16_t(target[kWordStandardDepreciation]) > 0 ? 1 : 0;
  }
  words[kWordDepreciationLimit] = ShortOr(tag, "depreciation limit", target[kWordDepreciationLimit]);
  words[kWordRoomSort] =
      SortWord(tag, "room sort", kRoomSorts, "no valid room sort value", target[kWordRoomSort]);
  words[kWordFunctionSort] = SortWord(tag, "function sort", kFunctionSorts,
                                      "no valid function sort value", target[kWordFunctionSort]);
  // Unlike the other words, ratings do not default to the target's. A rating missing from the tag
  // is stored as 0 unless GetIntAttr writes it.
  for (int32_t k = 0; k < 7; k++) {
    int32_t rating = 0;
    GetIntAttr(tag, kRatings[k], rating);
    words[kWordFirstRating + k] = uint16_t(rating);
  }
  // Skills also start from 0, so the target's skills are replaced, not added to.
  uint16_t skills = 0;
  for (const NamedValue& skill : kSkills) {
    uint16_t on = 0;
    if (GetBoolAttr(tag, skill.name, on) && on) skills |= skill.value;
  }
  words[kWordSkills] = skills;
}

// The `file` parameter is ignored: bitmaps and the definition go to the target's own file. Bitmaps
// are saved first, so a failure that ends the build leaves the definition unchanged.
void CatalogSpec::Save(const StringBuffer& bitmapDir, iResFile* /*file*/) {
  // Nothing to save when Parse has not set a target and words.
  if (fTarget == nullptr || !fWords) return;
  iResFile* file = fTarget->GetFile();
  const uint16_t* words = fWords->fWords;
  SaveBitmapResource(bitmapDir, fThumbnailFile, file, kBitmapResourceType, uint16_t(fId), 0);
  if (words[kWordPopupId] != 0) {
    SaveBitmapResource(bitmapDir, fPopupFile, file, kBitmapResourceType, words[kWordPopupId], 0);
  }
  ObjDefinition* definition = fTarget->GetDefinition();
  if (definition == nullptr) ThrowError("no definition to save");
  // Only the words Parse sets are copied. The definition's other words keep their values.
  definition->fWords[kWordCatalogId] = uint16_t(fId);
  definition->fWords[kWordPopupId] = words[kWordPopupId];
  definition->fWords[kWordCost] = words[kWordCost];
  // Depreciation (initial, daily, standard), depreciation limit, room sort and function sort.
  for (int32_t w = kWordInitialDepreciation; w <= kWordFunctionSort; w++) {
    definition->fWords[w] = words[w];
  }
  // The seven ratings (82 to 88) and the skills word (89).
  for (int32_t w = kWordFirstRating; w <= kWordSkills; w++) definition->fWords[w] = words[w];
  fTarget->SaveDefinition();
}

// --- BMPResourceSpec ------------------------------------------------------------------------

void BMPResourceSpec::Parse(AttribTable& tag) {
  // Reads the shared attributes with resource ids limited to kResourceIdRange. "language" is
  // optional and "filename" is required.
  ParseCommonAttrs(*this, tag, kResourceIdRange);
  GetRangedAttr(tag, "language", kLanguageRange, fLanguage);
  AttribEntry* name = tag.FindEntry("filename");
  if (name == nullptr) ThrowError("filename required for bmpfile tag", TagPlace(tag));
  fFileName.assign(EntryValue(name));
}

// Unlike CatalogSpec::Save, this writes to the object file it is given, under the spec's own id
// and language.
void BMPResourceSpec::Save(const StringBuffer& bitmapDir, iResFile* file) {
  SaveBitmapResource(bitmapDir, fFileName, file, kBitmapResourceType, uint16_t(fId),
                     uint8_t(fLanguage));
}
