/*
 * Reads and writes string sets: per-language lists of 1-based strings, each with an optional
 * comment and an origin language, loaded from an iResFile and saved back as form -3 data. Load
 * tries the binary type, then the text type. Read fetches the handle, lets Parse fill the lists,
 * then takes the handle from the file with DetachAndDispose, and can fill empty languages with
 * English copies. Write merges this set's current language into what is already stored, pads and
 * prunes languages by each entry's origin, and adds the result to the file. AnimTable::Load fills
 * a table's empty entries from a stored set, lowercased.
 */
#include "strset.h"

#include <cstring>
#include <utility>
#include <vector>

#include "ByteOrder.h"
#include "MHandle.h"
#include "XAssert.h"

namespace {

// Brings the form word (and the count of forms -1, -2 and -3) of a STR# into host order.
// Text is bytes and is left alone.
void StringSetSwizzle(void* data, int32_t size) {
  // Data under 2 bytes have no form word and are left as stored. The form is swapped before it is
  // read, so the test sees it in host order; a positive form is itself the count of
  // length-prefixed strings, so only the three negative forms carry a second 16-bit word.
  if (data == nullptr || size < 2) return;
  uint8_t* p = static_cast<uint8_t*>(data);
  SwapBytes16(p);
  int16_t form;
  memcpy(&form, p, 2);
  if ((form == -1 || form == -2 || form == -3) && size >= 4) SwapBytes16(p + 2);
}

// A bounded cursor over stored bytes: every read checks what is left first.
class ByteReader {
 public:
  // The reader does not own the bytes; they must outlive it.
  ByteReader(const uint8_t* data, int32_t size) : fPos(data), fEnd(data + size) {}
  int32_t Left() const { return static_cast<int32_t>(fEnd - fPos); }
  bool ReadI16(int16_t* value) {
    if (Left() < 2) return false;
    memcpy(value, fPos, 2);
    fPos += 2;
    return true;
  }
  bool ReadU8(uint8_t* value) {
    if (Left() < 1) return false;
    *value = *fPos++;
    return true;
  }
  // A NUL-terminated text; false when no NUL comes before the end.
  bool ReadCString(const char** text) {
    int32_t left = Left();
    if (left <= 0) return false;
    const void* nul = memchr(fPos, 0, static_cast<size_t>(left));
    if (nul == nullptr) return false;
    *text = reinterpret_cast<const char*>(fPos);
    fPos = static_cast<const uint8_t*>(nul) + 1;
    return true;
  }
  bool ReadBytes(int32_t count, const uint8_t** bytes) {
    // A negative count fails rather than moving the cursor back.
    if (count < 0 || Left() < count) return false;
    *bytes = fPos;
    fPos += count;
    return true;
  }
  const uint8_t* Position() const { return fPos; }
  // Takes a position from Position(); it is not range-checked.
  void Seek(const uint8_t* position) { fPos = position; }

 private:
  const uint8_t* fPos;
  const uint8_t* fEnd;
};

}  // namespace

// A new set has no file and uses English as its current language.
StringSet::StringSet()
    : fResFile(nullptr), fID(0), fType(0), fTextForm(0), fLanguage(kLanguageEnglish) {}

StringSet::~StringSet() = default;

// Copies only the strings and comments of the source's current language into this set's current
// language, overwriting index by index and then trimming extra entries; this set's other languages
// stay. A missing source comment becomes an empty one that counts as present. The copy keeps the
// name but no file, id or type, so Save must give it those before it can be written.
StringSet& StringSet::operator=(const StringSet& source) {
  if (this == &source) return *this;
  int32_t count = source.Count(-1);
  for (int32_t i = 1; i <= count; i++) {
    SetString(static_cast<uint32_t>(i), source.GetString(i, -1), -1);
    const char* comment = source.GetComment(i, -1);
    SetComment(i, comment != nullptr ? comment : "", -1);
  }
  while (Count(-1) > count) RemoveString(static_cast<uint32_t>(Count(-1)), -1);
  fName.assign(source.fName);
  fResFile = nullptr;
  fID = 0;
  fType = 0;
  return *this;
}

