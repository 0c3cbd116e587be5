#include "SpriteArtCheck.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ImageFileReader.h"
#include "MacRect.h"
#include "MakeSPR.h"
#include "ObjectBuilder.h"
#include "PlatformFile.h"
#include "RenderSprites.h"
#include "SpecSet.h"
#include "SpriteSpec.h"
#include "TGAParser.h"
#include "bmpparser.h"
#include "palwrap.h"

namespace {

// Cells of one sprite list at most: the count field of the sprite lists is 16-bit signed.
constexpr size_t kMostCells = 32767;

// What the first 54 bytes of a file say when it is a BMP. Read without the readers'
// assertions, which stop the dialog program's builds with their own words.
struct BMPHeader {
  bool isBMP = false;  // read as a BMP (PaletteFileIsBMP)
  bool whole = false;  // both headers are there
  int32_t bits = 0;
  int32_t width = 0;
  int32_t height = 0;  // positive for top-down files too
  uint32_t colours = 0;
};

// The header of the BMP open in `file`, read at its start (the file's place stays there). A
// file that is read as a raw palette (PaletteFileIsBMP) is no BMP, whatever its first bytes.
BMPHeader ReadBMPHeader(ImageFileReader& file) {
  BMPHeader header;
  if (!file.IsOpen() || !PaletteFileIsBMP(file)) return header;
  uint8_t bytes[kBMPHeadersSize] = {};
  const size_t got = static_cast<size_t>(std::min<uint64_t>(file.Size(), sizeof bytes));
  if (!file.ReadAt(0, bytes, got)) return header;
  header.isBMP = true;
  header.whole = got == sizeof bytes;
  if (!header.whole) return header;
  const BMPInfoHeader info = ParseBMPHeaders(bytes).info;
  header.width = info.biWidth;
  // By its magnitude, held in range: -2^31 has no positive i32.
  const int64_t height = info.biHeight;
  header.height = int32_t(std::min<int64_t>(height < 0 ? -height : height, INT32_MAX));
  header.bits = info.biBitCount;
  header.colours = info.biClrUsed;
  return header;
}

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Fail(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  ThrowError(message);
}

// Why the reader of a BMP's pixels would refuse the BMP open in `file`, or "" when it would
// take it; the file stays open in `file`.
std::string BMPHeaderFault(ImageFileReader& file) {
  BMPParser parser;
  parser.SetQuiet(true);
  const int32_t result = parser.Open(file);
  std::string why = parser.Why();
  const uint32_t compression = parser.GetInfo().biCompression;
  parser.GiveBack(file);
  if (result != kBMPNoErr) return why.empty() ? "it could not be read" : why;
  if (compression > 1) {
    char words[128];
    std::snprintf(words, sizeof words,
                  "it has compression %u; only uncompressed and RLE8 BMPs are taken", unsigned(compression));
    return words;
  }
  return "";
}

// The headers of the BMP open in `file`, as the reader of its pixels checks them.
void CheckBMPHeaders(ImageFileReader& file, const std::string& path) {
  const std::string why = BMPHeaderFault(file);
  if (!why.empty()) Fail("couldn't open BMP file %s: %s", path.c_str(), why.c_str());
}

// A sheet's size and kind, from its headers.
struct Sheet {
  int32_t width = 0;
  int32_t height = 0;
  bool deep = false;  // a 32-bit TGA: the sprite has depth
  std::string palette;                    // its palette file
  std::array<uint8_t, 768> colours = {};  // R, G, B of the 256 entries that file gives
};

// What is wrong with a file that should be an 8-bit BMP, or null.
const char* NotEightBit(const BMPHeader& header, char (&words)[64]) {
  if (!header.isBMP) return "is not a BMP";
  if (!header.whole) return "is a BMP cut short";
  if (header.bits == 8) return nullptr;
  std::snprintf(words, sizeof words, "is a %d-bit BMP", int(header.bits));
  return words;
}

// The TGA of `path` opened into `tga` with its header read, once: an answer that is not 0
// is the reader's code.
int32_t OpenTGA(const std::string& path, TGAParser& tga) {
  FixedStringBuffer<260> name(path.c_str());
  PlatformFile* file = PlatformFileOpen(path.c_str(), PlatformOpenMode::kReadExisting);
  // Without a file the reader's own open gives the code that says why.
  return file != nullptr ? tga.Open(file, name) : tga.Open(name);
}

}  // namespace

