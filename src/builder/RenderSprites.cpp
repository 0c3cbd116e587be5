// The sprite build and its threads.
//
// The build is planned on the build's thread before anything is loaded: the sprites it renders,
// in their order, in sheets (a run of sprites cut from one source image, which is loaded once).
// A sheet's work is a job (RunSheetJob), a function of its inputs: it loads the sheet, applies
// the masks, cuts and encodes each sprite, and returns per sprite the encoded list, the palette
// record, the reports that the work made (log lines, warnings, debug text, assertions) and the
// error that stopped it. A job touches its inputs and what it makes, and nothing else: a palette
// and worlds of its own, the sprite specs (read only), the art files that the check opened
// for its loads, and the build's masks, each read once by the first job that applies it and
// read only after (SharedMask). Its reports are kept (ReportCapture), not made.
//
// Threads, and what crosses between them:
//  - The build's thread plans, runs the pool and takes the jobs' results in the build's order:
//    it makes each sprite's reports, writes its list and palette to the object file, gives it
//    its compression bounds and its draw groups their offsets, and rethrows a job's error in its
//    place. It alone touches the object file, the global palette, the log and every report
//    channel, and the sprite specs' bounds.
//  - The workers of an OrderedJobPool run the jobs, at most a window ahead of the build's
//    thread (SpriteThreadPlan decides how many workers; with none, the build's thread runs each
//    job itself in its turn). The jobs' inputs are made before the workers start and do not
//    change while they run, but for each mask, read in once under its flag; a result crosses
//    to the build's thread under the pool's lock, in Take. That lock and its condition
//    variables, and the masks' once flags, are the sprite build's only synchronisation.
//  - The object file hands the spans it has written to the disk on its write-behind thread
//    (flatfile.h), which only asks the host to start writing them back.
// Every worker is joined before RenderSprites returns or throws, so before the object file is
// closed. A job's reports are made, and its lists written, where a build on one thread makes
// them: the object file and the log are the same whatever the threads.
#include "RenderSprites.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "BuildStages.h"
#include "Compressor.h"
#include "DGRPSpec.h"
#include "MHandle.h"
#include "MacRect.h"
#include "MakeSPR.h"
#include "ObjectBuilder.h"
#include "OrderedJobPool.h"
#include "PlatformFile.h"
#include "ReportCapture.h"
#include "SpecSet.h"
#include "SpriteArtCheck.h"
#include "Sprite2Compressor.h"
#include "SpriteSpec.h"
#include "SpriteThreadPlan.h"
#include "XAssert.h"
#include "offscrn.h"
#include "palwrap.h"
#include "resfile.h"

namespace {

const uint32_t kSpr2Type = 0x53505232;   // 'SPR2'
const uint32_t kSprType = 0x53505223;    // 'SPR#'
const uint32_t kPaletteType = 0x50414C54;  // 'PALT'
const uint32_t kSpr2ListVersion = 1000;
const int32_t kAlphaBits = 5;
const int32_t kListHeaderBytes = 12;

void LogFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogFormatted(const char* format, ...) {
  FixedStringBuffer<1024> message;
  va_list args;
  va_start(args, format);
  vsnprintf(message.buffer(), static_cast<size_t>(message.capacity()), format, args);
  va_end(args);
  LogMessage(message.c_str());
}

// Rows of a world that a mask is about to clear, kept so that the next sprite on the same
// source finds the image as it was loaded.
class SavedRows {
 public:
  void Save(Offscreen* world, int32_t firstRow, int32_t rows) {
    fWorld = world;
    if (!world->Exists()) return;
    int32_t width = 0;
    int32_t height = 0;
    world->GetSize(width, height);
    fFirst = firstRow < 0 ? 0 : firstRow;
    fRows = firstRow + rows > height ? height - fFirst : firstRow + rows - fFirst;
    fWidth = width;
    if (fRows <= 0 || fWidth <= 0) {
      fRows = 0;
      return;
    }
    fBytes.resize(static_cast<size_t>(fRows) * static_cast<size_t>(fWidth));
    for (int32_t y = 0; y < fRows; y++) {
      memcpy(fBytes.data() + static_cast<size_t>(y) * fWidth, Row(y), static_cast<size_t>(fWidth));
    }
  }
  void Restore() {
    for (int32_t y = 0; y < fRows; y++) {
      memcpy(Row(y), fBytes.data() + static_cast<size_t>(y) * fWidth, static_cast<size_t>(fWidth));
    }
    fRows = 0;
  }