void StringSet::Init(iResFile* file, uint16_t id, uint32_t type, uint8_t textForm, int8_t language) {
  XASSERT(language < kMaxLanguages, "Illegal language specified.");
  fResFile = file;
  fID = id;
  fType = type;
  fTextForm = textForm;
  // -1 or any out-of-range language makes English current, which is how Load resets the language.
  fLanguage = (language < 0 || language >= kMaxLanguages) ? kLanguageEnglish : language;
}

// Any failure of the binary type, including a missing resource, retries the text type, and the
// second result is the one returned.
int32_t StringSet::Load(iResFile* file, uint16_t id, uint8_t allLanguages) {
  Init(file, id, kStringSetType, 0, -1);
  int32_t result = Read(allLanguages, 1);
  if (result != 0) {
    Init(file, id, kTextStringSetType, 1, -1);
    result = Read(allLanguages, 1);
  }
  return result;
}

int32_t StringSet::Save(iResFile* file, uint16_t id) {
  // Write always stores form -3, so Save forces the binary type; the current language is kept.
  Init(file, id, kStringSetType, 0, fLanguage);
  return Write();
}

int8_t StringSet::UseLanguage(int8_t language) const {
  // A negative language means the current one; a -1 result makes callers treat the language as
  // empty or ignore the change.
  int8_t useLang = language < 0 ? fLanguage : language;
  XASSERT(useLang < kMaxLanguages, "Illegal language specified.");
  return useLang < kMaxLanguages ? useLang : -1;
}

int32_t StringSet::Count(int8_t language) const {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return 0;
  return static_cast<int32_t>(fLanguages[useLang].size());
}

const char* StringSet::GetString(int32_t index, int8_t language) const {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0 || index < 1 || index > Count(useLang)) return nullptr;
  return fLanguages[useLang][static_cast<size_t>(index - 1)].text.c_str();
}

const char* StringSet::GetComment(int32_t index, int8_t language) const {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0 || index < 1 || index > Count(useLang)) return nullptr;
  const Entry& e = fLanguages[useLang][static_cast<size_t>(index - 1)];
  return e.hasComment ? e.comment.c_str() : nullptr;
}

int8_t StringSet::GetOrigin(int32_t index, int8_t language) const {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0 || index < 1 || index > Count(useLang)) return -1;
  return fLanguages[useLang][static_cast<size_t>(index - 1)].origin;
}

// The index may be one past the end to append; anything further asserts and changes nothing. The
// origin becomes the language set here, which Write reads as a string of its own rather than a
// copy of English.
void StringSet::SetString(uint32_t index, const char* text, int8_t language) {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return;
  std::vector<Entry>& list = fLanguages[useLang];
  if (index < 1 || index > list.size() + 1) {
    XASSERT(false, "bad index");
    return;
  }
  if (index == list.size() + 1) list.emplace_back();
  Entry& e = list[index - 1];
  e.text.assign(text != nullptr ? text : "");
  e.origin = useLang;
}

void StringSet::InsertString(uint32_t index, const char* text, int8_t language) {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return;
  std::vector<Entry>& list = fLanguages[useLang];
  // Out-of-range indexes are clamped to the front or to one past the end, so an insert always
  // succeeds.
  if (index < 1) index = 1;
  if (index > list.size() + 1) index = static_cast<uint32_t>(list.size() + 1);
  list.insert(list.begin() + (index - 1), Entry());
  SetString(index, text, useLang);
}

void StringSet::RemoveString(uint32_t index, int8_t language) {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return;
  std::vector<Entry>& list = fLanguages[useLang];
  if (index < 1 || index > list.size()) {
    XASSERT(false, "removing non-existent string");
    return;
  }
  list.erase(list.begin() + (index - 1));
}

