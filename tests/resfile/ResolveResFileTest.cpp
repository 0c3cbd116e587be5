// The folder-resolved resource file: a read-only iResFile over folders of loose resources.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "DebugCapture.h"
#include "MemResFile.h"
#include "ResolveResFile.h"
#include "TestTempFolder.h"
#include "VornFile.h"

namespace {

constexpr uint32_t kSPR = MakeResType('S', 'P', 'R', '#');
constexpr uint32_t kBMP = MakeResType('B', 'M', 'P', '_');

// Copies a handle's bytes into a string, holding the lock only while copying.
std::string Bytes(MHandle* h) {
  std::string out(HLock(h), static_cast<size_t>(HGetSize(h)));
  HUnlock(h);
  return out;
}

// Reverses a buffer in place; given to GetResource as a swizzle, it shows that the callback ran on
// the loaded bytes.
void Reverse(void* data, int32_t size) {
  char* p = static_cast<char*>(data);
  for (int32_t i = 0; i < size / 2; ++i) std::swap(p[i], p[size - 1 - i]);
}

class ResolveResFileTest : public ::testing::Test {
 protected:
  // Loose files are named "#id#name.ext", or just "name.ext" without an id; both folders hold an
  // id 128, so the folder listed first decides which file is found.
  void SetUp() override {
    tmp.WriteFile("obj.dir/#128#Chair.spr", "chair sprite");
    tmp.WriteFile("obj.dir/#129#table.spr", "table");
    tmp.WriteFile("obj.dir/label.bmp", "bitmap");
    tmp.WriteFile("more/#130#lamp.spr", "lamp");
    tmp.WriteFile("more/#128#other.spr", "hidden by the first folder");
  }
  // Wraps the semicolon-separated folder list in the fixed-size buffer that Open takes.
  int32_t OpenFolders(const std::string& list) { return file.Open(FixedStringBuffer<1024>(list.c_str())); }

