/*
 * Tests the file sets that join several component files under one base path: SeqResFile's
 * component path building and its table of registered kinds, StdResFile's split of resource types
 * between an .iff and an .spf member, and ObjResFile's overrides and counted animation tables.
 * Each test builds real files in a TestTempFolder, drives a set through Open, Add and Close, and
 * then reads every component back alone with Contents to see where each resource landed. Files are
 * read back only after the set's scope ends or Close is called, since the members are closed with
 * the set. ASSERT inside a helper only returns from that helper, so callers that depend on
 * MakeSetOfTwo check HasFatalFailure before going on.
 */
#include "SeqResFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DebugCapture.h"
#include "HandleBytes.h"
#include "IFF1TestSupport.h"
#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "MHandle.h"
#include "ObjResFile.h"
#include "PlatformFile.h"
#include "TestTempFolder.h"
#include "strset.h"

namespace {

// Every path handed to the file classes goes through this 260-character buffer; tests build
// std::string paths and copy them in.
typedef FixedStringBuffer<260> Path;

// The set tests expect kSPR2 and kPALT in the .spf member and kOBJD and kSTR in the .iff member.
const uint32_t kSPR2 = MakeResType('S', 'P', 'R', '2');
const uint32_t kOBJD = MakeResType('O', 'B', 'J', 'D');
const uint32_t kPALT = MakeResType('P', 'A', 'L', 'T');
const uint32_t kSTR = MakeResType('S', 'T', 'R', '#');

using testbytes::BytesOf;
using testbytes::HandleOf;

// Creates an empty component of class File at path; a failed ASSERT_EQ returns only from this
// helper, not from the calling test.
template <class File>
void MakeFile(const std::string& path) {
  File file;
  ASSERT_EQ(file.Create(Path(path.c_str())), noErr) << path;
}

// The ids of `type` in the single file at `path`, opened as `File`, with their bytes.
template <class File>
std::string Contents(const std::string& path, uint32_t type) {
  File file;
  // "<no file>" tells an unopenable file apart from one with no resources of the type, which
  // yields "".
  if (file.Open(Path(path.c_str())) != noErr) return "<no file>";
  std::string text;
  // Indexes run from 1 to Count inclusive, so GetIndResource is called 1-based.
  for (int16_t i = 1; i <= file.Count(type); i++) {
    MHandle* h = file.GetIndResource(type, uint16_t(i));
    int16_t id = 0;
    file.GetResID(h, id);
    // Each resource adds "id=bytes;", so ids 200 with "sprite" and 201 with "x" give
    // "200=sprite;201=x;" in index order.
    text += std::to_string(id) + "=" + BytesOf(h) + ";";
  }
  return text;
}

// Neither AddResource nor WriteResource is checked by return value; GetError is read after each
// one, and a failure stops only this helper.
void Add(iResFile& file, uint32_t type, uint16_t id, const std::string& bytes) {
  MHandle* h = HandleOf(bytes);
  file.AddResource(h, type, id, FixedStringBuffer<64>("n"), true);
  ASSERT_EQ(file.GetError(), noErr);
  file.WriteResource(h);
  ASSERT_EQ(file.GetError(), noErr);
}

// A standard set of IFF 2.x parts at `base`: sprite 300 in the .spf, definition 130 in the
// .iff.
void MakeSetOfTwo(const std::string& base) {
  MakeFile<IFFResFile2>(base + ".iff");
  MakeFile<IFFResFile2>(base + ".spf");
  // Opened on the bare base path, the set finds both components; its members are closed when it
  // leaves scope at the end of this function.
  StdResFile set;
  ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
  Add(set, kSPR2, 300, "sprite");
  Add(set, kOBJD, 130, "d");
}

}  // namespace