// A null text clears the comment flag. An out-of-range index is ignored, asserting only when the
// language already has strings.
void StringSet::SetComment(int32_t index, const char* text, int8_t language) {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return;
  if (index < 1 || index > Count(useLang)) {
    XASSERT(Count(useLang) == 0, "bad index");
    return;
  }
  Entry& e = fLanguages[useLang][static_cast<size_t>(index - 1)];
  e.hasComment = text != nullptr;
  e.comment.assign(text != nullptr ? text : "");
}

void StringSet::ClearLanguage(int8_t language) {
  int8_t useLang = UseLanguage(language);
  if (useLang < 0) return;
  fLanguages[useLang].clear();
}

void StringSet::Clear() {
  for (auto& list : fLanguages) list.clear();
}

// Searches languages from 0 upward: index 3 missing in language 0 but present in language 2 gives
// language 2's string and 2 in `languageOut`.
const char* StringSet::FindString(int32_t index, int8_t* languageOut) const {
  for (int8_t lang = 0; lang < kMaxLanguages; lang++) {
    const char* text = GetString(index, lang);
    if (text != nullptr) {
      if (languageOut != nullptr) *languageOut = lang;
      return text;
    }
  }
  return nullptr;
}

void StringSet::InsertWithEnglish(uint32_t index, const char* text, const char* comment,
                                  bool hasComment) {
  // The current language first, then English unless they are the same, so a parsed string lands in
  // both lists and they grow in step.
  int8_t langs[2] = {fLanguage, kLanguageEnglish};
  int n = fLanguage != kLanguageEnglish ? 2 : 1;
  for (int i = 0; i < n; i++) {
    InsertString(index, text, langs[i]);
    if (hasComment) SetComment(static_cast<int32_t>(index), comment, langs[i]);
  }
}

// Clears the name and every list before loading, so a failure leaves the set empty. The swizzle is
// passed only for binary forms.
int32_t StringSet::Read(uint8_t allLanguages, uint8_t fallBack) {
  if (fResFile == nullptr || !fResFile->ValidFile()) return -1;
  fName.clear();
  Clear();

  MHandle* handle = fResFile->GetResource(fType, fID, fTextForm ? nullptr : StringSetSwizzle);
  if (handle == nullptr) {
    int32_t err = fResFile->GetError();
    // A getter that set no error still counts as a missing resource.
    return err != noErr ? err : noSuchResourceErr;
  }
  fResFile->GetResName(handle, fName);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(HLock(handle));
  XASSERT(data != nullptr, "could not lock string handle");
  int32_t result = data != nullptr ? Parse(data, HGetSize(handle), allLanguages, fallBack)
                                   : static_cast<int32_t>(badHandleErr);
  if (data != nullptr) HUnlock(handle);
  if (result != noErr) Clear();
  // The file owns the handle it returned; detaching and disposing it leaves the parsed lists as
  // the only copy. A parse error is reported ahead of any error this step sets.
  fResFile->DetachAndDispose(handle);
  if (result != noErr) return result;
  if (fResFile->GetError() != noErr) return fResFile->GetError();

  // Each empty language gets copies of the English strings marked with English origin, so that
  // Write recognises them and drops them again.
  if (allLanguages) {
    int32_t english = Count(kLanguageEnglish);
    for (int8_t lang = 1; lang < kMaxLanguages; lang++) {
      if (Count(lang) != 0) continue;
      for (int32_t i = 1; i <= english; i++) {
        SetString(static_cast<uint32_t>(i), GetString(i, kLanguageEnglish), lang);
        fLanguages[lang][static_cast<size_t>(i - 1)].origin = kLanguageEnglish;
      }
    }
  }
  return noErr;
}