 private:
  uint8_t* Row(int32_t y) {
    return fWorld->GetBaseAddr() + static_cast<int64_t>(fFirst + y) * fWorld->GetRowBytes();
  }
  Offscreen* fWorld = nullptr;
  int32_t fFirst = 0;
  int32_t fRows = 0;
  int32_t fWidth = 0;
  std::vector<uint8_t> fBytes;
};

// A palette's colours: the last job's palette, handed to the global one.
class PaletteColours {
 public:
  PaletteColours() = default;
  explicit PaletteColours(const PalWrap* palette) {
    if (palette->GetColors() == nullptr) return;
    memcpy(fColours, palette->GetColors(), sizeof fColours);
    fHad = true;
  }
  void Restore(PalWrap* palette) const {
    if (fHad) {
      palette->Create(fColours, 0);
    } else {
      palette->Dispose();
    }
  }

 private:
  bool fHad = false;
  PlatformColorEntry fColours[256] = {};
};

// The palette-id word of the sprite's SPR2 frames: the PALT it names, 0xFFFF for none.
uint16_t FramePaletteId(const SpriteSpec* sprite) {
  return sprite->fPaletteId >= 0 ? static_cast<uint16_t>(sprite->fPaletteId) : kSprite2NoPalette;
}

bool HasImage(Offscreen* world) {
  if (world == nullptr || !world->Exists()) return false;
  int32_t width = 0;
  int32_t height = 0;
  world->GetSize(width, height);
  return width > 0 && height > 0;
}

// The pixels of the sprite's cells, from its sizes alone (nothing is checked or reported).
int64_t CellPixels(const SpriteSpec* sprite) {
  const RenderSpec& sizes = sprite->GetSizes();
  int64_t perView = 0;
  for (int32_t zoom = 0; zoom < RenderSpec::kZoomCount; zoom++)
    perView += int64_t(sizes.fWidths[zoom]) * int64_t(sizes.fHeights[zoom]);
  return perView * sprite->fColumns * sprite->fFrames;
}

// A sprite whose id changed kind (its sheet went from 32-bit to 24-bit, say) takes away its
// resource of the other kind, as a fresh build would not have it.
void RemoveOtherKind(iResFile* file, uint32_t type, uint16_t id) {
  const uint32_t other = type == kSprType ? kSpr2Type : kSprType;
  const char* const failed = "could not remove the sprite's old resource from destfile";
  // One that is there but cannot be read stays: the build must not pass for a success.
  if (!file->HasLanguageResource(other, id, 0)) {
    if (file->GetError() == noErr || file->GetError() == noSuchResourceErr) return;
    ThrowError(failed);
  }
  MHandle* old = file->GetResource(other, id);
  if (old == nullptr || file->GetError() != 0) ThrowError(failed);
  file->RemoveResource(old);
  if (file->GetError() != 0) ThrowError(failed);
}

}  // namespace

bool LiveRecordHolds(iResFile* file, uint32_t type, uint16_t id, const StringBuffer& name,
                     const void* bytes, int32_t size, bool native) {
  if (!file->HasLanguageResource(type, id, 0)) return false;
  MHandle* live = file->GetResource(type, id);
  if (live == nullptr || file->GetError() != 0) return false;
  FixedStringBuffer<64> liveName;
  file->GetResName(live, liveName);
  bool same = HGetSize(live) == size && file->IsNativeOrder(live) == native &&
              std::strcmp(liveName.c_str(), name.c_str()) == 0;
  if (same) {
    same = std::memcmp(HLock(live), bytes, static_cast<size_t>(size)) == 0;
    HUnlock(live);
  }
  file->DetachAndDispose(live);
  return same && file->GetError() == 0;
}