// Each case either appends the entry's extension and returns true, or returns false and leaves the
// path as it was: a matching extension in any case fits unchanged, another extension (".iffx" only
// begins with ".iff") does not fit, and a trailing separator, an empty path, kEndFileKind, a bare
// "." or an extension without its dot all fail.
TEST(SeqResFile, MakeComponentPath) {
  struct Case {
    const char* path;
    uint32_t kind;
    const char* extension;
    bool fits;
    const char* result;
  };
  const Case cases[] = {
      {"Objects/Chair", kIFF2FileKind, ".iff", true, "Objects/Chair.iff"},
      {"Objects/Chair.IFF", kIFF2FileKind, ".iff", true, "Objects/Chair.IFF"},
      {"Objects/Chair.spf", kIFF2FileKind, ".iff", false, "Objects/Chair.spf"},
      {"Objects/Chair.iffx", kIFF2FileKind, ".iff", false, "Objects/Chair.iffx"},
      {"Objects.d/Chair", kIFF2FileKind, ".spf", true, "Objects.d/Chair.spf"},
      {"Objects/", kIFF2FileKind, ".iff", false, "Objects/"},
      {"", kIFF2FileKind, ".iff", false, ""},
      {"Chair", kEndFileKind, ".iff", false, "Chair"},
      {"Chair", kIFF2FileKind, ".", false, "Chair"},
      {"Chair", kIFF2FileKind, "iff", false, "Chair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.extension);
    SeqFileType entry;
    entry.fKind = c.kind;
    entry.fExtension.assign(c.extension);
    Path path(c.path);
    EXPECT_EQ(SeqResFile::MakeComponentPath(path, entry), c.fits);
    EXPECT_STREQ(path.c_str(), c.result);
  }
  // A component path that would not fit is refused, not cut to another name.
  SeqFileType entry;
  // "abcdefg.iff" is 11 characters, more than the 10 the small buffer holds, so the call must fail
  // and keep the short name intact.
  entry.fKind = kIFF2FileKind;
  entry.fExtension.assign(".iff");
  FixedStringBuffer<10> small("abcdefg");
  EXPECT_FALSE(SeqResFile::MakeComponentPath(small, entry));
  EXPECT_STREQ(small.c_str(), "abcdefg");
}

TEST(SeqResFile, RegistrationTable) {
  // Capture records debug messages so the test can check that bad registrations are reported
  // rather than silently dropped.
  ScopedDebugCapture capture;
  SeqResFile set;
  EXPECT_EQ(set.CountFileTypes(), 0);
  // Kind 4 is refused and reported; it does not enter the table.
  set.AddFileType(4, ".iff");
  EXPECT_TRUE(capture.Saw("bad file type"));
  // The table holds eight entries and accepts duplicates; the ninth addition is reported and
  // dropped, so the count stays at 8.
  for (int i = 0; i < 8; i++) set.AddFileType(kIFF2FileKind, ".iff");
  EXPECT_FALSE(capture.Saw("not enough space for types"));
  set.AddFileType(kIFF2FileKind, ".spf");
  EXPECT_TRUE(capture.Saw("not enough space for types"));
  EXPECT_EQ(set.CountFileTypes(), 8);
  set.ClearFileTypes();
  EXPECT_EQ(set.CountFileTypes(), 0);
  // An empty table fits no path.
  EXPECT_EQ(set.Open(Path("Chair")), noComponentErr);
  // The standard set registers five kinds and the object set three, and these counts set which
  // components each can open.
  EXPECT_EQ(StdResFile().CountFileTypes(), 5);
  EXPECT_EQ(ObjResFile().CountFileTypes(), 3);
}

// With two members, the sprite types kSPR2 and kPALT go to the .spf file and kOBJD and kSTR to the
// .iff file; GetName answers with the base path without an extension.
TEST(StdResFile, SplitsSpriteTypesBetweenTheTwoFiles) {
  TestTempFolder folder;
  const std::string base = folder / "Chair";
  MakeFile<IFFResFile2>(base + ".iff");
  MakeFile<IFFResFile2>(base + ".spf");
  {
    StdResFile set;
    ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
    EXPECT_EQ(set.CountFiles(), 2);
    EXPECT_TRUE(set.IsWritable());
    Add(set, kSPR2, 200, "sprite");
    Add(set, kPALT, 200, "palette");
    Add(set, kOBJD, 128, "definition");
    Add(set, kSTR, 300, "strings");
    Path name;
    set.GetName(name);
    EXPECT_EQ(std::string(name.c_str()), base);
  }
  EXPECT_EQ(iResFile::FirstLiveFile(), nullptr);  // the members went with the set
  EXPECT_EQ(Contents<IFFResFile2>(base + ".spf", kSPR2), "200=sprite;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".spf", kPALT), "200=palette;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".spf", kOBJD), "");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kOBJD), "128=definition;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kSTR), "300=strings;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kSPR2), "");

  // Reopened, the set shows both files as one.
  StdResFile set;
  ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
  // CountTypes adds up the types of both members: two from the .spf plus two from the .iff give 4.
  EXPECT_EQ(set.CountTypes(), 4);
  EXPECT_EQ(BytesOf(set.GetResource(kSPR2, 200)), "sprite");
  EXPECT_EQ(BytesOf(set.GetResource(kOBJD, 128)), "definition");
}

