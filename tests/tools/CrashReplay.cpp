/*
 * Replays a recording of platform file calls against a model of the disk, and checks each file set
 * a crash could leave against what test steps declared. DiskModel yields three kinds of state
 * after every prefix of the calls: kill (the bytes and names the process saw), durable (only
 * synced bytes under names kept by a folder sync) and partial (durable plus chosen unsynced
 * pages). CrashRun starts recording at its first Step and brackets each step body with begin and
 * end marks. Watch, Contents and SetExists set what each watched file should hold after each step.
 * Check stops the recording, places every prefix among the steps, replays it through Replay, and
 * lists each watched file's resources to compare them with the steps the state may show.
 */
#include "CrashReplay.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "MHandle.h"
#include "StringBuffer.h"
#include "TestTempFolder.h"
#include "resfile.h"

namespace fs = std::filesystem;

namespace crashreplay {

namespace {

using Kind = PlatformRecordedKind;

// Folder part of a path, e.g. "a/b.iff" gives "a", "b.iff" gives "." and "/b.iff" gives "/";
// folder syncs match it by exact string, so paths must be spelled alike.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "a/b/c.iff" gives "c.iff"; a path with no slash is returned whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The disk as the replay models it: files are inodes with the bytes a process sees and the
// bytes last synced; folders map names to inodes, as the process sees them and as of their
// last folder sync.
class DiskModel {
 public:
  // Starting files count as fully synced, bytes and names alike; the dirty set is cleared because
  // NewInode marks every page of its data dirty.
  explicit DiskModel(const FileSet& start) {
    for (const auto& [path, bytes] : start) {
      size_t node = NewInode(bytes);
      fInodes[node].durable = bytes;
      fInodes[node].dirty.clear();
      fNames[path] = node;
      fDurableNames[path] = node;
    }
  }

  void Apply(const PlatformRecordedCall& call) {
    switch (call.kind) {
      // Creating an existing name empties the same inode, leaving its durable bytes and name as
      // they were; a new name gets a new inode that becomes durable only at a sync of its folder.
      case Kind::kCreate: {
        auto it = fNames.find(call.path);
        size_t node;
        if (it != fNames.end()) {
          node = it->second;
          Resize(fInodes[node], 0);
        } else {
          node = NewInode(std::string());
          fNames[call.path] = node;
        }
        // A zero file number means no open file is tracked, so later calls reach the inode by
        // name.
        if (call.file) fOpen[call.file] = node;
        break;
      }
      case Kind::kOpenWrite:
        if (call.file) fOpen[call.file] = NodeOf(call);
        break;
      // A write past the end zero-fills up to the offset; e.g. 5 bytes at offset 10 of a 4-byte
      // file make it 15 bytes, with bytes 4 to 9 zero.
      case Kind::kWrite: {
        Inode& inode = fInodes[NodeOf(call)];
        const size_t end = size_t(call.offset) + call.bytes.size();
        if (inode.data.size() < end) inode.data.resize(end, '\0');
        inode.data.replace(size_t(call.offset), call.bytes.size(), call.bytes);
        MarkDirty(inode, call.offset, int64_t(end));
        break;
      }
      // The new size travels in the offset field of the call.
      case Kind::kTruncate:
        Resize(fInodes[NodeOf(call)], size_t(call.offset));
        break;
      // A file sync makes this inode's bytes durable but not its name, which waits for a folder
      // sync.
      case Kind::kSync: {
        Inode& inode = fInodes[NodeOf(call)];
        inode.durable = inode.data;
        inode.dirty.clear();
        break;
      }
      // Only the visible name goes; the durable name and the inode stay until the folder is
      // synced, so a durable state can still show the file.
      case Kind::kDelete:
        fNames.erase(call.path);
        break;
      // The target's visible name is taken over by the source's inode; a source the model does not
      // know leaves everything as it was.
      case Kind::kMove:
      case Kind::kReplace: {
        auto it = fNames.find(call.path);
        if (it == fNames.end()) break;
        size_t node = it->second;
        fNames.erase(it);
        fNames[call.to] = node;
        break;
      }
      case Kind::kCopy: {
        auto it = fNames.find(call.path);
        // The copy is a new inode with every page dirty and nothing durable; a missing source
        // gives an empty file.
        size_t node = NewInode(it == fNames.end() ? std::string() : fInodes[it->second].data);
        fNames[call.to] = node;
        break;
      }
      case Kind::kFolderSync: {
        // A folder sync replaces the durable names of exactly that folder with its visible ones,
        // dropping deleted and moved-away names; other folders keep their durable names.
        for (auto it = fDurableNames.begin(); it != fDurableNames.end();) {
          if (FolderOf(it->first) == call.path) {
            it = fDurableNames.erase(it);
          } else {
            ++it;
          }
        }
        for (const auto& [path, node] : fNames)
          if (FolderOf(path) == call.path) fDurableNames[path] = node;
        break;
      }
      // Marks only label the recording and change no file.
      case Kind::kMark:
        break;
    }
  }

