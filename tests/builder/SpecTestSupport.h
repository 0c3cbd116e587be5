// Helpers of the builder tests: tags read from markup text the way the build reads them, the
// text of a fatal error, a capture of the build log, and a run of the real morvik program.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "attribtable.h"
#include "ObjectBuilder.h"
#include "TestTempFolder.h"

// The tags of an object-make text, read through a flat file and the markup reader.
class TagFile {
 public:
  explicit TagFile(const std::string& text);
  AttribTableList& List() { return fList; }
  AttribTable& operator[](int32_t index) { return *fList.Nth(index); }

 private:
  TestTempFolder fFolder;
  AttribTableList fList;
};

// The text of the Terminate that `body` throws, or "<no error>".
template <class F>
std::string FatalText(F&& body) {
  try {
    body();
  } catch (const Terminate& error) {
    return error.c_str();
  }
  return "<no error>";
}

// While it lives, the build log goes to a temporary file.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text();

 private:
  FILE* fFile;
  FILE* fOld;
};

// What a run of the morvik program left: its exit code (-1 when it did not exit) and the text
// of its standard error stream.
struct MorvikResult {
  int code;
  std::string log;
};

// Runs the morvik program with `args`; its output streams go to files in `folder`.
MorvikResult RunMorvik(const TestTempFolder& folder, const std::vector<std::string>& args);

// A graphics build in this process: `dir`/obj.omk into a fresh, empty `dir`/obj.iff from the
// art in `dir`/art/, on `threads` sprite threads asked for whatever the work (the objects of
// the tests are small: the several-thread builds run the sheets' jobs on workers), its
// log written to `log` (which stays open). Answers ObjectBuilder::Run's result. Without
// `fresh`, the build goes into the object file as the last build left it.
int32_t RunGraphicsBuild(const TestTempFolder& dir, int32_t threads, FILE* log, bool fresh = true);

// An object-make file of two sprites (100 "one" from art/one.tga with palette 1, 101 "two"
// from art/two.tga with palette 2), each 16/8/4 pixels in four views, and a draw group (10)
// of both.
extern const char kTwoSpriteSpec[];
// The art of kTwoSpriteSpec's sprites in `dir`/art/, a sheet of four views with a palette of
// its own each; every pixel and every colour differs from one `round` to the next.
void WriteTwoSpriteArt(const TestTempFolder& dir, int round);
