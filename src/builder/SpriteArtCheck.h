// The checks that the graphics stage makes before it writes anything: every sprite it will
// render must find its art (palette file, sheet, alpha image, mask), the art must be of a
// kind the build takes, the images that are laid over one another must fit, and every cell
// of the sprite must lie inside its sheet. Only the files' headers are read, and the palette
// files whole (768 bytes, or a BMP's colour table), which must hold a palette. A fault found
// here ends the build while the object file is as it was; the same faults found while the
// sprites are written would leave the sprites before them written.
//
// The files the check opens stay open for the render (SpriteArt), so that a build opens each
// file of its art once: the render reads the pixels through them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "MakeSPR.h"

class ObjectBuilder;
class SpecSet;
class StringBuffer;

// The art files that the check opened, kept open for the sprite render. Each file is read by
// one load and closed by it; a load that finds its file closed opens it by its path. Each
// sheet's files are used by one thread at a time.
class SpriteArt {
 public:
  struct Sheet {
    OpenedImage image;      // the palette BMP (bmp) and, for a TGA sheet, the TGA (tga)
    bool hasAlpha = false;  // its alpha image exists
    OpenedImage alpha;      // the alpha image (tga)
  };
  // The sheet of the source path `source` (a BMP sheet when `isBMP`), or null when the check
  // did not see it.
  Sheet* FindSheet(const std::string& source, bool isBMP);
  // The mask file of path `path` (bmp), or null when the check did not see it.
  OpenedImage* FindMask(const std::string& path);

 private:
  friend class SpriteArtKeeper;
  std::map<std::string, std::unique_ptr<Sheet>> fSheets;
  std::map<std::string, std::unique_ptr<OpenedImage>> fMasks;
};

// Checks the art of every sprite spec of `specs` that `builder` (or null: every one) would
// render from `graphicsDir`; ends the build with ThrowError at the first fault. With an
// empty `graphicsDir` nothing is checked (the stage refuses it on its own). The files it
// opened go into `kept` where given (as many as the process may keep open beside its other
// files), else they are closed.
void CheckSpriteArt(SpecSet& specs, const StringBuffer& graphicsDir, ObjectBuilder* builder,
                    SpriteArt* kept = nullptr);