  // A killed process leaves what it wrote in the system's cache, so every visible name shows its
  // current bytes.
  FileSet Kill() const {
    FileSet files;
    for (const auto& [path, node] : fNames) files[path] = fInodes[node].data;
    return files;
  }

  // A durably named file whose bytes were never synced shows the durable string of its inode,
  // which is empty for an inode made after the start.
  FileSet Durable() const {
    FileSet files;
    for (const auto& [path, node] : fDurableNames) files[path] = fInodes[node].durable;
    return files;
  }

  // The durable state with some unsynced pages written back.
  void Partials(size_t maxPicked, std::vector<ReplayState>& out) const {
    struct Page {
      std::string path;
      size_t node;
      int64_t page;
    };
    std::vector<Page> pages;
    for (const auto& [path, node] : fDurableNames)
      for (int64_t page : fInodes[node].dirty) pages.push_back(Page{path, node, page});
    if (pages.empty()) return;
    const FileSet base = Durable();
    auto make = [&](const std::string& variant, const std::vector<bool>& chosen) {
      ReplayState state;
      state.kind = StateKind::kPartial;
      state.variant = variant;
      state.files = base;
      for (size_t i = 0; i < pages.size(); ++i) {
        if (!chosen[i]) continue;
        const std::string& data = fInodes[pages[i].node].data;
        // Page start in bytes; a page past the current end, left by a truncate, keeps the durable
        // bytes, and a durable copy shorter than the page's end is zero-padded before the page is
        // laid in.
        const size_t start = size_t(pages[i].page * kReplayPageSize);
        if (start >= data.size()) continue;
        const size_t end = std::min(data.size(), start + size_t(kReplayPageSize));
        std::string& bytes = state.files[pages[i].path];
        if (bytes.size() < end) bytes.resize(end, '\0');
        bytes.replace(start, end - start, data, start, end - start);
      }
      out.push_back(std::move(state));
    };
    auto pageText = [&](size_t i) {
      return "page " + std::to_string(pages[i].page) + " of " + BaseName(pages[i].path);
    };
    const size_t n = pages.size();
    // Between 1 and n pages are picked, whatever maxPicked is.
    const size_t picks = std::min(n, std::max<size_t>(maxPicked, 1));
    std::set<size_t> picked;
    // Picks are spread evenly over the pages: e.g. n = 10 and picks = 4 give k * 9 / 3, that is
    // pages 0, 3, 6 and 9; with one pick only page 0 is taken.
    for (size_t k = 0; k < picks; ++k) picked.insert(picks == 1 ? 0 : k * (n - 1) / (picks - 1));
    // Each picked page gives one state with it alone and, from two pages on, one with every other
    // page but it: at most 2 * picks + 2 states for a prefix.
    for (size_t i : picked) {
      std::vector<bool> chosen(n, false);
      chosen[i] = true;
      make(pageText(i) + " alone (of " + std::to_string(n) + " unsynced)", chosen);
      if (n >= 2) {
        std::vector<bool> allBut(n, true);
        allBut[i] = false;
        make("all " + std::to_string(n) + " unsynced pages but " + pageText(i), allBut);
      }
    }
    // Two alternating sets, from the first and from the second page, cover write-back orders that
    // no single page isolates.
    if (n >= 3) {
      for (size_t first : {0, 1}) {
        std::vector<bool> chosen(n, false);
        for (size_t i = first; i < n; i += 2) chosen[i] = true;
        make(std::string("every other unsynced page, from the ") + (first ? "second" : "first") +
                 " (of " + std::to_string(n) + ")",
             chosen);
      }
    }
  }

 private:
  struct Inode {
    std::string data;     // as the process sees it
    std::string durable;  // as of the last sync
    std::set<int64_t> dirty;  // pages written since the last sync
  };