namespace {

// Adds a sprite list to the object file and writes it, unless the file's live list is the
// same; a failure ends the build.
void AddSpriteList(iResFile* file, MHandle* list, uint32_t type, SpriteSpec* sprite) {
  const uint16_t id = static_cast<uint16_t>(sprite->fId);
  const bool same =
      LiveRecordHolds(file, type, id, sprite->fName, HLock(list), HGetSize(list), false);
  HUnlock(list);
  if (same) {
    HFree(list);
    RemoveOtherKind(file, type, id);
    return;
  }
  file->AddResource(list, type, static_cast<uint16_t>(sprite->fId), sprite->fName, false);
  if (file->GetError() != 0) {
    HFree(list);
    ThrowError("could not add sprite to destfile");
  }
  // Written now, made durable by the file's next sync (at the latest when it is closed), so
  // that a build syncs a few times rather than once per sprite.
  file->WriteResource(list);
  if (file->GetError() != 0) ThrowError("could not update dest file");
  file->DetachAndDispose(list);
  if (file->GetError() != 0) ThrowError("could not write sprite to destfile");
  RemoveOtherKind(file, type, static_cast<uint16_t>(sprite->fId));
}

void FreeFrames(std::vector<MHandle*>& frames) {
  for (MHandle*& frame : frames) {
    if (frame != nullptr) HFree(frame);
    frame = nullptr;
  }
}

// The SPR2 list of `frames` (none null), made in one piece at its size: version, count, palette
// id, the frames' offsets, then the frames. Frees the frames, also when it throws.
MHandle* MakeSprite2List(int32_t paletteId, std::vector<MHandle*>& frames) {
  const uint32_t count = static_cast<uint32_t>(frames.size());
  int64_t total = kListHeaderBytes + 4 * int64_t(count);
  for (MHandle* frame : frames) total += HGetSize(frame);
  // The list's bytes are all written below: it is made empty and then given its size, which
  // leaves them unfilled.
  MHandle* list = total <= INT32_MAX ? HAlloc(0) : nullptr;
  if (list == nullptr || HSetSize(list, static_cast<uint32_t>(total)) != 0) {
    if (list != nullptr) HFree(list);
    FreeFrames(frames);
    XASSERT(false, "HAlloc failed!");
    ThrowError("HAlloc failed!");
  }
  uint8_t* data = reinterpret_cast<uint8_t*>(HLock(list));
  const uint32_t header[3] = {kSpr2ListVersion, count, static_cast<uint32_t>(paletteId)};
  memcpy(data, header, sizeof header);
  uint32_t at = kListHeaderBytes + 4 * count;
  for (uint32_t i = 0; i < count; i++) {
    const int32_t size = HGetSize(frames[i]);
    XASSERT((at & 1) == 0, "old size should always be even");
    XASSERT(((at + static_cast<uint32_t>(size)) & 1) == 0, "new size should always be even");
    memcpy(data + kListHeaderBytes + 4 * i, &at, 4);
    memcpy(data + at, HLock(frames[i]), static_cast<size_t>(size));
    HUnlock(frames[i]);
    HFree(frames[i]);
    frames[i] = nullptr;
    at += static_cast<uint32_t>(size);
  }
  HUnlock(list);
  return list;
}

// How the frames of a sprite's SPR2 list are encoded: colour and depth, and alpha when the
// sprite has an alpha image. Holds the worlds, which the encodings only read.
struct Sprite2Encoder {
  Offscreen* colour = nullptr;
  Offscreen* depth = nullptr;
  Offscreen* alpha = nullptr;
  uint16_t paletteId = kSprite2NoPalette;

  MHandle* operator()(const MacRect& cell, const MacRect& frame) const {
    if (alpha != nullptr)
      return EncodeSprite2ColorZAlpha(colour, depth, alpha, cell, frame, kAlphaBits, paletteId);
    return EncodeSprite2ColorZ(colour, depth, cell, frame, paletteId);
  }
};

using PaletteBytes = std::array<uint8_t, kPaletteRsrcSize>;

// The palettes this build wrote, by id, as their records' bytes. A sprite writes the global
// palette as its PALT; when the record it would write holds the very bytes that this build
// last wrote under that id, the live record already says it and nothing is written: most
// objects' sprites share one palette, and rewriting it after every sprite left the copy
// before as a free block in the file.
class WrittenPalettes {
 public:
  // Writes `bytes` (the global palette's record when the sprite's images were loaded) as PALT
  // `paletteId` unless its record is already live (written by this build, or found in the
  // file). Each step is checked as it is made: the file resets its error with every operation.
  void Write(iResFile* file, int32_t paletteId, const PaletteBytes& bytes) {
    auto known = fWritten.find(paletteId);
    if (known != fWritten.end() && known->second == bytes) return;
    FixedStringBuffer<64> noName;
    if (known == fWritten.end() &&
        LiveRecordHolds(file, kPaletteType, static_cast<uint16_t>(paletteId), noName,
                        bytes.data(), kPaletteRsrcSize, false)) {
      fWritten[paletteId] = bytes;
      return;
    }
    MHandle* h = HAlloc(kPaletteRsrcSize);
    if (h == nullptr) {
      XASSERT(h != nullptr, "HAlloc failed!");
      ThrowError("HAlloc failed!");
    }
    memcpy(HLock(h), bytes.data(), bytes.size());
    HUnlock(h);
    // Forgotten first: a write that fails part way leaves the file's record unknown.
    fWritten.erase(paletteId);
    file->AddResource(h, kPaletteType, static_cast<uint16_t>(paletteId), noName, false);
    if (file->GetError() != 0) {
      HFree(h);
      ThrowError("could not add palette to destfile");
    }
    file->WriteResource(h);
    if (file->GetError() != 0) ThrowError("could not write palette to destfile");
    file->DetachAndDispose(h);
    if (file->GetError() != 0) ThrowError("could not write palette to destfile");
    fWritten[paletteId] = bytes;
  }

