// Files and folders over POSIX calls; see PlatformFile.h for the contracts.
#include "PlatformFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct PlatformFile {
  int fd = -1;
  bool writable = false;
  std::string host;  // the path it was opened by, for the call recording
  uint64_t serial = 0;  // its number in the call recording; 0 when opened while disarmed
  int error = 0;        // errno of the last call that failed, 0 when none did
  int64_t syncedSize = -1;  // while failed syncs drop writes: the size at the last good sync
  // While failed syncs drop writes: what the bytes written since the last good sync were
  // before (offset, old bytes), oldest first.
  std::vector<std::pair<int64_t, std::string>> unsynced;
};

namespace {

// ---- fault injection -------------------------------------------------------------------------

constexpr int kFaultKinds = kPlatformFaultKinds;

struct FaultSlot {
  int64_t calls = 0;   // calls since the last reset
  int64_t failAt = 0;  // absolute call number that fails; 0 when disarmed
  bool sticky = false;
};

std::mutex gFaultMutex;
FaultSlot gFaults[kFaultKinds];

std::string gLastFaultPath;  // the file of the call last failed on purpose

// Counts one call of `op` on the file or name `host`; true when this call must fail. A call
// failed so leaves errno as the system would have (EIO; ENOSPC for a short write).
bool FaultHit(PlatformFaultOp op, const std::string& host) {
  std::lock_guard<std::mutex> hold(gFaultMutex);
  FaultSlot& slot = gFaults[op];
  ++slot.calls;
  if (slot.failAt == 0 || slot.calls < slot.failAt) return false;
  bool hit = slot.sticky || slot.calls == slot.failAt;
  if (!slot.sticky) slot.failAt = 0;
  if (hit) {
    gLastFaultPath = host;
    errno = op == kPlatformFaultShortWrite ? ENOSPC : op == kPlatformFaultLock ? ENOLCK : EIO;
  }
  return hit;
}

// ---- calls that the host refused -------------------------------------------------------------

std::mutex gRefusalMutex;
std::vector<std::pair<std::string, int>> gRefusals;  // host path and errno, first of each file

// Notes that the host refused a call on `host` with `error` (EIO when none is known).
void NoteRefusal(const std::string& host, int error) {
  std::lock_guard<std::mutex> hold(gRefusalMutex);
  for (const auto& refusal : gRefusals)
    if (refusal.first == host) return;
  gRefusals.emplace_back(host, error != 0 ? error : EIO);
}

// The bytes a write of `count` may put: all of them, or half when a short write is due (the
// disk is full then: the file's error is ENOSPC).
int64_t WriteAllowance(PlatformFile* file, int64_t count) {
  if (!FaultHit(kPlatformFaultShortWrite, file->host)) return count;
  file->error = ENOSPC;
  NoteRefusal(file->host, ENOSPC);
  return count / 2;
}

// ---- a disk of limited room -------------------------------------------------------------------

std::atomic<bool> gSpaceLimited{false};
std::mutex gSpaceMutex;
int64_t gFreeSpace = 0;  // while limited: the bytes the files may still grow by

int64_t SizeOf(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
}

int64_t SizeAt(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

// The bytes of a write of `count` at `offset` that the disk has room for (the file may grow
// by what is free), taking the room they need; fewer than `count` leaves the file's error
// ENOSPC.
int64_t TakeRoom(PlatformFile* file, int64_t offset, int64_t count) {
  if (!gSpaceLimited.load(std::memory_order_relaxed)) return count;
  std::lock_guard<std::mutex> hold(gSpaceMutex);
  const int64_t size = SizeOf(file->fd);
  const int64_t allowed = std::clamp<int64_t>(size + gFreeSpace - offset, 0, count);
  gFreeSpace -= std::max<int64_t>(0, offset + allowed - size);
  if (allowed < count) {
    file->error = errno = ENOSPC;
    NoteRefusal(file->host, ENOSPC);
  }
  return allowed;
}

// The room of `bytes` given back (a file cut, deleted or replaced).
void GiveRoom(int64_t bytes) {
  if (!gSpaceLimited.load(std::memory_order_relaxed) || bytes <= 0) return;
  std::lock_guard<std::mutex> hold(gSpaceMutex);
  gFreeSpace += bytes;
}

// Takes the room of `bytes` new bytes; false (errno ENOSPC) when the disk has less.
bool TakeRoomOf(int64_t bytes) {
  if (!gSpaceLimited.load(std::memory_order_relaxed) || bytes <= 0) return true;
  std::lock_guard<std::mutex> hold(gSpaceMutex);
  if (bytes > gFreeSpace) {
    errno = ENOSPC;
    return false;
  }
  gFreeSpace -= bytes;
  return true;
}

// A failed call of `file`: keeps `error` (EIO when the system gave none) and answers `result`.
template <class T>
T Failed(PlatformFile* file, int error, T result) {
  file->error = error != 0 ? error : EIO;
  NoteRefusal(file->host, file->error);
  return result;
}

// ---- syncs that drop what they failed to write ------------------------------------------------

std::atomic<bool> gSyncDrops{false};
std::mutex gDropMutex;
struct DroppedWrite {
  std::string host;
  int64_t offset;
  std::string before;
  bool cut = false;  // not bytes: the file goes back to `offset` bytes when it is longer
};
std::vector<DroppedWrite> gDropped;  // oldest first

// Reads up to `count` bytes at `offset` into `out`, through interruptions and short reads;
// answers the bytes read (fewer at the end of the file or on an error). `error`, where given,
// gets the errno of a read that failed (0 when none did).
int64_t PreadAll(int fd, char* out, int64_t count, int64_t offset, int* error = nullptr) {
  int64_t done = 0;
  if (error) *error = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, out + done, size_t(count - done), off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && error) *error = errno;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// Before a write of `count` bytes at `offset` while failed syncs drop writes: keeps what the
// bytes were (zeros past the end of the file).
void KeepUnsynced(PlatformFile* file, int64_t offset, int64_t count) {
  if (!gSyncDrops.load(std::memory_order_relaxed) || count <= 0) return;
  if (file->syncedSize < 0) file->syncedSize = SizeOf(file->fd);
  std::string before(size_t(count), '\0');
  PreadAll(file->fd, before.data(), count, offset);
  file->unsynced.emplace_back(offset, std::move(before));
}

// A good sync of `file`: the bytes it wrote are on the disk, whatever an earlier failed sync
// of the same file dropped there, and so is its size.
void ForgetRewritten(PlatformFile* file) {
  std::lock_guard<std::mutex> hold(gDropMutex);
  std::vector<DroppedWrite> kept;
  for (DroppedWrite& dropped : gDropped) {
    if (dropped.host != file->host) {
      kept.push_back(std::move(dropped));
      continue;
    }
    if (dropped.cut) continue;
    // What is left of the dropped range outside every range this sync wrote.
    std::vector<std::pair<int64_t, int64_t>> left = {{dropped.offset, dropped.offset + int64_t(dropped.before.size())}};
    for (const auto& [offset, before] : file->unsynced) {
      const int64_t a = offset, b = offset + int64_t(before.size());
      std::vector<std::pair<int64_t, int64_t>> next;
      for (auto [from, to] : left) {
        if (b <= from || a >= to) {
          next.push_back({from, to});
          continue;
        }
        if (from < a) next.push_back({from, a});
        if (b < to) next.push_back({b, to});
      }
      left.swap(next);
    }
    for (auto [from, to] : left)
      kept.push_back({dropped.host, from,
                      dropped.before.substr(size_t(from - dropped.offset), size_t(to - from)), false});
  }
  gDropped.swap(kept);
}

// The file `host` was deleted or replaced: nothing dropped from it is read any more.
void ForgetDroppedOf(const std::string& host) {
  if (!gSyncDrops.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(gDropMutex);
  std::vector<DroppedWrite> kept;
  for (DroppedWrite& dropped : gDropped)
    if (dropped.host != host) kept.push_back(std::move(dropped));
  gDropped.swap(kept);
}

// A sync of `file` failed while failed syncs drop writes: what it held unsynced is lost to the
// disk (the cache keeps it, clean, until PlatformFileDropLostPages).
void DropUnsynced(PlatformFile* file) {
  if (!gSyncDrops.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(gDropMutex);
  for (auto& [offset, before] : file->unsynced) gDropped.push_back({file->host, offset, std::move(before)});
  // The disk never recorded the growth either (the size goes to the disk with the data).
  if (file->syncedSize >= 0) gDropped.push_back({file->host, file->syncedSize, std::string(), true});
  file->unsynced.clear();
}

// ---- call recording --------------------------------------------------------------------------

std::atomic<bool> gRecording{false};
std::mutex gRecordMutex;
std::vector<PlatformRecordedCall> gRecord;
uint64_t gRecordSerial = 0;  // the last number given to an open file (never reused)

bool Recording() { return gRecording.load(std::memory_order_relaxed); }

// `host` as an absolute path without "." or ".." parts, doubled or trailing separators.
std::string AbsolutePath(const std::string& host) {
  std::string whole = host;
  if (whole.empty() || whole[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) whole = std::string(cwd) + "/" + whole;
  }
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= whole.size()) {
    size_t end = whole.find('/', pos);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(pos, end - pos);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

void Record(PlatformRecordedKind kind, const std::string& path, const std::string& to = "",
            int64_t offset = 0, std::string bytes = std::string(), PlatformFile* file = nullptr) {
  PlatformRecordedCall call;
  call.kind = kind;
  if (file) {
    std::lock_guard<std::mutex> hold(gRecordMutex);
    if (file->serial == 0 && (kind == PlatformRecordedKind::kCreate ||
                              kind == PlatformRecordedKind::kOpenWrite))
      file->serial = ++gRecordSerial;
    call.file = file->serial;
  }
  call.path = kind == PlatformRecordedKind::kMark ? path : AbsolutePath(path);
  if (!to.empty()) call.to = AbsolutePath(to);
  call.offset = offset;
  call.bytes = std::move(bytes);
  std::lock_guard<std::mutex> hold(gRecordMutex);
  if (Recording()) gRecord.push_back(std::move(call));
}

// The folder that holds the host path `path`.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// fsync of a folder; `host` is already resolved.
bool SyncFolder(const std::string& host) {
  if (FaultHit(kPlatformFaultFolderSync, host)) return false;
  int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (rc != 0) {
    errno = error;
    return false;
  }
  if (Recording()) Record(PlatformRecordedKind::kFolderSync, host);
  return true;
}

// ---- paths -----------------------------------------------------------------------------------

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// ---- case-insensitive look-ups ----------------------------------------------------------------
//
// A look-up answers the smallest name in byte order of a folder that equals the part sought
// ignoring A-Z case. Reading the folder for each look-up would make a build over a folder of
// n files cost n per look-up, so each folder read is kept as an index (folded name -> smallest
// name) for as long as the folder's names are known not to have changed.
//
// What tells that is the kernel's notification of name changes (creates, deletes and renames
// in the folder, by any process): a watch is placed before the folder is read, and every
// look-up first takes the notifications queued so far, dropping the index of each folder that
// changed. A change made before a look-up starts is thus always seen by it, also one made in
// the same second or by another program. Where that is not known to hold (a file system whose
// changes may come from another machine, no notification to be had), the folder is read for
// each look-up; a queue that overflowed drops every index; a child process starts a queue of
// its own. Folders are known by the watch, that is by the folder itself, not by its path.
//
// A watch is not free: a process that placed one waits, as it exits, for the kernel to retire
// its watches, some 10-20 ms on the machines this runs on, longer than a short build itself
// takes to look its names up by reading the folder each time. So a folder is read for each
// look-up until the names read from it (under its path) come to gLookupWatchAfter, which costs
// about as much as that wait; only then is it watched and kept. A folder of kLargeFolder names
// or more is watched from its second look-up: a build looks names up about as often as the
// folder has files, and reading such a folder that often costs more than the wait. So a build
// over a folder of a hundred files never watches it, one of a few hundred sprites soon does.

// A-Z folded to a-z, the key of the index.
std::string FoldedName(const char* name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

using NameIndex = std::unordered_map<std::string, std::string>;  // folded name -> smallest name

// Reads every name of the open folder `dir` into `names`, and closes it. False when the folder
// could not be read through (what was read is kept).
bool ReadIndex(DIR* dir, NameIndex& names) {
  for (;;) {
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (!ent) break;
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    auto slot = names.emplace(FoldedName(ent->d_name), ent->d_name);
    if (!slot.second && slot.first->second > ent->d_name) slot.first->second = ent->d_name;
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  return whole;
}

// ReadIndex of the folder at `path`; false also when it cannot be opened.
bool ReadIndex(const char* path, NameIndex& names) {
  DIR* dir = ::opendir(path);
  return dir != nullptr && ReadIndex(dir, names);
}

std::string Lookup(const NameIndex& names, const std::string& part) {
  auto name = names.find(FoldedName(part.c_str()));
  return name == names.end() ? std::string() : name->second;
}

// The answer read from the folder itself, kept nowhere; false when the folder cannot be read.
// `read`, when given, is added the number of names read.
bool ReadAndLookup(const char* path, const std::string& part, std::string& found,
                   uint64_t* read = nullptr) {
  found.clear();
  DIR* dir = ::opendir(path);
  if (!dir) return false;
  NameIndex names;
  ReadIndex(dir, names);
  found = Lookup(names, part);
  if (read) *read += names.size();
  return true;
}

// Names read from a folder, unwatched, before it is watched (see above): reading some 65,000
// names costs about what retiring a watch at exit does.
constexpr uint64_t kLookupWatchAfter = 65536;
std::atomic<uint64_t> gLookupWatchAfter{kLookupWatchAfter};
constexpr uint64_t kLargeFolder = 256;

// File systems whose every name change passes through this machine's kernel, so that its
// notifications see them all.
bool NotifiesEveryChange(const char* folder) {
  struct statfs fs;
  if (::statfs(folder, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0xF2F52010UL:  // f2fs
    case 0x794C7630UL:  // overlay
      return true;
    default:
      return false;
  }
}

// This process's id, kept so that a look-up need not ask for it: a child made by fork learns
// its own before it runs anything else.
pid_t gProcessId = ::getpid();
void TakeChildProcessId() { gProcessId = ::getpid(); }

class NameIndexes {
 public:
  NameIndexes() { ::pthread_atfork(nullptr, nullptr, TakeChildProcessId); }

  // The smallest name in byte order in `folder` ("" for the working folder) that equals `part`
  // ignoring A-Z case, from the folder's index where it is current, into `found` (empty when
  // there is none). False, with `found` empty, when `folder` names no folder that can be read.
  bool Find(const std::string& folder, const std::string& part, std::string& found) {
    std::lock_guard<std::mutex> hold(fMutex);
    const char* path = folder.empty() ? "." : folder.c_str();
    if (!WorthAWatch(path)) {
      if (fNamesRead.size() >= kMostCounted) fNamesRead.clear();
      uint64_t names = 0;
      const bool read = ReadAndLookup(path, part, found, &names);
      uint64_t& counted = fNamesRead[path];
      counted += names;
      if (names >= kLargeFolder) counted = std::max(counted, gLookupWatchAfter.load());
      return read;
    }
    if (!Ready()) return ReadAndLookup(path, part, found);
    // Added to, never replaced: replacing a watch's events clears them for a moment, and a
    // change that another thread makes in that moment is never queued.
    const int watch = ::inotify_add_watch(fNotify, path, kChanges | IN_MASK_ADD);
    if (watch < 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        found.clear();
        return false;
      }
      return ReadAndLookup(path, part, found);
    }
    TakeNotifications();
    auto known = fFolders.find(watch);
    if (known == fFolders.end()) {
      if (fFolders.size() >= kMostFolders) DropAll();
      if (!NotifiesEveryChange(path)) {
        ::inotify_rm_watch(fNotify, watch);
        return ReadAndLookup(path, part, found);
      }
      known = fFolders.emplace(watch, Folder()).first;
    }
    Folder& entry = known->second;
    if (!entry.current) {
      entry.names.clear();
      entry.current = ReadIndex(path, entry.names);  // a folder not read through is read again
    }
    found = Lookup(entry.names, part);
    return true;
  }

 private:
  struct Folder {
    NameIndex names;
    bool current = false;  // no change of its names was queued since they were read
  };
  static constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_ONLYDIR;
  static constexpr size_t kMostFolders = 64;
  static constexpr size_t kMostCounted = 4096;

  // True once the names read from the folder at `path` unwatched come to gLookupWatchAfter.
  bool WorthAWatch(const char* path) const {
    const uint64_t after = gLookupWatchAfter.load();
    if (after == 0) return true;
    auto counted = fNamesRead.find(path);
    return counted != fNamesRead.end() && counted->second >= after;
  }

  // True when the notification queue is this process's own and open.
  bool Ready() {
    const pid_t self = gProcessId;
    if (fOwner != self) {
      // A child has its own queue and leaves the copy of its parent's alone: taking from it,
      // or removing its watches, would hide changes from the parent.
      if (fNotify >= 0) ::close(fNotify);
      fFolders.clear();
      fNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      fOwner = self;
    }
    return fNotify >= 0;
  }

  // Marks every folder with a change queued as not current, or all of them on an overflow.
  void TakeNotifications() {
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(fNotify, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) {
          for (auto& folder : fFolders) folder.second.current = false;
        } else if (event->mask & IN_IGNORED) {
          fFolders.erase(event->wd);  // the watch is gone
        } else {
          auto folder = fFolders.find(event->wd);
          if (folder != fFolders.end()) folder->second.current = false;
        }
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  }

  void DropAll() {
    for (const auto& folder : fFolders) ::inotify_rm_watch(fNotify, folder.first);
    fFolders.clear();
  }

  std::mutex fMutex;
  pid_t fOwner = 0;
  int fNotify = -1;
  std::unordered_map<int, Folder> fFolders;  // by watch
  std::unordered_map<std::string, uint64_t> fNamesRead;  // by path: names read unwatched
};

// NameIndexes::Find over the process's one set of indexes.
bool FindNameNoCase(const std::string& folder, const std::string& part, std::string& found) {
  static NameIndexes* indexes = new NameIndexes;  // never destroyed: look-ups may come late
  return indexes->Find(folder, part, found);
}

std::string FindNameNoCase(const std::string& folder, const std::string& part) {
  std::string found;
  FindNameNoCase(folder, part, found);
  return found;
}

bool StatFollow(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0;
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

}  // namespace

namespace {

// PlatformResolvePath of `given` ('/' separators), known not to exist as it is.
std::string ResolveMissingPath(const std::string& given);

}  // namespace

uint64_t PlatformSetLookupWatchAfter(uint64_t names) { return gLookupWatchAfter.exchange(names); }

std::string PlatformResolvePath(const char* path) {
  if (!path || !*path) return std::string();
  std::string given(path);
  std::replace(given.begin(), given.end(), '\\', '/');
  if (Exists(given)) return given;
  return ResolveMissingPath(given);
}

namespace {

std::string ResolveMissingPath(const std::string& given) {

  // Where the folder exists as given, only the last name needs a search: the walk below would
  // keep every other part as it is. (Not for paths with empty parts, which the walk drops.)
  const size_t slash = given.rfind('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < given.size() &&
      given.find("//") == std::string::npos) {
    const std::string last = given.substr(slash + 1);
    const std::string folder = given.substr(0, slash + 1);
    std::string found;
    // False when the folder is not there as given: the walk below looks for each part.
    if (last != "." && last != ".." && FindNameNoCase(folder, last, found))
      return folder + (found.empty() ? last : found);
  }

  std::string out;
  size_t pos = 0;
  if (given[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool missing = false;  // once a part is missing, later parts cannot be looked up
  while (pos <= given.size()) {
    size_t end = given.find('/', pos);
    if (end == std::string::npos) end = given.size();
    std::string part = given.substr(pos, end - pos);
    bool last = end == given.size();
    if (!part.empty()) {
      std::string candidate = out + part;
      if (!missing && part != "." && part != ".." && !Exists(candidate)) {
        std::string found = FindNameNoCase(out, part);
        if (found.empty()) {
          missing = true;
        } else {
          candidate = out + found;
        }
      }
      out = candidate;
    }
    if (!last && (out.empty() || out.back() != '/')) out += '/';
    pos = end + 1;
  }
  return out;
}

// A file opened for reading by PlatformFileOpen: the path as given is tried first, so that an
// existing file costs its open and one check that it is no folder, and a missing one its
// failed open and one look-up in its folder's index for another case of its name.
PlatformFile* OpenForReading(const char* path) {
  std::string host(path);
  std::replace(host.begin(), host.end(), '\\', '/');
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    const std::string found = ResolveMissingPath(host);
    if (found.empty() || found == host) return nullptr;  // no other case of the name either
    host = found;
    do {
      fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return nullptr;
  }
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return nullptr;
  }
  // The file exists: its open counts for the fault injection, also when the system refused it.
  if (FaultHit(kPlatformFaultOpen, host) || fd < 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    NoteRefusal(host, error);
    errno = error;
    return nullptr;
  }
  PlatformFile* file = new PlatformFile;
  file->fd = fd;
  file->writable = false;
  file->host = std::move(host);
  return file;
}

}  // namespace

bool PlatformPathExists(const char* path) {
  std::string host = PlatformResolvePath(path);
  return !host.empty() && Exists(host);
}

bool PlatformIsFolder(const char* path) {
  std::string host = PlatformResolvePath(path);
  struct stat st;
  return !host.empty() && StatFollow(host, &st) && S_ISDIR(st.st_mode);
}

std::string PlatformFolderIdentity(const char* path) {
  std::string host = PlatformResolvePath(path);
  struct stat st;
  if (host.empty() || !StatFollow(host, &st) || !S_ISDIR(st.st_mode)) return std::string();
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

PlatformFile* PlatformFileOpen(const char* path, PlatformOpenMode mode) {
  if (!path || !*path) return nullptr;
  if (mode == PlatformOpenMode::kReadExisting) return OpenForReading(path);
  std::string host = PlatformResolvePath(path);
  if (host.empty()) return nullptr;

  struct stat st;
  bool exists = StatFollow(host, &st);
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (!exists && (mode == PlatformOpenMode::kReadExisting ||
                  mode == PlatformOpenMode::kReadWriteExisting)) {
    errno = ENOENT;
    return nullptr;
  }
  bool wantWrite = mode != PlatformOpenMode::kReadExisting;
  if (wantWrite && exists && IsReadOnlyMode(st.st_mode)) {
    errno = EACCES;  // the file's mode bits, whoever runs the process
    return nullptr;
  }
  const bool creates = mode == PlatformOpenMode::kCreateAlways || mode == PlatformOpenMode::kCreateNew;
  if (FaultHit(creates ? kPlatformFaultCreate : kPlatformFaultOpen, host)) {
    NoteRefusal(host, EIO);
    errno = EIO;
    return nullptr;
  }

  int flags = O_CLOEXEC;
  switch (mode) {
    case PlatformOpenMode::kReadExisting:
      flags |= O_RDONLY;
      break;
    case PlatformOpenMode::kReadWriteExisting:
      flags |= O_RDWR;
      break;
    case PlatformOpenMode::kCreateAlways:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case PlatformOpenMode::kCreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  const int64_t emptied = mode == PlatformOpenMode::kCreateAlways && exists ? int64_t(st.st_size) : 0;
  int fd;
  do {
    fd = ::open(host.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR && error != EEXIST) NoteRefusal(host, error);
    errno = error;
    return nullptr;
  }
  GiveRoom(emptied);
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  PlatformFile* file = new PlatformFile;
  file->fd = fd;
  file->writable = wantWrite;
  file->host = std::move(host);
  if (wantWrite && Recording()) {
    Record(mode == PlatformOpenMode::kReadWriteExisting ? PlatformRecordedKind::kOpenWrite
                                                        : PlatformRecordedKind::kCreate,
           file->host, "", 0, std::string(), file);
  }
  return file;
}

int64_t PlatformOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;  // the least any host gives
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > uint64_t(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(limit.rlim_cur);
}

void PlatformFileClose(PlatformFile* file) {
  if (!file) return;
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

namespace {

// The C stream's calls on its PlatformFile. Reads and writes answer the bytes moved (0 is the
// end of the file for a read, a failure for a write).
ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  return static_cast<ssize_t>(
      PlatformFileRead(static_cast<PlatformFile*>(cookie), buffer, static_cast<int64_t>(size)));
}

ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  return static_cast<ssize_t>(
      PlatformFileWrite(static_cast<PlatformFile*>(cookie), buffer, static_cast<int64_t>(size)));
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  PlatformFile* file = static_cast<PlatformFile*>(cookie);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = PlatformFileTell(file);
  if (whence == SEEK_END) base = PlatformFileSize(file);
  if (base < 0) return -1;
  const int64_t to = base + static_cast<int64_t>(*offset);
  if (!PlatformFileSeek(file, to)) return -1;
  *offset = static_cast<off64_t>(to);
  return 0;
}

int StreamClose(void* cookie) {
  PlatformFileClose(static_cast<PlatformFile*>(cookie));
  return 0;
}

}  // namespace

FILE* PlatformFileOpenStream(const char* path, PlatformOpenMode mode) {
  PlatformFile* file = PlatformFileOpen(path, mode);
  if (file == nullptr) return nullptr;
  const cookie_io_functions_t calls = {StreamRead, StreamWrite, StreamSeek, StreamClose};
  FILE* stream = fopencookie(file, mode == PlatformOpenMode::kReadExisting ? "r" : "r+", calls);
  if (stream == nullptr) {
    const int error = errno;  // the close below may change it
    PlatformFileClose(file);
    errno = error;
  }
  return stream;
}

int64_t PlatformFileRead(PlatformFile* file, void* buffer, int64_t count) {
  if (!file || !buffer || count <= 0) return 0;
  if (FaultHit(kPlatformFaultRead, file->host)) return Failed(file, EIO, int64_t(0));
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t got = ::read(file->fd, out + done, static_cast<size_t>(count - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failed(file, errno, done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool PlatformFileView::Map(PlatformFile* file, int64_t offset, int64_t length) {
  Unmap();
  if (!file || offset < 0 || length <= 0) return false;
  if (FaultHit(kPlatformFaultRead, file->host)) return Failed(file, EIO, false);
  struct stat st;
  if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > st.st_size ||
      length > st.st_size - offset)
    return false;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return false;
  const int64_t start = offset - offset % page;
  const size_t size = static_cast<size_t>(offset + length - start);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd, static_cast<off_t>(start));
  if (mapping == MAP_FAILED) return false;
  ::madvise(mapping, size, MADV_SEQUENTIAL);
  fMapping = mapping;
  fMappingSize = size;
  fData = static_cast<const uint8_t*>(mapping) + (offset - start);
  fSize = length;
  return true;
}

void PlatformFileView::Unmap() {
  if (fMapping) ::munmap(fMapping, fMappingSize);
  fMapping = nullptr;
  fMappingSize = 0;
  fData = nullptr;
  fSize = 0;
}

int64_t PlatformFileWrite(PlatformFile* file, const void* buffer, int64_t count) {
  if (!file || !buffer || count <= 0 || !file->writable) return 0;
  if (FaultHit(kPlatformFaultWrite, file->host)) return Failed(file, EIO, int64_t(0));
  count = WriteAllowance(file, count);
  if (count <= 0) return 0;
  const bool recording = Recording();
  const bool keep = gSyncDrops.load(std::memory_order_relaxed);
  const bool limited = gSpaceLimited.load(std::memory_order_relaxed);
  const off_t at = recording || keep || limited ? ::lseek(file->fd, 0, SEEK_CUR) : 0;
  if (limited && (count = TakeRoom(file, at, count)) <= 0) return 0;
  if (keep) KeepUnsynced(file, at, count);
  const char* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t put = ::write(file->fd, in + done, static_cast<size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      file->error = put < 0 ? errno : ENOSPC;
      NoteRefusal(file->host, file->error);
      break;
    }
    done += put;
  }
  if (recording && done > 0)
    Record(PlatformRecordedKind::kWrite, file->host, "", at, std::string(in, size_t(done)), file);
  return done;
}

int64_t PlatformFileReadAt(PlatformFile* file, void* buffer, int64_t count, int64_t offset) {
  if (!file || !buffer || count <= 0 || offset < 0) return 0;
  if (FaultHit(kPlatformFaultSeek, file->host) || FaultHit(kPlatformFaultRead, file->host))
    return Failed(file, EIO, int64_t(0));
  int error = 0;
  const int64_t done = PreadAll(file->fd, static_cast<char*>(buffer), count, offset, &error);
  return error != 0 ? Failed(file, error, done) : done;
}

int64_t PlatformFilePeekAt(PlatformFile* file, void* buffer, int64_t count, int64_t offset) {
  if (!file || !buffer || count <= 0 || offset < 0) return 0;
  return PreadAll(file->fd, static_cast<char*>(buffer), count, offset);
}

int64_t PlatformFileWriteAt(PlatformFile* file, const void* buffer, int64_t count, int64_t offset) {
  if (!file || !buffer || count <= 0 || offset < 0 || !file->writable) return 0;
  if (FaultHit(kPlatformFaultSeek, file->host) || FaultHit(kPlatformFaultWrite, file->host))
    return Failed(file, EIO, int64_t(0));
  count = WriteAllowance(file, count);
  if (count > 0) count = TakeRoom(file, offset, count);
  if (count <= 0) return 0;
  KeepUnsynced(file, offset, count);
  const char* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t put = ::pwrite(file->fd, in + done, static_cast<size_t>(count - done),
                           static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      file->error = put < 0 ? errno : ENOSPC;
      NoteRefusal(file->host, file->error);
      break;
    }
    done += put;
  }
  if (done > 0 && Recording())
    Record(PlatformRecordedKind::kWrite, file->host, "", offset, std::string(in, size_t(done)), file);
  return done;
}

int64_t PlatformFileWriteAtGathered(PlatformFile* file, const void* first, int64_t firstCount,
                                    const void* second, int64_t secondCount, int64_t offset) {
  if (!file || !first || !second || firstCount < 0 || secondCount < 0 || offset < 0 ||
      firstCount + secondCount <= 0 || !file->writable)
    return 0;
  if (FaultHit(kPlatformFaultSeek, file->host) || FaultHit(kPlatformFaultWrite, file->host))
    return Failed(file, EIO, int64_t(0));
  const char* parts[2] = {static_cast<const char*>(first), static_cast<const char*>(second)};
  const int64_t counts[2] = {firstCount, secondCount};
  int64_t count = WriteAllowance(file, firstCount + secondCount);
  if (count > 0) count = TakeRoom(file, offset, count);
  if (count <= 0) return 0;
  KeepUnsynced(file, offset, count);
  int64_t done = 0;
  while (done < count) {
    // What is left of the two parts after the `done` bytes written.
    struct iovec left[2];
    int pieces = 0;
    int64_t skip = done;
    int64_t room = count - done;  // a short write stops before the end of the parts
    for (int i = 0; i < 2 && room > 0; ++i) {
      if (skip >= counts[i]) {
        skip -= counts[i];
        continue;
      }
      const int64_t take = std::min(counts[i] - skip, room);
      left[pieces].iov_base = const_cast<char*>(parts[i] + skip);
      left[pieces].iov_len = static_cast<size_t>(take);
      room -= take;
      ++pieces;
      skip = 0;
    }
    ssize_t put = ::pwritev(file->fd, left, pieces, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      file->error = put < 0 ? errno : ENOSPC;
      NoteRefusal(file->host, file->error);
      break;
    }
    done += put;
  }
  if (done > 0 && Recording()) {
    std::string bytes(parts[0], size_t(std::min(done, firstCount)));
    if (done > firstCount) bytes.append(parts[1], size_t(done - firstCount));
    Record(PlatformRecordedKind::kWrite, file->host, "", offset, std::move(bytes), file);
  }
  return done;
}

bool PlatformFilePrintf(PlatformFile* file, const char* format, ...) {
  if (!file || !format) return false;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(small, sizeof small, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    return false;
  }
  const char* text = small;
  std::vector<char> large;
  if (static_cast<size_t>(length) >= sizeof small) {
    large.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    text = large.data();
  }
  va_end(args);
  return length == 0 || PlatformFileWrite(file, text, length) == length;
}

bool PlatformFileSeek(PlatformFile* file, int64_t offset) {
  if (!file || offset < 0) return false;
  if (FaultHit(kPlatformFaultSeek, file->host)) return Failed(file, EIO, false);
  return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t PlatformFileTell(PlatformFile* file) {
  if (!file) return -1;
  off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t PlatformFileSize(PlatformFile* file) {
  if (!file) return -1;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t PlatformFileRoom(PlatformFile* file) {
  if (!file) return -1;
  if (gSpaceLimited.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> hold(gSpaceMutex);
    return gFreeSpace;
  }
  struct statvfs disk;
  struct stat st;
  if (::fstatvfs(file->fd, &disk) != 0 || ::fstat(file->fd, &st) != 0) return -1;
  const int64_t held = int64_t(st.st_blocks) * 512 - int64_t(st.st_size);
  return int64_t(disk.f_bavail) * int64_t(disk.f_frsize) + std::max<int64_t>(held, 0);
}

bool PlatformFileTruncate(PlatformFile* file, int64_t size) {
  if (!file || size < 0 || !file->writable) return false;
  if (FaultHit(kPlatformFaultTruncate, file->host)) return Failed(file, EIO, false);
  const int64_t before = gSpaceLimited.load(std::memory_order_relaxed) ? SizeOf(file->fd) : 0;
  if (!TakeRoomOf(size - before)) return Failed(file, ENOSPC, false);
  GiveRoom(before - size);
  int rc;
  do {
    rc = ::ftruncate(file->fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    file->error = errno;
    NoteRefusal(file->host, file->error);
  }
  if (rc == 0 && Recording()) Record(PlatformRecordedKind::kTruncate, file->host, "", size, std::string(), file);
  return rc == 0;
}

namespace {

int64_t CopyRange(PlatformFile* from, int64_t fromOffset, PlatformFile* to, int64_t toOffset,
                  int64_t length) {
  loff_t in = fromOffset;
  loff_t out = toOffset;
  int64_t done = 0;
  while (done < length) {
    ssize_t got = ::copy_file_range(from->fd, &in, to->fd, &out, static_cast<size_t>(length - done), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      break;  // copied through memory below
    if (got <= 0) return done;
    done += got;
  }
  std::vector<char> buffer;
  while (done < length) {
    if (buffer.empty()) buffer.resize(256 * 1024);
    const size_t want = static_cast<size_t>(std::min<int64_t>(length - done, int64_t(buffer.size())));
    ssize_t got = ::pread(from->fd, buffer.data(), want, static_cast<off_t>(fromOffset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return done;
    ssize_t put = 0;
    while (put < got) {
      ssize_t n = ::pwrite(to->fd, buffer.data() + put, static_cast<size_t>(got - put),
                           static_cast<off_t>(toOffset + done + put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done + put;
      put += n;
    }
    done += got;
  }
  return done;
}

}  // namespace

int64_t PlatformFileCopyRange(PlatformFile* from, int64_t fromOffset, PlatformFile* to,
                              int64_t toOffset, int64_t length) {
  if (!from || !to || !to->writable || fromOffset < 0 || toOffset < 0 || length <= 0) return 0;
  if (FaultHit(kPlatformFaultRead, from->host)) {
    NoteRefusal(from->host, EIO);
    return Failed(to, EIO, int64_t(0));
  }
  if (FaultHit(kPlatformFaultWrite, to->host)) return Failed(to, EIO, int64_t(0));
  length = WriteAllowance(to, length);
  if (length > 0) length = TakeRoom(to, toOffset, length);
  if (length <= 0) return 0;
  KeepUnsynced(to, toOffset, length);
  errno = 0;
  const int64_t done = CopyRange(from, fromOffset, to, toOffset, length);
  if (done < length) {
    to->error = errno != 0 ? errno : EIO;
    NoteRefusal(to->host, to->error);
  }
  if (done > 0 && Recording()) {
    // Recorded as the write it is: the bytes as they now stand in `to`.
    std::string bytes(size_t(done), '\0');
    ssize_t got = ::pread(to->fd, bytes.data(), bytes.size(), static_cast<off_t>(toOffset));
    bytes.resize(got > 0 ? size_t(got) : 0);
    Record(PlatformRecordedKind::kWrite, to->host, "", toOffset, std::move(bytes), to);
  }
  return done;
}

bool PlatformFileStartWriteback(PlatformFile* file, int64_t offset, int64_t length) {
  if (!file || offset < 0 || length <= 0) return false;
  return ::sync_file_range(file->fd, offset, length, SYNC_FILE_RANGE_WRITE) == 0;
}

bool PlatformFileFlush(PlatformFile* file) {
  if (!file) return false;
  if (FaultHit(kPlatformFaultFlush, file->host)) {
    DropUnsynced(file);
    return Failed(file, EIO, false);
  }
  if (!file->writable) return true;
  if (::fsync(file->fd) != 0) return Failed(file, errno, false);
  if (gSyncDrops.load(std::memory_order_relaxed)) ForgetRewritten(file);
  file->unsynced.clear();
  file->syncedSize = -1;  // taken again at the next write kept
  if (Recording()) Record(PlatformRecordedKind::kSync, file->host, "", 0, std::string(), file);
  return true;
}

bool PlatformFileIsWritable(const PlatformFile* file) { return file && file->writable; }

bool PlatformFileDelete(const char* path) {
  std::string host = PlatformResolvePath(path);
  struct stat st;
  if (host.empty() || ::lstat(host.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) return false;
  if (::unlink(host.c_str()) != 0) return false;
  GiveRoom(int64_t(st.st_size));
  ForgetDroppedOf(host);
  if (Recording()) Record(PlatformRecordedKind::kDelete, host);
  return true;
}

namespace {

// PlatformFileMove; `src` and `dst` are set to the host paths moved from and to.
bool Move(const char* from, const char* to, std::string& src, std::string& dst) {
  src = PlatformResolvePath(from);
  dst = PlatformResolvePath(to);
  if (src.empty() || dst.empty() || !Exists(src)) return false;
  if (Exists(dst)) {
    // Only a change of case of the same name may land on an existing path.
    if (dst != src) return false;
    dst = std::string(to);
    std::replace(dst.begin(), dst.end(), '\\', '/');
    if (dst == src) return true;
    return ::rename(src.c_str(), dst.c_str()) == 0;
  }
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse an overwrite itself: a hard link fails on an existing name.
  if (::link(src.c_str(), dst.c_str()) == 0) return ::unlink(src.c_str()) == 0;
  return false;
}

}  // namespace

bool PlatformFileMove(const char* from, const char* to) {
  if (FaultHit(kPlatformFaultRename, PlatformResolvePath(to))) {
    NoteRefusal(PlatformResolvePath(to), EIO);
    errno = EIO;
    return false;
  }
  std::string src, dst;
  if (!Move(from, to, src, dst)) return false;
  if (Recording() && src != dst) Record(PlatformRecordedKind::kMove, src, dst);
  return true;
}

namespace {

// Closes `fd` on a thread of its own, or here when no thread can be had.
void CloseApart(int fd) {
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (...) {
    ::close(fd);
  }
}

}  // namespace

bool PlatformFileReplace(const char* from, const char* to, bool* renamed) {
  if (renamed) *renamed = false;
  if (FaultHit(kPlatformFaultRename, PlatformResolvePath(to))) {
    NoteRefusal(PlatformResolvePath(to), EIO);
    errno = EIO;
    return false;
  }
  std::string src = PlatformResolvePath(from);
  std::string dst = PlatformResolvePath(to);
  struct stat st;
  if (src.empty() || dst.empty() || ::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  const bool replacing = ::stat(dst.c_str(), &st) == 0;
  if (replacing) {
    if (S_ISDIR(st.st_mode)) return false;
    ::chmod(src.c_str(), st.st_mode & 07777);
  }
  // The system frees a file's pages when its last name and its last descriptor are gone,
  // which for a large file that was never synced takes a while. Held open across the rename,
  // the replaced file is let go on a thread of its own, beside what the caller does next.
  const int replaced = replacing ? ::open(dst.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  const int64_t replacedSize = replacing ? SizeAt(dst) : 0;
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    const int error = errno;
    if (replaced >= 0) ::close(replaced);
    NoteRefusal(dst, error);
    errno = error;
    return false;
  }
  GiveRoom(replacedSize);
  if (renamed) *renamed = true;
  ForgetDroppedOf(dst);  // the file they were dropped from has gone
  if (Recording())
    Record(replacing ? PlatformRecordedKind::kReplace : PlatformRecordedKind::kMove, src, dst);
  // The new name reaches the disk with the folder's entry; until then a power loss may bring
  // back the old file.
  const bool synced = SyncFolder(FolderOf(dst));
  if (!synced) NoteRefusal(dst, errno);
  if (replaced >= 0) CloseApart(replaced);
  return synced;
}

bool PlatformFileCopy(const char* from, const char* to) {
  if (FaultHit(kPlatformFaultCreate, PlatformResolvePath(to))) return false;
  std::string src = PlatformResolvePath(from);
  std::string dst = PlatformResolvePath(to);
  if (src.empty() || dst.empty()) return false;
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    return false;
  }
  if (!TakeRoomOf(int64_t(st.st_size))) {
    ::close(in);
    return false;
  }
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    GiveRoom(int64_t(st.st_size));
    ::close(in);
    return false;
  }
  std::vector<char> block(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = ::write(out, block.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(dst.c_str());
    GiveRoom(int64_t(st.st_size));
  }
  if (ok && Recording()) Record(PlatformRecordedKind::kCopy, src, dst);
  return ok;
}

bool PlatformCreateFolder(const char* path) {
  std::string host = PlatformResolvePath(path);
  if (host.empty()) return false;
  return ::mkdir(host.c_str(), 0777) == 0;
}

bool PlatformFolderSync(const char* path) {
  std::string host = PlatformResolvePath(path);
  return !host.empty() && SyncFolder(host);
}

bool PlatformMatchPattern(const char* name, const char* pattern, bool caseSensitive) {
  if (!name || !pattern) return false;
  // Greedy match with one back-track point: the last '*' seen and where the name stood then.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    char p = *pattern;
    char n = *name;
    if (!caseSensitive) {
      p = FoldCase(p);
      n = FoldCase(n);
    }
    if (p == '*') {
      while (*pattern == '*') ++pattern;
      if (!*pattern) return true;
      star = pattern;
      resume = name;
    } else if (p == '?' || (p != '\0' && p == n)) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return !*pattern;
}

struct PlatformFind::State {
  std::vector<PlatformFindEntry> entries;
  size_t at = 0;
};

PlatformFind::PlatformFind() : fState(nullptr) {}

PlatformFind::~PlatformFind() { Close(); }

void PlatformFind::Close() {
  delete fState;
  fState = nullptr;
}

bool PlatformFind::First(const char* pattern) {
  Close();
  if (!pattern || !*pattern) return false;
  std::string whole(pattern);
  size_t cut = whole.find_last_of("/\\");
  std::string folderPart = cut == std::string::npos ? std::string() : whole.substr(0, cut + 1);
  std::string namePart = cut == std::string::npos ? whole : whole.substr(cut + 1);
  if (namePart.empty()) return false;
  if (namePart == "*.*") namePart = "*";

  std::string folder = folderPart.empty() ? std::string(".") : PlatformResolvePath(folderPart.c_str());
  if (folder.empty()) return false;
  if (folder.back() != '/') folder += '/';
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;

  State* state = new State;
  while (struct dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    if (!PlatformMatchPattern(ent->d_name, namePart.c_str())) continue;
    PlatformFindEntry entry;
    entry.name = ent->d_name;
    struct stat st;
    if (StatFollow(folder + entry.name, &st)) {
      entry.folder = S_ISDIR(st.st_mode);
      entry.readOnly = IsReadOnlyMode(st.st_mode);
      entry.size = entry.folder ? 0 : static_cast<int64_t>(st.st_size);
    }
    state->entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(state->entries.begin(), state->entries.end(),
            [](const PlatformFindEntry& a, const PlatformFindEntry& b) { return a.name < b.name; });
  fState = state;
  if (state->entries.empty()) {
    Close();
    return false;
  }
  return true;
}

bool PlatformFind::Next() {
  if (!fState || fState->at + 1 >= fState->entries.size()) {
    if (fState) fState->at = fState->entries.size();
    return false;
  }
  ++fState->at;
  return true;
}

const PlatformFindEntry& PlatformFind::Entry() const {
  static const PlatformFindEntry kNone;
  if (!fState || fState->at >= fState->entries.size()) return kNone;
  return fState->entries[fState->at];
}

void PlatformFileFailAt(PlatformFaultOp op, int32_t n, bool sticky) {
  if (op < 0 || op >= kFaultKinds) return;
  std::lock_guard<std::mutex> hold(gFaultMutex);
  FaultSlot& slot = gFaults[op];
  slot.failAt = n <= 0 ? 0 : slot.calls + n;
  slot.sticky = sticky;
}

void PlatformFileResetFaults() {
  std::lock_guard<std::mutex> hold(gFaultMutex);
  for (FaultSlot& slot : gFaults) slot = FaultSlot();
  gLastFaultPath.clear();
}

int64_t PlatformFileCallCount(PlatformFaultOp op) {
  if (op < 0 || op >= kFaultKinds) return 0;
  std::lock_guard<std::mutex> hold(gFaultMutex);
  return gFaults[op].calls;
}

void PlatformFileSetFreeSpace(int64_t bytes) {
  std::lock_guard<std::mutex> hold(gSpaceMutex);
  gFreeSpace = std::max<int64_t>(bytes, 0);
  gSpaceLimited.store(bytes >= 0, std::memory_order_relaxed);
}

int64_t PlatformFileFreeSpace() {
  std::lock_guard<std::mutex> hold(gSpaceMutex);
  return gSpaceLimited.load(std::memory_order_relaxed) ? gFreeSpace : -1;
}

std::vector<std::pair<std::string, int>> PlatformFileRefusals() {
  std::lock_guard<std::mutex> hold(gRefusalMutex);
  return gRefusals;
}

int PlatformFileRefusal(const char* path) {
  const std::string host = path ? PlatformResolvePath(path) : std::string();
  std::lock_guard<std::mutex> hold(gRefusalMutex);
  for (const auto& refusal : gRefusals)
    if (refusal.first == host) return refusal.second;
  return 0;
}

void PlatformFileForgetRefusals() {
  std::lock_guard<std::mutex> hold(gRefusalMutex);
  gRefusals.clear();
}

std::string PlatformFileLastFaultPath() {
  std::lock_guard<std::mutex> hold(gFaultMutex);
  return gLastFaultPath;
}

int PlatformFileLastError(const PlatformFile* file) { return file ? file->error : 0; }


void PlatformFileSetSyncDropsWrites(bool on) {
  gSyncDrops.store(on, std::memory_order_relaxed);
  if (!on) {
    std::lock_guard<std::mutex> hold(gDropMutex);
    gDropped.clear();
  }
}

int64_t PlatformFileDropLostPages() {
  std::vector<DroppedWrite> dropped;
  {
    std::lock_guard<std::mutex> hold(gDropMutex);
    dropped.swap(gDropped);
  }
  int64_t bytes = 0;
  // Newest first, so that each range ends as it was before the first write that was lost.
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    int fd = ::open(it->host.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;  // deleted or replaced since: nothing of it is read any more
    struct stat st;
    if (it->cut) {
      if (::fstat(fd, &st) == 0 && st.st_size > it->offset && ::ftruncate(fd, off_t(it->offset)) == 0)
        bytes += int64_t(st.st_size) - it->offset;
    } else if (::fstat(fd, &st) == 0 && it->offset < st.st_size) {
      const size_t length = size_t(std::min<int64_t>(int64_t(it->before.size()), st.st_size - it->offset));
      if (::pwrite(fd, it->before.data(), length, off_t(it->offset)) == ssize_t(length)) bytes += int64_t(length);
    }
    ::close(fd);
  }
  return bytes;
}

bool PlatformFileLock::TryLock(const char* path, bool exclusive, bool* busy) {
  Unlock();
  if (busy) *busy = false;
  const std::string host = PlatformResolvePath(path);
  if (host.empty()) return false;
  // A file replaced under its name while the lock was taken is locked again by its new self,
  // so that the lock always stands on the file the name gives.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd;
    do {
      fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    if (FaultHit(kPlatformFaultLock, host)) {
      ::close(fd);
      errno = ENOLCK;
      return false;
    }
    int rc;
    do {
      rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (busy) *busy = errno == EWOULDBLOCK;
      ::close(fd);
      return false;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(host.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fFd = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void PlatformFileLock::Unlock() {
  if (fFd >= 0) ::close(fFd);  // closing the last descriptor of the lock releases it
  fFd = -1;
}

void PlatformRecordStart() {
  std::lock_guard<std::mutex> hold(gRecordMutex);
  gRecord.clear();
  gRecording.store(true, std::memory_order_relaxed);
}

std::vector<PlatformRecordedCall> PlatformRecordStop() {
  std::lock_guard<std::mutex> hold(gRecordMutex);
  gRecording.store(false, std::memory_order_relaxed);
  std::vector<PlatformRecordedCall> calls;
  calls.swap(gRecord);
  return calls;
}

void PlatformRecordMark(const std::string& label) {
  if (Recording()) Record(PlatformRecordedKind::kMark, label);
}