  // Inodes are only ever appended, so the indices held in fNames, fDurableNames and fOpen stay
  // valid.
  size_t NewInode(const std::string& data) {
    Inode inode;
    inode.data = data;
    MarkDirty(inode, 0, int64_t(data.size()));
    fInodes.push_back(std::move(inode));
    return fInodes.size() - 1;
  }

  // The inode a call reaches: through its open file when known, else by name (a file the
  // model has not met counts as an empty one that was there).
  size_t NodeOf(const PlatformRecordedCall& call) {
    // The open file wins over the name, so writes after a move or a delete still reach the inode
    // they were opened on.
    if (call.file) {
      auto open = fOpen.find(call.file);
      if (open != fOpen.end()) return open->second;
    }
    auto it = fNames.find(call.path);
    if (it != fNames.end()) return it->second;
    // An unknown file becomes an empty inode under its name and its file number, so later calls
    // find the same one.
    size_t node = NewInode(std::string());
    fNames[call.path] = node;
    if (call.file) fOpen[call.file] = node;
    return node;
  }

  // Marks the pages from the one holding `from` up to the one holding byte to - 1; with page size
  // P, from = P + 1 and to = 2P + 1 mark pages 1 and 2.
  static void MarkDirty(Inode& inode, int64_t from, int64_t to) {
    for (int64_t page = from / kReplayPageSize; page * kReplayPageSize < to; ++page)
      inode.dirty.insert(page);
  }

  // Growing and shrinking both dirty the pages between the old and the new size, so a durable
  // state keeps the old length until a sync.
  static void Resize(Inode& inode, size_t size) {
    const size_t old = inode.data.size();
    inode.data.resize(size, '\0');
    MarkDirty(inode, int64_t(std::min(old, size)), int64_t(std::max(old, size)));
  }

  std::vector<Inode> fInodes;
  // Names as the process sees them, each mapped to an index into fInodes.
  std::map<std::string, size_t> fNames;
  // Names as of the last sync of their folder; the durable and partial states are built from
  // these.
  std::map<std::string, size_t> fDurableNames;
  std::map<uint64_t, size_t> fOpen;  // open file number -> inode
};

}  // namespace

// Keys are absolute, lexically normal paths, the same spelling Watch uses, so states and watched
// files meet by key; any error ends the walk and returns what was read so far.
FileSet SnapshotFolder(const std::string& root) {
  FileSet files;
  std::error_code ec;
  const std::string base = fs::absolute(fs::path(root), ec).lexically_normal().string();
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files[it->path().lexically_normal().string()] = TestTempFolder::ReadFile(it->path().string());
  }
  return files;
}

const char* StateKindName(StateKind kind) {
  switch (kind) {
    case StateKind::kKill:
      return "kill";
    case StateKind::kDurable:
      return "durable";
    case StateKind::kPartial:
      return "partial";
  }
  return "?";
}

Replay::Replay(FileSet start, std::vector<PlatformRecordedCall> calls)
    : fStart(std::move(start)), fCalls(std::move(calls)) {}

// Prefix 0 is the start before any call; each later prefix applies one more call to the same
// model, then visits its kill and durable states and, if asked, its partial ones.
void Replay::ForEachState(const std::function<void(const ReplayState&)>& visit, bool partial,
                          size_t maxPicked) const {
  DiskModel disk(fStart);
  for (size_t prefix = 0; prefix <= fCalls.size(); ++prefix) {
    if (prefix > 0) disk.Apply(fCalls[prefix - 1]);
    const bool mark = prefix > 0 && fCalls[prefix - 1].kind == Kind::kMark;
    ReplayState kill;
    kill.kind = StateKind::kKill;
    kill.prefix = prefix;
    kill.files = disk.Kill();
    visit(kill);
    ReplayState durable;
    durable.kind = StateKind::kDurable;
    durable.prefix = prefix;
    durable.files = disk.Durable();
    visit(durable);
    if (!partial || mark) continue;  // a mark changes nothing: its partial states were seen
    std::vector<ReplayState> partials;
    disk.Partials(maxPicked, partials);
    for (ReplayState& state : partials) {
      state.prefix = prefix;
      visit(state);
    }
  }
}

