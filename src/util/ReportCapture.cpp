#include "ReportCapture.h"

#include <cstdio>

namespace {

thread_local int32_t tDepth = 0;
thread_local int32_t tReports = 0;
thread_local ReportGate* tGate = nullptr;
thread_local bool tInGate = false;

// True when the calling thread's gate drops its report, or keeps the line `text` (null for a
// report that is no line) to make it later with `make`.
bool GateTakes(const char* text, void (*make)(const char*)) {
  if (tGate == nullptr || tInGate) return false;
  tInGate = true;
  const bool taken = (text != nullptr && tGate->Keep(text, make)) || !tGate->Open();
  tInGate = false;
  return taken;
}

}  // namespace

ReportCapture::ReportCapture() : fReportsBefore(tReports) { ++tDepth; }
ReportCapture::~ReportCapture() { --tDepth; }
int32_t ReportCapture::Reports() const { return tReports - fReportsBefore; }

bool ReportCapture::Take() {
  if (tDepth == 0) return GateTakes(nullptr, nullptr);
  ++tReports;
  return true;
}

bool ReportCapture::TakeLine(const char* text, void (*make)(const char*)) {
  if (tDepth == 0) return GateTakes(text, make);
  ++tReports;
  return true;
}

ReportGate* SetReportGate(ReportGate* gate) {
  ReportGate* before = tGate;
  tGate = gate;
  return before;
}

void ReportToStandardError(const char* text) {
  if (ReportCapture::Take()) return;
  std::fputs(text, stderr);
}
