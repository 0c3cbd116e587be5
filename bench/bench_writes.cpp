// The cost of one write in a resource file as the file grows: a fresh file gets N small
// sprites, each with a palette of its own, written and let go one by one as a graphics build
// writes them, then closed (the commit and the saved map). A write's cost should not grow
// with the resources already in the file: the per-write figures of 600, 6,000 and 20,000
// resources should match.
//
//   bench_writes [rounds] [counts...]      (default 5 rounds; 600 6000 20000)
//
// For each format (IFF 2.x, IFF 1.0) and count it prints the median over the rounds of the
// whole run (create to close), the microseconds per resource written, and the cost per write
// of the last tenth of the writes against the first tenth (1.0: flat). Files are made in the
// system's temporary folder. Not run by the test command; with another build of the program,
// run the two in turns on an otherwise idle machine for figures that mean anything.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "MHandle.h"
#include "StringBuffer.h"

namespace {

constexpr uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
constexpr uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double total = 0;       // seconds, create to close
  double firstTenth = 0;  // seconds of the first tenth of the writes
  double lastTenth = 0;   // and of the last
};

// Writes `count` resources (sprites and palettes in turn) into a fresh file at `path`.
bool WriteFile(bool iff2, const std::string& path, int count, Run& run) {
  std::remove(path.c_str());
  FixedStringBuffer<1024> name(path.c_str());
  std::unique_ptr<iResFile> file;
  if (iff2)
    file = std::make_unique<IFFResFile2>();
  else
    file = std::make_unique<IFFResFile>();
  const double start = Now();
  if (file->Create(name) != 0 || file->Open(name) != 0) return false;
  const int tenth = std::max(1, count / 10);
  double tenthStart = Now();
  for (int i = 0; i < count; ++i) {
    if (i == tenth) run.firstTenth = Now() - tenthStart;
    if (i == count - tenth) tenthStart = Now();
    const bool sprite = i % 2 == 0;
    const uint32_t size = sprite ? 600 + uint32_t(i % 97) : 1024;
    MHandle* h = HAlloc(size);
    if (h == nullptr) return false;
    char* data = HLock(h);
    for (uint32_t k = 0; k < size; ++k) data[k] = char(k * 7 + i);
    HUnlock(h);
    char label[32];
    std::snprintf(label, sizeof label, "sprite %d", i / 2);
    file->AddResource(h, sprite ? kSPR2 : kPALT, uint16_t(1000 + i / 2),
                      FixedStringBuffer<64>(sprite ? label : ""), true);
    file->WriteResource(h);
    if (file->GetError() != 0) return false;
    file->DetachAndDispose(h);
  }
  run.lastTenth = Now() - tenthStart;
  if (file->Close() != 0) return false;
  run.total = Now() - start;
  std::remove(path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(10, std::atoi(argv[i])));
  if (counts.empty()) counts = {600, 6000, 20000};
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_writes_" +
                           std::to_string(long(getpid())) + ".iff";
  std::printf("%-8s %8s %10s %14s %18s\n", "format", "count", "seconds", "us per write",
              "last/first tenth");
  for (bool iff2 : {true, false}) {
    for (int count : counts) {
      std::vector<double> totals, ratios;
      for (int r = 0; r < rounds; ++r) {
        Run run;
        if (!WriteFile(iff2, path, count, run)) {
          std::fprintf(stderr, "bench_writes: a write to %s failed\n", path.c_str());
          return 1;
        }
        totals.push_back(run.total);
        ratios.push_back(run.firstTenth > 0 ? run.lastTenth / run.firstTenth : 0);
      }
      const double total = Median(totals);
      std::printf("%-8s %8d %10.4f %14.2f %18.2f\n", iff2 ? "IFF 2.x" : "IFF 1.0", count, total,
                  total * 1e6 / count, Median(ratios));
    }
  }
  return 0;
}