// One-line text of a call for the report; marks show their whole label, other calls only base
// names.
std::string DescribeCall(const PlatformRecordedCall& call) {
  const std::string name = BaseName(call.path);
  switch (call.kind) {
    case Kind::kCreate:
      return "create " + name;
    case Kind::kOpenWrite:
      return "open " + name + " for writing";
    case Kind::kWrite:
      return "write " + std::to_string(call.bytes.size()) + " bytes at " +
             std::to_string(call.offset) + " of " + name;
    case Kind::kTruncate:
      return "truncate " + name + " to " + std::to_string(call.offset);
    case Kind::kSync:
      return "sync " + name;
    case Kind::kDelete:
      return "delete " + name;
    case Kind::kMove:
      return "move " + name + " to " + BaseName(call.to);
    case Kind::kReplace:
      return "replace " + BaseName(call.to) + " with " + name;
    case Kind::kCopy:
      return "copy " + name + " to " + BaseName(call.to);
    case Kind::kFolderSync:
      return "sync folder " + name;
    case Kind::kMark:
      return "mark '" + call.path + "'";
  }
  return "?";
}

// ---- resource files --------------------------------------------------------------------------

std::string KeyText(const ResKey& key) {
  std::string text;
  // The four-character type is printed from its high byte down, with bytes outside printable ASCII
  // shown as '?'.
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char(uint8_t(key.type >> shift));
    text += (c >= 32 && c < 127) ? c : '?';
  }
  text += " " + std::to_string(key.id);
  // The language is shown only when it is not zero.
  if (key.language != 0) text += ", language " + std::to_string(key.language);
  return text;
}

// Name, size and at most the first 8 bytes in hex, then "..." when longer; hex holds two digits
// and the terminator.
std::string ValueText(const ResValue& value) {
  std::string text = "'" + value.name + "', " + std::to_string(value.data.size()) + " bytes";
  if (!value.data.empty()) {
    text += " ";
    char hex[4];
    for (size_t i = 0; i < std::min<size_t>(value.data.size(), 8); ++i) {
      std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(value.data[i])));
      text += hex;
    }
    if (value.data.size() > 8) text += "...";
  }
  return text;
}

int32_t ListResources(const std::string& path, ResFormat format, ResListing& out) {
  // Cleared first, so a file that does not open leaves the listing empty.
  out.clear();
  std::unique_ptr<iResFile> file;
  if (format == ResFormat::kIFF2) {
    file = std::make_unique<IFFResFile2>();
  } else {
    file = std::make_unique<IFFResFile>();
  }
  // On an open error the file is returned without Close.
  const int32_t error = file->Open(FixedStringBuffer<260>(path.c_str()));
  if (error != noErr) return error;
  const int16_t types = file->CountTypes();
  // Types and resources are indexed from 1.
  for (int16_t t = 1; t <= types; ++t) {
    const uint32_t type = file->GetIndType(uint16_t(t));
    const int16_t count = file->Count(type);
    for (int16_t i = 1; i <= count; ++i) {
      MHandle* h = file->GetIndResource(type, uint16_t(i));
      if (h == nullptr) continue;
      ResKey key;
      key.type = type;
      file->GetResID(h, key.id);
      key.language = file->GetResLanguage(h);
      FixedStringBuffer<64> name;
      file->GetResName(h, name);
      ResValue value;
      value.name = name.c_str();
      const char* p = HLock(h);
      value.data.assign(p, size_t(HGetSize(h)));
      HUnlock(h);
      // Every copy under the same key is appended, so a key listed twice shows as a vector of two
      // values instead of being overwritten.
      out[key].push_back(std::move(value));
    }
  }
  file->Close();
  return noErr;
}

namespace {

// Only ever sets *duplicate to true; the caller must start it false.
std::string DuplicateProblems(const ResListing& listing, bool* duplicate) {
  std::string problem;
  for (const auto& [key, values] : listing) {
    if (values.size() < 2) continue;
    if (duplicate) *duplicate = true;
    problem += KeyText(key) + " appears " + std::to_string(values.size()) + " times (";
    for (size_t v = 0; v < values.size(); ++v) problem += (v ? "; " : "") + ValueText(values[v]);
    problem += "); ";
  }
  return problem;
}

}  // namespace