// Parses the stored bytes into the set; shortReadErr when a count or string runs past the end,
// or an entry names a language that does not exist.
int32_t StringSet::Parse(const uint8_t* data, int32_t size, uint8_t allLanguages,
                         uint8_t fallBack) {
  ByteReader in(data, size);

  // With "^ab^ x ^cd" only "ab" is read: text outside a pair is skipped and the unclosed "^cd" is
  // dropped.
  if (fTextForm) {
    // A string is the run between an opening '^' and the next '^'; an unclosed one is dropped.
    uint32_t index = 1;
    const uint8_t* end = data + size;
    const uint8_t* p = data;
    while (p < end) {
      const uint8_t* open = static_cast<const uint8_t*>(memchr(p, '^', static_cast<size_t>(end - p)));
      if (open == nullptr) break;
      const uint8_t* close =
          static_cast<const uint8_t*>(memchr(open + 1, '^', static_cast<size_t>(end - open - 1)));
      if (close == nullptr) break;
      std::string text(reinterpret_cast<const char*>(open + 1), static_cast<size_t>(close - open - 1));
      InsertWithEnglish(index++, text.c_str(), nullptr, false);
      p = close + 1;
    }
    return noErr;
  }

  int16_t form = 0;
  // Empty data are an empty set; a single byte is a short read.
  if (!in.ReadI16(&form)) return size == 0 ? noErr : static_cast<int32_t>(shortReadErr);

  if (form == -1 || form == -2) {
    int16_t count = 0;
    if (!in.ReadI16(&count) || count < 0) return shortReadErr;
    // Every string takes at least its NUL: a count past the bytes left is refused up front.
    if (int32_t(count) * (form == -2 ? 2 : 1) > in.Left()) return shortReadErr;
    for (int32_t k = 1; k <= count; k++) {
      const char* text = nullptr;
      const char* comment = nullptr;
      if (!in.ReadCString(&text)) return shortReadErr;
      if (form == -2 && !in.ReadCString(&comment)) return shortReadErr;
      InsertWithEnglish(static_cast<uint32_t>(k), text, comment, form == -2);
    }
    return noErr;
  }

  if (form == -3) {
    int16_t count = 0;
    if (!in.ReadI16(&count) || count < 0) return shortReadErr;
    // Each entry takes at least a code byte and two NULs.
    if (int32_t(count) * 3 > in.Left()) return shortReadErr;
    const uint8_t* entries = in.Position();
    // A run of entries of one language is numbered from index 1 again, so it goes before the
    // runs of that language read earlier. The runs are gathered first and put together once,
    // the last run first: many short runs cost no more than one long one.
    std::vector<Entry> taken[kMaxLanguages];
    std::vector<size_t> runStarts[kMaxLanguages];
    int32_t previous = -1;
    for (int32_t k = 0; k < count; k++) {
      uint8_t code = 0;
      const char* text = nullptr;
      const char* comment = nullptr;
      if (!in.ReadU8(&code) || !in.ReadCString(&text) || !in.ReadCString(&comment)) {
        return shortReadErr;
      }
      // Stored codes count from 1, so code 1 is language 0.
      int32_t nLanguage = int32_t(code) - 1;
      // A language code no set has: the stored set is damaged, and its read fails.
      if (nLanguage < kLanguageEnglish || nLanguage >= kMaxLanguages) return shortReadErr;
      const bool newRun = nLanguage != previous;
      previous = nLanguage;
      // Entries of other languages are skipped unless all languages are wanted, but they still end
      // a run.
      if (nLanguage == fLanguage || allLanguages) {
        if (newRun) runStarts[nLanguage].push_back(taken[nLanguage].size());
        Entry entry;
        entry.text = text;
        entry.comment = comment;
        entry.hasComment = true;
        entry.origin = static_cast<int8_t>(nLanguage);
        taken[nLanguage].push_back(std::move(entry));
      }
    }
    for (int32_t lang = 0; lang < kMaxLanguages; lang++) {
      if (taken[lang].empty()) continue;
      std::vector<Entry>& list = fLanguages[lang];
      std::vector<Entry> joined;
      joined.reserve(taken[lang].size() + list.size());
      // Language 0 entries A and B, then one entry of language 1, then C give runs starting at 0
      // and 2, so the list is joined as C, A, B, followed by what it held before.
      size_t end = taken[lang].size();
      for (size_t r = runStarts[lang].size(); r-- > 0;) {
        for (size_t i = runStarts[lang][r]; i < end; i++) joined.push_back(std::move(taken[lang][i]));
        end = runStarts[lang][r];
      }
      for (Entry& entry : list) joined.push_back(std::move(entry));
      list.swap(joined);
    }
    // Only when the current language received nothing: the English entries (code 1) are copied
    // into it in stored order with their comments, and SetString marks them with the current
    // language as origin.
    if (Count(fLanguage) == 0 && fallBack) {
      // Every entry was checked in the first pass, so this pass cannot run off the data.
      in.Seek(entries);
      uint32_t index = 1;
      for (int32_t k = 0; k < count; k++) {
        uint8_t code = 0;
        const char* text = nullptr;
        const char* comment = nullptr;
        in.ReadU8(&code);
        in.ReadCString(&text);
        in.ReadCString(&comment);
        if (code != 1) continue;
        SetString(index, text, fLanguage);
        SetComment(static_cast<int32_t>(index), comment, fLanguage);
        index++;
      }
    }
    return noErr;
  }

  // Any other value: that many length-prefixed strings.
  if (form > in.Left()) return shortReadErr;
  for (int32_t k = 1; k <= form; k++) {
    uint8_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!in.ReadU8(&length) || !in.ReadBytes(length, &bytes)) return shortReadErr;
    std::string text(reinterpret_cast<const char*>(bytes), length);
    // Two stored byte values are replaced with an ASCII 'o' and an apostrophe; all other bytes are
    // kept.
    for (char& c : text) {
      if (static_cast<uint8_t>(c) == 0xA1) c = 'o';
      if (static_cast<uint8_t>(c) == 0xD5) c = '\'';
    }
    InsertWithEnglish(static_cast<uint32_t>(k), text.c_str(), nullptr, false);
  }
  return noErr;
}

