// The template and family-history stages, through the real morvik program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FamilyHistory.h"
#include "IFFResFile2.h"
#include "MHandle.h"
#include "ObjDefinition.h"
#include "PlatformFile.h"
#include "Recon.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

namespace {

// Each column name of the family-history report is followed by a tab and the line ends in a
// newline; the tests build expected reports on it and skip past it by its size.
std::string ReportHeader() {
  std::string line;
  for (const char* c : kFamilyHistoryColumns) line += std::string(c) + "\t";
  return line + "\n";
}

// Makes an IFF 2.x object file holding `history` as 'FAMh' `id` (none when id is 0) and,
// when given, raw bytes as 'FAMh' 1.
std::string MakeHistoryFile(const TestTempFolder& folder, const std::string& name,
                            FamilyHistory* history, uint16_t id,
                            const std::string* rawFirst = nullptr) {
  // The file is created and then opened before anything is added; each result is checked with
  // EXPECT, so a failed step still answers the path and shows up as a test failure.
  const std::string path = folder / name;
  FixedStringBuffer<260> p(path.c_str());
  IFFResFile2 file;
  EXPECT_EQ(file.Create(p), 0);
  EXPECT_EQ(file.Open(p), 0);
  if (history != nullptr) {
    SimpleReconObject<FamilyHistory> object(history, kFamilyHistoryType);
    EXPECT_EQ(ReconSaveResource(object, FamilyHistory::kVersion, &file, id), 0);
  }
  // The raw bytes are copied into a locked handle, unlocked, then added and written as 'FAMh' 1
  // with an empty name, bypassing Recon so the resource can hold bytes the reader refuses.
  if (rawFirst != nullptr) {
    MHandle* h = HAlloc(uint32_t(rawFirst->size()));
    BlockMove(rawFirst->data(), HLock(h), int32_t(rawFirst->size()));
    HUnlock(h);
    file.AddResource(h, kFamilyHistoryType, 1, FixedStringBuffer<64>(""), true);
    file.WriteResource(h);
    EXPECT_EQ(file.GetError(), 0);
  }
  EXPECT_EQ(file.Close(), 0);
  return path;
}

}  // namespace

TEST(FamilyHistoryStage, WritesTheReportOfTheFirstHistoryFromAReadOnlyFile) {
  TestTempFolder folder;
  FamilyHistory history;
  FamilyHistoryRecord record;
  record.fLot = -1;
  record.fFunds = 123456;
  history.Add(record);
  // The only history has id 5: the stage takes the first by index.
  const std::string dest = MakeHistoryFile(folder, "lot.iff", &history, 5);
  // Mode 0444 makes the object file read-only, and the stage must still read its history and write
  // the report.
  ASSERT_EQ(chmod(dest.c_str(), 0444), 0);

  const std::string report = folder / "report.txt";
  MorvikResult r = RunMorvik(folder, {dest, "-famhist", report});
  EXPECT_EQ(r.code, 0) << r.log;
  // The expected row holds 30 fields, each ending in a tab: the lot -1 first, then fields 1 to 29,
  // all 0 except field 24, which holds the funds 123456.
  std::string expected = ReportHeader() + "-1\t";
  for (int32_t i = 1; i < 30; i++) expected += i == 24 ? "123456\t" : "0\t";
  EXPECT_EQ(TestTempFolder::ReadFile(report), expected + "\n");
}

TEST(FamilyHistoryStage, Failures) {
  TestTempFolder folder;
  FamilyHistory history;
  const std::string none = MakeHistoryFile(folder, "none.iff", nullptr, 0);
  const std::string corruptBytes = std::string(12, '\0') + "\x01";  // a header of type 0
  const std::string corrupt = MakeHistoryFile(folder, "corrupt.iff", nullptr, 0, &corruptBytes);
  const std::string good = MakeHistoryFile(folder, "good.iff", &history, 1);
  struct Case {
    std::string dest;
    std::string report;
    std::string fatal;
  };
  // The three failures are no 'FAMh' resource at all, a 'FAMh' 1 that cannot be read, and a report
  // path inside a folder that does not exist. The last fatal text carries the path and the
  // system's message.
  const Case cases[] = {
      {none, folder / "a.txt", "history resource not found"},
      {corrupt, folder / "b.txt", "could not read history resource"},
      {good, folder / "missing folder/c.txt",
       "could not write history report " + folder / "missing folder/c.txt" + ": No such file or directory"},
  };
  // Every failing run must exit with 1, log its fatal line, and leave the report reading as empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    MorvikResult r = RunMorvik(folder, {c.dest, "-famhist", c.report});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.log.find("fatal error: " + c.fatal + "\n"), std::string::npos) << r.log;
    EXPECT_EQ(TestTempFolder::ReadFile(c.report), "");
  }
}

