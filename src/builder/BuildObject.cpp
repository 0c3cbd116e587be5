// The build driver: opens the destination object file, runs the tile and report stages that
// need no object-make file, compiles the object-make file and runs, option by option, the
// stages that write what its specs describe. The stage order is fixed (the numbers below);
// each stage runs only when its option is set, and a stage that writes checks first that
// the object file is writable.
//
// The object file is closed on every way out of the build, a fatal error included, so that
// whatever the stages wrote reaches the disk. A stage whose resources the file did not take
// or write, and a close that could not write what was pending, end the build with a fatal
// error naming the object file: no build whose writes were lost ends as a success.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "attribtable.h"
#include "BuildStages.h"
#include "IFFResFile2.h"
#include "ObjectBuilder.h"
#include "PlatformDraw.h"
#include "PlatformFile.h"
#include "ResourceStages.h"
#include "SeqResFile.h"
#include "SpecSet.h"
#include "SpriteArtCheck.h"
#include "TileStageHooks.h"
#include "TemplateStages.h"
#include "flatfile.h"

// The words for where the object file is damaged: the offset of the header at fault and
// what is wrong there.
static std::string DamageDetail(const ResFileDamage& damage) {
  char detail[300];
  switch (damage.kind) {
    case ResFileDamage::kBadHeader:
      if (damage.previous != 0) {
        std::snprintf(detail, sizeof detail,
                      ": the block header at offset %u, where the block at offset %u ends, gives a size of %u "
                      "bytes, %s",
                      unsigned(damage.offset), unsigned(damage.previous), unsigned(damage.size), damage.reason);
      } else {
        std::snprintf(detail, sizeof detail, ": the block header at offset %u gives a size of %u bytes, %s",
                      unsigned(damage.offset), unsigned(damage.size), damage.reason);
      }
      break;
    case ResFileDamage::kShortTail:
      std::snprintf(detail, sizeof detail,
                    ": its chain of blocks ends at offset %u, too few bytes before the end of the file for a "
                    "block header, with blocks its saved map reads behind it",
                    unsigned(damage.offset));
      break;
    case ResFileDamage::kFileHeader:
      if (damage.fileSize < 64) {
        std::snprintf(detail, sizeof detail, ": it ends at offset %u, inside its 64-byte file header",
                      unsigned(damage.offset));
      } else {
        std::snprintf(detail, sizeof detail, ": its file header at offset 0 is not one of an object file");
      }
      break;
    case ResFileDamage::kRecord:
      std::snprintf(detail, sizeof detail, ": the record at offset %u, which its index names, %s",
                    unsigned(damage.offset), damage.reason);
      break;
    case ResFileDamage::kTwice:
      std::snprintf(detail, sizeof detail, ": the blocks at offsets %u and %u both hold resource '%c%c%c%c' %d",
                    unsigned(damage.previous), unsigned(damage.offset), char(damage.type >> 24), char(damage.type >> 16),
                    char(damage.type >> 8), char(damage.type), int(int16_t(damage.size)));
      break;
    case ResFileDamage::kNames:
      if (damage.offset != 0) {
        std::snprintf(detail, sizeof detail, ": its name list at offset %u cannot be read", unsigned(damage.offset));
      } else {
        std::snprintf(detail, sizeof detail,
                      ": its name list is missing (no block from offset 64 on holds it), while its resources have "
                      "names");
      }
      break;
    default:
      std::snprintf(detail, sizeof detail,
                    ": the block at offset %u runs into a block its saved map reads",
                    unsigned(damage.offset));
      break;
  }
  return detail;
}

void CheckWritable(iResFile* file) {
  // A file found damaged when it was opened reads only: the stage goes on, its first change
  // is refused, and the build's handler says where the file is damaged.
  ResFileFailure failure;
  if (!file->IsWritable()) {
    if (file->GetFailure(failure) && failure.kind == ResFileFailure::kDamaged) return;
    // The path as the author gave it; a file set answers its name without the extension.
    FixedStringBuffer<260> path;
    if (gCurrentBuilder != nullptr && gCurrentBuilder->fObjectFile.length() > 0) {
      path.assign(gCurrentBuilder->fObjectFile);
    } else {
      file->GetName(path);
    }
    char message[400];
    std::snprintf(message, sizeof message, "object file %s is read-only",
                  path.c_str());
    ThrowError(message);
  }
}