// Makes the entries of the art kept and closes the files that there is no room to keep.
class SpriteArtKeeper {
 public:
  explicit SpriteArtKeeper(SpriteArt* art) : fArt(art != nullptr ? art : &fOwn) {
    // Half of what the process may hold open: the object files, the log and the loads of
    // the build keep the rest.
    if (art != nullptr) fRoom = PlatformOpenFileLimit() / 2;
  }
  SpriteArt::Sheet& NewSheet(const std::string& key) {
    std::unique_ptr<SpriteArt::Sheet>& slot = fArt->fSheets[key];
    slot = std::make_unique<SpriteArt::Sheet>();
    return *slot;
  }
  OpenedImage& NewMask(const std::string& path) {
    std::unique_ptr<OpenedImage>& slot = fArt->fMasks[path];
    slot = std::make_unique<OpenedImage>();
    return *slot;
  }
  // Keeps the files of `image` open while there is room, else closes them.
  void Keep(OpenedImage& image) {
    const int64_t files = (image.bmp.IsOpen() ? 1 : 0) + (image.tga.HasImage() ? 1 : 0);
    if (files <= fRoom) {
      fRoom -= files;
      return;
    }
    image.bmp.Close();
    image.tga.Close();
  }

 private:
  SpriteArt fOwn;  // when the caller keeps nothing
  SpriteArt* fArt;
  int64_t fRoom = 0;
};

SpriteArt::Sheet* SpriteArt::FindSheet(const std::string& source, bool isBMP) {
  auto found = fSheets.find(source + (isBMP ? "\n1" : "\n0"));
  return found == fSheets.end() ? nullptr : found->second.get();
}

OpenedImage* SpriteArt::FindMask(const std::string& path) {
  auto found = fMasks.find(path);
  return found == fMasks.end() ? nullptr : found->second.get();
}

