// Runs a program under the system-call tracer and kills it (SIGKILL) as it enters a chosen
// call that changes a file, before the call is made: the state a kill at that moment leaves.
// Every such moment of a run is reached by numbering its calls: run once with `killAt` 0 to
// count them, then once for each number. The calls counted are those that create, open for
// writing, write (to a descriptor above standard error), cut, sync, rename, link or delete
// files. Only the program's first thread is traced. Linux only; not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KilledRun {
  bool started = false;    // the program ran under the tracer
  bool killed = false;     // it was killed at call `killAt`
  int exitCode = -1;       // when it exited on its own
  int64_t fileCalls = 0;   // calls that change files, up to the kill or the end
};

// Runs `argv` (argv[0] the program's path) with its standard output and error streams going
// to `outPath` and `errPath`, and kills it as it enters its `killAt`th call that changes a
// file (1 for the first; 0 never). The leak checker of a sanitized program is turned off in
// its environment (it cannot run under a tracer).
KilledRun RunKilledAtFileCall(const std::vector<std::string>& argv, int64_t killAt, const std::string& outPath,
                              const std::string& errPath);
