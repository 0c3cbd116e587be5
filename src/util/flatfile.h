// A byte file with classic status codes: 0 for success, a negative code otherwise.
// Resource files, image readers, the markup reader and the sprite maker's report sit on it,
// so nothing here throws. Names may use '\\' or '/' and are found whatever their case.
// Not thread-safe: one owner at a time. The one thread beside the owner's is the file's own
// write-behind thread (SetWriteBehind): it only asks the host to start writing spans that the
// owner has written (PlatformFileStartWriteback), and it is joined before the file is closed
// or the write-behind is changed.
//
// The file is served from the disk through the host layer (PlatformFile.h), as the file
// library's process-wide manager does: that manager has no mapped folders in this system.
// The position is kept here and every read and write names its offset, so a seek costs no
// host call. A file opened for writing is taken to change only through this object, which
// keeps its size; a file opened for reading asks the host for it, so it sees the growth of a
// file that another writer holds.
//
// When a sync fails, the small writes made inside the file since its last good sync (record
// and file headers) are put back as they were, in the file as the cache holds it: the system
// may have dropped them unwritten, and a reader that opens the file before the cache lets
// them go must see what the disk holds, not what it never got.
//
// A write, resize or sync that the host refused poisons the file until it is closed: every
// later write, resize and sync fails with that first code and touches nothing. After a failed
// sync the system may have dropped the bytes it could not write and answer the next sync with
// success, so no later sync can be trusted; after a failed write the file holds bytes that are
// neither old nor new. One door stays open after a failed write (not after a failed sync or
// resize): the bytes that failed writes were to change may be written again, so that their
// owner can put them back as they were. Reads go on. What failed stays readable through
// Failure() and HostError() after Close, until the next open.
#ifndef UTIL_FLATFILE_H
#define UTIL_FLATFILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StringBuffer.h"

struct PlatformFile;
class PlatformFileView;

// Status codes of FlatFile (the same values as the resource files' codes).
constexpr int32_t kFlatDeleteFailed = -39;  // Delete: the file could not be deleted
constexpr int32_t kFlatNoSuchFile = -40;    // Delete: no file of that name exists
constexpr int32_t kFlatCreateFailed = -42;  // Create: the file could not be made
constexpr int32_t kFlatFileExists = -43;    // Create: a file of that name already exists
constexpr int32_t kFlatShortWrite = -46;    // Write: fewer bytes written than asked
constexpr int32_t kFlatAlreadyOpen = -47;   // Open, Create, Delete: this object holds a file
constexpr int32_t kFlatShortRead = -48;     // Read, ReadByte: fewer bytes; SetPos: refused
constexpr int32_t kFlatNotOpen = -49;       // any operation on an open file: none is open
constexpr int32_t kFlatFailed = -50;        // Open, SetEOF, Flush: the host refused

class FlatFile {
 public:
  FlatFile();
  virtual ~FlatFile();  // Closes the file if one is open.
  FlatFile(const FlatFile&) = delete;
  FlatFile& operator=(const FlatFile&) = delete;

  // A file is open.
  bool ValidFile() const { return fFile != nullptr; }
  // The open file was obtained for reading and writing (false when only for reading).
  bool IsWritable() const { return fWritable != 0; }

  // Opens `name` for reading and writing, else, when the file may not be written (its mode,
  // a read-only file system), for reading only (then IsWritable() is false). Returns -47 if
  // this object already holds a file (which stays open), -50 if it could not be opened. The
  // position starts at 0.
  int32_t Open(const StringBuffer& name);
  // Opens `name` for reading only (IsWritable() is false). -47 if this object already holds a
  // file, -50 if it cannot be opened.
  int32_t OpenForReading(const StringBuffer& name);
  // Takes over `file`, a host file already open (for reading only or for writing, as it was
  // opened), known by `name`, so that a file opened once may be read through this object.
  // Returns -47 if this object already holds a file, -50 for a null `file` or one too large;
  // `file` is closed unless the answer is 0. The position starts at 0.
  int32_t Adopt(PlatformFile* file, const StringBuffer& name);
  // Returns -49 (and reports "closing an unopened file") when none is open. A poisoned file
  // is closed all the same and answers its first failure; what it grew by since its last good
  // sync (or its open) is cut off first, so that bytes a failed change appended, which nothing
  // durable names, do not stay behind as a tail of the file.
  int32_t Close();

  // The code of the first write, resize or sync that failed since the file was opened (the
  // file is poisoned), 0 when none did. Kept after Close until the next open.
  int32_t Failure() const { return fFailure; }
  // The system's error number of that failure (ENOSPC, EIO, ...), 0 when none is known.
  int HostError() const { return fHostError; }
  // The name of the file that failed (empty when none did).
  const char* FailedName() const { return fFailedName.c_str(); }

