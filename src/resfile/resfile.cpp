/*
 * Provides the shared machinery behind every resource-file class. Each iResFile links itself into
 * a process-wide list when built and unlinks itself when destroyed, and FirstLiveFile and
 * NextLiveFile walk that list. Default methods give language support only for language 0, and
 * derive a failure from GetDamage. Free helpers build the damage and failure records, and give a
 * message for each error code. OpenWithOptions orders Delete, Create and Open according to its
 * flags.
 */
#include "resfile.h"

#include "XAssert.h"
#include "flatfile.h"
#include "strset.h"

namespace {

// Head of the process-wide list of live resource files, newest first.
iResFile* gResFileList = nullptr;

}  // namespace

// Each new file becomes the list's head, so the list runs newest first.
iResFile::iResFile() : fNext(gResFileList), fError(noErr) { gResFileList = this; }

iResFile::~iResFile() {
  // Walking the links through pointers lets the head and a middle entry be unlinked by the same
  // step.
  for (iResFile** link = &gResFileList; *link != nullptr; link = &(*link)->fNext) {
    if (*link == this) {
      *link = fNext;
      return;
    }
  }
  // Reached only when this file is not in the list.
  XASSERT(false, "could not unlink res file");
}

iResFile* iResFile::FirstLiveFile() { return gResFileList; }

iResFile* iResFile::NextLiveFile(const iResFile* file) {
  return file != nullptr ? file->fNext : nullptr;
}

MHandle* iResFile::GetLanguageResource(uint32_t type, uint16_t id, uint8_t language,
                                       SwizzleProc swizzle) {
  // Only language 0 is served. Any other language answers noLanguagesErr.
  if (language == 0) return GetResource(type, id, swizzle);
  SetError(noLanguagesErr);
  return nullptr;
}

bool iResFile::GetDamage(ResFileDamage&) { return false; }

bool iResFile::ReplacesSavedMap(StringBuffer&) { return false; }

// The file is first marked read-only. noErr follows only if IsWritable then answers false; a class
// that stays writable returns unsupportedErr.
int32_t iResFile::ReadOnlyFromNow() {
  SetOpenForReading(true);
  return IsWritable() ? int32_t(unsupportedErr) : int32_t(noErr);
}

bool iResFile::GetFailure(ResFileFailure& failure) {
  ResFileDamage damage;
  if (!GetDamage(damage)) return false;
  failure = DamagedFailure(damage);
  return true;
}

ResFileFailure DamagedFailure(const ResFileDamage& damage) {
  ResFileFailure failure;
  failure.kind = ResFileFailure::kDamaged;
  // Every damage is reported as badHeaderErr, under the path stored in the damage.
  failure.error = badHeaderErr;
  failure.damage = damage;
  failure.path.assign(damage.path.c_str());
  return failure;
}

ResFileDamage FileHeaderDamage(const StringBuffer& path, uint32_t fileSize) {
  ResFileDamage damage;
  damage.kind = ResFileDamage::kFileHeader;
  // A 40-byte file gets offset 40, its end, while a 1000-byte file gets offset 0.
  damage.offset = fileSize < 64 ? fileSize : 0;
  damage.fileSize = fileSize;
  damage.path.assign(path.c_str());
  return damage;
}

ResFileDamage RecordDamage(const StringBuffer& path, uint32_t offset, uint32_t fileSize, const char* reason) {
  ResFileDamage damage;
  damage.kind = ResFileDamage::kRecord;
  damage.reason = reason;
  damage.offset = offset;
  damage.fileSize = fileSize;
  damage.path.assign(path.c_str());
  return damage;
}

ResFileDamage BadBlockDamage(const StringBuffer& path, uint32_t offset, uint32_t previous, uint32_t size,
                             uint32_t headerSize, uint64_t maxBlock, uint32_t fileSize) {
  ResFileDamage damage;
  damage.kind = ResFileDamage::kBadHeader;
  // The checks run in order. A size of 4 with an 8-byte header is "smaller"; a size within both
  // limits is taken to run past the end of the file.
  damage.reason = size < headerSize                              ? "smaller than a block header"
                  : size > maxBlock                              ? "larger than a block may be"
                                                                 : "which runs past the end of the file";
  damage.offset = offset;
  damage.size = size;
  damage.fileSize = fileSize;
  damage.previous = previous;
  damage.path.assign(path.c_str());
  return damage;
}

