#include "SpriteWriter.h"

#include "PlatformThread.h"
#include "XAssert.h"

SpriteWriter::SpriteWriter()
    : fThread(PlatformCurrentThreadId()), fGateBefore(SetReportGate(this)) {}

SpriteWriter::~SpriteWriter() {
  try {
    fPool.Wait();
  } catch (...) {
    // Only after the build's own error, which gave way to it or was thrown already.
  }
  SetReportGate(fGateBefore);
}

void SpriteWriter::Hand(std::function<void()> write) {
  Settle();
  fPending = true;
  fPool.Start(1, [thread = fThread, write = std::move(write)](size_t) {
    XAssertActingFor acting(thread);
    write();
  });
}

void SpriteWriter::Settle() {
  if (!Done()) std::rethrow_exception(fFailed);
}

bool SpriteWriter::Keep(const char* text, void (*make)(const char*)) {
  if (!fPending) return false;
  fKept.emplace_back(make, text);
  return true;
}

bool SpriteWriter::Done() {
  if (fPending) {
    fPending = false;
    try {
      fPool.Wait();
    } catch (...) {
      fFailed = std::current_exception();
    }
    std::vector<std::pair<void (*)(const char*), std::string>> kept;
    kept.swap(fKept);
    if (fFailed == nullptr) {
      for (const auto& line : kept) line.first(line.second.c_str());
    }
  }
  return fFailed == nullptr;
}