int32_t StringSet::Write() {
  // The result is -1, not a status code, when there is no usable file.
  if (fResFile == nullptr || !fResFile->ValidFile()) return -1;

  StringSet merged;
  merged.Init(fResFile, fID, fType, 0, fLanguage);
  merged.Read(1, 1);  // a missing (or unreadable) stored set leaves it empty

  // Stored strings of this language past this set's count are kept, and a stored comment is
  // replaced only where this set has one.
  int32_t count = Count(-1);
  for (int32_t i = 1; i <= count; i++) {
    merged.SetString(static_cast<uint32_t>(i), GetString(i, -1), fLanguage);
    const char* comment = GetComment(i, -1);
    if (comment != nullptr) merged.SetComment(i, comment, fLanguage);
  }
  // Comments are shared: every language takes the English comment.
  for (int32_t i = 1; i <= count; i++) {
    for (int8_t lang = 1; lang < kMaxLanguages; lang++) {
      // A null English comment clears the other language's comment.
      if (i <= merged.Count(lang)) merged.SetComment(i, merged.GetComment(i, 0), lang);
    }
  }
  // Every language is padded to the English count with copies of English.
  int32_t english = merged.Count(kLanguageEnglish);
  for (int8_t lang = 1; lang < kMaxLanguages; lang++) {
    // For example, with 5 English strings a language holding 3 gets copies at 4 and 5.
    for (int32_t j = merged.Count(lang) + 1; j <= english; j++) {
      merged.SetString(static_cast<uint32_t>(j), merged.GetString(j, 0), lang);
      merged.fLanguages[lang][static_cast<size_t>(j - 1)].origin = kLanguageEnglish;
      const char* comment = merged.GetComment(j, 0);
      if (comment != nullptr) merged.SetComment(j, comment, lang);
    }
  }
  // A language holding nothing but copies of English is not stored.
  for (int8_t lang = 1; lang < kMaxLanguages; lang++) {
    // The loop starts at 1, so English is never dropped.
    bool own = false;
    for (const Entry& e : merged.fLanguages[lang]) own = own || e.origin != 0;
    if (!own) merged.ClearLanguage(lang);
  }

  // Lengths are taken up to the first NUL, matching what the copy below writes, so a text with an
  // embedded NUL is stored cut off there.
  int64_t total = 0;
  int64_t bytes = 4;
  for (const auto& list : merged.fLanguages) {
    for (const Entry& e : list) {
      total++;
      bytes += int64_t(strlen(e.text.c_str())) + int64_t(strlen(e.comment.c_str())) + 4;
    }
  }
  // The stored count is 16 bits.
  if (total > 32767 || bytes > INT32_MAX) return unsupportedErr;

  // Reached only with at most 32767 entries and a size that fits in 32 bits; a larger set returns
  // unsupportedErr and writes nothing.
  MHandle* handle = HAlloc(static_cast<uint32_t>(bytes));
  if (handle == nullptr) return MemError() != noErr ? MemError() : static_cast<int32_t>(outOfMemoryErr);
  uint8_t* out = reinterpret_cast<uint8_t*>(HLock(handle));
  // The header is written in host order, and AddResource is told the data are native, so the file
  // records them without a swizzle.
  int16_t header[2] = {-3, static_cast<int16_t>(total)};
  memcpy(out, header, 4);
  uint8_t* p = out + 4;
  // Languages are written in ascending order, so each forms a single run, with each entry stored
  // as code (language + 1), text and NUL, comment and NUL: the layout Parse reads for form -3.
  for (int8_t lang = 0; lang < kMaxLanguages; lang++) {
    for (const Entry& e : merged.fLanguages[lang]) {
      *p++ = static_cast<uint8_t>(lang + 1);
      size_t t = strlen(e.text.c_str()) + 1;
      memcpy(p, e.text.c_str(), t);
      p += t;
      size_t c = strlen(e.comment.c_str()) + 1;
      memcpy(p, e.comment.c_str(), c);
      p += c;
    }
  }
  HUnlock(handle);

  // The data are always binary form -3, so an unset or text type becomes the binary type.
  if (fType == 0 || fType == kTextStringSetType) fType = kStringSetType;
  fResFile->AddResource(handle, fType, fID, fName, true);
  int32_t err = fResFile->GetError();
  if (err != noErr) {
    HFree(handle);  // the file did not take it
    return err;
  }
  // On failure the handle already belongs to the file, so it must not be freed here.
  fResFile->WriteResource(handle);
  err = fResFile->GetError();
  if (err != noErr) return err;  // the file keeps the data and writes it again at update
  // Once written, the memory copy is not needed: the handle is detached and freed, and any detach
  // or disposal error is the result.
  fResFile->DetachAndDispose(handle);
  return fResFile->GetError();
}

// Loads the stored set with only its current language (Load makes that English) and fills each
// index where this table has no string or an empty one; non-empty strings here win. For example,
// this table ["", "walk"] with stored ["RUN", "JUMP", "Idle"] becomes ["run", "walk", "idle"].
int32_t AnimTable::Load(iResFile* file, uint16_t id) {
  StringSet stored;
  int32_t result = stored.Load(file, id, 0);
  if (result != 0) return result;
  int32_t count = stored.Count(-1);
  for (int32_t i = 1; i <= count; i++) {
    const char* mine = GetString(i, -1);
    if (mine != nullptr && mine[0] != 0) continue;
    while (Count(-1) < i - 1) SetString(static_cast<uint32_t>(Count(-1) + 1), "", -1);
    std::string text(stored.GetString(i, -1));
    for (char& c : text) {
      // Only ASCII capitals are lowered; other bytes are kept.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    SetString(static_cast<uint32_t>(i), text.c_str(), -1);
  }
  return noErr;
}
