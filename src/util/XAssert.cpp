/*
 * Routes a failed assertion: null parts become empty strings, a capturing thread keeps it for
 * MakeKeptFailure to replay later, and otherwise the mode picks the console or dialog path. Mode,
 * worker id and hook are atomics so any thread may set them, while the no-throw count belongs to
 * each thread.
 */
#include "XAssert.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "DebugStream.h"
#include "PlatformThread.h"

namespace {

std::atomic<XAssertMode> gMode{XAssertMode::kConsole};
std::atomic<uint32_t> gWorkerThreadId{0};
std::atomic<XAssertThrowHook> gThrowHook{nullptr};
thread_local int tNoThrow = 0;  // XAssertNoThrow scopes alive on this thread

constexpr size_t kMaxReportMessage = 255;

bool ConsoleFailure(const char* file, int32_t line, const char* condition, const char* message) {
  gDebugStream << "XASSERT failure: in " << file << "(" << line << ")\n";
  std::string report(condition);
  report += "; ";
  std::string msg(message);
  // A 300-character message is cut to its first 255 before it joins the condition.
  if (msg.size() > kMaxReportMessage) msg.resize(kMaxReportMessage);
  report += msg;
  // The console path lets the XASSERT macro do the break, when the report answers 1.
  return PlatformDebugReport(kPlatformReportAssert, file, line, nullptr, report.c_str()) == 1;
}

bool DialogFailure(const char* file, int32_t line, const char* condition, const char* message) {
  char text[1024];
  std::snprintf(text, sizeof text, "XASSERT failure in file %s, line %d : (%s) %s", file, line, condition,
                message);
  uint32_t worker = gWorkerThreadId.load();
  XAssertThrowHook hook = gThrowHook.load();
  // The hook runs only when a worker id is registered, it is this thread's, a hook is installed,
  // and no XAssertNoThrow lives here.
  if (worker != 0 && worker == PlatformCurrentThreadId() && hook && tNoThrow == 0) {
    hook(XAssertSite{file, line, condition, message}, text);
  }
  // Dialog mode breaks here and returns false, so the caller never breaks a second time.
  if (PlatformDebugReport(kPlatformReportAssert, file, line, nullptr, text) == 1) PlatformDebugBreak();
  return false;
}

// A failure kept by a capture, made where its reports are made.
void MakeKeptFailure(const CapturedReport& report) {
  // Replays the whole routing, so a kept failure is made by whatever mode holds when the reports
  // are made.
  if (XAssertFailure(report.text.c_str(), report.line, report.condition.c_str(),
                     report.message.c_str()))
    PlatformDebugBreak();
}

}  // namespace

bool XAssertFailure(const char* file, int32_t line, const char* condition, const char* message) {
  if (!file) file = "";
  if (!condition) condition = "";
  if (!message) message = "";
  // A kept failure never asks the capturing thread to break.
  if (ReportCapture::Record(MakeKeptFailure, file, condition, message, line)) return false;
  if (gMode.load() == XAssertMode::kDialog) return DialogFailure(file, line, condition, message);
  return ConsoleFailure(file, line, condition, message);
}

void SetXAssertMode(XAssertMode mode) { gMode.store(mode); }
XAssertMode GetXAssertMode() { return gMode.load(); }

void SetXAssertWorkerThread(uint32_t threadId) { gWorkerThreadId.store(threadId); }
uint32_t GetXAssertWorkerThread() { return gWorkerThreadId.load(); }

// Returning the previous hook lets a caller put it back later.
XAssertThrowHook SetXAssertThrowHook(XAssertThrowHook hook) { return gThrowHook.exchange(hook); }

XAssertNoThrow::XAssertNoThrow() { ++tNoThrow; }
XAssertNoThrow::~XAssertNoThrow() { --tNoThrow; }