namespace {

// Why the file failed: the system's reason for a write it refused, else the words for the
// file's code.
std::string FailureReason(const ResFileFailure& failure) {
  return failure.kind == ResFileFailure::kHost && failure.hostError != 0 ? PlatformErrorText(failure.hostError)
                                                                          : ResFileErrorText(failure.error);
}

// True when the host path `host` is one of the object file's: a part of it, or a file made
// beside a part under its name (a compaction's temporary copy).
bool IsObjectFileHost(const std::string& host, const StringBuffer& objectFile) {
  for (const std::string& part : ObjectFileParts(objectFile.c_str(), false)) {
    const std::string partHost = PlatformResolvePath(part.c_str());
    if (!partHost.empty() && host.compare(0, partHost.size(), partHost) == 0) return true;
  }
  return false;
}

// The system's error number of the first read or open of one of the object file's files
// that the host refused during the build, 0 when none.
int ObjectFileRefusal(const StringBuffer& objectFile) {
  for (const auto& [host, error] : PlatformFileRefusals())
    if (IsObjectFileHost(host, objectFile)) return error;
  return 0;
}

}  // namespace

void ThrowObjectFileError(int32_t error) {
  char message[400];
  iResFile* file = gCurrentBuilder != nullptr ? gCurrentBuilder->fOpenObjectFile : nullptr;
  ResFileFailure failure;
  const bool known = file != nullptr && file->GetFailure(failure);
  const int refused = gCurrentBuilder != nullptr ? ObjectFileRefusal(gCurrentBuilder->fObjectFile) : 0;
  // A file opened for reading only takes no change at all.
  const std::string reason = known                                    ? FailureReason(failure)
                             : refused != 0                           ? PlatformErrorText(refused)
                             : file != nullptr && file->ValidFile() && !file->IsWritable() ? ResFileErrorText(readOnlyErr)
                                                                                          : ResFileErrorText(error);
  const std::string named = gCurrentBuilder != nullptr ? gCurrentBuilder->fObjectFile.c_str() : "";
  if (!named.empty()) {
    std::snprintf(message, sizeof message, "could not write object file %s: %s", named.c_str(), reason.c_str());
  } else {
    std::snprintf(message, sizeof message, "could not write object file: %s", reason.c_str());
  }
  if (!known) ThrowError(message);
  // The words give the failure's reason; for a damaged file, which part is damaged and where
  // follow.
  const std::string text = ObjectBuilder::WithObjectFileFailure(message, failure, named, true);
  throw Terminate(text.c_str(), failure);
}