  // Reads `count` bytes at the current position. Returns -48 if fewer were there; what was
  // there is still read and the position moves past it. `count` is left as passed.
  int32_t Read(void* buffer, int32_t& count);
  // Read of one byte.
  int32_t ReadByte(void* byte);
  // Writes `count` bytes at the current position. Returns -46 if fewer were written.
  // A file opened for reading only writes nothing (-46).
  int32_t Write(const void* buffer, int32_t& count);
  // Write of the `firstCount` bytes of `first` and then the `secondCount` bytes of `second`,
  // as one host write (PlatformFileWriteAtGathered). -46 unless all were written.
  int32_t WriteGathered(const void* first, int32_t firstCount, const void* second,
                        int32_t secondCount);
  // Moves to the absolute `position`. Returns -48 (position unchanged) beyond the end.
  int32_t SetPos(uint32_t position);
  // The file's current size.
  int32_t GetEOF(uint32_t& size);
  // The bytes the file may still grow by on its disk, or -1 when that is not known (none is
  // open, or the host does not tell).
  int64_t Room() const;
  // Makes `view` show `length` bytes from `offset` on, to be read in place. False when none is
  // open or they cannot be viewed (then read them). The position is left alone.
  bool MapView(uint32_t offset, uint32_t length, PlatformFileView& view);
  // Cuts or extends the file to `size` bytes; the position ends at `size`. -50 on failure.
  int32_t SetEOF(uint32_t size);
  // Writes the host's buffers to the disk. -50 on failure.
  int32_t Flush();
  // Copies `count` bytes of `source`, from `offset` on, to this file at its position, which
  // moves past the bytes copied (the source's stays). -46 unless all were copied (also when
  // this file is open for reading only or `source` ends before them).
  int32_t CopyFrom(FlatFile& source, uint32_t offset, uint32_t count);
  // Starts writing `length` bytes from `offset` on to the disk without waiting (see
  // PlatformFileStartWriteback); the next Flush waits for less. False when not taken.
  bool StartWriteback(uint32_t offset, uint32_t length);
  // From now on, each time `step` bytes have been written since the last Flush or hand-over,
  // the span they were written in is handed to the disk (as StartWriteback does, on a thread
  // of this object's own, so that a writer never waits on the disk's queue): a Flush after a
  // long run of writes then waits for little more than the last of them. Changes nothing of
  // what a Flush makes durable (the disk may take written bytes at any time). 0 stops it; it
  // lasts until the file is closed.
  void SetWriteBehind(uint32_t step);
  // The name the open file was opened by.
  int32_t GetName(StringBuffer& name);

  // Makes an empty file of that name; it is not opened. -47 while this object holds a file,
  // -43 if the name exists, -42 if it could not be made.
  int32_t Create(const StringBuffer& name);
  // Deletes the named file. -47 while this object holds a file, -40 if it does not exist,
  // -39 if it could not be deleted.
  int32_t Delete(const StringBuffer& name);

 private:
  // The file's size as the host has it: known for a file open for writing, else asked.
  int64_t Size() const;
  // A write of `count` bytes at `at` moved `put` of them: the position and size follow.
  void Wrote(int64_t at, int64_t put);
  // A call of the host failed with `code`: the file is poisoned (the first failure stays).
  int32_t Poison(int32_t code);
  // Before a write of [at, at + count): keeps what a small write inside the file changes.
  void KeepForUndo(int64_t at, int64_t count);
  // A write of [at, at + count) failed: the file is poisoned, and those bytes may be put back.
  int32_t PoisonWrite(int64_t at, int64_t count);
  // 0 when a write of [at, at + count) may go to the host, else the file's first failure.
  int32_t WriteRefusal(int64_t at, int64_t count) const;

  PlatformFile* fFile;
  uint8_t fWritable;
  std::string fName;
  int64_t fPos = 0;
  int64_t fSize = -1;  // -1: not kept (a file open for reading only)
  class WriteBehind;
  std::unique_ptr<WriteBehind> fBehind;  // made at the first hand-over
  uint32_t fBehindStep = 0;  // SetWriteBehind's step, 0 for none
  int64_t fBehindFrom = 0;   // the span written since the last Flush or hand-over
  int64_t fBehindTo = 0;     // (empty when fBehindFrom == fBehindTo)
  int32_t fFailure = 0;      // the first failed write, resize or sync; 0 for none
  // What the small writes inside the file since its last good sync changed, oldest first
  // (offset, the bytes before): put back when a sync fails.
  std::vector<std::pair<int64_t, std::string>> fUndo;
  int64_t fSyncedSize = 0;   // a writable file's size at its open or its last good sync
  int fHostError = 0;        // its errno
  std::string fFailedName;   // the file's name
  bool fRepairable = false;  // the failures so far were writes: their bytes may be put back
  int64_t fFailedFrom = 0;   // the span that failed writes were to change
  int64_t fFailedTo = 0;
};

#endif  // UTIL_FLATFILE_H
