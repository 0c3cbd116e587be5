/*
 * Tests the build driver in two ways. RunMorvik runs the program with its command-line arguments
 * and returns the exit code and log. InProcess runs an ObjectBuilder whose fields the test sets
 * directly. The tests check that the spec file is compiled before the stages that read it, check
 * the exact fatal message for each bad input, and check that the object file is closed on every
 * path. MakeObjectFile supplies empty IFF object files as destinations.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "IFFResFile2.h"
#include "ObjectBuilder.h"
#include "SpecSet.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

namespace {

const char kGoodSpec[] =
    "<sizes lwidth=10 lheight=20 mwidth=6 mheight=8 swidth=4 sheight=5>\n"
    "<sprite id=1 tgafile=a.tga>\n"
    "<sound id=1 name=a>\n";

// Makes an empty IFF 2.x object file.
std::string MakeObjectFile(const TestTempFolder& folder, const std::string& name) {
  // The IFFResFile2 is destroyed on return, so only the path of the created file is handed back.
  std::string path = folder / name;
  IFFResFile2 file;
  EXPECT_EQ(file.Create(FixedStringBuffer<260>(path.c_str())), 0);
  return path;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs a builder in-process with its log in a temporary file.
struct InProcess {
  ObjectBuilder builder;
  std::string log;
  // Returns the builder's result and leaves its whole log in `log`.
  int32_t Run() {
    FILE* file = std::tmpfile();
    builder.fLogFile = file;
    FILE* const oldLog = gLogStream;  // Run makes `file` the log stream; it is closed below
    int32_t result = builder.Run();
    // Restored before the file is closed, so the global log stream never points at a closed FILE.
    gLogStream = oldLog;
    std::fflush(file);
    // The end offset gives the size written; the string is then trimmed to the byte count fread
    // actually returns.
    long end = std::ftell(file);
    std::rewind(file);
    log.resize(size_t(end));
    log.resize(std::fread(log.data(), 1, log.size(), file));
    std::fclose(file);
    // Cleared so the builder keeps no pointer to the closed file.
    builder.fLogFile = nullptr;
    return result;
  }
};

}  // namespace

TEST(BuildDriver, MorvikCompilesTheSpecFileBeforeTheSpecStages) {
  TestTempFolder folder;
  const std::string dest = MakeObjectFile(folder, "dest.iff");
  const std::string spec = folder.WriteFile("file.omk", std::string(kGoodSpec) + "<frob>\n");
  MorvikResult r = RunMorvik(folder, {dest, "-spec", spec, "-sounds"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(Contains(r.log, "warning: line: 4 - unknown tag: frob\n")) << r.log;
  // The sound of the spec file reached the object file.
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(dest.c_str())), 0);
  // One FWAV resource, made from the spec's single sound tag, shows the sounds stage read the
  // compiled spec.
  EXPECT_EQ(file.Count(MakeResType('F', 'W', 'A', 'V')), 1);
}

TEST(BuildDriver, MorvikFailureMessages) {
  TestTempFolder folder;
  const std::string dest = MakeObjectFile(folder, "dest.iff");
  const std::string spec = folder.WriteFile("file.omk", kGoodSpec);
  const std::string badOrder = folder.WriteFile("order.omk", "<slot>\n");
  const std::string notIff =
      folder.WriteFile("plain.iff", "just some text, not a resource file, of more than 64 bytes: 0123456789");
  // 34 bytes, so the file ends inside the 64-byte header named in its expected message.
  const std::string cutShort = folder.WriteFile("cut.iff", std::string("IFF FILE 2.5:TYPE FOLLOWED BY SIZE", 34));
  const std::string readOnly = MakeObjectFile(folder, "locked.iff");
  // Mode 0444 makes the file read-only, which the graphics, sound and wall-pattern cases expect to
  // be reported.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);

  struct Case {
    std::vector<std::string> args;
    std::string fatal;
  };
  // Every case must exit with code 1 and log its text as one line after "fatal error: ".
  const Case cases[] = {
      {{folder / "missing.iff", "-spec", spec, "-sounds"},
       "could not open object file " + folder / "missing.iff"},
      {{notIff, "-spec", spec, "-sounds"},
       "could not open object file " + notIff + ": its file header at offset 0 is not one of an object file"},
      {{cutShort, "-spec", spec, "-sounds"},
       "could not open object file " + cutShort + ": it ends at offset 34, inside its 64-byte file header"},
      {{readOnly, "-spec", spec, "-sounds"}, "object file " + readOnly + " is read-only"},
      {{readOnly, "-spec", spec, "-graphics", folder.Path()},
       "object file " + readOnly + " is read-only"},
      {{dest, "-spec", folder / "missing.omk", "-sounds"},
       "could not open attributes file " + folder / "missing.omk"},
      // The family-history stage comes before the object-make file is read.
      {{dest, "-spec", folder / "missing.omk", "-famhist", folder / "out.txt"},
       "history resource not found"},
      {{dest, "-spec", badOrder, "-slot"}, "slot tag received before slots tag"},
      {{readOnly, "-watertile", "7", readOnly}, "BMP file 07.bmp required.  Could not obtain palette."},
      {{readOnly, "-wallpattern", "1", "p.bmp", readOnly},
       "object file " + readOnly + " is read-only"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    MorvikResult r = RunMorvik(folder, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.log, "fatal error: " + c.fatal + "\n")) << r.log;
  }
}

TEST(BuildDriver, SpecOnlyBuildCompilesAndClosesTheFile) {
  TestTempFolder folder;
  InProcess run;
  run.builder.fObjectFile.assign(MakeObjectFile(folder, "dest.iff").c_str());
  run.builder.fAttributesFile.assign(folder.WriteFile("file.omk", kGoodSpec).c_str());
  EXPECT_EQ(run.Run(), 0);
  // A valid spec with no stage requested logs nothing.
  EXPECT_EQ(run.log, "");
  ASSERT_NE(run.builder.fSpecs, nullptr);
  EXPECT_EQ(run.builder.fSpecs->fSprites.Count(), 1);
  EXPECT_EQ(run.builder.fSpecs->fSounds.Count(), 1);
  // No live resource file is left once Run returns.
  EXPECT_EQ(iResFile::FirstLiveFile(), nullptr);  // the object file is closed
}

TEST(BuildDriver, ObjectFileIsClosedOnEveryPath) {
  TestTempFolder folder;
  const std::string dest = MakeObjectFile(folder, "dest.iff");
  const std::string bad = folder.WriteFile("bad.omk", "<attribute>");
  {
    // No object-make file and no stage: the destination is opened and closed.
    InProcess run;
    run.builder.fObjectFile.assign(dest.c_str());
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(iResFile::FirstLiveFile(), nullptr);
    EXPECT_EQ(run.builder.fSpecs, nullptr);
  }
  {
    // A fatal error in the compiler.
    InProcess run;
    run.builder.fObjectFile.assign(dest.c_str());
    run.builder.fAttributesFile.assign(bad.c_str());
    EXPECT_EQ(run.Run(), 1);
    // The fatal message is followed by an empty line, hence the two newlines.
    EXPECT_EQ(run.log, "fatal error: got an attribute tag before attributes tag\n\n");
    EXPECT_EQ(iResFile::FirstLiveFile(), nullptr);
  }
  {
    // A fatal error in a stage before the object-make file.
    InProcess run;
    run.builder.fObjectFile.assign(dest.c_str());
    run.builder.fMakeThickWalls = 1;
    EXPECT_EQ(run.Run(), 1);
    // A stage that is not built yet fails as fatal before the spec file is read.
    EXPECT_EQ(run.log, "fatal error: -thickwalls: this stage is not built yet\n\n");
    EXPECT_EQ(iResFile::FirstLiveFile(), nullptr);
  }
  // The file is still a sound, empty IFF file.
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(dest.c_str())), 0);
  // No types after the three runs: none of them wrote a resource into the destination.
  EXPECT_EQ(file.CountTypes(), 0);
}

TEST(BuildDriver, TemplateStageComesFirst) {
  TestTempFolder folder;
  InProcess run;
  run.builder.fObjectFile.assign((folder / "missing.iff").c_str());
  run.builder.fTemplateFile.assign((folder / "template.iff").c_str());
  // The template is opened before the missing object file is looked at, so the failure names the
  // template and its error code.
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.log, "fatal error: could not make new object " + folder / "missing.iff" + ": the template " +
                         folder / "template.iff" + " could not be opened as an object file (error -250)\n\n");
}
