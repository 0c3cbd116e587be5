/*
 * Provides helpers shared by the spec tests. TagFile runs text through the real markup reader, and
 * LogCapture collects the global log stream in a temporary file. There are runners for the morvik
 * executable and for a graphics build, plus a two-sprite spec with generated art. LogCapture puts
 * gLogStream back in its destructor, and RunGraphicsBuild saves gLogStream and the sprite thread
 * settings and restores them before returning.
 */
#include "SpecTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "IFFResFile2.h"
#include "ImageWriters.h"
#include "SpriteThreadPlan.h"
#include "flatfile.h"

TagFile::TagFile(const std::string& text) {
  // The text is written to test.omk in the object's temporary folder and read back through
  // FlatFile. Its newlines therefore become the line numbers that tags report.
  FixedStringBuffer<260> path(fFolder.WriteFile("test.omk", text).c_str());
  FlatFile file;
  EXPECT_EQ(file.Open(path), 0);
  ReadMarkupFile(fList, &file);
  file.Close();
}

// If tmpfile returns null, the log stream is set to null and Text returns an empty string.
LogCapture::LogCapture() : fFile(std::tmpfile()), fOld(gLogStream) { gLogStream = fFile; }

LogCapture::~LogCapture() {
  gLogStream = fOld;
  if (fFile) std::fclose(fFile);
}

std::string LogCapture::Text() {
  std::string text;
  if (!fFile) return text;
  std::fflush(fFile);
  // After the flush, ftell gives the byte count written so far. Seeking back to the end afterwards
  // lets later log writes append, and a later Text call reads everything again.
  long end = std::ftell(fFile);
  std::rewind(fFile);
  text.resize(size_t(end));
  size_t got = std::fread(text.data(), 1, text.size(), fFile);
  text.resize(got);
  std::fseek(fFile, 0, SEEK_END);
  return text;
}

MorvikResult RunMorvik(const TestTempFolder& folder, const std::vector<std::string>& args) {
  // The executable and each argument are wrapped in single quotes for the shell. Stdout and stderr
  // go to files in `folder`.
  std::string command = std::string("'") + MORVIK_PATH + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  const std::string errPath = folder / "stderr.txt";
  command += " >'" + (folder / "stdout.txt") + "' 2>'" + errPath + "'";
  int status = std::system(command.c_str());
  MorvikResult result;
  // The exit code is used only when the process exited normally, otherwise -1. The log is what the
  // process wrote to stderr.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.log = TestTempFolder::ReadFile(errPath);
  return result;
}

int32_t RunGraphicsBuild(const TestTempFolder& dir, int32_t threads, FILE* log, bool fresh) {
  // `fresh` deletes obj.iff and creates an empty one, so the build starts with no resources.
  if (fresh) {
    std::remove((dir / "obj.iff").c_str());
    IFFResFile2 file;
    FixedStringBuffer<260> path((dir / "obj.iff").c_str());
    EXPECT_EQ(file.Create(path), 0);
  }
  const int32_t oldThreads = GetSpriteThreads();
  const int64_t oldWork = GetSpriteThreadWork();
  SetSpriteThreads(threads);
  // The thread settings are global. They are saved above and put back after the build.
  SetSpriteThreadWork(0);
  ObjectBuilder builder;
  builder.fObjectFile.assign((dir / "obj.iff").c_str());
  builder.fAttributesFile.assign((dir / "obj.omk").c_str());
  builder.fMakeGraphics = 1;
  builder.fGraphicsDir.assign((dir / "art/").c_str());
  builder.fLogFile = log;
  // Run makes `log` the log stream, so the old stream is restored afterwards.
  FILE* const oldLog = gLogStream;  // Run makes `log` the log stream; the caller closes it
  const int32_t result = builder.Run();
  gLogStream = oldLog;
  SetSpriteThreads(oldThreads);
  SetSpriteThreadWork(oldWork);
  return result;
}

const char kTwoSpriteSpec[] =
    "<sizes lwidth=16 lheight=16 mwidth=8 mheight=8 swidth=4 sheight=4>\n"
    "<sprite id=100 name=one tgafile=one.tga paletteid=1>\n"
    "<sprite id=101 name=two tgafile=two.tga paletteid=2>\n"
    "<drawgroup id=10 name=both>\n<item sprite id=100>\n<item sprite id=101>\n";

// The art of both sprites, a sheet of four views with a palette of its own each; every pixel
// and every colour differs from one `round` to the next.
void WriteTwoSpriteArt(const TestTempFolder& dir, int round) {
  const int columns = 4;
  for (int sprite = 0; sprite < 2; ++sprite) {
    // Each sheet lays the 16, 8 and 4 pixel views side by side, four views per size: 4 × 28 = 112
    // pixels wide and 16 high.
    TestSheet sheet(columns * (16 + 8 + 4), 16);
    int left = 0;
    for (int size = 16; size >= 4; size /= 2) {
      for (int v = 0; v < columns; ++v) {
        // Only an inset box of each view is written: for size 16, rows 2 to 13 and columns 4 to
        // 11.
        for (int y = size / 8; y < size - size / 8; ++y) {
          for (int x = size / 4; x < size - size / 4; ++x) {
            const size_t i = sheet.At(left + v * size + x, y);
            // For round 0, sprite 0 and view 0, pixel (4, 2) of the 16 block gets index 20 + (6 %
            // 5) = 21.
            sheet.index[i] = uint8_t(20 + 40 * round + 9 * sprite + 3 * v + (x + y) % 5);
            sheet.depth[i] = uint8_t(10 + x + 2 * y + round);
            sheet.alpha[i] = 255;
          }
        }
      }
      left += columns * size;
    }
    std::vector<TestRGB> palette(256);
    for (int c = 0; c < 256; ++c)
      palette[c] = {uint8_t(c), uint8_t(255 - c), uint8_t((c * 7 + 31 * round + 13 * sprite) & 255)};
    std::vector<TestRGBA> pixels(sheet.index.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      const TestRGB& c = palette[sheet.index[i]];
      // The 32-bit TGA stores the palette colour and carries the depth value in its alpha byte.
      // The BMP keeps the indices and the palette.
      pixels[i] = {c.r, c.g, c.b, sheet.depth[i]};
    }
    TGAWriteOptions options;
    options.bits = 32;
    const std::string name = sprite == 0 ? "art/one" : "art/two";
    dir.WriteFile(name + ".tga", WriteTGA(sheet.width, sheet.height, pixels, options));
    dir.WriteFile(name + ".bmp", WriteSheetBMP8(sheet, palette));
  }
}
