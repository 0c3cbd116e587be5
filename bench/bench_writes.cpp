// The cost of one write in a resource file as the file grows: a fresh file gets N small
// sprites, each with a palette of its own, written and let go one by one as a graphics build
// writes them, then closed (the commit and the saved map). A write's cost should not grow
// with the resources already in the file: the per-write figures of 600, 6,000 and 20,000
// resources should match.
//
//   bench_writes [rounds] [counts...]      (default 5 rounds; 600 6000 20000)
//   BASELINE=/path/to/bench_writes bench_writes [rounds] [counts...]
//
// For each format (IFF 2.x, IFF 1.0) and count it prints the median over the rounds of the
// whole run (create to close), the microseconds per resource written, and the cost per write
// of the last tenth of the writes against the first tenth (1.0: flat). Files are made in the
// system's temporary folder. Not run by the test command; the machine should be otherwise
// idle for figures that mean anything.
//
// With BASELINE (this program of another build), each round runs, per count, this program,
// the baseline and this program once more, each as a process of its own with one round of
// that count, the order reversed every other round; printed per format and count: the medians
// of this build and of the baseline, the median over the rounds of this / baseline, and of
// this / this once more (/itself): a ratio within that one's distance from 1.00 shows nothing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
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

// Runs `program` for one round of `count` and reads its microseconds per write of each
// format ("IFF 2.x" and "IFF 1.0" lines). False when it fails or prints no such line.
bool RunOnce(const std::string& program, int count, std::map<std::string, double>& perWrite) {
  const std::string command = "'" + program + "' 1 " + std::to_string(count);
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    int lineCount = 0;
    double seconds = 0;
    double us = 0;
    char version[8] = {};
    if (std::sscanf(line, "IFF %7s %d %lf %lf", version, &lineCount, &seconds, &us) == 4 &&
        lineCount == count)
      perWrite[std::string("IFF ") + version] = us;
  }
  return pclose(out) == 0 && perWrite.size() == 2;
}

// The paired rounds of this program (`self`) against `baseline`.
int RunPaired(const std::string& self, const std::string& baseline, int rounds,
              const std::vector<int>& counts) {
  // format -> count -> the figures of each round
  std::map<std::string, std::map<int, std::vector<double>>> mine, theirs, again;
  for (int r = 0; r < rounds; ++r) {
    for (int count : counts) {
      std::map<std::string, double> a, b, c;
      const bool ok = r % 2 ? RunOnce(baseline, count, b) && RunOnce(self, count, a) && RunOnce(self, count, c)
                            : RunOnce(self, count, a) && RunOnce(baseline, count, b) && RunOnce(self, count, c);
      if (!ok) {
        std::fprintf(stderr, "bench_writes: a run of %d resources failed\n", count);
        return 1;
      }
      for (const auto& [format, us] : a) {
        mine[format][count].push_back(us);
        theirs[format][count].push_back(b[format]);
        again[format][count].push_back(c[format]);
      }
    }
  }
  std::printf("%-8s %8s %14s %14s %10s %8s\n", "format", "count", "us per write", "baseline", "/baseline",
              "/itself");
  for (const char* format : {"IFF 2.x", "IFF 1.0"}) {
    for (int count : counts) {
      const auto& a = mine[format][count];
      const auto& b = theirs[format][count];
      const auto& c = again[format][count];
      std::vector<double> vsBase, vsItself;
      for (size_t i = 0; i < a.size(); ++i) {
        vsBase.push_back(a[i] / b[i]);
        vsItself.push_back(a[i] / c[i]);
      }
      std::printf("%-8s %8d %14.2f %14.2f %10.2f %8.2f\n", format, count, Median(a), Median(b),
                  Median(vsBase), Median(vsItself));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::max(10, std::atoi(argv[i])));
  if (counts.empty()) counts = {600, 6000, 20000};
  if (const char* baseline = std::getenv("BASELINE"); baseline != nullptr && *baseline != 0) {
    const std::string other = baseline;
    unsetenv("BASELINE");  // the runs it starts run one round each, unpaired
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      std::fprintf(stderr, "bench_writes: cannot find this program's path\n");
      return 1;
    }
    return RunPaired(std::string(self, size_t(length)), other, rounds, counts);
  }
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
