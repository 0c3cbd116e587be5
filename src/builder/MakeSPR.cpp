/*
 * Turns a sheet's image files into compressed sprite lists and reports what goes wrong on the way.
 * RenderImageFile loads the palette BMP, then the TGA or the BMP's own pixels, into a colour world
 * and, for a TGA with alpha, a second (depth) world. MakeSpriteList or CompressFramesToSpriteList
 * then compress frame rectangles of those worlds, under settings built from the palette, into one
 * handle: a colour list, with any depth list merged in, swapped to big-endian. The shared
 * gCompressor is created on first use, so rendering must come before the list is made. Rect files,
 * list files and text dumps of worlds and palettes sit beside this path.
 */
#include "MakeSPR.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ByteOrder.h"
#include "ImageFileReader.h"
#include "ObjectBuilder.h"
#include "PlatformDraw.h"
#include "PlatformFile.h"
#include "SpriteList.h"
#include "offscrn.h"
#include "palwrap.h"
#include "TGAParser.h"
#include "XAssert.h"
#include "bmpparser.h"

namespace {

// Also the threshold in SwapSpriteListToBigEndian: a list of this version or above has a palette
// id word at offset 8.
const uint32_t kColourListVersion = 502;
// At or above kColourListVersion, so a depth list also counts as carrying the palette id word.
const uint32_t kDepthListVersion = 503;
// Clear value of the depth settings: depth pixels of this value count as empty.
const uint8_t kDepthClear = 255;
// The shortest run the compressor is set to encode as a repeat.
const uint8_t kMinRepeat = 8;

// Settings flags (the compressor's flags byte).
const uint8_t kClearOn = 0x01;
// Together with kClearOn, these form the flags of ColourSettings; MakeDepthSettings leaves out
// kSuppressOn.
const uint8_t kRepeatOn = 0x10;
const uint8_t kSuppressOn = 0x20;

// Given when a frame rectangle lies partly outside the world that was loaded.
const char kTooSmall[] = "tga file too small for some sprite position...did you export all frames?";

// Lets FilePtr close the file when it is reset or goes out of scope.
struct FileCloser {
  void operator()(PlatformFile* f) const { PlatformFileClose(f); }
};
using FilePtr = std::unique_ptr<PlatformFile, FileCloser>;

// Only the first call allocates; every later caller shares the one gCompressor. There is no lock,
// so this is for the build's thread.
void MakeCompressor() {
  if (gCompressor == nullptr) gCompressor = new Compressor;
}

// The port rectangle of the world, against which frame rectangles are checked.
MacRect WorldBounds(Offscreen* world) {
  MacRect bounds;
  world->GetPortRect(bounds);
  return bounds;
}

// Edges may touch the bounds, and a zero-size rectangle passes. With bounds 0,0,100,100, a
// rectangle whose right is 101 fails, and so does one whose left exceeds its right.
bool Inside(const MacRect& r, const MacRect& bounds) {
  return r.top >= bounds.top && r.left >= bounds.left && r.bottom <= bounds.bottom &&
         r.right <= bounds.right && r.top <= r.bottom && r.left <= r.right;
}

// The byte at the world's base address, used as the clear value of the whole sheet.
uint8_t TopLeftPixel(Offscreen* world) { return world->GetBaseAddr()[0]; }

// The bytes of `file` from its place to its end (or to a failing read).
std::string ReadRest(PlatformFile* file) {
  // A read that returns 0 or fails ends the loop, so a failing read yields only the bytes read
  // before it, with no error.
  std::string text;
  char block[8192];
  for (int64_t got; (got = PlatformFileRead(file, block, sizeof block)) > 0;) {
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

// Copies the next line of `text` from `at` on into `line`, as fgets would from a stream: up to
// and with its line feed, at most `size` - 1 bytes, ended by a 0. False at the end of `text`.
bool NextLine(const std::string& text, size_t& at, char* line, size_t size) {
  // For a line of 300 bytes and size 256, the first call copies 255 bytes and the next copies the
  // remaining 45. The caller counts the pieces as two lines.
  if (at >= text.size()) return false;
  size_t n = 0;
  while (at < text.size() && n + 1 < size) {
    const char c = text[at++];
    line[n++] = c;
    if (c == '\n') break;
  }
  line[n] = '\0';
  return true;
}

}  // namespace

// Every report below builds its text and ends the build through ThrowError.
void ReportError(const char* message) { ThrowError(message); }

// snprintf truncates at the buffer's capacity, so a long message or path is cut off, never
// overrun.
void ReportFileLineError(const char* message, const char* file, int32_t line) {
  FixedStringBuffer<1024> text;
  snprintf(text.buffer(), static_cast<size_t>(text.capacity()), "%s in file %s on line %d",
           message, file, line);
  ThrowError(text.c_str());
}

void ReportFileCodeError(const char* message, const char* file, int32_t code) {
  FixedStringBuffer<1024> text;
  snprintf(text.buffer(), static_cast<size_t>(text.capacity()), "%s : %s : error #%d", message,
           file, code);
  ThrowError(text.c_str());
}

// Adds TGAResultText's wording for the parser's code to the number.
void ReportTGAError(const char* message, const char* file, int32_t code) {
  FixedStringBuffer<1024> text;
  snprintf(text.buffer(), static_cast<size_t>(text.capacity()), "%s : %s : error #%d (%s)",
           message, file, code, TGAResultText(code));
  ThrowError(text.c_str());
}

// When both sizes differ, the width is named. For example, a BMP of 64 x 32 beside a TGA of 32 x
// 32 gives "bad bmp width: ... is 64 x 32 pixels, its TGA ... 32 x 32".
void ReportBMPSizeMismatch(const char* bmpPath, int32_t bmpWidth, int32_t bmpHeight,
                           const char* tgaPath, int32_t tgaWidth, int32_t tgaHeight) {
  const bool width = bmpWidth != tgaWidth;
  FixedStringBuffer<1024> text;
  snprintf(text.buffer(), static_cast<size_t>(text.capacity()),
           "%s: %s is %d x %d pixels, its TGA %s %d x %d; they must be the same size",
           width ? "bad bmp width" : "bad bmp height", bmpPath, int(bmpWidth), int(bmpHeight),
           tgaPath, int(tgaWidth), int(tgaHeight));
  ThrowError(text.c_str());
}

// Wall building needs a colour world, which only a rendered image leaves.
void CheckImageRendered(Offscreen* colour) {
  if (!colour->Exists()) ThrowError("cant make walls without tga");
}

// Answers 1 with the palette's colour count only for an 8-bit BMP. On a short read, a missing "BM"
// or another bit depth, it seeks back to where it started and answers 0. On success, the stream is
// left past the headers.
uint16_t GetBMPColorCount(PlatformFile* stream, int32_t& count) {
  count = 0;
  const int64_t start = PlatformFileTell(stream);
  uint8_t headers[kBMPHeadersSize];
  // The 14-byte file header is read first, so a file that is not a BMP is rejected before the rest
  // of the headers is read.
  if (PlatformFileRead(stream, headers, 14) != 14 || headers[0] != 'B' || headers[1] != 'M') {
    PlatformFileSeek(stream, start);
    return 0;
  }
  if (PlatformFileRead(stream, headers + 14, kBMPHeadersSize - 14) != int64_t(kBMPHeadersSize - 14)) {
    PlatformFileSeek(stream, start);
    return 0;
  }
  const BMPInfoHeader info = ParseBMPHeaders(headers).info;
  if (info.biBitCount == 8) {
    const uint64_t n = BMPTableColours(info);
    XASSERT(n <= 256, "palette too big");
    // Capped so the 64-bit count always fits the int32 out value.
    count = static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
    return 1;
  }
  // Any bit depth other than 8 fires the assertion and counts as a BMP without pixels.
  XASSERT(0, "too many bits per pixel retrieving palette");
  PlatformFileSeek(stream, start);
  return 0;
}

namespace {

// Every pixel of the world (and the padding of its rows) becomes 0.
void ClearWorld(Offscreen* world) {
  // A world with no rows or columns is left as it is.
  int32_t width = 0;
  int32_t height = 0;
  world->GetSize(width, height);
  if (width <= 0 || height <= 0) return;
  const int32_t step = world->GetRowBytes();  // negative: the top row has the highest address
  // With a negative step, base + (height - 1) * step is the bottom row, the lowest address. For
  // example, height 3 and step -8 clear 24 bytes from base - 16 to base + 7.
  uint8_t* lowest = world->GetBaseAddr() + static_cast<int64_t>(height - 1) * step;
  memset(lowest, 0, static_cast<size_t>(height) * static_cast<size_t>(step < 0 ? -step : step));
}

}  // namespace

namespace {

// RenderImageFile on `palette`, whose colours the caller has loaded from the BMP, open in
// `bmpFile` when it could be opened: the BMP is read through that one open file. The TGA is
// read through `tga` when it is open there.
void RenderImageFileFrom(PalWrap* palette, const StringBuffer* bmpPath, ImageFileReader& bmpFile,
                         const StringBuffer* tgaPath, TGAParser& tga, Offscreen* colour,
                         Offscreen* second, uint16_t colourFromTgaOff);

// Opens the BMP of `bmpPath` (when there is one and `opened` does not hold it open), loads
// `palette` from it and renders.
void RenderLoadingPalette(PalWrap* palette, const StringBuffer* bmpPath, const StringBuffer* tgaPath,
                          Offscreen* colour, Offscreen* second, uint16_t colourFromTgaOff,
                          OpenedImage* opened) {
  // When the caller hands over open files, they are used and then closed here, so an OpenedImage
  // serves one render only.
  OpenedImage own;
  OpenedImage& files = opened != nullptr ? *opened : own;
  if (bmpPath != nullptr) {
    // This local shadows the parameter: it records whether the BMP could be opened at all, which
    // selects the message below.
    const bool opened = files.bmp.IsOpen() || files.bmp.Open(bmpPath->c_str());
    // A file that is no palette, or a read that fails, would give the sprites another
    // file's bytes as colours.
    PaletteFileFault fault;
    // Both files are closed before the build ends, so the error path leaves nothing open.
    if (!palette->LoadFromFile(files.bmp, 0, &fault)) {
      files.bmp.Close();
      files.tga.Close();
      char missing[600];
      std::snprintf(missing, sizeof missing, "BMP file %s required.  Could not obtain palette.",
                    bmpPath->c_str());
      ThrowError(opened ? PaletteFileMessage(bmpPath->c_str(), fault).c_str() : missing);
    }
  }
  RenderImageFileFrom(palette, bmpPath, files.bmp, tgaPath, files.tga, colour, second,
                      colourFromTgaOff);
  // Reached only when rendering returned; the files are closed after their last use.
  files.bmp.Close();
  files.tga.Close();
}

}  // namespace

// Loads into the process-wide palette, so this is for the build's own thread.
void RenderImageFile(const StringBuffer* bmpPath, const StringBuffer* tgaPath, Offscreen* colour,
                     Offscreen* second, uint16_t colourFromTgaOff, OpenedImage* opened) {
  RenderLoadingPalette(GetGlobalPalette(), bmpPath, tgaPath, colour, second, colourFromTgaOff,
                       opened);
}

// Loads into the caller's palette, which lets a load-ahead thread leave the global palette alone.
void RenderImageFileWithPalette(PalWrap* palette, const StringBuffer* bmpPath,
                                const StringBuffer* tgaPath, Offscreen* colour, Offscreen* second,
                                uint16_t colourFromTgaOff, OpenedImage* opened) {
  RenderLoadingPalette(palette, bmpPath, tgaPath, colour, second, colourFromTgaOff, opened);
}

namespace {

void RenderImageFileFrom(PalWrap* palette, const StringBuffer* bmpPath, ImageFileReader& bmpFile,
                         const StringBuffer* tgaPath, TGAParser& tga, Offscreen* colour,
                         Offscreen* second, uint16_t colourFromTgaOff) {
  // 1. Whether the BMP, whose colours `palette` holds, also gives the pixels.
  uint16_t bmpPixels = 0;
  // The reader reads at offsets of its own: the file's place is still its start. A raw
  // palette gives colours alone, whatever its first bytes.
  if (bmpPath != nullptr && bmpFile.IsOpen() && PaletteFileIsBMP(bmpFile)) {
    int32_t count = 0;
    // bmpPixels becomes 1 only for an 8-bit BMP, whose pixels then fill the colour world instead
    // of the TGA's colours.
    bmpPixels = GetBMPColorCount(bmpFile.File(), count);
  }
  // A read of the BMP that the system refused leaves it no BMP with pixels: that is no
  // image without pixels, and the build says why.
  if (bmpPath != nullptr && bmpFile.IsOpen() && bmpPixels == 0 && PlatformFileLastError(bmpFile.File()) != 0) {
    char message[1024];
    std::snprintf(message, sizeof message, "could not read bmp file %s: %s", bmpPath->c_str(),
                  PlatformErrorText(PlatformFileLastError(bmpFile.File())).c_str());
    ThrowError(message);
  }

  // 2. The TGA: colour world at its size, second world for its alpha channel.
  MacRect bounds = {0, 0, 0, 0};
  uint16_t width = 0;
  uint16_t height = 0;
  if (tgaPath != nullptr) {
    // A TGA already opened by the caller is not opened again.
    if (!tga.HasImage()) {
      const int32_t code = tga.Open(*tgaPath);
      if (code != 0) ReportTGAError("could not open tga file", tgaPath->c_str(), code);
    }
    tga.GetSize(width, height);
    bounds.bottom = static_cast<int16_t>(height);
    bounds.right = static_cast<int16_t>(width);
    const bool hasAlpha = !tga.IsOpaque();
    // The worlds of the last image are reused when they have this one's size: a read that
    // succeeds writes every pixel of the worlds it is given, and any other is cleared.
    colour->CreateForOverwrite(bounds, palette);
    if (hasAlpha) {
      second->CreateForOverwrite(bounds, palette);
    } else if (second->Exists()) {
      second->Dispose();
    }
    if (!colour->Exists()) ThrowError("could not make offscreen");
    if (hasAlpha && !second->Exists()) ThrowError("could not make z offscreen");
    // TGA colours are used only when the BMP gives no pixels and colourFromTgaOff is 0.
    const bool tgaColours = bmpPixels == 0 && colourFromTgaOff == 0;
    // When the colour world gets neither TGA nor BMP pixels, Render is given no colour world, so
    // it is cleared here, since CreateForOverwrite may reuse old pixels.
    if (!tgaColours && bmpPixels == 0) ClearWorld(colour);
    const int32_t rendered = tga.Render(tgaColours ? colour : nullptr, hasAlpha ? second : nullptr);
    if (rendered != 0) ReportTGAError("could not read tga file", tgaPath->c_str(), rendered);
  }

  // 3. The BMP's pixels.
  if (bmpPixels == 0) {
    // Without a TGA nothing was loaded: no world of an earlier image stays for this one.
    if (tgaPath == nullptr && colour->Exists()) colour->Dispose();
    return;
  }
  // The parser's refusals are reported here, naming the file: quiet, so that an assertion on
  // the dialog's worker thread does not end the build with the parser's words alone.
  BMPParser bmp;
  bmp.SetQuiet(true);
  if (bmp.Open(bmpFile) != 0) {
    char message[1024];
    std::snprintf(message, sizeof message, "couldn't open BMP file %s: %s", bmpPath->c_str(), bmp.Why());
    ThrowError(message);
  }
  int16_t bmpWidth = 0;
  int16_t bmpHeight = 0;
  bmp.GetSize(bmpWidth, bmpHeight);
  // Without a TGA, the BMP alone sizes the colour world.
  if (tgaPath == nullptr) {
    if (bmpWidth <= 0 || bmpHeight <= 0) ThrowError("could not make offscreen");
    bounds = {0, 0, bmpHeight, bmpWidth};
    colour->CreateForOverwrite(bounds, palette);
    if (!colour->Exists()) ThrowError("could not make offscreen");
    width = static_cast<uint16_t>(bmpWidth);
    height = static_cast<uint16_t>(bmpHeight);
  } else {
    // A BMP of another size than the TGA would give the sprite the wrong pixels.
    if (bmpWidth != static_cast<int16_t>(width)) {
      XASSERT(bmpWidth == static_cast<int16_t>(width), "bad bmp width");
    } else if (bmpHeight != static_cast<int16_t>(height)) {
      XASSERT(bmpHeight == static_cast<int16_t>(height), "bad bmp height");
    }
    if (bmpWidth != static_cast<int16_t>(width) || bmpHeight != static_cast<int16_t>(height)) {
      ReportBMPSizeMismatch(bmpPath->c_str(), bmpWidth, bmpHeight, tgaPath->c_str(), width,
                            height);
    }
  }
  // The pixels go straight into the colour world. Run-length rows need not cover every
  // pixel: what they leave is clear (0), as in a new world. A damaged BMP would give the
  // sprite the pixels that happened to be read, so it ends the build.
  if (bmp.GetInfo().biCompression != 0) ClearWorld(colour);
  const int32_t read = bmp.ReadPixels(colour);
  if (read != 0) {
    char message[1024];
    std::snprintf(message, sizeof message, "could not read bmp file : %s : error #%d (%s)", bmpPath->c_str(),
                  int(read), bmp.Why());
    ThrowError(message);
  }
}

}  // namespace

namespace {

// The clear colour is the sheet's top-left pixel when a colour world exists, otherwise the palette
// entry nearest to (0, 0, 255). Suppression spans the palette's usable index range.
CompressorSettings ColourSettings(PalWrap* palette, Offscreen* colour, uint8_t clearValue) {
  CompressorSettings s = {};
  s.flags = kClearOn | kRepeatOn | kSuppressOn;
  s.clearColor = colour != nullptr && colour->Exists()
                     ? clearValue
                     : static_cast<uint8_t>(palette->FindNearestColor(0, 0, 255));
  s.minRepeat = kMinRepeat;
  s.suppressLow = static_cast<uint8_t>(palette->FirstUsableIndex());
  s.suppressHigh = static_cast<uint8_t>(palette->LastUsableIndex());
  return s;
}

// Ends the build with "could not make sprite list", the frame of `rects` that `world` cannot
// encode under the settings of `compressor` (found again frame by frame) and why.
[[noreturn]] void RefuseSpriteList(Compressor& compressor, Offscreen* world, const MacRect* rects,
                                   uint16_t count, PalWrap* palette, int32_t status,
                                   const char* layer) {
  // Compresses each frame alone to find the first one the encoder refuses. With no failing frame
  // found, the message omits the frame.
  int32_t frame = -1;
  for (uint16_t i = 0; i < count && frame < 0; ++i) {
    MHandle* encoded = nullptr;
    if (compressor.CompressFrame(world, rects[i], encoded, palette) != 0) frame = i;
    // Each single-frame result is freed at once, whether or not it succeeded.
    if (encoded != nullptr) HFree(encoded);
  }
  const char* why = status == kFrameUnencodableErr
                        ? "a run of pixels, a row or a count too long for an SPR# sprite's fields (an SPR# "
                          "sprite takes runs of at most 255 pixels: draw the sheet as a 32-bit TGA, whose "
                          "SPR2 sprite has no such limit)"
                        : "the encoder failed";
  char message[1024];
  if (frame >= 0) {
    const MacRect& r = rects[frame];
    std::snprintf(message, sizeof message,
                  "could not make sprite list: the %s of frame %d (the cell %d, %d, %d, %d of the sheet) cannot be "
                  "encoded: %s (error %d)",
                  layer, int(frame), int(r.left), int(r.top), int(r.right), int(r.bottom), why, int(status));
  } else {
    std::snprintf(message, sizeof message, "could not make sprite list: %s (error %d)", why, int(status));
  }
  ThrowError(message);
}

MHandle* CompressFramesWith(Compressor& compressor, PalWrap* palette, const MacRect* rects,
                            uint16_t count, Offscreen* colour, Offscreen* second,
                            uint8_t clearValue, uint32_t paletteId) {
  // The settings are set again here because MakeSpriteListWith's trimming and an earlier depth
  // pass change the shared compressor's settings.
  compressor.SetSettings(ColourSettings(palette, colour, clearValue));
  MHandle* list = nullptr;
  const int32_t status = compressor.CompressSpriteList(colour, rects, list, static_cast<int16_t>(count),
                                                       colour->GetPalette(), paletteId, kColourListVersion);
  if (status != 0) RefuseSpriteList(compressor, colour, rects, count, colour->GetPalette(), status, "colours");
  if (second != nullptr && second->Exists()) {
    compressor.SetSettings(MakeDepthSettings());
    MHandle* depth = nullptr;
    // The depth list has no palette, and its palette id is all ones.
    const int32_t depthStatus = compressor.CompressSpriteList(second, rects, depth, static_cast<int16_t>(count),
                                                              nullptr, 0xFFFFFFFFu, kDepthListVersion);
    if (depthStatus != 0) {
      // The colour list is freed before the build ends, since RefuseSpriteList does not return.
      HFree(list);
      RefuseSpriteList(compressor, second, rects, count, nullptr, depthStatus, "depth");
    }
    // The depth list is merged into the colour list and freed whether or not the merge succeeds.
    // On failure, the colour list is freed too.
    const int32_t merged = Compressor::MergeSpriteLists(depth, list);
    HFree(depth);
    if (merged != 0) {
      HFree(list);
      ThrowError("could not make sprite list");
    }
  }
  const int32_t size = HGetSize(list);
  // Swapped last: every earlier step reads the list in host order.
  SwapSpriteListToBigEndian(reinterpret_cast<uint8_t*>(HLock(list)), size);
  HUnlock(list);
  return list;
}

}  // namespace

CompressorSettings MakeColourSettings(Offscreen* colour, uint8_t clearValue) {
  return ColourSettings(GetGlobalPalette(), colour, clearValue);
}

// Unlike the colour settings, there is no suppression and the clear value is fixed.
CompressorSettings MakeDepthSettings() {
  CompressorSettings s = {};
  s.flags = kClearOn | kRepeatOn;
  s.clearColor = kDepthClear;
  s.minRepeat = kMinRepeat;
  return s;
}

// Uses the shared compressor and global palette, so it belongs to the build's thread.
MHandle* MakeSpriteList(Offscreen* colour, Offscreen* second, const std::vector<MacRect>& rects,
                        std::vector<MacRect>& trimmed, uint8_t sides, uint32_t paletteId,
                        uint16_t emptyToZero) {
  MakeCompressor();
  return MakeSpriteListWith(*gCompressor, GetGlobalPalette(), colour, second, rects, trimmed,
                            sides, paletteId, emptyToZero);
}

MHandle* MakeSpriteListWith(Compressor& compressor, PalWrap* palette, Offscreen* colour,
                            Offscreen* second, const std::vector<MacRect>& rects,
                            std::vector<MacRect>& trimmed, uint8_t sides, uint32_t paletteId,
                            uint16_t emptyToZero) {
  // The trimmed rectangles are written fresh into `trimmed`, which must come in empty.
  if (!trimmed.empty()) ThrowError("list already contains stuff");
  const MacRect bounds = WorldBounds(colour);
  for (const MacRect& r : rects) {
    if (!Inside(r, bounds)) ThrowError(kTooSmall);
  }
  // The count is passed on as an int16, so more than 32767 frames cannot be encoded. An empty list
  // is refused as well.
  if (rects.empty() || rects.size() > 32767) ThrowError("could not make sprite list");
  const uint8_t clearValue = TopLeftPixel(colour);
  // Trimming works on a copy in `trimmed`, so `rects` keeps the cells as given, and the lists are
  // compressed from the trimmed cells.
  trimmed = rects;
  compressor.SetSettings(ColourSettings(palette, colour, clearValue));
  compressor.TrimFrames(colour, trimmed.data(), static_cast<int16_t>(trimmed.size()), sides,
                        emptyToZero);
  return CompressFramesWith(compressor, palette, trimmed.data(),
                            static_cast<uint16_t>(trimmed.size()), colour, second, clearValue,
                            paletteId);
}

MHandle* CompressFramesToSpriteList(const MacRect* rects, uint16_t count, Offscreen* colour,
                                    Offscreen* second, uint8_t clearValue, uint32_t paletteId) {
  MakeCompressor();
  return CompressFramesWith(*gCompressor, GetGlobalPalette(), rects, count, colour, second,
                            clearValue, paletteId);
}

namespace {

// Only the clear flag is set, with the depth world's top-left byte as the empty value, for
// trimming SPR2 frames against depth.
CompressorSettings Sprite2TrimSettings(Offscreen* depth) {
  CompressorSettings s = {};
  s.flags = kClearOn;
  s.clearColor = TopLeftPixel(depth);
  return s;
}

}  // namespace

// Same bounds and count checks as MakeSpriteListWith, except that an empty frame list is allowed.
void CheckSprite2Frames(Offscreen* depth, const std::vector<MacRect>& rects) {
  const MacRect bounds = WorldBounds(depth);
  for (const MacRect& r : rects) {
    if (!Inside(r, bounds)) ThrowError(kTooSmall);
  }
  if (rects.size() > 32767) ThrowError("could not make sprite list");
}

void TrimSprite2Frames(Offscreen* depth, const std::vector<MacRect>& rects,
                       std::vector<MacRect>& trimmed, uint8_t sides, uint32_t emptyToZero) {
  MakeCompressor();
  CheckSprite2Frames(depth, rects);
  trimmed = rects;
  gCompressor->SetSettings(Sprite2TrimSettings(depth));
  gCompressor->TrimFrames(depth, trimmed.data(), static_cast<int16_t>(trimmed.size()), sides,
                          emptyToZero);
}

MacRect TrimSprite2Frame(Offscreen* depth, const MacRect& rect, uint8_t sides,
                         uint32_t emptyToZero) {
  // Each thread gets its own compressor, so single frames can be trimmed off the build's thread
  // without touching gCompressor's settings.
  thread_local Compressor trimmer;
  MacRect trimmed = rect;
  trimmer.SetSettings(Sprite2TrimSettings(depth));
  trimmer.TrimFrames(depth, &trimmed, 1, sides, emptyToZero);
  return trimmed;
}

void SwapSpriteListToBigEndian(uint8_t* list, int32_t size) {
  if (list == nullptr || size < 8) return;
  // The version and count are read before any swapping, since the loop needs them in host order.
  uint32_t version = 0;
  uint32_t count = 0;
  memcpy(&version, list, 4);
  memcpy(&count, list + 4, 4);
  const bool withPalette = version >= kColourListVersion;
  // The offsets follow the header: 8 bytes of version and count, plus 4 for the palette id from
  // kColourListVersion on. For version 503 and count 2, the offsets lie at 12 and 16.
  const int64_t offsetsAt = withPalette ? 12 : 8;
  SwapBytes32(list);
  if (withPalette && size >= 12) SwapBytes32(list + 8);
  for (uint32_t i = 0; i < count; i++) {
    const int64_t slot = offsetsAt + 4 * static_cast<int64_t>(i);
    if (slot + 4 > size) break;
    uint32_t offset = 0;
    memcpy(&offset, list + slot, 4);
    // Each frame's four 16-bit header words are swapped only if they lie within the list.
    if (static_cast<int64_t>(offset) + 8 <= size) {
      for (int w = 0; w < 4; w++) SwapBytes16(list + offset + 2 * w);
    }
    SwapBytes32(list + slot);
  }
  // The count is swapped last because the loop reads it.
  SwapBytes32(list + 4);
}

// Lines holding a colon start a record whose id (0 to 32766) is their leading number. Other lines
// with numbers must hold exactly four: left, top, right, bottom, each 0 to 32766. For example,
// "100:" then "0 0 32 32" gives sprite 100 with one rectangle. Lines without numbers are skipped.
void ReadRectFile(const char* path, PtrList<RectRecord>& records) {
  FilePtr f(PlatformFileOpen(path, PlatformOpenMode::kReadExisting));
  if (!f) ReportFileCodeError("could not open rect file", path, -1);
  const std::string text = ReadRest(f.get());
  // Closes the file before parsing, so every error below leaves nothing open.
  f.reset();
  char line[256];
  size_t at = 0;
  int32_t lineNumber = 0;
  RectRecord* current = nullptr;
  while (NextLine(text, at, line, sizeof line)) {
    lineNumber++;
    const char* colon = strchr(line, ':');
    if (colon != nullptr && colon > line) {
      // A new id after a record with no rectangles is refused. An empty last record is not
      // checked.
      if (current != nullptr && current->fRects.empty()) {
        ReportFileLineError("empty sprite list", path, lineNumber);
      }
      long id = 0;
      if (sscanf(line, "%ld", &id) != 1) {
        ReportFileLineError("could not read SPR# id number", path, lineNumber);
      }
      if (id < 0 || id >= 32767) ReportFileLineError("number out of range", path, lineNumber);
      current = new RectRecord;
      current->fSpriteId = static_cast<uint16_t>(id);
      records.Append(current);
      continue;
    }
    long v[5];
    const int n = sscanf(line, "%ld %ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3], &v[4]);
    // Blank lines, and lines that start with no number, are skipped.
    if (n <= 0) continue;
    if (current == nullptr) ReportFileLineError("expected id number", path, lineNumber);
    if (n != 4) ReportFileLineError("bad rectangle", path, lineNumber);
    for (int i = 0; i < 4; i++) {
      if (v[i] < 0 || v[i] >= 32767) ReportFileLineError("number out of range", path, lineNumber);
    }
    MacRect r;
    r.left = static_cast<int16_t>(v[0]);
    r.top = static_cast<int16_t>(v[1]);
    r.right = static_cast<int16_t>(v[2]);
    r.bottom = static_cast<int16_t>(v[3]);
    current->fRects.push_back(r);
  }
}

// Renders both files, compresses the cells, and writes the list as it is in memory.
void WriteSpriteListFile(const char* bmpPath, const char* tgaPath, const std::vector<MacRect>& rects,
                         const char* outPath) {
  FixedStringBuffer<260> bmp(bmpPath);
  FixedStringBuffer<260> tga(tgaPath);
  Offscreen colour;
  Offscreen second;
  RenderImageFile(&bmp, &tga, &colour, &second, 0);
  CheckImageRendered(&colour);
  std::vector<MacRect> trimmed;
  MHandle* list = MakeSpriteList(&colour, &second, rects, trimmed, 15, 0xFFFFFFFFu, 1);
  FilePtr out(PlatformFileOpen(outPath, PlatformOpenMode::kCreateAlways));
  if (out) PlatformFileWrite(out.get(), HLock(list), HGetSize(list));
  HUnlock(list);
  HFree(list);
  // The list is freed before a failed open is reported, so nothing leaks on that path.
  if (!out) ReportFileCodeError("could not open sprite list file", outPath, -1);
}

void DumpPalette(Offscreen* world, FILE* out) {
  PalWrap* palette = world->GetPalette();
  if (palette == nullptr || palette->GetColors() == nullptr) return;
  const auto* colours = palette->GetColors();
  // Writes all 256 entries as "r,g,b" lines.
  for (int i = 0; i < 256; i++) {
    fprintf(out, "%d,%d,%d\n", colours[i].red, colours[i].green, colours[i].blue);
  }
}

void DumpWorld(Offscreen* world, FILE* out) {
  if (!world->Exists()) return;
  int32_t width = 0;
  int32_t height = 0;
  world->GetSize(width, height);
  const uint8_t* base = world->GetBaseAddr();
  const int32_t step = world->GetRowBytes();
  for (int32_t y = 0; y < height; y++) {
    // Multiplying by the row step walks the rows from top to bottom whatever the step's sign.
    const uint8_t* row = base + static_cast<int64_t>(y) * step;
    for (int32_t x = 0; x < width; x++) {
      int c = row[x];
      // Maps each byte into printable text: 5 becomes 37 ('%'), and 200 becomes 100 ('d'). Bytes
      // from 128 to 255 land on 64 to 127.
      if (c < 32) c += 32;
      if (c > 127) c /= 2;
      fputc(c, out);
    }
    fputc('\n', out);
  }
}