// Opened by bare base, exact extension or upper-case name, the set has one member, and that member
// takes every type, sprites included.
TEST(StdResFile, OneComponentTakesEveryType) {
  TestTempFolder folder;
  const std::string base = folder / "Chair";
  MakeFile<IFFResFile2>(base + ".iff");
  for (const char* path : {"Chair", "Chair.iff", "CHAIR.IFF"}) {
    SCOPED_TRACE(path);
    StdResFile set;
    ASSERT_EQ(set.Open(Path((folder / path).c_str())), noErr);
    EXPECT_EQ(set.CountFiles(), 1);
    Add(set, kSPR2, 201, "s");
    Add(set, kOBJD, 129, "d");
  }
  // Each of the three passes adds the same ids, yet each appears once, so re-adding an id replaces
  // the stored resource instead of adding another.
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kSPR2), "201=s;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kOBJD), "129=d;");
}

// An IFF 1.0 .spf beside an IFF 2.x .iff is still a two-member set, each file opened by the kind
// that reads it, and sprite types still go to the .spf.
TEST(StdResFile, OpensIFF10ComponentsBesideIFF2x) {
  TestTempFolder folder;
  const std::string base = folder / "Lamp";
  MakeFile<IFFResFile2>(base + ".iff");
  MakeFile<IFFResFile>(base + ".spf");
  {
    StdResFile set;
    ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
    EXPECT_EQ(set.CountFiles(), 2);  // every file is one member, of the kind that reads it
    Add(set, kSPR2, 300, "old sprite");
    Add(set, kOBJD, 130, "d");
  }
  EXPECT_EQ(Contents<IFFResFile>(base + ".spf", kSPR2), "300=old sprite;");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kOBJD), "130=d;");
  // The object file set reads no IFF 1.0 files.
  ObjResFile objects;
  ASSERT_EQ(objects.Open(Path(base.c_str())), noErr);
  EXPECT_EQ(objects.CountFiles(), 1);
}

// A ".txt" extension matches no registered kind, so Open answers noComponentErr and the set is not
// valid.
TEST(StdResFile, OpenFailures) {
  TestTempFolder folder;
  MakeFile<IFFResFile2>(folder / "Chair.iff");
  folder.WriteFile("Chair.txt", "text");
  StdResFile set;
  EXPECT_EQ(set.Open(Path((folder / "Chair.txt").c_str())), noComponentErr);
  EXPECT_FALSE(set.ValidFile());
  // Nothing at the path: the last registration's failure, that of the folder kind.
  int32_t error = set.Open(Path((folder / "Table").c_str()));
  EXPECT_NE(error, noErr);
  EXPECT_NE(error, noComponentErr);
  EXPECT_EQ(set.CountFiles(), 0);
  // A file that no kind reads.
  folder.WriteFile("Junk.iff", std::string(200, 'j'));
  EXPECT_NE(set.Open(Path((folder / "Junk.iff").c_str())), noErr);
  EXPECT_EQ(set.CountFiles(), 0);
  EXPECT_EQ(TestTempFolder::ReadFile(folder / "Junk.iff"), std::string(200, 'j'));
}