 private:
  std::map<int32_t, PaletteBytes> fWritten;
};

struct HandleFree {
  void operator()(MHandle* handle) const { HFree(handle); }
};
using HandlePtr = std::unique_ptr<MHandle, HandleFree>;

// A sprite's list, made from its worlds, with what writing it takes.
struct EncodedSprite {
  HandlePtr list;
  uint32_t type = kSpr2Type;
  std::vector<MacRect> cells;
  std::vector<MacRect> trimmed;
  PaletteBytes palette{};  // the record of the palette that its images were loaded with
};

// The sprite's list from its worlds: an SPR2 list (a line logged per frame) when `depth` holds
// an image or `alpha` is given, else an SPR# list. `palette` is the one the images were loaded
// with. Fails as CompressSprites and CompressAlphaSprites say.
EncodedSprite EncodeSprite(PalWrap* palette, Offscreen* colour, Offscreen* depth,
                           Offscreen* alpha, SpriteSpec* sprite) {
  if (alpha != nullptr && !HasImage(depth)) {
    // Without depth the alpha encoder would read a world that does not exist.
    XASSERT(HasImage(depth), "only supports alpha sprites with z at this time");
    ThrowError("only supports alpha sprites with z at this time");
  }
  EncodedSprite out;
  std::vector<SpriteCut> cuts;
  sprite->GetSpriteRects(out.cells, cuts);
  const uint8_t sides = static_cast<uint8_t>(sprite->fShrink);
  if (alpha == nullptr && !HasImage(depth)) {
    out.type = kSprType;
    Compressor compressor;
    try {
      out.list.reset(MakeSpriteListWith(compressor, palette, colour, depth, out.cells, out.trimmed,
                                        sides, static_cast<uint32_t>(sprite->fPaletteId), 1));
    } catch (const Terminate& error) {
      // The list's words say which frame and why; the sprite and its sheet are said here.
      const std::string message = std::string(error.c_str()) + ", in sprite " + std::to_string(sprite->fId) +
                                  " (" + sprite->fName.c_str() + ") of " + sprite->mFileName.c_str();
      ThrowErrorAtSpec(message.c_str(), *sprite);
    }
  } else {
    CheckSprite2Frames(depth, out.cells);
    for (const MacRect& cell : out.cells)
      out.trimmed.push_back(TrimSprite2Frame(depth, cell, sides, 1));
    const Sprite2Encoder encode{colour, depth, alpha, FramePaletteId(sprite)};
    std::vector<MHandle*> frames(out.cells.size(), nullptr);
    try {
      for (size_t i = 0; i < out.cells.size(); i++) {
        LogFormatted("Compressing row:%d size:%s column:%d into sprite #%d", cuts[i].fRow,
                     cuts[i].fZoomName.c_str(), cuts[i].fColumn, static_cast<int32_t>(i));
        frames[i] = encode(out.cells[i], out.trimmed[i]);
        // Out of memory, or a frame whose lines do not fit the format's 13-bit counts.
        if (frames[i] == nullptr) ThrowError("could not encode sprite frame");
      }
      out.list.reset(MakeSprite2List(sprite->fPaletteId, frames));
    } catch (...) {
      FreeFrames(frames);
      throw;
    }
  }
  PaletteRsrcFromPalWrap(palette, out.palette.data());
  return out;
}

// Writes the sprite's list and its palette (when it names one) to the object file, and gives
// the sprite its compression bounds.
void WriteSprite(iResFile* file, SpriteSpec* sprite, EncodedSprite& encoded,
                 WrittenPalettes& palettes) {
  if (encoded.type == kSpr2Type) sprite->SetCompressionBounds(encoded.cells, encoded.trimmed);
  AddSpriteList(file, encoded.list.release(), encoded.type, sprite);
  if (encoded.type == kSprType) sprite->SetCompressionBounds(encoded.cells, encoded.trimmed);
  if (sprite->fPaletteId >= 0) palettes.Write(file, sprite->fPaletteId, encoded.palette);
}

const size_t kNoSheet = SIZE_MAX;

// A mask file of the build, read once: by the first job that applies it, on whatever thread,
// into a world that no job changes afterwards; every job that applies it reads that world.
// Decode is the only way in, and its call_once orders the read before every use of it.
class SharedMask {
 public:
  SharedMask(std::string path, OpenedImage* opened) : fPath(std::move(path)), fOpened(opened) {}