TEST(TemplateStage, MakesTheDestinationFromTheTemplateBeforeItOpens) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
  };
  // With no option the new definition takes the destination's name "new"; -prefix puts "Big"
  // before the template's name; -retain keeps "Chair".
  const Case cases[] = {
      {{}, "new"},
      {{"-prefix", "Big"}, "BigChair"},
      {{"-retain"}, "Chair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTempFolder folder;
    // The template: a definition and a family history, which the report then reads from
    // the new object.
    FamilyHistory history;
    FamilyHistoryRecord record;
    record.fLot = 42;
    history.Add(record);
    // The template begins as a history file whose 'FAMh' 1 holds lot 42. It is then reopened to
    // add definition 128, named "Chair", with GUID 0x12345678.
    const std::string templatePath = MakeHistoryFile(folder, "tmpl.iff", &history, 1);
    {
      IFFResFile2 file;
      ASSERT_EQ(file.Open(FixedStringBuffer<260>(templatePath.c_str())), 0);
      ObjDefinition d;
      d.SetLong(kObjDefVersion, ObjDefinition::kCurrentVersion);
      d.SetGUID(0x12345678);
      MHandle* h = HAlloc(ObjDefinition::kByteSize);
      ASSERT_TRUE(d.WriteToHandle(h));
      file.AddResource(h, kObjDefinitionType, 128, FixedStringBuffer<64>("Chair"), true);
      ASSERT_EQ(file.Close(), 0);
    }
    const std::string dest = folder / "new";
    std::vector<std::string> args = {dest, "-tmpl", templatePath, "-famhist", folder / "r.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    MorvikResult r = RunMorvik(folder, args);
    ASSERT_EQ(r.code, 0) << r.log;
    // Besides dest.iff, the run makes dest.spf next to it.
    EXPECT_TRUE(PlatformPathExists((dest + ".spf").c_str()));
    // The first field after the header is the lot, and 42 shows that the history in the new object
    // came from the template.
    EXPECT_EQ(TestTempFolder::ReadFile(folder / "r.txt").substr(ReportHeader().size(), 3), "42\t");

    IFFResFile2 made;
    ASSERT_EQ(made.Open(FixedStringBuffer<260>((dest + ".iff").c_str())), 0);
    MHandle* h = made.GetResource(kObjDefinitionType, 128);
    ASSERT_NE(h, nullptr);
    FixedStringBuffer<64> name;
    made.GetResName(h, name);
    EXPECT_STREQ(name.c_str(), c.name);
    ObjDefinition d;
    ASSERT_TRUE(d.ReadFromHandle(h));
    // The new definition keeps the template's GUID as its template GUID and gets a GUID of its
    // own.
    EXPECT_EQ(d.GetLong(kObjDefTemplateGUID), 0x12345678u);
    EXPECT_NE(d.GetGUID(), 0x12345678u);
  }
}

TEST(TemplateStage, FailureEndsTheBuild) {
  TestTempFolder folder;
  const std::string templatePath = MakeHistoryFile(folder, "tmpl.iff", nullptr, 0);
  const std::string taken = MakeHistoryFile(folder, "taken.iff", nullptr, 0);
  // The bytes of the existing file are kept so the test can show that the refused run left it
  // untouched.
  const std::string takenBytes = TestTempFolder::ReadFile(taken);
  const struct {
    std::vector<std::string> args;
    std::string fatal;
  } cases[] = {
      {{taken, "-tmpl", templatePath},
       "could not make new object " + taken + ": it already exists (-tmpl makes a new object file and writes over "
       "none)"},
      {{folder / "fresh", "-tmpl", folder / "missing.iff"},
       "could not make new object " + folder / "fresh" + ": the template " + folder / "missing.iff" +
           " could not be opened as an object file (error -250)"},
  };
  // One case refuses a destination that already exists. The other refuses a template that cannot
  // be opened, and that run must leave no fresh.iff behind.
  for (const auto& c : cases) {
    MorvikResult r = RunMorvik(folder, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.log.find("fatal error: " + c.fatal + "\n"), std::string::npos) << r.log;
  }
  EXPECT_EQ(TestTempFolder::ReadFile(taken), takenBytes);
  EXPECT_FALSE(PlatformPathExists((folder / "fresh.iff").c_str()));
}
