// A rebuild of an object file, for the tests that make its host calls fail: an object file of
// either format after a first build, the art and object-make file of a second build in place,
// and what the file lists before and after a clean second build. The builds run in this
// process on one sprite thread, so that their host calls come in one order.
#ifndef TESTS_BUILDER_REBUILDSUPPORT_H
#define TESTS_BUILDER_REBUILDSUPPORT_H

#include <cstdint>
#include <string>

#include "CrashReplay.h"
#include "TestTempFolder.h"

// What the second build changes.
enum class RebuildShape {
  // Both sprites of kTwoSpriteSpec and their palettes replaced; two of three sounds dropped.
  kReplace,
  // The same, and a third sprite whose sheet went from 32-bit to 24-bit (its SPR2 goes, an
  // SPR# comes) and a fourth sprite that is new.
  kAddAndDrop,
  // No object-make file: a floor tile (-floor 5) made again from a BMP whose pixels changed.
  kFloor,
  // Records of the object-make file (-slot -attr -skills -bmps): a slot set, an attribute
  // label set, a skill table and a bitmap resource, each changed.
  kRecords,
  // -headline: the sprites of a headline tag cut from a 32-bit sheet whose pixels changed.
  kHeadline,
  // -catalog -ttab over an object definition: its catalog values and thumbnail, and its
  // tree table, each changed.
  kObject,
};

// The sounds of the first build: ids 1, 2 and 3 (the second keeps 2, with another name).
extern const char kFirstSoundsSpec[];

struct Rebuild {
  TestTempFolder dir;
  const std::string path;  // the object file
  const crashreplay::ResFormat format;
  const RebuildShape shape;
  std::string first;                // the file's bytes after the first build
  crashreplay::ResContents before;  // what it lists then
  crashreplay::ResContents after;   // what it lists after a clean second build
  std::string log;                  // the last build's log

  Rebuild(crashreplay::ResFormat format, RebuildShape shape = RebuildShape::kReplace);

  // Writes the art and object-make file of the first build (`round` 0) or the second (1).
  void UseInputs(int round) const;
  // Puts the object file back as the first build left it.
  void Restore() const;
  // The second build (-graphics -sounds, -floor, -slot -attr -skills -bmps, or -headline)
  // into the object file as it is; answers its result and keeps its log.
  int32_t Build();
  // What the object file lists now.
  crashreplay::ResContents List() const;
  // "IFF 1.0" or "IFF 2.x".
  std::string FormatName() const;

  // After a failed build: the chain of blocks ends exactly at the file's end, the file lists
  // each resource once, old or new, and a build after it (with no fault) makes what the clean
  // second build makes. Failures say `how`.
  void CheckAfterFailure(const std::string& how);
};

#endif  // TESTS_BUILDER_REBUILDSUPPORT_H