void CheckObjectFileWrite(int32_t error) {
  if (error != 0) ThrowObjectFileError(error);
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> ObjectFileParts(const std::string& path, bool folders) {
  std::vector<std::string> parts;
  for (const char* extension : {"", ".iff", ".spf", ".dir"}) {
    const std::string part = path + extension;
    if (PlatformPathExists(part.c_str()) && (folders || !PlatformIsFolder(part.c_str()))) parts.push_back(part);
  }
  return parts;
}

void StageNotBuilt(const char* option) {
  char message[256];
  std::snprintf(message, sizeof message, "%s: this stage is not built yet", option);
  ThrowError(message);
}

namespace {

// What one try of the lock of an object file's part found.
enum class PartLock { kHeld, kGone, kWriter, kReader };

// Tries the lock of `part` once: held (and kept in `locks`), the part gone meanwhile (the
// open says what is wrong), or busy: held by a build that writes it, or by a run that only
// reads it (a shared lock could be had). A refusal for another reason ends the build: without
// its lock a build could mix its writes with another's, so it does not start.
PartLock TryLockPart(const std::string& part, bool writes, std::vector<std::unique_ptr<PlatformFileLock>>& locks) {
  auto lock = std::make_unique<PlatformFileLock>();
  bool busy = false;
  errno = 0;
  if (lock->TryLock(part.c_str(), writes, &busy)) {
    locks.push_back(std::move(lock));
    return PartLock::kHeld;
  }
  const int error = errno;
  if (!busy && (error == ENOENT || error == ENOTDIR)) return PartLock::kGone;
  if (!busy) {
    char message[600];
    std::snprintf(message, sizeof message, "could not lock object file %s: %s", part.c_str(),
                  PlatformErrorText(error != 0 ? error : EIO).c_str());
    ThrowError(message);
  }
  PlatformFileLock probe;
  return writes && probe.TryLock(part.c_str(), false) ? PartLock::kReader : PartLock::kWriter;
}

// One build writes an object file at a time: a run that writes holds an exclusive lock on
// each of its files from before its open to after its close, a run that only reads a shared
// one. A run that cannot have its lock fails at once, the files untouched.
void LockObjectFile(const StringBuffer& path, bool writes, std::vector<std::unique_ptr<PlatformFileLock>>& locks) {
  for (const std::string& part : ObjectFileParts(path.c_str(), false)) {
    // A shared lock that can be had tells that the holder only reads, unless the holder let go
    // of its lock meanwhile (a build drops and takes it again between its stages): the lock is
    // then tried again, a few times, so that a build between its stages is not taken for a reader.
    PartLock found = TryLockPart(part, writes, locks);
    for (int attempt = 1; attempt < 3 && found == PartLock::kReader; ++attempt) found = TryLockPart(part, writes, locks);
    if (found == PartLock::kHeld || found == PartLock::kGone) continue;
    char message[600];
    std::snprintf(message, sizeof message, "could not open object file %s: another %s", part.c_str(),
                  found == PartLock::kReader ? "run is reading it" : "build is writing it");
    ThrowError(message);
  }
}

// Stage 2: the destination as a standard file set (path.iff, path.spf, path.dir), else as a
// single IFF 2.x file. `readOnly`: the run only reads, and the file is opened so.
std::unique_ptr<iResFile> OpenObjectFile(const StringBuffer& path, bool readOnly) {
  std::unique_ptr<iResFile> set(new StdResFile);
  set->SetOpenForReading(readOnly);
  if (set->Open(path) == 0) return set;
  ResFileFailure failure;
  // A damaged part other than the file the path names itself (which the open below tries).
  if (set->GetFailure(failure) && failure.kind == ResFileFailure::kDamagedPart &&
      std::string(failure.path.c_str()) != path.c_str()) {
    char message[600];
    std::snprintf(message, sizeof message, "object file %s is damaged and cannot be read: %s",
                  failure.path.c_str(), ResFileErrorText(failure.error));
    ThrowError((message + DamageDetail(failure.damage)).c_str());
  }
  set.reset();
  std::unique_ptr<iResFile> file(new IFFResFile2);
  file->SetOpenForReading(readOnly);
  if (file->Open(path) != 0) {
    char message[400];
    std::snprintf(message, sizeof message, "could not open object file %s", path.c_str());
    // The file the path names, which no kind of file the set knows could read.
    const bool damaged = failure.kind == ResFileFailure::kDamagedPart && failure.damage.kind != ResFileDamage::kNone;
    ThrowError((damaged ? message + DamageDetail(failure.damage) : std::string(message)).c_str());
  }
  return file;
}

// Closing writes whatever is still pending and the file's index: a failure there means the
// build's resources are not on disk, and the build must not pass for a success.
void CloseObjectFile(std::unique_ptr<iResFile>& file) {
  const int32_t error = file->Close();
  // A run that would write into a file found damaged when it opened wrote nothing: whatever
  // its stages held for the close was not taken, and the build fails, saying where.
  ResFileFailure failure;
  if (error == noErr && !file->OpensForReading() && file->GetFailure(failure) &&
      failure.kind == ResFileFailure::kDamaged)
    ThrowObjectFileError(failure.error);
  CheckObjectFileWrite(error);
  file.reset();
}

// True when `text` names the file at the host path `host`: the whole path, or its name after
// a separator or a blank (any case: paths are found whatever their case).
bool NamesFile(const std::string& text, const std::string& host) {
  if (text.find(host) != std::string::npos) return true;
  const std::string words = LowerCase(text);
  const std::string name = LowerCase(host.substr(host.find_last_of('/') + 1));
  if (name.empty()) return false;
  for (size_t at = words.find(name); at != std::string::npos; at = words.find(name, at + 1)) {
    const char before = at == 0 ? ' ' : words[at - 1];
    const size_t end = at + name.size();
    const char after = end < words.size() ? words[end] : ' ';
    if ((before == '/' || before == '\\' || before == ' ') && !std::isalnum(static_cast<unsigned char>(after)) &&
        after != '.' && after != '_')
      return true;
  }
  return false;
}

// A fatal error with the system's reason for each read or open that the host refused during
// the build: after the error where it names the file, or, for a file of the object file
// that it does not name (a stage's "could not update dest file"), with the file's name.
std::string WithHostRefusals(std::string text, const StringBuffer& objectFile) {
  for (const auto& [host, error] : PlatformFileRefusals()) {
    const std::string reason = PlatformErrorText(error);
    if (text.find(reason) != std::string::npos) continue;
    if (NamesFile(text, host)) {
      text += ": " + reason;
    } else if (IsObjectFileHost(host, objectFile)) {
      text += ": object file " + host + ": " + reason;
    }
  }
  return text;
}

}  // namespace

std::string ObjectBuilder::WithObjectFileFailure(const std::string& message, const ResFileFailure& failure,
                                                 const std::string& named, bool saysReason) {
  const std::string path = failure.path.c_str();
  const bool namesOther = !path.empty() && path != named;
  if (failure.kind == ResFileFailure::kHost) {
    // The file took no change after the host refused one: say which file and why.
    if (saysReason) return message;
    const std::string reason = FailureReason(failure);
    return namesOther ? message + ": could not write object file " + path + ": " + reason : message + ": " + reason;
  }
  if (failure.kind != ResFileFailure::kDamaged) return message;
  const std::string damaged = namesOther ? ": object file " + path + " is damaged" : saysReason ? "" : ": the file is damaged";
  return message + damaged + DamageDetail(failure.damage);
}

bool ObjectBuilder::RunWrites() const {
  if (fMakeWall || fMakeWallStyle || fMakeWallPattern || fMakeFloor || fMakeWaterTile || fMakeThickWalls ||
      fMakeThickCutaway)
    return true;
  // Without an object-make file that can be read, no stage of the specs runs (the build ends
  // where it would read it).
  if (fAttributesFile.length() == 0 || !PlatformPathExists(fAttributesFile.c_str()) ||
      PlatformIsFolder(fAttributesFile.c_str()))
    return false;
  return fMakeGraphics || fMakeSounds || fMakeSlots || fMakeHeadline || fMakeAttributes || fMakeSkills ||
         fMakeCatalog || fMakeTreeTables || fMakeBitmaps;
}

void ObjectBuilder::Build() {
  // A stage that fails on a file says why: the system's reason for a refused write, where
  // the object file is damaged, the system's reason for a read or open it refused, whatever
  // words the stage ends with.
  PlatformFileForgetRefusals();
  std::vector<std::unique_ptr<PlatformFileLock>> locks;
  std::unique_ptr<iResFile> file;
  struct OpenFileScope {
    ObjectBuilder& builder;
    ~OpenFileScope() { builder.fOpenObjectFile = nullptr; }
  } scope{*this};
  try {
    // 1. Template, under the lock of the object file it replaces (when there is one). The
    // new file is locked anew below: it may not be the file that was locked.
    if (fTemplateFile.length() > 0) {
      LockObjectFile(fObjectFile, true, locks);
      MakeNewObject(fTemplateFile, fObjectFile, fRetain != 0, fPrefix);
      locks.clear();
    }

    // 2. Open the destination, under its lock; a run that only reads opens it for reading,
    // so that nothing it does can change it. The file is closed when `file` goes, on every
    // path, and the locks go after it.
    const bool writes = RunWrites();
    LockObjectFile(fObjectFile, writes, locks);
    file = OpenObjectFile(fObjectFile, !writes);
    fOpenObjectFile = file.get();
    FixedStringBuffer<260> remapped;
    if (file->ReplacesSavedMap(remapped)) {
      char message[400];
      std::snprintf(message, sizeof message,
                    "object file %s: its saved map cannot be used (it does not read, or names no record where "
                    "one of its entries points); the file is read by walking its records, and a new map is "
                    "saved at its close",
                    remapped.c_str());
      PrintWarning(message);
    }
    BuildInto(file);
  } catch (const Terminate& error) {
    // The object file's failure follows the words, unless they were made from it.
    std::string text = error.c_str();
    ResFileFailure failure;
    if (file && error.Told().kind == ResFileFailure::kNone && file->GetFailure(failure))
      text = WithObjectFileFailure(text, failure);
    text = WithHostRefusals(text, fObjectFile);
    if (text != error.c_str()) ThrowError(text.c_str());
    throw;
  }
}

void ObjectBuilder::BuildInto(std::unique_ptr<iResFile>& file) {
  // A stage that writes, not built yet: its writable check still comes first.
  auto writingStageNotBuilt = [&file](const char* option) {
    CheckWritable(file.get());
    StageNotBuilt(option);
  };

  // A tile stage runs as the tile layer installed it; without one, as a stage not built.
  auto tileStage = [this, &file, &writingStageNotBuilt](TileStage stage, const char* option) {
    if (TileStageProc proc = GetTileStage(stage)) {
      proc(*this, file.get());
    } else {
      writingStageNotBuilt(option);
    }
  };

  // 3-10. Tile and report stages; they need no object-make file.
  if (fMakeWall) tileStage(TileStage::kWall, "-wall");
  if (fMakeWallStyle) tileStage(TileStage::kWallStyle, "-wallstyle");
  if (fMakeWallPattern) tileStage(TileStage::kWallPattern, "-wallpattern");
  if (fMakeFloor) {
    tileStage(TileStage::kFloor, fPoolTile ? "-pooltile" : fFloorShadow ? "-floorshadow" : "-floor");
  }
  if (fMakeWaterTile) tileStage(TileStage::kWaterTile, "-watertile");
  if (fMakeThickWalls) tileStage(TileStage::kThickWalls, "-thickwalls");
  if (fMakeThickCutaway) tileStage(TileStage::kThickCutaway, "-thickcutaway");
  if (fMakeFamilyHistory) WriteFamilyHistoryReport(file.get(), fFamilyHistoryFile);

  // Without an object-make file the build ends here.
  if (fAttributesFile.length() == 0) {
    CloseObjectFile(file);
    return;
  }

  // 11. Read the object-make file into a new spec set. The tags live until the close.
  delete fSpecs;
  fSpecs = nullptr;
  fSpecs = new SpecSet(file.get());
  AttribTableList tags;
  {
    FlatFile markup;
    markup.OpenForReading(fAttributesFile);
    if (!markup.ValidFile()) {
      char message[400];
      std::snprintf(message, sizeof message, "could not open attributes file %s",
                    fAttributesFile.c_str());
      ThrowError(message);
    }
    ReadMarkupFile(tags, &markup);
    // The scan ends at a read that fails as at the end of the file: the build must not
    // go on with the tags before it.
    if (const int error = PlatformFileRefusal(fAttributesFile.c_str())) {
      char message[400];
      std::snprintf(message, sizeof message, "could not read attributes file %s: %s", fAttributesFile.c_str(),
                    PlatformErrorText(error).c_str());
      ThrowError(message);
    }
    fSpecs->ParseSpecTags(tags);
    markup.Close();
  }

  // 12-21. The stages that write what the specs describe.
  if (fMakeGraphics) {
    // Sprites and palettes, then the draw groups that show them, then the sprites of the
    // wall-style tags, made by the wall makers. The sprites' art is checked before the first
    // of them is written.
    CheckWritable(file.get());
    SpriteArt art;  // what the check opened, read by the render
    CheckSpriteArt(*fSpecs, fGraphicsDir, this, &art);
    fSpecs->RenderSprites(file.get(), fGraphicsDir, &art);
    fSpecs->WriteDrawGroups();
    if (fSpecs->fWallStyles.Count() > 0) tileStage(TileStage::kWallStyleTags, "wall style");
  }
  // -sounds: the writable check comes before the old sounds are removed, so a read-only
  // file loses nothing.
  if (fMakeSounds) WriteSoundsStage(*fSpecs, file.get());
  if (fMakeSlots) WriteSlotsStage(*fSpecs, file.get());
  if (fMakeHeadline) {
    WriteHeadlineStage(*fSpecs, file.get(), fHeadlinePaletteFile, fHeadlineTgaFile);
  }
  if (fMakeAttributes) WriteAttributesStage(*fSpecs, file.get());
  if (fMakeSkills) WriteSkillsStage(*fSpecs, file.get());
  if (fPrintDrawGroups) fSpecs->PrintDrawGroups(stdout);
  if (fMakeCatalog) WriteCatalogStage(*fSpecs, file.get(), fCatalogDir);
  if (fMakeTreeTables) WriteTreeTableStage(*fSpecs);
  if (fMakeBitmaps) WriteBitmapStage(*fSpecs, file.get(), fBitmapDir);

  // 22. Close: the object file writes what is pending; the tags go with it.
  CloseObjectFile(file);
}