bool DescribeResFileFailure(const FlatFile& file, const ResFileDamage& damage, ResFileFailure& failure) {
  failure = ResFileFailure();
  // A host failure on the file takes precedence over any damage passed in.
  if (file.Failure() != 0) {
    failure.kind = ResFileFailure::kHost;
    failure.error = file.Failure();
    failure.hostError = file.HostError();
    failure.path.assign(file.FailedName());
    return true;
  }
  if (damage.kind == ResFileDamage::kNone) return false;
  failure = DamagedFailure(damage);
  return true;
}

const char* ResFileErrorText(int32_t error) {
  switch (error) {
    case noErr: return "no error";
    case deleteFailedErr: return "the file could not be deleted";
    case fileNotFoundErr: return "no such file";
    case createFailedErr: return "the file could not be created";
    case fileExistsErr: return "the file exists already";
    case readOnlyErr: return "the file is read-only";
    case shortWriteErr: return "the disk took fewer bytes than were written";
    case alreadyOpenErr: return "the file is open already";
    case shortReadErr: return "the file ends before the bytes read";
    case fileNotOpenErr: return "the file is not open";
    case unavailableErr: return "the system refused to open, resize or sync the file";
    case noLanguagesErr: return "the file kind has no languages";
    case typeRefusedErr: return "no part of the file set takes the resource's type";
    case badHeaderErr: return "the file is damaged";
    case noTakerErr: return "no part of the file set takes the resource";
    case unsupportedErr: return "the file kind does not support the operation";
    case noSuchResourceErr: return "no such resource";
    case notMemberErr: return "the resource is not the file's";
    case badTypeIndexErr: return "no such type";
    case handleLockedErr: return "a memory block could not be resized";
    case badHandleErr: return "a memory block is not known";
    case outOfMemoryErr: return "out of memory";
    default: return "unknown error";
  }
}

bool iResFile::HasLanguageResource(uint32_t type, uint16_t id, uint8_t language) {
  return GetLanguageResource(type, id, language, nullptr) != nullptr;
}

// GetResID is called only for the error it sets on a handle the file does not know. The language
// answered is always 0.
uint8_t iResFile::GetResLanguage(MHandle* h) {
  int16_t id = 0;
  GetResID(h, id);
  return 0;
}

void iResFile::AddLanguageResource(MHandle* h, uint32_t type, uint16_t id,
                                   const StringBuffer& name, uint8_t /*language*/,
                                   bool native) {
  AddResource(h, type, id, name, native);
}

void iResFile::DetachAndDispose(MHandle* h) {
  DetachResource(h);
  // A handle the detach refused is not freed.
  if (GetError() != noErr) return;
  HFree(h);
  if (MemError() != 0) SetError(MemError());
}

int32_t iResFile::OpenWithOptions(const StringBuffer& path, uint32_t options) {
  if (options & kDeleteFirst) {
    int32_t error = Delete(path);
    // A missing file counts as deleted.
    if (error != noErr && error != fileNotFoundErr) return error;
    // The file is gone either way: make it afresh so that Open finds an empty file.
    error = Create(path);
    if (error != noErr) return error;
  }
  int32_t error = Open(path);
  // Any Open failure, not only a missing file, leads to Create, and Create's error then replaces
  // Open's.
  if (error != noErr && (options & kCreateIfMissing)) {
    error = Create(path);
    if (error == noErr) error = Open(path);
  }
  return error;
}

void iResFile::GetIndString(StringBuffer& out, uint16_t setId, int16_t index) {
  StringSet set;
  set.Load(this, setId, 0);
  out.clear();
  // The index is 1-based; an index out of range leaves `out` empty.
  if (index >= 1 && index <= set.Count(-1)) out.assign(set.GetString(index, -1));
}