namespace {

Sheet CheckSheet(const std::string& source, bool isBMP, SpriteArt::Sheet& kept,
                 SpriteArtKeeper& keeper) {
  const std::string palette = ReplaceTail(source, 3, "bmp");
  ImageFileReader& paletteFile = kept.image.bmp;
  if (!paletteFile.Open(palette.c_str())) {
    Fail("BMP file %s required.  Could not obtain palette.", palette.c_str());
  }
  const BMPHeader colours = ReadBMPHeader(paletteFile);
  Sheet sheet;
  char words[64];
  if (const char* fault = NotEightBit(colours, words)) {
    if (isBMP) {
      Fail("bmpfile %s %s: a sprite's bmpfile must be an 8-bit BMP", palette.c_str(), fault);
    } else if (colours.isBMP) {
      // Any other BMP holds no colour table of 256 entries: its header bytes would become
      // the palette.
      Fail("palette BMP %s %s: a palette file must be an 8-bit BMP or a raw file of 256 red, "
           "green, blue triples",
           palette.c_str(), fault);
    }
  }
  if (colours.whole && colours.bits == 8 && colours.colours > 256) {
    Fail("palette BMP %s has %u colours: at most 256 are taken", palette.c_str(),
         unsigned(colours.colours));
  }
  // The whole palette is read here, so that a file that holds none, or a read that fails,
  // ends the build before its first sprite is written.
  PlatformColorEntry entries[256];
  PaletteFileFault fault;
  if (!ReadPaletteFile(paletteFile, entries, &fault)) {
    Fail("%s", PaletteFileMessage(palette.c_str(), fault).c_str());
  }
  sheet.palette = palette;
  for (int i = 0; i < 256; i++) {
    sheet.colours[size_t(i) * 3] = entries[i].red;
    sheet.colours[size_t(i) * 3 + 1] = entries[i].green;
    sheet.colours[size_t(i) * 3 + 2] = entries[i].blue;
  }
  // The pixels of an 8-bit BMP are the sheet's colours: its headers must say where they are.
  if (colours.whole && colours.bits == 8) CheckBMPHeaders(paletteFile, palette);
  if (isBMP) {
    sheet.width = colours.width;
    sheet.height = colours.height;
  } else {
    TGAParser& tga = kept.image.tga;
    const int32_t code = OpenTGA(source, tga);
    if (code != 0) ReportTGAError("could not open tga file", source.c_str(), code);
    sheet.width = tga.GetWidth();
    sheet.height = tga.GetHeight();
    sheet.deep = tga.IsOpaque() == 0;
    if (colours.isBMP && (colours.width != sheet.width || colours.height != sheet.height)) {
      ReportBMPSizeMismatch(palette.c_str(), colours.width, colours.height, source.c_str(),
                            sheet.width, sheet.height);
    }
  }

  keeper.Keep(kept.image);

  // Looked for once: an absent alpha image is not looked for again by the render.
  const std::string alpha = ReplaceTail(source, 4, "alpha.tga");
  PlatformFile* alphaFile = PlatformFileOpen(alpha.c_str(), PlatformOpenMode::kReadExisting);
  kept.hasAlpha = alphaFile != nullptr;
  if (kept.hasAlpha) {
    if (!sheet.deep) {
      PlatformFileClose(alphaFile);
      Fail("only supports alpha sprites with z at this time: the alpha image %s needs a "
           "32-bit TGA sheet, and %s is %s",
           alpha.c_str(), source.c_str(), isBMP ? "a BMP" : "a 24-bit TGA");
    }
    TGAParser& tga = kept.alpha.tga;
    FixedStringBuffer<260> path(alpha.c_str());
    const int32_t code = tga.Open(alphaFile, path);
    if (code != 0) ReportTGAError("could not open tga file", alpha.c_str(), code);
    if (tga.GetWidth() != sheet.width || tga.GetHeight() != sheet.height) {
      Fail("alpha image %s is %d x %d pixels, its sheet %s %d x %d; they must be the same size",
           alpha.c_str(), int(tga.GetWidth()), int(tga.GetHeight()), source.c_str(),
           int(sheet.width), int(sheet.height));
    }
    keeper.Keep(kept.alpha);
  }
  return sheet;
}

// A mask file's header, and whether it could be opened.
struct Mask {
  BMPHeader header;
  bool readable = false;
  std::string headerFault;  // why the pixel reader would refuse its headers; empty: it would not
};

void CheckMask(const SpriteSpec& sprite, const std::string& maskPath, const Mask& found,
               const std::string& source, const Sheet& sheet) {
  const BMPHeader& mask = found.header;
  char words[64];
  if (const char* fault = NotEightBit(mask, words)) {
    Fail("no mask to apply: the mask %s of sprite %d (line %d) %s", maskPath.c_str(),
         int(sprite.fId), int(sprite.fLine), found.readable ? fault : "cannot be read");
  }
  if (!found.headerFault.empty()) {
    Fail("no mask to apply: the mask %s of sprite %d (line %d) is refused: %s", maskPath.c_str(),
         int(sprite.fId), int(sprite.fLine), found.headerFault.c_str());
  }
  // A mask clears the depth too: a sheet without depth has nothing to take it.
  if (!sheet.deep) {
    Fail("no destination to apply mask: the mask %s of sprite %d (line %d) needs a 32-bit TGA "
         "sheet, and %s is %s",
         maskPath.c_str(), int(sprite.fId), int(sprite.fLine), source.c_str(),
         sprite.fIsBMP ? "a BMP" : "a 24-bit TGA");
  }
  const int64_t firstRow =
      int64_t(sprite.GetSizes().fHeights[RenderSpec::kLarge]) * sprite.fPosition;
  if (firstRow < 0 || firstRow + mask.height > sheet.height || mask.width > sheet.width) {
    Fail("mask too large or sprite file too small: the mask %s of sprite %d (line %d) is %d x "
         "%d pixels from row %lld of %s, which is %d x %d",
         maskPath.c_str(), int(sprite.fId), int(sprite.fLine), int(mask.width),
         int(mask.height), static_cast<long long>(firstRow), source.c_str(), int(sheet.width),
         int(sheet.height));
  }
}

// The cells of the sprite, which its keys and the sizes in force decide: every one must be a
// rectangle the sheet holds.
void CheckCells(SpriteSpec& sprite, const std::string& source, const Sheet& sheet) {
  std::vector<MacRect> cells;
  std::vector<SpriteCut> cuts;
  try {
    sprite.GetSpriteRects(cells, cuts);
  } catch (const Terminate& error) {
    ThrowErrorAtSpec(error.c_str(), sprite);
  }
  char message[1024];
  if (cells.size() > kMostCells) {
    std::snprintf(message, sizeof message,
                  "sprite %d has %zu cells (views x 3 zooms x frames): a sprite holds at most %zu",
                  int(sprite.fId), cells.size(), kMostCells);
    ThrowErrorAtSpec(message, sprite);
  }
  int32_t right = 0;
  int32_t bottom = 0;
  for (const MacRect& cell : cells) {
    if (cell.right > right) right = cell.right;
    if (cell.bottom > bottom) bottom = cell.bottom;
  }
  if (right > sheet.width || bottom > sheet.height) {
    std::snprintf(message, sizeof message,
                  "tga file too small for some sprite position...did you export all frames? "
                  "sprite %d needs %d x %d pixels of %s, which is %d x %d",
                  int(sprite.fId), int(right), int(bottom), source.c_str(), int(sheet.width),
                  int(sheet.height));
    ThrowErrorAtSpec(message, sprite);
  }
}

// Sprites that share a palette id share one PALT, which the last of them written gives its
// colours: a warning names two of them whose palette files give different colours.
void WarnSharedPalette(const SpriteSpec& earlier, const Sheet& earlierSheet, const SpriteSpec& later,
                       const Sheet& laterSheet) {
  if (earlierSheet.colours == laterSheet.colours) return;
  char message[1024];
  std::snprintf(message, sizeof message,
                "sprites %d (line %d) and %d (line %d) share paletteid %d, but their palette files %s and %s "
                "differ: PALT %d gets the colours of the last one written",
                int(earlier.fId), int(earlier.fLine), int(later.fId), int(later.fLine), int(later.fPaletteId),
                earlierSheet.palette.c_str(), laterSheet.palette.c_str(), int(later.fPaletteId));
  PrintWarning(message);
}

}  // namespace