// A second Open closes the first set's members before taking the new ones, so the count drops from
// 2 to 1; after Close, GetName leaves the caller's buffer untouched.
TEST(StdResFile, SecondOpenReplacesTheMembers) {
  TestTempFolder folder;
  MakeFile<IFFResFile2>(folder / "A.iff");
  MakeFile<IFFResFile2>(folder / "A.spf");
  MakeFile<IFFResFile2>(folder / "B.iff");
  StdResFile set;
  ASSERT_EQ(set.Open(Path((folder / "A").c_str())), noErr);
  EXPECT_EQ(set.CountFiles(), 2);
  ASSERT_EQ(set.Open(Path((folder / "B").c_str())), noErr);
  EXPECT_EQ(set.CountFiles(), 1);
  Add(set, kSPR2, 1, "b");  // one member again: it takes every type
  Path name;
  set.GetName(name);
  EXPECT_EQ(std::string(name.c_str()), folder / "B");
  EXPECT_EQ(set.Close(), noErr);
  EXPECT_EQ(set.CountFiles(), 0);
  Path unchanged("kept");
  set.GetName(unchanged);
  EXPECT_STREQ(unchanged.c_str(), "kept");
  EXPECT_EQ(Contents<IFFResFile2>(folder / "B.iff", kSPR2), "1=b;");
}

// Create on a bare base makes the .iff and .spf components but not the .dir folder component; an
// extension limits it to that one component.
TEST(StdResFile, CreateMakesBothIFFFiles) {
  TestTempFolder folder;
  StdResFile set;
  const std::string base = folder / "Chair";
  EXPECT_EQ(set.Create(Path(base.c_str())), noErr);
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kSPR2), "");
  EXPECT_EQ(Contents<IFFResFile2>(base + ".spf", kSPR2), "");
  EXPECT_FALSE(PlatformPathExists((base + ".dir").c_str()));
  // With an extension only that component is made.
  EXPECT_EQ(set.Create(Path((folder / "Desk.spf").c_str())), noErr);
  EXPECT_TRUE(PlatformPathExists((folder / "Desk.spf").c_str()));
  EXPECT_FALSE(PlatformPathExists((folder / "Desk.iff").c_str()));
  EXPECT_EQ(set.Create(Path((folder / "Desk.txt").c_str())), noComponentErr);
}

// Create makes the .iff first: when it already exists, Create stops before making anything and
// prints no message; when only the .spf exists, the .iff is already made when the clash is found,
// and the debug message reports it.
TEST(StdResFile, CreateOverExistingComponents) {
  TestTempFolder folder;
  ScopedDebugCapture capture;
  StdResFile set;
  // The .iff file exists: nothing is made.
  folder.WriteFile("A.iff", "keep");
  EXPECT_EQ(set.Create(Path((folder / "A").c_str())), fileExistsErr);
  EXPECT_FALSE(PlatformPathExists((folder / "A.spf").c_str()));
  EXPECT_EQ(TestTempFolder::ReadFile(folder / "A.iff"), "keep");
  EXPECT_FALSE(capture.Saw("oh no"));
  // The .spf file exists: the .iff file is made before the clash is found.
  folder.WriteFile("B.spf", "keep");
  EXPECT_EQ(set.Create(Path((folder / "B").c_str())), fileExistsErr);
  EXPECT_TRUE(capture.Saw("oh no. created a file where some components already exist."));
  EXPECT_TRUE(PlatformPathExists((folder / "B.iff").c_str()));
  EXPECT_EQ(TestTempFolder::ReadFile(folder / "B.spf"), "keep");
}

// Delete removes whichever components exist, one or both; a base with none fails, and an
// unregistered extension gives noComponentErr.
TEST(StdResFile, DeleteRemovesWhicheverComponentsExist) {
  TestTempFolder folder;
  MakeFile<IFFResFile2>(folder / "A.iff");
  MakeFile<IFFResFile2>(folder / "B.iff");
  MakeFile<IFFResFile2>(folder / "B.spf");
  StdResFile set;
  EXPECT_EQ(set.Delete(Path((folder / "A").c_str())), noErr);
  EXPECT_FALSE(PlatformPathExists((folder / "A.iff").c_str()));
  EXPECT_EQ(set.Delete(Path((folder / "B").c_str())), noErr);
  EXPECT_FALSE(PlatformPathExists((folder / "B.iff").c_str()));
  EXPECT_FALSE(PlatformPathExists((folder / "B.spf").c_str()));
  EXPECT_NE(set.Delete(Path((folder / "C").c_str())), noErr);
  EXPECT_EQ(set.Delete(Path((folder / "C.txt").c_str())), noComponentErr);
}