// Checks keys one by one: a key passes when any allowed step has it with the listed first value,
// or lacks it while the listing lacks it too, so resources may come from different steps; the
// union of keys catches both missing and extra ones.
std::string CheckEachResource(const ResListing& listing,
                              const std::vector<const ResContents*>& allowed, bool* duplicate) {
  std::string problem = DuplicateProblems(listing, duplicate);
  std::set<ResKey> keys;
  for (const ResContents* contents : allowed)
    for (const auto& [key, value] : *contents) keys.insert(key);
  for (const auto& [key, values] : listing) keys.insert(key);
  for (const ResKey& key : keys) {
    auto got = listing.find(key);
    bool ok = false;
    std::string expected;
    for (const ResContents* contents : allowed) {
      auto v = contents->find(key);
      const bool there = v != contents->end();
      expected += (expected.empty() ? "" : " or ") + (there ? ValueText(v->second) : std::string("absent"));
      // With no allowed steps nothing passes, and every key is reported with an empty expectation.
      if (got == listing.end() ? !there : (there && v->second == got->second.front())) ok = true;
    }
    if (!ok)
      problem += KeyText(key) +
                 (got == listing.end() ? std::string(" missing") : " holds " + ValueText(got->second.front())) +
                 ", expected " + expected + "; ";
  }
  return problem;
}

// The file passes only when its whole listing equals one allowed step's contents; labels must run
// parallel to allowed, and duplicates are reported alone without comparing.
std::string CheckWholeFile(const ResListing& listing, const std::vector<const ResContents*>& allowed,
                           const std::vector<std::string>& labels, bool* duplicate) {
  std::string problem = DuplicateProblems(listing, duplicate);
  if (!problem.empty()) return problem;
  size_t best = 0;
  size_t bestCount = SIZE_MAX;
  std::string bestDiff;
  // The latest step first: the nearest of equally near steps is the latest.
  for (size_t j = allowed.size(); j-- > 0;) {
    std::string diff;
    size_t count = 0;
    for (const auto& [key, value] : *allowed[j]) {
      auto got = listing.find(key);
      if (got == listing.end()) {
        diff += KeyText(key) + " missing (expected " + ValueText(value) + "); ";
        ++count;
      } else if (!(got->second.front() == value)) {
        diff += KeyText(key) + " holds " + ValueText(got->second.front()) + ", expected " + ValueText(value) + "; ";
        ++count;
      }
    }
    for (const auto& [key, values] : listing) {
      if (allowed[j]->count(key)) continue;
      diff += KeyText(key) + " should not be there (holds " + ValueText(values.front()) + "); ";
      ++count;
    }
    if (count == 0) return std::string();
    // Strict less-than with the loop from the last step makes ties go to the latest: two steps
    // each two differences away report the later one.
    if (count < bestCount) {
      bestCount = count;
      best = j;
      bestDiff = diff;
    }
  }
  // Reached with no allowed step only when the file exists, which then is the problem.
  if (allowed.empty()) return "the file should not be there";
  return "matches none of " + labels.front() + (labels.size() > 1 ? " to " + labels.back() : std::string()) +
         "; against " + labels[best] + ": " + bestDiff;
}

// ListResources opens by path, so the bytes go to a file named "copy" in a fresh temporary folder
// first.
int32_t ListResourcesOf(const std::string& bytes, ResFormat format, ResListing& out) {
  TestTempFolder copy;
  return ListResources(copy.WriteFile("copy", bytes), format, out);
}

// ---- runs ------------------------------------------------------------------------------------