void CheckSpriteArt(SpecSet& specs, const StringBuffer& graphicsDir, ObjectBuilder* builder,
                    SpriteArt* kept) {
  if (graphicsDir.length() == 0) return;
  SpriteArtKeeper keeper(kept);
  std::map<std::string, Sheet> sheets;
  std::map<std::string, Mask> masks;
  std::map<int32_t, std::pair<const SpriteSpec*, const Sheet*>> lastOfPalette;
  for (PtrListIterator<SpriteSpec> it(specs.fSprites); it.Current() != nullptr; it.Next()) {
    SpriteSpec* sprite = it.Current();
    if (sprite->mFileName.length() == 0) continue;  // a headline left to -headline
    if (builder != nullptr && !ShouldRenderSprite(builder, sprite)) continue;
    const std::string source = std::string(graphicsDir.c_str()) + sprite->mFileName.c_str();
    const std::string key = source + (sprite->fIsBMP ? "\n1" : "\n0");
    auto found = sheets.find(key);
    if (found == sheets.end()) {
      SpriteArt::Sheet& files = keeper.NewSheet(key);
      found = sheets.emplace(key, CheckSheet(source, sprite->fIsBMP != 0, files, keeper)).first;
    }
    if (sprite->fMaskFile.length() > 0) {
      const std::string maskPath = std::string(graphicsDir.c_str()) + sprite->fMaskFile.c_str();
      auto mask = masks.find(maskPath);
      if (mask == masks.end()) {
        OpenedImage& file = keeper.NewMask(maskPath);
        Mask read;
        read.readable = file.bmp.Open(maskPath.c_str());
        read.header = ReadBMPHeader(file.bmp);
        if (read.header.whole && read.header.bits == 8) read.headerFault = BMPHeaderFault(file.bmp);
        keeper.Keep(file);
        mask = masks.emplace(maskPath, read).first;
      }
      CheckMask(*sprite, maskPath, mask->second, source, found->second);
    }
    CheckCells(*sprite, source, found->second);
    if (sprite->fPaletteId >= 0) {
      auto last = lastOfPalette.find(sprite->fPaletteId);
      if (last != lastOfPalette.end()) {
        WarnSharedPalette(*last->second.first, *last->second.second, *sprite, found->second);
      }
      lastOfPalette[sprite->fPaletteId] = {sprite, &found->second};
    }
  }
}