// While the set is open, Delete and Create both answer alreadyOpenErr and touch nothing, so the
// open set's resource still reaches the file at Close.
TEST(StdResFile, CreateAndDeleteRefuseWhileOpen) {
  TestTempFolder folder;
  const std::string base = folder / "Chair";
  StdResFile set;
  ASSERT_EQ(set.Create(Path(base.c_str())), noErr);
  ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
  Add(set, kOBJD, 128, "definition");
  EXPECT_EQ(set.Delete(Path(base.c_str())), alreadyOpenErr);
  EXPECT_EQ(set.Create(Path((folder / "Other").c_str())), alreadyOpenErr);
  EXPECT_EQ(set.Close(), noErr);
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kOBJD), "128=definition;");
}

// GetOverride answers the earliest override still set for a key: after two SetOverride calls on 5
// it returns the first copy, 0x8002 with its flag bit cleared giving 2. Each SetOverride with
// nullptr removes that earliest one, so the first clear shows the second array and the third clear
// finds none and reports it.
TEST(ObjResFile, Overrides) {
  ScopedDebugCapture capture;
  ObjResFile set;
  const uint16_t first[] = {0x8002, 7, 8};
  const uint16_t second[] = {1, 9};
  set.SetOverride(5, first);
  set.SetOverride(5, second);
  const uint16_t* got = set.GetOverride(5);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got[0], 2);  // the flag is cleared in the copy
  EXPECT_EQ(got[1], 7);
  EXPECT_EQ(got[2], 8);
  EXPECT_EQ(set.GetOverride(6), nullptr);
  set.SetOverride(5, nullptr);
  ASSERT_NE(set.GetOverride(5), nullptr);
  EXPECT_EQ(set.GetOverride(5)[1], 9);
  set.SetOverride(5, nullptr);
  EXPECT_EQ(set.GetOverride(5), nullptr);
  EXPECT_FALSE(capture.Saw("override not found"));
  set.SetOverride(5, nullptr);
  EXPECT_TRUE(capture.Saw("override not found"));
}

// A StringSet saved as id 10 gives the table; GetAnimTable answers null for a null file, id 0 or a
// missing id. The loaded table reads "WALK" back as "walk".
TEST(ObjResFile, AnimationTablesAreSharedByCount) {
  TestTempFolder folder;
  const std::string path = folder / "Anims.iff";
  MakeFile<IFFResFile2>(path);
  IFFResFile2 file;
  ASSERT_EQ(file.Open(Path(path.c_str())), noErr);
  StringSet names;
  names.SetString(1, "WALK");
  ASSERT_EQ(names.Save(&file, 10), noErr);

  ObjResFile set;
  EXPECT_EQ(set.GetAnimTable(nullptr, 10), nullptr);
  EXPECT_EQ(set.GetAnimTable(&file, 0), nullptr);
  EXPECT_EQ(set.GetAnimTable(&file, 11), nullptr);  // no such table
  AnimTable* table = set.GetAnimTable(&file, 10);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->GetString(1), "walk");
  // Each GetAnimTable adds a use and each ReleaseAnimTable drops one: gets at 340, 343 and 345
  // against releases at 344, 346 and 347 leave the count at 0, which frees the table.
  EXPECT_EQ(set.GetAnimTable(&file, 10), table);
  set.ReleaseAnimTable(table);
  EXPECT_EQ(set.GetAnimTable(&file, 10), table);  // still cached
  set.ReleaseAnimTable(table);
  set.ReleaseAnimTable(table);  // gone now; a new load makes a new table
  // The table is loaded anew; its pointer is not compared, since the old one is gone.
  AnimTable* again = set.GetAnimTable(&file, 10);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetString(1), "walk");
}