namespace {

// Each mark carries its step's index after these words; Check finds them by prefix.
const std::string kBeginMark = "step begin ";
const std::string kEndMark = "step end ";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

CrashRun::CrashRun(const std::string& root) : fRoot(root) {
  // Step 0 counts as a successful commit, so every acknowledged search falls back to it.
  fSteps.push_back(StepInfo{"start", StepKind::kCommit, true});
}

CrashRun::~CrashRun() {
  // Stops a recording that Check never stopped.
  if (fArmed) PlatformRecordStop();
}

void CrashRun::Watch(const std::string& path, ResFormat format) {
  // Normalised like SnapshotFolder's keys so that Check finds this file in each state.
  const std::string key = fs::absolute(fs::path(path)).lexically_normal().string();
  Watched& watched = fWatched[key];
  watched.format = format;
  FileStep now;
  ResListing listing;
  now.exists = fs::exists(key);
  // Only the first copy of each key is kept; a file that exists but does not open counts as
  // existing with no resources.
  if (now.exists && ListResourcesOf(TestTempFolder::ReadFile(key), format, listing) == noErr) {
    for (auto& [k, values] : listing) now.contents[k] = values.front();
  }
  // The file as it is now holds from the start through the steps already run.
  watched.steps.assign(fSteps.size(), now);
}

// Gives the expected contents of the latest step, for an apply callback to edit; at throws for a
// path that is not watched.
ResContents& CrashRun::Contents(const std::string& path) {
  return fWatched.at(fs::absolute(fs::path(path)).lexically_normal().string()).steps.back().contents;
}

void CrashRun::SetExists(const std::string& path, bool exists) {
  fWatched.at(fs::absolute(fs::path(path)).lexically_normal().string()).steps.back().exists = exists;
}

int32_t CrashRun::Step(const std::string& label, StepKind kind,
                       const std::function<int32_t()>& body, const std::function<void()>& apply) {
  // Recording starts at the first step, with a snapshot of the folder as the replay's start, and
  // only while no calls have been collected.
  if (!fArmed && fCalls.empty()) {
    fStart = SnapshotFolder(fRoot);
    PlatformRecordStart();
    fArmed = true;
  }
  const size_t index = fSteps.size();
  fSteps.push_back(StepInfo{label, kind, true});
  // Each watched file enters the step expecting what it held after the previous step.
  for (auto& [path, watched] : fWatched) watched.steps.push_back(watched.steps.back());
  PlatformRecordMark(kBeginMark + std::to_string(index));
  const int32_t result = body();
  if (result == noErr) {
    // After a successful create step a file that has appeared is expected to exist and to start
    // empty, before apply fills it in.
    if (kind == StepKind::kCreate) {
      for (auto& [path, watched] : fWatched) {
        FileStep& now = watched.steps.back();
        if (!now.exists && fs::exists(path)) {
          now.exists = true;
          now.contents.clear();
        }
      }
    }
    // apply runs only on success, so a failed step keeps the previous expectation and is marked
    // not ok, which keeps it from being acknowledged.
    if (apply) apply();
  } else {
    fSteps.back().ok = false;
  }
  // The end mark is written even for a failed step, so its end still counts as a step done.
  PlatformRecordMark(kEndMark + std::to_string(index));
  return result;
}

namespace {

// Where a prefix of the recording stands among the steps.
struct Moment {
  size_t done = 0;        // steps that returned
  bool inFlight = false;  // step done + 1 had begun
  bool atStepEnd = false; // the prefix ends with a step's end mark
};

// Cuts text over `max` characters and appends "...".
std::string Shorten(const std::string& text, size_t max = 400) {
  return text.size() <= max ? text : text.substr(0, max) + "...";
}

}  // namespace

CrashReport CrashRun::Check(bool partial, size_t maxPicked, const StateCheck& extra) {
  if (fArmed) {
    fCalls = PlatformRecordStop();
    fArmed = false;
  }
  CrashReport report;
  // Step 0, the start, is never listed as failed.
  for (size_t i = 1; i < fSteps.size(); ++i)
    if (!fSteps[i].ok) report.stepErrors += "step " + std::to_string(i) + " '" + fSteps[i].label + "' failed; ";

  // The moment of every prefix.
  std::vector<Moment> moments(fCalls.size() + 1);
  Moment now;
  size_t hostCalls = 0;
  std::vector<size_t> hostIndex(fCalls.size() + 1, 0);  // host calls within each prefix
  // moments[i + 1] describes the prefix of i + 1 calls; only a prefix whose last call is an end
  // mark is at a step's end.
  for (size_t i = 0; i < fCalls.size(); ++i) {
    const PlatformRecordedCall& call = fCalls[i];
    now.atStepEnd = false;
    if (call.kind == Kind::kMark && StartsWith(call.path, kBeginMark)) {
      now.inFlight = true;
    } else if (call.kind == Kind::kMark && StartsWith(call.path, kEndMark)) {
      now.done += 1;
      now.inFlight = false;
      now.atStepEnd = true;
    } else if (call.kind != Kind::kMark) {
      ++hostCalls;
    }
    moments[i + 1] = now;
    hostIndex[i + 1] = hostCalls;
    // Host calls are numbered from 1 in the listing, marks only indented.
    report.calls += (call.kind == Kind::kMark ? std::string("   ") : std::to_string(hostCalls) + ". ") +
                    DescribeCall(call) + "\n";
  }
  // The last acknowledged step at or before each step.
  std::vector<size_t> acknowledged(fSteps.size(), 0);
  // Only successful commit and build steps acknowledge; e.g. steps 1 commit ok, 2 create ok, 3
  // commit failed give acknowledged 0, 1, 1, 1.
  for (size_t i = 1; i < fSteps.size(); ++i) {
    const bool commits = fSteps[i].ok && (fSteps[i].kind == StepKind::kCommit || fSteps[i].kind == StepKind::kBuild);
    acknowledged[i] = commits ? i : acknowledged[i - 1];
  }

  TestTempFolder scratch;
  std::map<std::string, std::string> scratchPath;
  size_t number = 0;
  // Numbered names keep two watched files with the same base name apart.
  for (const auto& [path, watched] : fWatched)
    scratchPath[path] = scratch / (std::to_string(++number) + "-" + BaseName(path));

  auto stepText = [&](size_t step) {
    return "step " + std::to_string(step) + " '" + fSteps[step].label + "'";
  };

  Replay replay(fStart, fCalls);
  replay.ForEachState(
      [&](const ReplayState& state) {
        const Moment& m = moments[state.prefix];
        // The steps whose contents a state may show.
        // A kill keeps what the process wrote, but a write is promised only at the commit
        // that follows it: from the last acknowledged step on, each resource holds its value
        // of one of the steps, the file as a whole that of one step when only one returned.
        size_t lo = acknowledged[m.done];
        // The allowed steps run from the last acknowledged one to the last returned one, plus the
        // one in flight; e.g. lo = 1, done = 2 not in flight gives 1 to 2 and a whole-file check,
        // while in flight it gives 1 to 3 and a check per resource.
        size_t hi = m.done + (m.inFlight ? 1 : 0);
        bool atomic = hi - lo <= 1;
        // A build step in the range also forces the per-resource check.
        for (size_t j = lo + 1; j <= hi; ++j)
          if (fSteps[j].kind == StepKind::kBuild) atomic = false;

        std::string where = std::string(StateKindName(state.kind)) + " state after call " +
                            std::to_string(hostIndex[state.prefix]) + " of " +
                            std::to_string(hostCalls);
        if (state.prefix > 0) where += " (" + DescribeCall(fCalls[state.prefix - 1]) + ")";
        if (m.inFlight) {
          where += ", " + stepText(m.done + 1) + " in flight";
        } else {
          where += ", after " + stepText(m.done);
        }
        where += ", last acknowledged " + stepText(lo);
        if (!state.variant.empty()) where += ", " + state.variant;

        std::string problems;
        bool duplicate = false;
        for (const auto& [path, watched] : fWatched) {
          std::string problem;
          auto it = state.files.find(path);
          bool absentAllowed = false;
          // The file may be missing if any allowed step has it absent.
          for (size_t j = lo; j <= hi; ++j)
            if (!watched.steps[j].exists) absentAllowed = true;
          // Partial states, built from durable bytes with some pages laid in, are checked by
          // looser rules: acknowledged resources survive and every listed copy is one some allowed
          // step wrote.
          const bool mustHold = state.kind == StateKind::kPartial;
          // A file that may be absent must be so, or whole: an empty file left by a create
          // cut short would stand in the way of every later attempt.
          if (it == state.files.end()) {
            if (!absentAllowed)
              problem = "the file is missing (it exists in every step from " + stepText(lo) + " on)";
          } else {
            const std::string& scratchFile = scratchPath[path];
            {
              // The state's bytes go to a scratch file because ListResources opens by path; the
              // file is removed right after listing.
              std::FILE* f = std::fopen(scratchFile.c_str(), "wb");
              if (f) {
                std::fwrite(it->second.data(), 1, it->second.size(), f);
                std::fclose(f);
              }
            }
            ResListing listing;
            const int32_t error = ListResources(scratchFile, watched.format, listing);
            std::remove(scratchFile.c_str());
            // A file that is there but does not open fails even when absence would be allowed.
            if (error != noErr) {
              problem = "the file (" + std::to_string(it->second.size()) +
                        " bytes) does not open (error " + std::to_string(error) + ")";
            } else if (mustHold) {
              // Every resource the last commit acknowledged is listed; it may be missing only
              // when a later step removed it.
              for (const auto& [key, value] : watched.steps[lo].contents) {
                auto found = listing.find(key);
                if (found == listing.end()) {
                  bool removed = false;
                  for (size_t j = lo + 1; j <= hi; ++j)
                    if (!watched.steps[j].contents.count(key)) removed = true;
                  // A missing acknowledged resource is excused only when some later allowed step
                  // no longer has it.
                  if (!removed) problem += KeyText(key) + " is lost (acknowledged " + ValueText(value) + "); ";
                  continue;
                }
              }
              // Each resource is listed once (a file that lists one twice is refused as
              // damaged by the next change), and every record listed holds data that a step
              // from the last commit on wrote as a whole: never torn bytes of a write in
              // flight, nor data older than what the commit acknowledged.
              for (const auto& [key, copies] : listing) {
                if (copies.size() > 1) {
                  duplicate = true;
                  problem += KeyText(key) + " is listed " + std::to_string(copies.size()) + " times; ";
                }
                for (const ResValue& copy : copies) {
                  bool ok = false;
                  for (size_t j = lo; j <= hi; ++j) {
                    auto v = watched.steps[j].contents.find(key);
                    if (v != watched.steps[j].contents.end() && v->second == copy) ok = true;
                  }
                  if (ok) continue;
                  auto acknowledged = watched.steps[lo].contents.find(key);
                  problem += KeyText(key) + " reads " + ValueText(copy) +
                             (acknowledged != watched.steps[lo].contents.end()
                                  ? ", acknowledged " + ValueText(acknowledged->second)
                                  : std::string(", which no step from the last commit on wrote")) +
                             "; ";
                }
              }
            } else {
              // Only steps in which the file exists are allowed; with none, the whole-file check
              // says the file should not be there.
              std::vector<const ResContents*> allowed;
              std::vector<std::string> labels;
              for (size_t j = lo; j <= hi; ++j) {
                if (!watched.steps[j].exists) continue;
                allowed.push_back(&watched.steps[j].contents);
                labels.push_back(stepText(j));
              }
              problem = atomic ? CheckWholeFile(listing, allowed, labels, &duplicate)
                               : CheckEachResource(listing, allowed, &duplicate);
            }
          }
          if (!problem.empty()) problems += "\n  " + BaseName(path) + ": " + Shorten(problem, 1200);
        }
        if (extra) {
          const std::string problem = extra(state);
          if (!problem.empty()) problems += "\n  " + Shorten(problem, 1200);
        }

        // Each state counts in its kind, and a kill state right at a step's end also in afterCall.
        CrashReport::Count* counts[2] = {
            state.kind == StateKind::kKill      ? &report.kill
            : state.kind == StateKind::kDurable ? &report.durable
                                                : &report.partial,
            state.kind == StateKind::kKill && m.atStepEnd ? &report.afterCall : nullptr};
        for (CrashReport::Count* c : counts) {
          if (!c) continue;
          ++c->states;
          if (!problems.empty()) ++c->failed;
          if (duplicate) ++c->duplicates;
        }
        if (!problems.empty()) {
          ++report.failed;
          // Every failing state is kept with its full description; Text chooses which to show.
          report.failures.push_back(CrashFailure{state.kind, state.prefix, where + ":" + problems, duplicate});
        }
      },
      partial, maxPicked);
  return report;
}

// One line per kind of state, then the failed steps if any.
std::string CrashReport::Summary() const {
  auto line = [](const char* what, const Count& c) {
    return std::string(what) + ": " + std::to_string(c.failed) + " of " + std::to_string(c.states) +
           " states fail (" + std::to_string(c.duplicates) + " with a resource listed twice)\n";
  };
  return line("kill", kill) + line("  right after a step returned", afterCall) +
         line("durable", durable) + line("partial write-back", partial) +
         (stepErrors.empty() ? std::string() : "steps that failed: " + stepErrors + "\n");
}

std::string CrashReport::Text(size_t details) const {
  std::string text = Summary();
  // The first failures of each kind, so that each kind shows.
  const size_t each = (details + 2) / 3;
  for (StateKind kind : {StateKind::kKill, StateKind::kDurable, StateKind::kPartial}) {
    size_t shown = 0;
    for (const CrashFailure& f : failures) {
      if (f.kind != kind) continue;
      if (shown++ == each) {
        text += "...\n";
        break;
      }
      text += f.text + "\n";
    }
  }
  // The call listing is shown only when a state failed, cut to 40000 characters.
  if (failed > 0) text += "the calls:\n" + Shorten(calls, 40000);
  return text;
}

}  // namespace crashreplay
