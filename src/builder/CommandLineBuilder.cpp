/*
 * Turns the program's arguments into CommandLineBuilder's fields: flags for the stages to run,
 * plus the directories, files and tile numbers they use. ParseCommandLine walks the words once.
 * The tile options (wallstyle, wallpattern, floor, watertile, thickwalls, thickcutaway) use reader
 * methods that take a number, their files and the object file as their last word. Most errors stop
 * the walk with a message. Checks after the loop test for a destination, some stage to run, a spec
 * file where stages need one, and options that need -tmpl. Any message is printed with the usage
 * text and ends parsing by throwing an empty string. A word over 255 characters throws kTooLong
 * instead.
 */
#include "CommandLineBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GenericSpec.h"
#include "XAssert.h"

namespace {

// The longest word any option or file name may have. CheckLength throws kTooLong itself, as a
// const char*, rather than setting the message.
constexpr size_t kMaxWordLength = 255;
const char* const kTooLong = "command line option >255 chars";

// Also true for negative numbers such as "-3", which callers must check for separately.
bool IsOption(const char* word) { return word[0] == '-'; }

// A word such as "-3" or "-3c": the number of a tile option, not an option.
bool IsNegativeNumber(const char* word) {
  // Only the second character is checked: "-3", "-3c" and "-3x" all count, and "-x" does not.
  return word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

// Throws when `word` would not fit a file-name field.
void CheckLength(const char* word) {
  if (std::strlen(word) > kMaxWordLength) throw kTooLong;
}

// The whole number that `word` is (an optional sign and digits, then a "c" or "C" where
// `cutaway` allows one), into `value`. False for anything else: a word that is not a number,
// has more after its digits, or lies outside the i32 range, would otherwise be read as 0, as
// its leading digits, or wrap onto another tile's ids.
bool TileNumber(const char* word, bool cutaway, int32_t& value) {
  // For example, "12c" with `cutaway` gives 12. "12x" is refused, as is "3000000000" (above
  // INT32_MAX).
  const DecimalScan number = ScanDecimal(word);
  if (!number.found || number.overflow || number.value < INT32_MIN || number.value > INT32_MAX) return false;
  const char* end = number.end;
  if (cutaway && (*end == 'c' || *end == 'C')) ++end;
  if (*end != '\0') return false;
  value = static_cast<int32_t>(number.value);
  return true;
}

// TileNumber of word `word` for the option `option`, whose first word is its `what`; a word
// that is none sets `message`, naming the word and the option.
bool ReadTileNumber(const char* word, const char* option, const char* what, bool cutaway, int32_t& value,
                    StringBuffer& message) {
  // For example: "x": -floor expects a whole number as its id. snprintf cuts the text to the
  // message buffer's capacity.
  if (TileNumber(word, cutaway, value)) return true;
  std::snprintf(message.buffer(), static_cast<size_t>(message.capacity()),
                "\"%s\": -%s expects a whole number as its %s%s", word, option, what,
                cutaway ? ", with c after it for a cutaway" : "");
  return false;
}

bool EndsInCutaway(const char* word) {
  // Callers use this only after TileNumber has accepted the word, so a trailing c or C is the
  // cutaway mark.
  size_t n = std::strlen(word);
  return n > 0 && (word[n - 1] == 'c' || word[n - 1] == 'C');
}

// An empty directory stays empty, so file names are used as given rather than under "/".
void EnsureTrailingSlash(StringBuffer& dir) {
  int32_t n = dir.length();
  if (n == 0) return;
  char last = dir.c_str()[n - 1];
  if (last != '/' && last != '\\') dir.append("/");
}

template <typename... Args>
void FormatInto(StringBuffer& message, const char* format, Args... args) {
  // snprintf truncates to the buffer's capacity.
  std::snprintf(message.buffer(), static_cast<size_t>(message.capacity()), format, args...);
}

// Text passes through "%s", so a '%' inside it is printed, not read as a format.
void FormatInto(StringBuffer& message, const char* text) { FormatInto(message, "%s", text); }

}  // namespace

// argv is kept as a pointer, not copied. A null log sends errors to stderr.
CommandLineBuilder::CommandLineBuilder(FILE* log, int32_t argc, char** argv) : fArgc(argc), fArgv(argv) {
  fLogFile = log;
}

const char* CommandLineBuilder::UsageText() {
  return "#######################################################\n"
         "# usage: morvik (dest-object-file)\n"
         "# [-tmpl (template-object-file) [-retain] [-prefix (prefix)]]\n"
         "# [-spec (omk-attribute-file)]\n"
         "# [-wall (tga-file) (palette-file) ((style number)|(style number)c)]\n"
         "# [-headline (tga-file) (palette-file)]\n"
         "# [-graphics (tga-directory)]\n"
         "# [-sounds]\n"
         "# [-slot]\n"
         "# [-attr]\n"
         "# [-skills]\n"
         "# [-printdgrps]\n"
         "# [-catalog (bmp directory)]\n"
         "# [-ttab]\n"
         "# [-bmps (bmp directory)]\n"
         "# [-famhist (output file)]\n"
         "# [-v]\n"
         "# or one tile, the object file last:\n"
         "# morvik -wallstyle (id 0-255)[c] (tga-file) (dest-object-file)\n"
         "# morvik -wallpattern (id 0-255) (bmp-file) (dest-object-file)\n"
         "# morvik -floor (id 0-255) (bmp-file) (dest-object-file)\n"
         "# morvik -floorshadow (id 0-31) (bmp-file) (dest-object-file)\n"
         "# morvik -pooltile (id 0-19) (bmp-file) (dest-object-file)\n"
         "# morvik -watertile (id 0-15) (dest-object-file)\n"
         "#   (from NN.bmp and NN.tga in the current folder, NN the id)\n"
         "# morvik -thickwalls (zoom 1-3) (bmp-file) (dest-object-file)\n"
         "# morvik -thickcutaway (zoom 1-3) (bmp-file) (tga-file) (dest-object-file)\n"
         "#######################################################\n";
}

// Reads the next one word, or two when `second` is given, as file names. A word starting with '-'
// counts as missing. `index` moves past them only on success, e.g. "-wall a.tga p.pal" fills first
// and second and adds 2.
bool CommandLineBuilder::ReadSpriteFileArgs(int32_t& index, StringBuffer& first, StringBuffer* second,
                                            StringBuffer& message, const char* optionName) {
  int32_t k = second ? 2 : 1;
  for (int32_t i = 1; i <= k; ++i) {
    // When the second word is missing, the first has already been stored.
    if (index + i >= fArgc || IsOption(Word(index + i))) {
      FormatInto(message, "%s sprite option requires %d file arguments", optionName, k);
      return false;
    }
    CheckLength(Word(index + i));
    (i == 1 ? first : *second).assign(Word(index + i));
  }
  index += k;
  return true;
}

// Only checks that `count` words follow and fit; it does not store them or move `index`.
bool CommandLineBuilder::HaveOptionWords(int32_t index, int32_t count, StringBuffer& message,
                                         const char* optionName) {
  for (int32_t i = 1; i <= count; ++i) {
    // The first word of every tile option is its number, which may be negative; the stage
    // that uses it reports a number out of its range.
    const bool missing = index + i >= fArgc ||
                         (IsOption(Word(index + i)) && !(i == 1 && IsNegativeNumber(Word(index + i))));
    if (missing) {
      FormatInto(message, "%s option requires %d parameters", optionName, count);
      return false;
    }
    CheckLength(Word(index + i));
  }
  return true;
}

bool CommandLineBuilder::ReadWallStyleArgs(int32_t& index, StringBuffer& message) {
  if (!HaveOptionWords(index, 3, message, "wallstyle")) return false;
  if (!ReadTileNumber(Word(index + 1), "wallstyle", "id", true, fTileId, message)) return false;
  // Set only after TileNumber succeeded, e.g. "4c" gives id 4, cutaway 1.
  fCutaway = EndsInCutaway(Word(index + 1)) ? 1 : 0;
  fTgaFile.assign(Word(index + 2));
  fObjectFile.assign(Word(index + 3));
  index += 3;
  return true;
}

bool CommandLineBuilder::ReadWallPatternArgs(int32_t& index, StringBuffer& message) {
  // Same words as a floor: id, bmp file, object file. Messages name "wallpattern".
  return ReadFloorArgs(index, message, "wallpattern");
}

bool CommandLineBuilder::ReadFloorArgs(int32_t& index, StringBuffer& message, const char* optionName) {
  if (!HaveOptionWords(index, 3, message, optionName)) return false;
  if (!ReadTileNumber(Word(index + 1), optionName, "id", false, fTileId, message)) return false;
  fBmpFile.assign(Word(index + 2));
  fObjectFile.assign(Word(index + 3));
  index += 3;
  return true;
}

// Only an id and the object file. ParseCommandLine builds the image file names from the id.
bool CommandLineBuilder::ReadWaterTileArgs(int32_t& index, StringBuffer& message) {
  if (!HaveOptionWords(index, 2, message, "watertile")) return false;
  if (!ReadTileNumber(Word(index + 1), "watertile", "id", false, fTileId, message)) return false;
  fObjectFile.assign(Word(index + 2));
  index += 2;
  return true;
}

bool CommandLineBuilder::ReadThickWallArgs(int32_t& index, StringBuffer& message) {
  if (!HaveOptionWords(index, 3, message, "thickwalls")) return false;
  // The zoom is stored as given; its 1 to 3 range is not checked here.
  if (!ReadTileNumber(Word(index + 1), "thickwalls", "zoom", false, fThickWallScale, message)) return false;
  fBmpFile.assign(Word(index + 2));
  fObjectFile.assign(Word(index + 3));
  index += 3;
  return true;
}

bool CommandLineBuilder::ReadThickCutawayArgs(int32_t& index, StringBuffer& message) {
  if (!HaveOptionWords(index, 4, message, "thickcutaway")) return false;
  if (!ReadTileNumber(Word(index + 1), "thickcutaway", "zoom", false, fThickWallScale, message)) return false;
  fBmpFile.assign(Word(index + 2));
  fTgaFile.assign(Word(index + 3));
  fObjectFile.assign(Word(index + 4));
  index += 4;
  return true;
}

void CommandLineBuilder::ParseCommandLine() {
  fProgramPath.assign(fArgc > 0 && fArgv[0] ? fArgv[0] : "");
  // Every error writes this one message. The checks after the loop only run their own tests while
  // it is still empty.
  FixedStringBuffer<256> message;

  // Reads the one value word of an option into `field`; false (message set) when missing.
  auto readValue = [&](int32_t& i, StringBuffer& field, const char* missing) {
    if (i + 1 >= fArgc || IsOption(Word(i + 1))) {
      FormatInto(message, missing);
      return false;
    }
    CheckLength(Word(i + 1));
    // ++i consumes the value, so the loop resumes after it.
    field.assign(Word(++i));
    return true;
  };
  // The tile options take the object file as their last word. One named before by a word of
  // its own (or by another tile option) would be dropped in silence: it is reported instead.
  bool objectFileFromWord = false;
  // Example: "obj.iff -floor 3 a.bmp b.iff" reports obj.iff as taken by no option. "-floor 3 a.bmp
  // x.iff -wallstyle 2 t.tga y.iff" reports y.iff as a second object file. Naming the same file
  // again is accepted.
  auto readTileArgs = [&](auto read) {
    const std::string previous = fObjectFile.c_str();
    if (!read()) return false;
    if (!previous.empty() && previous != fObjectFile.c_str()) {
      if (objectFileFromWord) {
        FormatInto(message, "no option takes %s: the tile options take the object file as their last word",
                   previous.c_str());
      } else {
        FormatInto(message, "second object file not allowed: %s", fObjectFile.c_str());
      }
      return false;
    }
    // After a tile option has claimed the object file, a later different one is reported as a
    // second object file.
    objectFileFromWord = false;
    return true;
  };
  // A second use of a tile option would silently replace the first.
  auto refuseRepeat = [&](uint16_t alreadySet, const char* text) {
    if (alreadySet) FormatInto(message, text);
    return alreadySet != 0;
  };

  // Words are read left to right. Each break ends the walk with the message already set.
  for (int32_t i = 1; i < fArgc; ++i) {
    const char* word = Word(i);
    if (std::strcmp(word, "-v") == 0) {
      fVerbose = 1;
    } else if (std::strcmp(word, "-catalog") == 0) {
      if (!readValue(i, fCatalogDir, "catalog option requires parameter for bmp directory")) break;
      fMakeCatalog = 1;
    } else if (std::strcmp(word, "-ttab") == 0) {
      fMakeTreeTables = 1;
    } else if (std::strcmp(word, "-printdgrps") == 0) {
      fPrintDrawGroups = 1;
    } else if (std::strcmp(word, "-retain") == 0) {
      fRetain = 1;
    } else if (std::strcmp(word, "-prefix") == 0) {
      if (!readValue(i, fPrefix, "prefix option requires parameter")) break;
    } else if (std::strcmp(word, "-tmpl") == 0) {
      if (fHasTemplate) {
        FormatInto(message, "only one template file allowed");
        break;
      }
      if (!readValue(i, fTemplateFile, "tmpl option requires parameter")) break;
      fHasTemplate = 1;
    } else if (std::strcmp(word, "-spec") == 0) {
      if (fAttributesFile.length() > 0) {
        FormatInto(message, "only one spec file allowed");
        break;
      }
      if (!readValue(i, fAttributesFile, "spec option requires parameter")) break;
      // readValue never stores an empty word here, since a missing value already broke the loop.
      XASSERT(fAttributesFile.length() > 0, "got a 0 length string for spec file");
    } else if (std::strcmp(word, "-sounds") == 0) {
      fMakeSounds = 1;
    } else if (std::strcmp(word, "-dgrp") == 0) {
      // No break: the walk goes on, and the message is printed after it unless a later error
      // writes over it.
      FormatInto(message, "-dgrp option no longer valid.\nDid you get fresh $/pevcontent/scripts?\n");
    } else if (std::strcmp(word, "-dgrp2") == 0) {
      FormatInto(message, "-dgrp2 option no longer valid.\nDid you get fresh $/pevcontent/scripts?\n");
    } else if (std::strcmp(word, "-graphics") == 0) {
      fMakeGraphics = 1;
      // No break on a missing directory: the walk goes on with the message set.
      if (ReadSpriteFileArgs(i, fGraphicsDir, nullptr, message, "graphics")) EnsureTrailingSlash(fGraphicsDir);
    } else if (std::strcmp(word, "-bmps") == 0) {
      fMakeBitmaps = 1;
      if (ReadSpriteFileArgs(i, fBitmapDir, nullptr, message, "bmps")) EnsureTrailingSlash(fBitmapDir);
    } else if (std::strcmp(word, "-famhist") == 0) {
      if (!readValue(i, fFamilyHistoryFile, "famhist option requires parameter")) break;
      fMakeFamilyHistory = 1;
    } else if (std::strcmp(word, "-wall") == 0) {
      if (refuseRepeat(fMakeWall, "only one wall option allowed")) break;
      if (!ReadSpriteFileArgs(i, fTgaFile, &fPaletteFile, message, "wall")) break;
      if (i + 1 >= fArgc || IsOption(Word(i + 1))) {
        // Names the word after the two files, or the option itself when the arguments end there.
        FormatInto(message, "\"%s\": wall options expecting three parameters", i + 1 >= fArgc ? word : Word(i + 1));
        break;
      }
      const char* style = Word(++i);
      int32_t value = 0;
      // "3x" is no style, and a huge style must not wrap into range.
      const bool number = TileNumber(style, true, value);
      // Rejects "0", "3x" and numbers out of the i32 range. A negative style such as "-2" starts
      // with '-' and is already caught above as a missing word.
      if (!number || value < 1) {
        FormatInto(message, "\"%s\": wallstyle >=1 expected", style);
        break;
      }
      fWallStyle = value;
      fCutaway = EndsInCutaway(style) ? 1 : 0;
      fMakeWall = 1;
    } else if (std::strcmp(word, "-slot") == 0) {
      fMakeSlots = 1;
    } else if (std::strcmp(word, "-headline") == 0) {
      // Deprecated, but still accepted and recorded.
      std::printf("-headline is a depracated argument. Compress headlines using -graphics instead.\n");
      if (refuseRepeat(fMakeHeadline, "only one headline option allowed")) break;
      fMakeHeadline = 1;
      // Stop at a missing file: a word left unread would be taken for the object file.
      if (!ReadSpriteFileArgs(i, fHeadlineTgaFile, &fHeadlinePaletteFile, message, "headline")) break;
    } else if (std::strcmp(word, "-attr") == 0) {
      fMakeAttributes = 1;
    } else if (std::strcmp(word, "-wallstyle") == 0) {
      if (refuseRepeat(fMakeWallStyle, "only one wallstyle option allowed")) break;
      // The repeat check comes before reading, so a second use fails before taking any words.
      if (!readTileArgs([&] { return ReadWallStyleArgs(i, message); })) break;
      std::printf("Making wall style from %s\n", fTgaFile.c_str());
      fMakeWallStyle = 1;
    } else if (std::strcmp(word, "-wallpattern") == 0) {
      if (refuseRepeat(fMakeWallPattern, "only one wallpattern option allowed")) break;
      if (!readTileArgs([&] { return ReadWallPatternArgs(i, message); })) break;
      std::printf("Making wall pattern from %s\n", fBmpFile.c_str());
      fMakeWallPattern = 1;
    } else if (std::strcmp(word, "-floor") == 0 || std::strcmp(word, "-floorshadow") == 0 ||
               std::strcmp(word, "-pooltile") == 0) {
      if (refuseRepeat(fMakeFloor, "only one floor, floorshadow or pooltile option allowed")) break;
      bool pool = std::strcmp(word, "-pooltile") == 0;
      // word + 1 drops the '-', so messages name "floor", "floorshadow" or "pooltile".
      if (!readTileArgs([&] { return ReadFloorArgs(i, message, word + 1); })) break;
      std::printf(pool ? "Making pool tile from %s\n" : "Making floor from %s\n", fBmpFile.c_str());
      fMakeFloor = 1;
      // The two flags record which of the three options was given; plain -floor clears both.
      fFloorShadow = std::strcmp(word, "-floorshadow") == 0 ? 1 : 0;
      fPoolTile = pool ? 1 : 0;
    } else if (std::strcmp(word, "-watertile") == 0) {
      if (refuseRepeat(fMakeWaterTile, "only one watertile option allowed")) break;
      if (!readTileArgs([&] { return ReadWaterTileArgs(i, message); })) break;
      // Image names come from the id: 7 gives "07.bmp" and "07.tga".
      FormatInto(fBmpFile, "%02d.bmp", fTileId);
      FormatInto(fTgaFile, "%02d.tga", fTileId);
      fMakeWaterTile = 1;
    } else if (std::strcmp(word, "-thickwalls") == 0) {
      if (refuseRepeat(fMakeThickWalls, "only one thickwalls option allowed")) break;
      if (!readTileArgs([&] { return ReadThickWallArgs(i, message); })) break;
      std::printf("Making thickwalls at %d from %s\n", fThickWallScale, fBmpFile.c_str());
      fMakeThickWalls = 1;
    } else if (std::strcmp(word, "-thickcutaway") == 0) {
      if (refuseRepeat(fMakeThickCutaway, "only one thickcutaway option allowed")) break;
      if (!readTileArgs([&] { return ReadThickCutawayArgs(i, message); })) break;
      std::printf("Making thick wall cutaway from %s\n", fTgaFile.c_str());
      fMakeThickCutaway = 1;
    } else if (std::strcmp(word, "-skills") == 0) {
      fMakeSkills = 1;
    } else if (IsOption(word)) {
      FormatInto(message, "unknown option: %s", word);
      break;
    } else {
      // Any word that is not an option is the object file; a second one is an error.
      if (fObjectFile.length() > 0) {
        FormatInto(message, "second object file not allowed: %s", word);
        break;
      }
      CheckLength(word);
      fObjectFile.assign(word);
      objectFileFromWord = true;
    }
  }

  // Checked in order: an object file, then some stage to run, then a spec file for the stages that
  // read one. Example: "obj.iff -wall a.tga p.pal 2" passes, since -wall needs no spec.
  if (message.length() == 0) {
    bool anyStage = fHasTemplate || fMakeWall || fMakeSounds || fMakeGraphics || fMakeSlots || fMakeHeadline ||
                    fMakeAttributes || fMakeWallStyle || fMakeWallPattern || fMakeFloor || fMakeThickWalls ||
                    fMakeThickCutaway || fMakeSkills || fPrintDrawGroups || fMakeWaterTile || fMakeCatalog ||
                    fMakeBitmaps || fMakeTreeTables || fMakeFamilyHistory;
    bool needsSpec = fMakeSounds || fMakeGraphics || fMakeSlots || fMakeHeadline || fMakeAttributes || fMakeSkills ||
                     fPrintDrawGroups || fMakeCatalog || fMakeBitmaps || fMakeTreeTables;
    if (fObjectFile.length() == 0) FormatInto(message, "destination object file must be specified");
    else if (!anyStage) FormatInto(message, "nothing to do");
    else if (fAttributesFile.length() == 0 && needsSpec) FormatInto(message, "no spec file specified");
  }
  // These checks run even when a message is already set, and their text then replaces it.
  bool tileMode = fMakeWall || fMakeWallStyle || fMakeWallPattern || fMakeFloor || fMakeThickWalls ||
                  fMakeThickCutaway || fMakeWaterTile;
  if (fAttributesFile.length() > 0 && tileMode) FormatInto(message, "walls, floors, and pool tiles do not use a spec file");
  // -retain and -prefix are only accepted together with -tmpl. When both are given without it,
  // -retain is reported.
  if (!fHasTemplate) {
    if (fRetain) FormatInto(message, "-retain option only allowed with -tmpl option");
    else if (fPrefix.length() > 0) FormatInto(message, "-prefix option only allowed with -tmpl option");
  }

  if (message.length() > 0) {
    // Errors go to the builder's log when it has one, else to stderr.
    FILE* log = fLogFile ? fLogFile : stderr;
    // "morvik: <message>", then the usage.
    std::fprintf(log, "morvik: %s\n%s", message.c_str(), UsageText());
    // The message and usage are already printed; the thrown empty string only stops the caller.
    throw "";
  }
}
