#include "flatfile.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "PlatformFile.h"
#include "XAssert.h"

namespace {

constexpr int64_t kMaxFlatSize = UINT32_MAX;

// Widens the span [from, to) (empty when from == to) to take in [at, end).
void JoinSpan(int64_t& from, int64_t& to, int64_t at, int64_t end) {
  if (from == to) {
    from = at;
    to = end;
  } else {
    from = std::min(from, at);
    to = std::max(to, end);
  }
}

}  // namespace

// Hands the spans written to the disk on a thread of its own: a request may wait on the
// disk's queue or journal for some milliseconds (at times tens), which the writer need not.
// Spans asked for while one is handed over are joined into the next request.
class FlatFile::WriteBehind {
 public:
  explicit WriteBehind(PlatformFile* file) : fFile(file) {}
  ~WriteBehind() {
    {
      std::lock_guard<std::mutex> hold(fLock);
      fQuit = true;
    }
    fWork.notify_all();
    if (fThread.joinable()) fThread.join();
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Asks for the bytes from `from` up to `to` to be handed over. Called by the file's owner.
  void Request(int64_t from, int64_t to) {
    {
      std::lock_guard<std::mutex> hold(fLock);
      JoinSpan(fFrom, fTo, from, to);
    }
    if (!fThread.joinable()) fThread = std::thread([this] { Run(); });
    fWork.notify_one();
  }

  // Drops what is asked and not handed over yet, and waits for a hand-over under way.
  void Settle() {
    std::unique_lock<std::mutex> hold(fLock);
    fFrom = fTo = 0;
    fIdle.wait(hold, [this] { return !fBusy; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
      fWork.wait(hold, [this] { return fQuit || fFrom != fTo; });
      if (fQuit) return;
      const int64_t from = fFrom;
      const int64_t to = fTo;
      fFrom = fTo = 0;
      fBusy = true;
      hold.unlock();
      PlatformFileStartWriteback(fFile, from, to - from);
      hold.lock();
      fBusy = false;
      fIdle.notify_all();
    }
  }

  PlatformFile* const fFile;
  std::thread fThread;
  std::mutex fLock;
  std::condition_variable fWork;  // a span is asked for, or the thread is to end
  std::condition_variable fIdle;  // a hand-over ended
  int64_t fFrom = 0;              // the span asked for (empty when fFrom == fTo)
  int64_t fTo = 0;
  bool fBusy = false;  // a hand-over is under way
  bool fQuit = false;
};

FlatFile::FlatFile() : fFile(nullptr), fWritable(0) {}

FlatFile::~FlatFile() {
  if (fFile) Close();
}

int32_t FlatFile::Open(const StringBuffer& name) {
  if (fFile) return kFlatAlreadyOpen;
  fWritable = 1;
  PlatformFile* file = PlatformFileOpen(name.c_str(), PlatformOpenMode::kReadWriteExisting);
  // Only a file that may not be written opens for reading instead: one that the system
  // failed to open (an I/O error, no file handle left) is not passed off as read-only.
  if (!file && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    fWritable = 0;
    file = PlatformFileOpen(name.c_str(), PlatformOpenMode::kReadExisting);
  }
  if (!file) return kFlatFailed;
  return Adopt(file, name);
}

int32_t FlatFile::OpenForReading(const StringBuffer& name) {
  if (fFile) return kFlatAlreadyOpen;
  PlatformFile* file = PlatformFileOpen(name.c_str(), PlatformOpenMode::kReadExisting);
  if (!file) return kFlatFailed;
  return Adopt(file, name);
}

int32_t FlatFile::Adopt(PlatformFile* file, const StringBuffer& name) {
  if (fFile) {
    PlatformFileClose(file);
    return kFlatAlreadyOpen;
  }
  if (!file) return kFlatFailed;
  fFailure = 0;
  fHostError = 0;
  fFailedName.clear();
  fUndo.clear();
  fRepairable = false;
  fFailedFrom = fFailedTo = 0;
  fWritable = PlatformFileIsWritable(file) ? 1 : 0;
  const int64_t size = PlatformFileSize(file);
  if (size < 0 || size > kMaxFlatSize) {  // positions are 32-bit
    PlatformFileClose(file);
    fWritable = 0;
    return kFlatFailed;
  }
  fFile = file;
  fName = name.c_str();
  fPos = 0;
  fSize = fWritable ? size : -1;
  fSyncedSize = size;
  return 0;
}

int64_t FlatFile::Size() const { return fSize >= 0 ? fSize : PlatformFileSize(fFile); }

void FlatFile::Wrote(int64_t at, int64_t put) {
  fPos = at + put;
  if (put > 0 && fSize >= 0 && fPos > fSize) fSize = fPos;
  if (fBehindStep == 0 || put <= 0) return;
  JoinSpan(fBehindFrom, fBehindTo, at, fPos);
  if (fBehindTo - fBehindFrom < int64_t(fBehindStep)) return;
  if (!fBehind) fBehind = std::make_unique<WriteBehind>(fFile);
  fBehind->Request(fBehindFrom, fBehindTo);
  fBehindFrom = fBehindTo = 0;
}

int32_t FlatFile::Poison(int32_t code) {
  if (fFailure == 0) {
    fFailure = code;
    fHostError = PlatformFileLastError(fFile);
    fFailedName = fName;
  }
  fRepairable = false;
  return code;
}

int32_t FlatFile::PoisonWrite(int64_t at, int64_t count) {
  const bool first = fFailure == 0;
  Poison(kFlatShortWrite);
  if (first || fRepairable) {
    fRepairable = true;
    JoinSpan(fFailedFrom, fFailedTo, at, at + count);
  }
  return kFlatShortWrite;
}

void FlatFile::KeepForUndo(int64_t at, int64_t count) {
  constexpr int64_t kUndoLimit = 4096;  // headers; data go to blocks that nothing names yet
  if (!fWritable || at >= fSyncedSize || count > kUndoLimit || count <= 0) return;
  std::string before(size_t(std::min(count, fSyncedSize - at)), '\0');
  const int64_t got = PlatformFilePeekAt(fFile, before.data(), int64_t(before.size()), at);
  before.resize(size_t(std::max<int64_t>(got, 0)));
  if (!before.empty()) fUndo.emplace_back(at, std::move(before));
}

int32_t FlatFile::WriteRefusal(int64_t at, int64_t count) const {
  if (fFailure == 0) return 0;
  if (fRepairable && at >= fFailedFrom && at + count <= fFailedTo) return 0;
  return fFailure;
}

void FlatFile::SetWriteBehind(uint32_t step) {
  fBehind.reset();
  fBehindStep = step;
  fBehindFrom = fBehindTo = 0;
}

int32_t FlatFile::Close() {
  XASSERT(ValidFile(), "closing an unopened file");
  if (!fFile) return kFlatNotOpen;
  fBehind.reset();  // no hand-over outlives the file
  if (fFailure != 0 && fWritable && fSize > fSyncedSize) PlatformFileTruncate(fFile, fSyncedSize);
  fUndo.clear();
  PlatformFileClose(fFile);
  fFile = nullptr;
  fName.clear();
  fPos = 0;
  fSize = -1;
  fBehindStep = 0;
  fBehindFrom = fBehindTo = 0;
  return fFailure;
}

int32_t FlatFile::Read(void* buffer, int32_t& count) {
  if (!fFile) return kFlatNotOpen;
  if (count == 0) return 0;
  if (count < 0 || !buffer) return kFlatShortRead;
  int64_t got = PlatformFileReadAt(fFile, buffer, count, fPos);
  fPos += got;
  return got == count ? 0 : kFlatShortRead;
}

int32_t FlatFile::ReadByte(void* byte) {
  int32_t one = 1;
  return Read(byte, one);
}

int32_t FlatFile::Write(const void* buffer, int32_t& count) {
  if (!fFile) return kFlatNotOpen;
  if (count == 0) return 0;
  if (count < 0 || !buffer) return kFlatShortWrite;
  if (int32_t refused = WriteRefusal(fPos, count)) return refused;
  if (fPos + count > kMaxFlatSize) return kFlatShortWrite;
  if (!fWritable) return kFlatShortWrite;
  const int64_t at = fPos;
  KeepForUndo(at, count);
  int64_t put = PlatformFileWriteAt(fFile, buffer, count, at);
  Wrote(at, put);
  return put == count ? 0 : PoisonWrite(at, count);
}

int32_t FlatFile::WriteGathered(const void* first, int32_t firstCount, const void* second,
                                int32_t secondCount) {
  if (!fFile) return kFlatNotOpen;
  if (firstCount < 0 || secondCount < 0 || !first || !second) return kFlatShortWrite;
  const int64_t count = int64_t(firstCount) + secondCount;
  if (count == 0) return 0;
  if (int32_t refused = WriteRefusal(fPos, count)) return refused;
  if (fPos + count > kMaxFlatSize) return kFlatShortWrite;
  if (!fWritable) return kFlatShortWrite;
  const int64_t at = fPos;
  KeepForUndo(at, count);
  int64_t put = PlatformFileWriteAtGathered(fFile, first, firstCount, second, secondCount, at);
  Wrote(at, put);
  return put == count ? 0 : PoisonWrite(at, count);
}

int32_t FlatFile::SetPos(uint32_t position) {
  if (!fFile) return kFlatNotOpen;
  // Positions are compared as 64-bit values: 2^31 and above are plain large numbers here.
  int64_t size = Size();
  if (size < 0 || static_cast<int64_t>(position) > size) return kFlatShortRead;
  fPos = position;
  return 0;
}

int32_t FlatFile::GetEOF(uint32_t& size) {
  if (!fFile) return kFlatNotOpen;
  int64_t bytes = Size();
  if (bytes < 0) return kFlatFailed;
  size = static_cast<uint32_t>(bytes);
  return 0;
}

int64_t FlatFile::Room() const { return fFile ? PlatformFileRoom(fFile) : -1; }

int32_t FlatFile::SetEOF(uint32_t size) {
  if (!fFile) return kFlatNotOpen;
  if (!fWritable) return kFlatFailed;
  if (fFailure != 0) return fFailure;
  // A failed resize keeps the position.
  if (!PlatformFileTruncate(fFile, size)) return Poison(kFlatFailed);
  fSize = size;
  fPos = size;
  return 0;
}

bool FlatFile::MapView(uint32_t offset, uint32_t length, PlatformFileView& view) {
  return fFile != nullptr && view.Map(fFile, offset, length);
}

int32_t FlatFile::CopyFrom(FlatFile& source, uint32_t offset, uint32_t count) {
  if (!fFile || !source.fFile) return kFlatNotOpen;
  if (count == 0) return 0;
  if (int32_t refused = WriteRefusal(fPos, count)) return refused;
  if (fPos + count > kMaxFlatSize) return kFlatShortWrite;
  if (!fWritable) return kFlatShortWrite;
  // A source that ends before the bytes is no failure of this file's host.
  const int64_t sourceSize = source.Size();
  if (sourceSize < 0 || int64_t(offset) + count > sourceSize) return kFlatShortWrite;
  const int64_t at = fPos;
  KeepForUndo(at, count);
  int64_t copied = PlatformFileCopyRange(source.fFile, offset, fFile, at, count);
  Wrote(at, copied);
  return copied == count ? 0 : PoisonWrite(at, count);
}

bool FlatFile::StartWriteback(uint32_t offset, uint32_t length) {
  return fFile != nullptr && PlatformFileStartWriteback(fFile, offset, length);
}

int32_t FlatFile::Flush() {
  if (!fFile) return kFlatNotOpen;
  // The sync takes whatever is still asked for.
  fBehindFrom = fBehindTo = 0;
  if (fBehind) fBehind->Settle();
  if (fFailure != 0) return fFailure;
  if (!PlatformFileFlush(fFile)) {
    Poison(kFlatFailed);
    // Newest first: each range ends as it was at the last good sync.
    for (auto it = fUndo.rbegin(); it != fUndo.rend(); ++it)
      PlatformFileWriteAt(fFile, it->second.data(), int64_t(it->second.size()), it->first);
    fUndo.clear();
    return kFlatFailed;
  }
  fUndo.clear();
  if (fSize >= 0) fSyncedSize = fSize;
  return 0;
}

int32_t FlatFile::GetName(StringBuffer& name) {
  if (!fFile) return kFlatNotOpen;
  name.assign(fName.c_str());
  return 0;
}

int32_t FlatFile::Create(const StringBuffer& name) {
  if (fFile) return kFlatAlreadyOpen;
  if (PlatformPathExists(name.c_str())) return kFlatFileExists;
  PlatformFile* file = PlatformFileOpen(name.c_str(), PlatformOpenMode::kCreateNew);
  if (!file) return kFlatCreateFailed;
  PlatformFileClose(file);
  return 0;
}

int32_t FlatFile::Delete(const StringBuffer& name) {
  if (fFile) return kFlatAlreadyOpen;
  if (!PlatformPathExists(name.c_str())) return kFlatNoSuchFile;
  return PlatformFileDelete(name.c_str()) ? 0 : kFlatDeleteFailed;
}
