// Reports made by work done ahead of time on a thread of its own.
//
// A sprite build loads sheets and encodes frames on threads beside the build's own. Every
// result made there is kept only when its work said nothing at all: a result that reported
// anything (an assertion, debug text, standard error, a warning, a log line, an error thrown)
// is thrown away and made again on the build's thread, in its place, where its reports then
// appear once and in order. So every report channel that such work may reach asks
// ReportCapture::Take first, and the rule itself lives in one place, RunReportingNothing.
//
// Thread rules: a capture belongs to the thread that made it and sees only that thread's
// reports; captures nest.
#pragma once

#include <cstdint>
#include <utility>

class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Reports made on this thread while this capture lived.
  int32_t Reports() const;

  // Asked by every report channel before it reports: true when the calling thread has a
  // capture, which then counts the report, or has a gate that drops it; the channel then
  // reports nothing.
  static bool Take();
  // Take for a channel of lines (the build's log): a gate may also keep `text`, to make it
  // later with `make`.
  static bool TakeLine(const char* text, void (*make)(const char*));

 private:
  int32_t fReportsBefore;
};

// A gate that a thread's reports pass, while it is set on the thread, before they are made:
// for a thread that has handed work of its own to another thread (a sprite build's writes),
// whose reports must still come after that work's and not at all when it failed. Reports made
// under a capture do not reach it.
class ReportGate {
 public:
  virtual ~ReportGate() = default;
  // Called on the gate's thread before each of its reports; false drops the report. A report
  // made within the gate's calls passes without it.
  virtual bool Open() = 0;
  // Called before a line of a channel that makes lines (TakeLine): true when the gate keeps
  // the line, to make it later with `make` (or drop it, as Open would the report); false
  // when the line is to pass through Open now.
  virtual bool Keep(const char* text, void (*make)(const char*)) = 0;
};

// Sets the calling thread's gate (null for none); answers the gate it replaces.
ReportGate* SetReportGate(ReportGate* gate);

// Writes `text` to standard error unless the calling thread captures its reports.
void ReportToStandardError(const char* text);

// Runs `work` (answering bool) with this thread's reports captured. True only when it answered
// true, threw nothing and reported nothing: otherwise whatever it made is to be thrown away
// and made again on the build's thread.
template <class Work>
bool RunReportingNothing(Work&& work) {
  ReportCapture capture;
  bool done = false;
  try {
    done = std::forward<Work>(work)();
  } catch (...) {
    return false;
  }
  return done && capture.Reports() == 0;
}