  // The mask read, once for all callers; throws the error that the read met, if any. With
  // `reports`, the reports that the read made are made again by the caller (as the sprite
  // whose load they belong to).
  const Offscreen* Decode(bool reports) {
    std::call_once(fRead, [this] {
      ReportCapture capture;
      try {
        FixedStringBuffer<260> path(fPath.c_str());
        Offscreen scratch;
        RenderImageFileWithPalette(&fPalette, &path, nullptr, &fWorld, &scratch, 0, fOpened);
      } catch (...) {
        fError = std::current_exception();
      }
      fReports = capture.Take();
    });
    if (reports) {
      for (const CapturedReport& report : fReports) report.Make();
    }
    if (fError) std::rethrow_exception(fError);
    return &fWorld;
  }

 private:
  const std::string fPath;
  OpenedImage* const fOpened;  // the mask, where the check opened it
  std::once_flag fRead;
  PalWrap fPalette;  // the world's; goes after it
  Offscreen fWorld;
  std::vector<CapturedReport> fReports;
  std::exception_ptr fError;
};

// A sheet of the build with the sprites cut from it, in the build's order: a job's inputs.
struct SheetJob {
  std::string source;       // the graphics folder and the sprites' file name
  std::string palettePath;  // its palette BMP (the sheet itself for a BMP sheet)
  std::string alphaPath;    // its alpha image, loaded when hasAlpha
  bool isBmp = false;
  bool hasAlpha = false;
  bool checked = false;                // the art check found its files (the palette BMP is there)
  OpenedImage* opened = nullptr;       // its files, where the check opened them for this load
  OpenedImage* alphaOpened = nullptr;  // its alpha image, likewise
  int64_t pixels = 0;                  // in the cells of its sprites: the work it gives
  struct Sprite {
    SpriteSpec* spec = nullptr;
    SharedMask* mask = nullptr;  // none: null
    // The build loads the mask here, as it differs from the last mask loaded: the load's
    // reports are the sprite's.
    bool loadsMask = false;
  };
  std::vector<Sprite> sprites;
};

// What a job made for one sprite: the reports to make before it is written, and its list; or,
// where the job stopped, the error that ends the build after those reports.
struct SpriteDone {
  std::vector<CapturedReport> reports;
  EncodedSprite encoded;
  std::exception_ptr error;
};

struct SheetDone {
  std::vector<SpriteDone> sprites;  // up to the sprite whose error stopped the job
  std::exception_ptr error;         // an error past the last sprite's, where one came
  PaletteColours palette;           // the palette as the sheet's last sprite left it
};

// A job's palette and worlds, in this order: each palette outlives the worlds made with it.
struct SheetWorlds {
  PalWrap palette;
  Offscreen colour;
  Offscreen depth;
  Offscreen alpha;
};

// Loads the sheet into the job's worlds, as its first sprite does, from its files opened in
// `opened` where given.
void LoadSheet(const SheetJob& job, SpriteSpec* sprite, OpenedImage* opened, SheetWorlds& w) {
  LogFormatted("Rendering file %s...", sprite->mFileName.c_str());
  FixedStringBuffer<260> palettePath(job.palettePath.c_str());
  FixedStringBuffer<260> sourcePath(job.source.c_str());
  if (job.hasAlpha) {
    w.palette.Dispose();
    FixedStringBuffer<260> alphaPath(job.alphaPath.c_str());
    Offscreen scratch;
    RenderImageFileWithPalette(&w.palette, nullptr, &alphaPath, &w.alpha, &scratch, 0,
                               job.alphaOpened);
    if (!w.alpha.Exists()) ThrowError("Couldn't prepare alpha layer offscreen");
  }
  RenderImageFileWithPalette(&w.palette, &palettePath, job.isBmp ? nullptr : &sourcePath,
                             &w.colour, &w.depth, 0, opened);
  if (!w.colour.Exists()) ThrowError("cant make dgrps without tga");
  if (!job.hasAlpha) {
    CleanUpZBuffer(&w.colour, &w.depth);
  } else if (HasImage(&w.depth)) {
    // Without depth the sprite stops in EncodeSprite; there is nothing to clear.
    ApplyAlphaToZBuffer(&w.colour, &w.depth, &w.alpha, kAlphaBits);
  }
}

// Sprite `i` of the job: its mask, the sheet when it is the first, its list.
EncodedSprite MakeSprite(const SheetJob& job, size_t i, SheetWorlds& w) {
  const SheetJob::Sprite& s = job.sprites[i];
  SpriteSpec* sprite = s.spec;
  LogFormatted("Generating sprite %d, %s...", sprite->fId, sprite->fName.c_str());
  // Loaded, as far as the sprite's reports and errors go, where it differs from the last.
  const Offscreen* mask = s.mask != nullptr ? s.mask->Decode(s.loadsMask) : nullptr;
  if (i == 0) {
    // The palette BMP is looked for before the sheet is loaded, unless the check found it:
    // by the open that the load reads it through.
    OpenedImage own;
    if (!job.checked && !own.bmp.Open(job.palettePath.c_str())) {
      FixedStringBuffer<1024> message;
      snprintf(message.buffer(), static_cast<size_t>(message.capacity()),
               "BMP file %s required.  Could not obtain palette.", job.palettePath.c_str());
      ThrowError(message.c_str());
    }
    LoadSheet(job, sprite, job.checked ? job.opened : &own, w);
  }
  // The rows that the mask clears are given back for the next sprite of the sheet.
  SavedRows keptColour;
  SavedRows keptDepth;
  SavedRows keptAlpha;
  if (mask != nullptr) {
    const int32_t firstRow = sprite->GetSizes().fHeights[RenderSpec::kLarge] * sprite->fPosition;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    mask->GetSize(maskWidth, maskHeight);
    if (job.hasAlpha) {
      keptAlpha.Save(&w.alpha, firstRow, maskHeight);
      keptDepth.Save(&w.depth, firstRow, maskHeight);
      keptColour.Save(&w.colour, firstRow, maskHeight);
      ApplyMask(&w.alpha, mask, firstRow);
      ApplyMask(&w.depth, mask, firstRow);
      ApplyMask(&w.colour, mask, firstRow);
    } else {
      keptColour.Save(&w.colour, firstRow, maskHeight);
      keptDepth.Save(&w.depth, firstRow, maskHeight);
      ApplyMask(&w.colour, mask, firstRow);
      ApplyMask(&w.depth, mask, firstRow);
    }
  }
  EncodedSprite encoded =
      EncodeSprite(&w.palette, &w.colour, &w.depth, job.hasAlpha ? &w.alpha : nullptr, sprite);
  keptColour.Restore();
  keptDepth.Restore();
  keptAlpha.Restore();
  return encoded;
}

// A sheet's job: what a build on one thread does for the sheet's sprites, with a palette and
// worlds of its own, every report kept. Throws nothing.
SheetDone RunSheetJob(const SheetJob& job) {
  SheetDone done;
  try {
    ReportCapture capture;
    SheetWorlds worlds;
    for (size_t i = 0; i < job.sprites.size(); i++) {
      SpriteDone& sprite = done.sprites.emplace_back();
      try {
        sprite.encoded = MakeSprite(job, i, worlds);
      } catch (...) {
        sprite.error = std::current_exception();
      }
      sprite.reports = capture.Take();
      if (sprite.error) break;
    }
    done.palette = PaletteColours(&worlds.palette);
  } catch (...) {
    done.error = std::current_exception();
  }
  return done;
}

// A step of the build: a sprite it renders, in its order, with its sheet (kNoSheet for a
// headline, which names no image) and its place among the sheet's sprites.
struct Step {
  SpriteSpec* sprite = nullptr;
  size_t sheet = kNoSheet;
  size_t index = 0;
};

// The masks of a build, one a file (the case of its path aside), made before the jobs run.
using SharedMasks = std::map<std::string, std::unique_ptr<SharedMask>>;

// The build's steps and its sheets' jobs, made before anything is loaded. A run of sprites
// cut from one source is one sheet. Each file that the art check opened goes to one load.
void PlanSheets(PtrList<SpriteSpec>& sprites, const StringBuffer& graphicsDir,
                ObjectBuilder* builder, SpriteArt* art, std::vector<Step>& steps,
                std::vector<SheetJob>& jobs, SharedMasks& masks) {
  std::set<const void*> given;
  const SharedMask* lastMask = nullptr;
  const std::string folder = graphicsDir.c_str();
  for (PtrListIterator<SpriteSpec> it(sprites); it.Current() != nullptr; it.Next()) {
    SpriteSpec* sprite = it.Current();
    if (builder != nullptr && !ShouldRenderSprite(builder, sprite)) continue;
    Step step;
    step.sprite = sprite;
    if (sprite->mFileName.length() > 0) {
      const std::string source = folder + sprite->mFileName.c_str();
      if (jobs.empty() || jobs.back().source != source) {
        SheetJob job;
        job.source = source;
        job.palettePath = ReplaceTail(source, 3, "bmp");
        job.alphaPath = ReplaceTail(source, 4, "alpha.tga");
        job.isBmp = sprite->fIsBMP != 0;
        SpriteArt::Sheet* checked = art != nullptr ? art->FindSheet(source, job.isBmp) : nullptr;
        // What the check found is not looked for again.
        job.hasAlpha = checked != nullptr ? checked->hasAlpha : FileReadable(job.alphaPath);
        job.checked = checked != nullptr;
        if (checked != nullptr && given.insert(checked).second) {
          job.opened = &checked->image;
          job.alphaOpened = &checked->alpha;
        }
        jobs.push_back(std::move(job));
      }
      SheetJob& job = jobs.back();
      step.sheet = jobs.size() - 1;
      step.index = job.sprites.size();
      SheetJob::Sprite s;
      s.spec = sprite;
      if (sprite->fMaskFile.length() > 0) {
        const std::string maskPath = folder + sprite->fMaskFile.c_str();
        std::unique_ptr<SharedMask>& mask = masks[LowerCase(maskPath)];
        if (mask == nullptr) {
          OpenedImage* opened = art != nullptr ? art->FindMask(maskPath) : nullptr;
          mask = std::make_unique<SharedMask>(maskPath, opened != nullptr && given.insert(opened).second ? opened : nullptr);
        }
        s.mask = mask.get();
        s.loadsMask = mask.get() != lastMask;
        lastMask = mask.get();
      }
      job.pixels += CellPixels(sprite);
      job.sprites.push_back(std::move(s));
    }
    steps.push_back(step);
  }
}

}  // namespace

