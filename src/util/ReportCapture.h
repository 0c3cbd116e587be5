// Reports of work that runs apart from the build's own thread, kept to be made later.
//
// A sprite build does each sheet's work (reading, cutting, encoding) as a job that may run on
// a thread of its own and must not report anything there: while a ReportCapture lives on a
// thread, every report of that thread (a log line, a warning, debug text, standard-error text,
// an assertion) is kept in it instead of being made. The build's thread takes the kept
// reports with the job's result and makes them (CapturedReport::Make) in the place where a
// build on one thread makes them. So every report channel offers its report to
// ReportCapture::Record first.
//
// Thread rules: a capture belongs to the thread that made it and keeps only that thread's
// reports; captures nest (the innermost one keeps). Kept reports may be made on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A report as its channel took it: Make hands it to `make`, which makes it as the channel does.
struct CapturedReport {
  void (*make)(const CapturedReport& report) = nullptr;
  std::string text;  // the report's text; an assertion's file
  std::string condition;  // an assertion's condition and message
  std::string message;
  int32_t line = 0;  // an assertion's line
  void Make() const { make(*this); }
};

class ReportCapture {
 public:
  ReportCapture();   // from now on the calling thread's reports are kept here
  ~ReportCapture();  // reports go to the capture around it again, or are made
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // The reports kept since the capture was made or last taken, in their order.
  std::vector<CapturedReport> Take();

  // Asked by every report channel before it reports: true when the calling thread has a
  // capture, which keeps the report (`make` and its parts); the channel then reports nothing.
  static bool Record(void (*make)(const CapturedReport& report), const char* text,
                     const char* condition = "", const char* message = "", int32_t line = 0);

 private:
  ReportCapture* fOuter;
  std::vector<CapturedReport> fReports;
};

// Writes `text` to standard error unless the calling thread captures its reports.
void ReportToStandardError(const char* text);