  TestTempFolder tmp;
  ResolveResFile file;
};

TEST_F(ResolveResFileTest, GetsByIdAndByNameOverTheSite) {
  ASSERT_EQ(OpenFolders(tmp / "obj.dir;" + tmp / "more"), noErr);
  EXPECT_TRUE(file.ValidFile());
  EXPECT_FALSE(file.IsWritable());

  MHandle* chair = file.GetResource(kSPR, 128);
  ASSERT_NE(chair, nullptr);
  EXPECT_EQ(file.GetError(), noErr);
  EXPECT_EQ(Bytes(chair), "chair sprite");
  // A second get by the same id returns the cached handle, not a new copy.
  EXPECT_EQ(file.GetResource(kSPR, 128), chair);  // the same handle again
  EXPECT_TRUE(file.HasHandle(chair));
  EXPECT_TRUE(file.IsNativeOrder(chair));
  FixedStringBuffer<64> name;
  file.GetResName(chair, name);
  // The name is the part of the file name between the id and the extension, with its case kept.
  EXPECT_STREQ(name.c_str(), "Chair");
  EXPECT_EQ(file.GetResType(chair), kSPR);
  int16_t id = 0;
  file.GetResID(chair, id);
  EXPECT_EQ(id, 128);

  // lamp is found in the second folder, with the id 130 from its file name.
  MHandle* lamp = file.GetNamedResource(kSPR, FixedStringBuffer<64>("lamp"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(Bytes(lamp), "lamp");
  EXPECT_EQ(file.GetNamedResource(kSPR, FixedStringBuffer<64>("lamp")), lamp);
  file.GetResID(lamp, id);
  EXPECT_EQ(id, 130);

  // Name lookup ignores case: "LABEL" finds label.bmp.
  MHandle* label = file.GetNamedResource(kBMP, FixedStringBuffer<64>("LABEL"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(Bytes(label), "bitmap");
  {
    ScopedDebugCapture capture;  // a resource without an id: the folder's contents, no assertion
    file.GetResID(label, id);
    EXPECT_EQ(capture.ReportCount(), 0u);
  }

  EXPECT_EQ(file.GetResource(kSPR, 999), nullptr);
  EXPECT_EQ(file.GetError(), noSuchResourceErr);
  EXPECT_EQ(file.GetNamedResource(kSPR, FixedStringBuffer<64>("sofa")), nullptr);
  EXPECT_EQ(file.GetError(), noSuchResourceErr);
  EXPECT_EQ(file.GetNamedResource(kBMP, FixedStringBuffer<64>("")), nullptr);
  EXPECT_EQ(file.GetError(), noSuchResourceErr);
  // Only language 0 is served; language 1 gives noLanguagesErr.
  EXPECT_EQ(file.GetLanguageResource(kSPR, 128, 1), nullptr);
  EXPECT_EQ(file.GetError(), noLanguagesErr);
  EXPECT_EQ(file.GetLanguageResource(kSPR, 128, 0), chair);
}

TEST_F(ResolveResFileTest, OpenPathsAndNames) {
  // A folder that does not exist is refused and leaves the file unopened, as does an empty list.
  EXPECT_EQ(OpenFolders(tmp / "missing.dir"), alreadyOpenErr);
  EXPECT_FALSE(file.ValidFile());
  EXPECT_EQ(OpenFolders(""), alreadyOpenErr);

  // The path is given with backslashes and as OBJ.dir, and GetName returns it as passed with a
  // trailing backslash.
  std::string backslashed = tmp / "OBJ.dir";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  ASSERT_EQ(OpenFolders(backslashed), noErr);
  FixedStringBuffer<1024> path;
  file.GetName(path);
  EXPECT_EQ(std::string(path.c_str()), backslashed + "\\");
  {
    ScopedDebugCapture capture;
    // A second Open is reported as a double opening, and the first site stays in use, as the next
    // get shows.
    EXPECT_EQ(OpenFolders(tmp / "more"), alreadyOpenErr);  // the open site stays
    EXPECT_TRUE(capture.Saw("double opening"));
  }
  EXPECT_NE(file.GetResource(kSPR, 129), nullptr);
  EXPECT_EQ(file.Close(), noErr);
  EXPECT_FALSE(file.ValidFile());
}

TEST_F(ResolveResFileTest, LeadingDotSlashIsDropped) {
  // Run from the temporary folder so that a relative path names the test's folder.
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
  int32_t result = OpenFolders(".\\./obj.dir");
  // Results are only collected here and checked after the chdir back, so a failed check cannot
  // leave later tests in the temporary folder.
  MHandle* h = result == noErr ? file.GetResource(kSPR, 128) : nullptr;
  std::string bytes = h ? Bytes(h) : std::string();
  FixedStringBuffer<256> path;
  if (result == noErr) file.GetName(path);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(result, noErr);
  EXPECT_EQ(bytes, "chair sprite");
  // The second "./" is dropped, separators become backslashes and a trailing one is added.
  EXPECT_STREQ(path.c_str(), ".\\obj.dir\\");
}

TEST_F(ResolveResFileTest, TypesCountsAndIndexes) {
  ASSERT_EQ(OpenFolders(tmp / "obj.dir"), noErr);
  EXPECT_EQ(file.CountTypes(), 2);
  EXPECT_EQ(file.GetError(), noErr);
  // Indexed types are the lowercase extension with a zero last byte, numbered from 1, not in the
  // kSPR form.
  EXPECT_EQ(file.GetIndType(1), MakeResType('s', 'p', 'r', 0));
  EXPECT_EQ(file.GetIndType(2), MakeResType('b', 'm', 'p', 0));
  // Index 0 and one past the count both give 0 and set the error to -1.
  EXPECT_EQ(file.GetIndType(0), 0u);
  EXPECT_EQ(file.GetError(), -1);
  EXPECT_EQ(file.GetIndType(3), 0u);
  EXPECT_EQ(file.GetError(), -1);

  // Only folders that the global file manager maps are listed.
  EXPECT_EQ(file.Count(kSPR), 0);
  EXPECT_EQ(file.GetIndResource(kSPR, 1), nullptr);
  EXPECT_EQ(file.GetError(), -1);
  // Once the global file manager maps the folder, its .spr files become countable; Reset at the
  // end undoes this for other tests.
  GetVornFileManager().AddFolder(VornString(tmp / "obj.dir/"), false, false);
  EXPECT_EQ(file.Count(kSPR), 2);
  MHandle* first = file.GetIndResource(kSPR, 1);
  MHandle* again = file.GetIndResource(kSPR, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(again, nullptr);
  // Unlike a get by id, each indexed get allocates a new handle.
  EXPECT_NE(first, again);  // every indexed get makes a new handle
  EXPECT_EQ(Bytes(first), "chair sprite");
  EXPECT_EQ(file.GetIndResource(kSPR, 3), nullptr);
  EXPECT_EQ(file.GetError(), -1);
  GetVornFileManager().Reset();
}

TEST_F(ResolveResFileTest, EmptyFolderHasNoTypesWithoutAnAssertion) {
  tmp.MakeFolder("empty.dir");
  ASSERT_EQ(OpenFolders(tmp / "empty.dir"), noErr);
  ScopedDebugCapture capture;
  EXPECT_EQ(file.CountTypes(), 0);
  EXPECT_EQ(file.GetError(), noSuchResourceErr);
  EXPECT_EQ(capture.ReportCount(), 0u);
}

TEST_F(ResolveResFileTest, WritesAreRefused) {
  ASSERT_EQ(OpenFolders(tmp / "obj.dir"), noErr);
  FixedStringBuffer<64> name("new");
  MHandle* h = HAlloc(4);
  // AddResource fails with unsupportedErr and does not take the handle, so the test frees it.
  file.AddResource(h, kSPR, 200, name, true);
  EXPECT_EQ(file.GetError(), unsupportedErr);
  EXPECT_FALSE(file.HasHandle(h));
  HFree(h);
  EXPECT_EQ(file.Create(name), unsupportedErr);
  EXPECT_EQ(file.Delete(name), unsupportedErr);
  EXPECT_EQ(file.Update(), unsupportedErr);
  MHandle* chair = file.GetResource(kSPR, 128);
  struct Op {
    const char* what;
    void (*run)(ResolveResFile&, MHandle*);
  } ops[] = {
      {"SetResID", [](ResolveResFile& f, MHandle* m) { f.SetResID(m, 5); }},
      {"WriteResource", [](ResolveResFile& f, MHandle* m) { f.WriteResource(m); }},
      {"RemoveResource", [](ResolveResFile& f, MHandle* m) { f.RemoveResource(m); }},
      {"SetResInfo", [](ResolveResFile& f, MHandle* m) { f.SetResInfo(m, 5, FixedStringBuffer<8>("x"), 0); }},
      {"UniqueName", [](ResolveResFile& f, MHandle*) { FixedStringBuffer<8> n("x"); f.UniqueName(kSPR, n); }},
      {"UniqueID", [](ResolveResFile& f, MHandle*) { EXPECT_EQ(f.UniqueID(kSPR), 0); }},
      {"UnusedOperation", [](ResolveResFile& f, MHandle*) { f.UnusedOperation(); }},
      {"GetResAttrs", [](ResolveResFile& f, MHandle* m) { int16_t a = 7; f.GetResAttrs(m, a); EXPECT_EQ(a, 0); }},
  };
  for (const Op& op : ops) {
    // The error is cleared before each operation, so a code left by the one before cannot satisfy
    // the check.
    file.SetError(noErr);
    op.run(file, chair);
    EXPECT_EQ(file.GetError(), unsupportedErr) << op.what;
  }
  EXPECT_EQ(Bytes(chair), "chair sprite");  // nothing changed the resource
}

TEST_F(ResolveResFileTest, DetachAndForeignHandles) {
  ASSERT_EQ(OpenFolders(tmp / "obj.dir"), noErr);
  MHandle* chair = file.GetResource(kSPR, 128);
  ASSERT_NE(chair, nullptr);
  // Detaching hands the handle to the caller and drops it from the file, so the next get by id
  // builds a new one.
  file.DetachResource(chair);
  EXPECT_EQ(file.GetError(), noErr);
  EXPECT_FALSE(file.HasHandle(chair));
  MHandle* fresh = file.GetResource(kSPR, 128);
  EXPECT_NE(fresh, nullptr);
  EXPECT_NE(fresh, chair);
  HFree(chair);  // the caller's now

  MemResFile other;
  other.PutStored(kSPR, 1, std::string("x"));
  MHandle* foreign = other.GetResource(kSPR, 1);
  ScopedDebugCapture capture;
  // A handle from another file is no member: each call reports notMemberErr and zeroes or empties
  // its output.
  file.DetachResource(foreign);
  EXPECT_EQ(file.GetError(), notMemberErr);
  EXPECT_TRUE(capture.Saw("non-member handle"));
  EXPECT_EQ(file.GetResType(foreign), 0u);
  EXPECT_EQ(file.GetError(), notMemberErr);
  int16_t id = 5;
  file.GetResID(foreign, id);
  EXPECT_EQ(id, 0);
  FixedStringBuffer<64> name("stale");
  file.GetResName(foreign, name);
  EXPECT_STREQ(name.c_str(), "");
  EXPECT_EQ(file.GetError(), notMemberErr);

  // Handles stay valid after Close, and stay the file's.
  file.Close();
  EXPECT_EQ(Bytes(fresh), "chair sprite");
  EXPECT_TRUE(file.HasHandle(fresh));
}

TEST_F(ResolveResFileTest, ClosedFileRefusesWithoutCrashing) {
  ScopedDebugCapture capture;
  EXPECT_EQ(file.GetResource(kSPR, 128), nullptr);
  EXPECT_EQ(file.GetError(), fileNotOpenErr);
  EXPECT_EQ(file.Count(kSPR), 0);
  EXPECT_EQ(file.CountTypes(), 0);
  EXPECT_EQ(file.GetNamedResource(kSPR, FixedStringBuffer<8>("x")), nullptr);
  FixedStringBuffer<64> path("stale");
  file.GetName(path);
  EXPECT_STREQ(path.c_str(), "");
  // Without an open site every call gives an empty result instead of crashing, and the missing
  // site is reported.
  EXPECT_TRUE(capture.Saw("no resolve site to thunk to"));
}

TEST_F(ResolveResFileTest, EmptyLooseFileGivesAnEmptyHandle) {
  tmp.WriteFile("obj.dir/#140#nothing.spr", "");
  ASSERT_EQ(OpenFolders(tmp / "obj.dir"), noErr);
  MHandle* h = file.GetResource(kSPR, 140);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(file.GetError(), noErr);
  // A zero-byte loose file still gives a non-null handle, of size zero.
  EXPECT_EQ(HGetSize(h), 0);
}

TEST_F(ResolveResFileTest, SwizzleIsCalledOnLoad) {
  ASSERT_EQ(OpenFolders(tmp / "obj.dir"), noErr);
  // The swizzle is applied to the loaded bytes, so "table" comes back reversed.
  MHandle* table = file.GetResource(kSPR, 129, Reverse);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Bytes(table), "elbat");
}

TEST(ResolveStatusTest, ManagerCodesBecomeFileErrors) {
  // Status 0 maps to noErr, 5 and 6 to the two named errors, and 3 to -1.
  EXPECT_EQ(ResolveResFile::ConvertStatus(0), noErr);
  EXPECT_EQ(ResolveResFile::ConvertStatus(5), noSuchResourceErr);
  EXPECT_EQ(ResolveResFile::ConvertStatus(6), outOfMemoryErr);
  EXPECT_EQ(ResolveResFile::ConvertStatus(3), -1);
}

}  // namespace
