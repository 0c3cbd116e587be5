/*
 * Each insertion first offers its text to ReportCapture; only when no capture keeps it is the text
 * appended and flushed at once, so the buffer is normally empty between calls.
 */
#include "DebugStream.h"

#include "PlatformDebug.h"
#include "ReportCapture.h"

DebugStream gDebugStream;

DebugStream::~DebugStream() {
  if (!fBuffer.empty()) {
    fBuffer += "\n";
    PlatformDebugOutput(fBuffer.c_str());
    fBuffer.clear();
  }
}

namespace {

// Replays a kept insertion through gDebugStream as plain text, so an int32_t insertion comes back
// already formatted.
void MakeDebugText(const CapturedReport& report) { gDebugStream << report.text.c_str(); }

}  // namespace

DebugStream& DebugStream::operator<<(const char* text) {
  // A null text is kept as an empty string, since a std::string cannot be built from null.
  if (ReportCapture::Record(MakeDebugText, text != nullptr ? text : "")) return *this;
  if (text) fBuffer += text;
  Flush();
  return *this;
}

DebugStream& DebugStream::operator<<(int32_t value) {
  if (ReportCapture::Record(MakeDebugText, std::to_string(value).c_str())) return *this;
  fBuffer += std::to_string(value);
  Flush();
  return *this;
}

void DebugStream::Flush() {
  PlatformDebugOutput(fBuffer.c_str());
  fBuffer.clear();
}