// With every write failing, AddResource still reports no error and only WriteResource does; after
// Close the stored sprite must be either the whole old bytes or the whole new bytes.
TEST(StdResFile, AFailedReplaceKeepsTheStoredResource) {
  TestTempFolder folder;
  const std::string base = folder / "Chair";
  MakeFile<IFFResFile2>(base + ".iff");
  {
    StdResFile set;
    ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
    Add(set, kSPR2, 100, "old sprite");
  }
  {
    ScopedDebugCapture capture;
    StdResFile set;
    ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
    PlatformFileFailAt(kPlatformFaultWrite, 1, true);  // the disk takes nothing from here on
    MHandle* h = HandleOf("new sprite");
    set.AddResource(h, kSPR2, 100, FixedStringBuffer<64>("n"), true);
    EXPECT_EQ(set.GetError(), noErr);
    set.WriteResource(h);
    EXPECT_NE(set.GetError(), noErr);
    set.Close();
    // Faults are reset before the scope ends so the Contents read below and later tests run on a
    // working disk.
    PlatformFileResetFaults();
  }
  std::string stored = Contents<IFFResFile2>(base + ".iff", kSPR2);
  EXPECT_TRUE(stored == "100=old sprite;" || stored == "100=new sprite;") << stored;
}

// A "Chair.dir" folder holds loose resource files named by id and name; alone it makes a
// one-member, read-only set that still serves reads.
TEST(StdResFile, FolderComponentOfLooseResources) {
  TestTempFolder folder;
  const uint32_t kSPR = MakeResType('S', 'P', 'R', '#');
  const std::string base = folder / "Chair";
  folder.WriteFile("Chair.dir/#128#Seat.spr", "loose sprite");
  {
    // Only the folder: a read-only set.
    StdResFile set;
    ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
    EXPECT_EQ(set.CountFiles(), 1);
    EXPECT_FALSE(set.IsWritable());
    EXPECT_EQ(BytesOf(set.GetResource(kSPR, 128)), "loose sprite");
    Path name;
    set.GetName(name);
    std::string answered = name.c_str();  // the folder kind answers with its own separators
    // Backslashes are turned into slashes so the comparison holds on either separator.
    for (char& c : answered) c = c == '\\' ? '/' : c;
    EXPECT_EQ(answered, base);
  }
  MakeFile<IFFResFile2>(base + ".iff");
  StdResFile set;
  ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
  // With the .iff beside the folder the set has two members and is writable, and loose resources
  // stay readable through the set.
  EXPECT_EQ(set.CountFiles(), 2);
  EXPECT_TRUE(set.IsWritable());
  Add(set, kOBJD, 128, "definition");  // the folder takes nothing: the .iff file does
  EXPECT_EQ(BytesOf(set.GetResource(kSPR, 128)), "loose sprite");
  set.Close();
  EXPECT_EQ(Contents<IFFResFile2>(base + ".iff", kOBJD), "128=definition;");
}

// A part of a standard set that is there but that no kind reads (cut short, emptied, or not
// an IFF file at all) is named and refused, and left as it was: the set is not opened without
// it, where it would write the part's resources into another part.
TEST(StdResFile, ADamagedPartIsNamedAndRefused) {
  // Each damage is applied to each part in turn, each pass in a new folder built by MakeSetOfTwo.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& whole)> damage;
  };
  const Case cases[] = {
      {"cut to 34 bytes", [](const std::string& whole) { return whole.substr(0, 34); }},
      {"emptied", [](const std::string&) { return std::string(); }},
      {"not an IFF file", [](const std::string&) { return std::string(300, 'j'); }},
  };
  for (const Case& c : cases) {
    for (const char* part : {".spf", ".iff"}) {
      SCOPED_TRACE(std::string(c.what) + " " + part);
      TestTempFolder folder;
      const std::string base = folder / "first";
      MakeSetOfTwo(base);
      // MakeSetOfTwo's asserts only return from that helper, so a failure there must end the test
      // here.
      if (HasFatalFailure()) return;
      const std::string damaged = base + part;
      const std::string bytes = c.damage(TestTempFolder::ReadFile(damaged));
      folder.WriteFile(std::string("first") + part, bytes);
      // The untouched part's bytes are kept to prove that the refused Open wrote nothing into it.
      const std::string other = TestTempFolder::ReadFile(base + (std::string(part) == ".spf" ? ".iff" : ".spf"));
      StdResFile set;
      EXPECT_NE(set.Open(Path(base.c_str())), noErr);
      EXPECT_FALSE(set.ValidFile());
      ResFileFailure failure;
      // GetFailure names the damaged part by its full path with extension and kind kDamagedPart.
      ASSERT_TRUE(set.GetFailure(failure));
      EXPECT_EQ(failure.kind, ResFileFailure::kDamagedPart);
      EXPECT_EQ(std::string(failure.path.c_str()), damaged);
      EXPECT_EQ(TestTempFolder::ReadFile(damaged), bytes);
      EXPECT_EQ(TestTempFolder::ReadFile(base + (std::string(part) == ".spf" ? ".iff" : ".spf")), other);
    }
  }
}

