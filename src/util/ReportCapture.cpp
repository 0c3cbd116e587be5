/*
 * Each thread holds one capture pointer, and each capture remembers the one it replaced, so
 * captures made and destroyed in nested order restore the outer one.
 */
#include "ReportCapture.h"

#include <cstdio>
#include <utility>

namespace {

// The thread's innermost live capture, or null when it has none.
thread_local ReportCapture* tCapture = nullptr;

void MakeStandardError(const CapturedReport& report) {
  ReportToStandardError(report.text.c_str());
}

}  // namespace

ReportCapture::ReportCapture() : fOuter(tCapture) { tCapture = this; }
ReportCapture::~ReportCapture() { tCapture = fOuter; }

// Leaves the capture empty, so later reports start a fresh list.
std::vector<CapturedReport> ReportCapture::Take() { return std::exchange(fReports, {}); }

bool ReportCapture::Record(void (*make)(const CapturedReport& report), const char* text,
                           const char* condition, const char* message, int32_t line) {
  if (tCapture == nullptr) return false;
  tCapture->fReports.push_back({make, text, condition, message, line});
  return true;
}

void ReportToStandardError(const char* text) {
  // When a kept report is made, MakeStandardError calls this again, and it writes only if that
  // thread has no capture.
  if (ReportCapture::Record(MakeStandardError, text)) return;
  std::fputs(text, stderr);
}