bool ShouldRenderSprite(ObjectBuilder* builder, SpriteSpec* sprite) {
  if (builder->fDrawGroupIds.empty()) return true;
  if (builder->fSpecs == nullptr) return false;
  for (PtrListIterator<DGRPSpec> it(builder->fSpecs->fDrawGroups); it.Current() != nullptr;
       it.Next()) {
    DGRPSpec* group = it.Current();
    if (WantsDrawGroup(builder, group->fId) && group->ShowsSprite(sprite->fId)) return true;
  }
  return false;
}

void ApplyMask(Offscreen* destination, const Offscreen* mask, int32_t firstRow) {
  if (destination == nullptr || !destination->Exists()) ThrowError("no destination to apply mask");
  if (mask == nullptr || !mask->Exists()) ThrowError("no mask to apply");
  uint8_t* to = destination->GetBaseAddr();
  const uint8_t* from = mask->GetBaseAddr();
  const uint8_t destClear = to[0];
  const uint8_t maskClear = from[0];
  int32_t destWidth = 0;
  int32_t destHeight = 0;
  int32_t maskWidth = 0;
  int32_t maskHeight = 0;
  destination->GetSize(destWidth, destHeight);
  mask->GetSize(maskWidth, maskHeight);
  if (firstRow < 0 || static_cast<int64_t>(firstRow) + maskHeight > destHeight ||
      maskWidth > destWidth) {
    ThrowError("mask too large or sprite file too small");
  }
  const int32_t toStep = destination->GetRowBytes();
  const int32_t fromStep = mask->GetRowBytes();
  for (int32_t y = 0; y < maskHeight; y++) {
    uint8_t* row = to + static_cast<int64_t>(firstRow + y) * toStep;
    const uint8_t* maskRow = from + static_cast<int64_t>(y) * fromStep;
    for (int32_t x = 0; x < maskWidth; x++) {
      if (maskRow[x] == maskClear) row[x] = destClear;
    }
  }
}