// A member whose chain breaks makes the whole set read only, and leaves every member as it
// was: the other member, which the set opened for writing first, is not closed with what its
// open left for its close to write (a new saved map in place of one that did not read, a
// compaction of its free space).
TEST(StdResFile, AMemberFoundDamagedLeavesEveryMemberAsItWas) {
  // Both cases leave first.spf damaged and first.iff readable, one with IFF 2.x parts and one with
  // IFF 1.0 parts.
  struct Case {
    const char* what;
    std::function<void(const TestTempFolder& folder, const std::string& base)> make;  // first.spf damaged
  };
  const Case cases[] = {
      {"IFF 2.x parts, the .iff's saved map unusable",
       [](const TestTempFolder& folder, const std::string& base) {
         MakeSetOfTwo(base);
         if (::testing::Test::HasFatalFailure()) return;
         // The .iff's header names its first record as the saved map; the .spf's first
         // record claims more than a record may hold.
         std::string iff = TestTempFolder::ReadFile(base + ".iff");
         std::string spf = TestTempFolder::ReadFile(base + ".spf");
         ASSERT_GT(spf.size(), 72u);
         iff.replace(60, 4, std::string("\0\0\0\x40", 4));
         spf.replace(68, 4, "\x7f\xff\xff\xff");
         folder.WriteFile("first.iff", iff);
         folder.WriteFile("first.spf", spf);
       }},
      {"IFF 1.0 parts, the .iff with 12,000 free bytes",
       [](const TestTempFolder& folder, const std::string&) {
         using namespace iff1test;
         // The iff1test helpers build the file from a header, an empty name list, a 12,000-byte
         // free block and the kOBJD block.
         folder.WriteFile("first.iff", FileHeader() + NameListBlock({}) + FreeBlock(12000) +
                                           Block(kOBJD, 130, 0, -1, "d"));
         folder.WriteFile("first.spf", FileHeader() + NameListBlock({}) + Block(kSPR2, 300, 0, -1, "sprite", 100000));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempFolder folder;
    const std::string base = folder / "first";
    c.make(folder, base);
    if (HasFatalFailure()) return;
    const std::string iff = TestTempFolder::ReadFile(base + ".iff");
    const std::string spf = TestTempFolder::ReadFile(base + ".spf");
    {
      StdResFile set;
      // Open still succeeds, but the set becomes read-only and GetFailure reports kDamaged for the
      // .spf, while the .iff's resource stays readable.
      ASSERT_EQ(set.Open(Path(base.c_str())), noErr);
      EXPECT_FALSE(set.IsWritable());
      ResFileFailure failure;
      ASSERT_TRUE(set.GetFailure(failure));
      EXPECT_EQ(failure.kind, ResFileFailure::kDamaged);
      EXPECT_EQ(std::string(failure.path.c_str()), base + ".spf");
      EXPECT_EQ(BytesOf(set.GetResource(kOBJD, 130)), "d");
      set.Close();
    }
    // Byte-for-byte comparison after Close shows that neither member wrote anything back.
    EXPECT_TRUE(TestTempFolder::ReadFile(base + ".iff") == iff) << "first.iff changed";
    EXPECT_TRUE(TestTempFolder::ReadFile(base + ".spf") == spf) << "first.spf changed";
  }
}