void CompressSprites(iResFile* file, Offscreen* colour, Offscreen* depth, SpriteSpec* sprite) {
  EncodedSprite encoded = EncodeSprite(GetGlobalPalette(), colour, depth, nullptr, sprite);
  WrittenPalettes palettes;
  WriteSprite(file, sprite, encoded, palettes);
}

void CompressAlphaSprites(iResFile* file, Offscreen* colour, Offscreen* depth, Offscreen* alpha,
                          SpriteSpec* sprite) {
  EncodedSprite encoded = EncodeSprite(GetGlobalPalette(), colour, depth, alpha, sprite);
  WrittenPalettes palettes;
  WriteSprite(file, sprite, encoded, palettes);
}

void UpdateDrawGroupsForSprite(PtrList<DGRPSpec>& groups, SpriteSpec* sprite) {
  for (PtrListIterator<DGRPSpec> it(groups); it.Current() != nullptr; it.Next()) {
    it.Current()->UpdateDrawOffsets(sprite);
  }
}

void SpecSet::RenderSprites(iResFile* file, const StringBuffer& graphicsDir, SpriteArt* art) {
  if (graphicsDir.length() == 0) ThrowError("not enough info to determine tga file");
  std::vector<Step> steps;
  std::vector<SheetJob> jobs;
  SharedMasks masks;
  PlanSheets(fSprites, graphicsDir, gCurrentBuilder, art, steps, jobs, masks);
  std::vector<int64_t> pixels;
  for (const SheetJob& job : jobs) pixels.push_back(job.pixels);
  const SpriteThreadPlan plan = PlanSpriteThreads(pixels, CurrentSpriteThreadSettings());
  // Goes before the jobs, joining its workers.
  OrderedJobPool<SheetDone> pool(jobs.size(), plan.workers, plan.window,
                                 [&jobs](size_t n) { return RunSheetJob(jobs[n]); });
  WrittenPalettes palettes;
  SheetDone sheet;
  for (const Step& step : steps) {
    SpriteSpec* sprite = step.sprite;
    if (step.sheet == kNoSheet) {
      // Only a headline names no image; the -headline stage cuts it from its sheet.
      FixedStringBuffer<128> message;
      snprintf(message.buffer(), static_cast<size_t>(message.capacity()),
               "headline %d names no tgafile or bmpfile: left to -headline", sprite->fId);
      PrintWarning(message.c_str());
      continue;
    }
    if (step.index == 0) sheet = pool.Take(step.sheet);
    if (step.index >= sheet.sprites.size()) std::rethrow_exception(sheet.error);
    SpriteDone& done = sheet.sprites[step.index];
    for (const CapturedReport& report : done.reports) report.Make();
    if (done.error) std::rethrow_exception(done.error);
    WriteSprite(file, sprite, done.encoded, palettes);
    UpdateDrawGroupsForSprite(fDrawGroups, sprite);
  }
  // The global palette as the last sheet left it, as though the build had loaded it there.
  if (!jobs.empty()) sheet.palette.Restore(GetGlobalPalette());
}

bool FileReadable(const std::string& path) {
  PlatformFile* f = PlatformFileOpen(path.c_str(), PlatformOpenMode::kReadExisting);
  if (f == nullptr) return false;
  PlatformFileClose(f);
  return true;
}

std::string ReplaceTail(const std::string& path, size_t drop, const char* tail) {
  return path.substr(0, path.size() >= drop ? path.size() - drop : 0) + tail;
}
