// Tests of the smaller spec families and their stages: slots, attributes, skills, sounds,
// headlines, catalogs, tree tables and bitmap resources; in process over an in-memory file,
// and end to end through the morvik program with the object file read back.

#include "ResourceStages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "IFFResFile2.h"
#include "ImageWriters.h"
#include "MemResFile.h"
#include "ObjDefinition.h"
#include "SoundRecord.h"
#include "SpecSet.h"
#include "SpecTestSupport.h"
#include "SpriteDecoders.h"
#include "TreeTable.h"
#include "strset.h"

namespace {

// 0x1234 is 4660, the guid the ttab tags give, so those tags resolve to the definition that
// Definition and MakeObject store.
constexpr uint32_t kGuid = 0x1234;
// The tree-table id that Definition puts in word 7 and PutTreeTable saves under; the fatal message
// naming table 2001 shows that the stage reaches the table through it.
constexpr uint16_t kTableId = 2001;

// An 'OBJD' with the GUID, the tree-table id in word 7 and a few catalog words set.
std::vector<uint8_t> Definition(uint32_t guid, uint16_t catalogId = 0) {
  // Builds the definition at the current version, then serializes it into a buffer of exactly
  // kByteSize bytes; catalogId goes to word 41, and the catalog tests read the other words back as
  // the target's values (75 and 16 reappear in a catalog tag that sets no cost or room sort).
  ObjDefinition d;
  d.SetLong(kObjDefVersion, ObjDefinition::kCurrentVersion);
  d.SetGUID(guid);
  d.fWords[7] = kTableId;
  d.fWords[18] = 75;   // cost
  d.fWords[37] = 3;    // standard depreciation
  d.fWords[39] = 16;   // room sort
  d.fWords[41] = catalogId;
  std::vector<uint8_t> bytes(ObjDefinition::kByteSize);
  d.WriteTo(bytes.data());
  return bytes;
}

// Splits the spec text into tags and parses all of them into the set in one call; a fatal parse
// error surfaces through FatalText in CompileError.
void Compile(SpecSet& set, const std::string& text) {
  TagFile tags(text);
  set.ParseSpecTags(tags.List());
}

// Answers the fatal message a parse raises, with its "line: N - " prefix, or "<no error>" when the
// text parses, as the headline range cases expect.
std::string CompileError(iResFile& file, const std::string& text) {
  SpecSet set(&file);
  return FatalText([&] { Compile(set, text); });
}

// Answers a string set's strings in order, indexes 1 to Count; a set that is missing or unreadable
// gives an empty vector, so comparing against an expected list also catches a missing set.
std::vector<std::string> Strings(iResFile* file, uint32_t type, uint16_t id) {
  StringSet set;
  set.Init(file, id, type, 0, 0);
  std::vector<std::string> out;
  if (set.Read(0, 1) != 0) return out;
  for (int32_t i = 1; i <= set.Count(); i++) out.push_back(set.GetString(i));
  return out;
}

std::string Comment(iResFile* file, uint16_t id, int32_t index) {
  StringSet set;
  set.Init(file, id, kTreeTableStringsType, 0, 0);
  if (set.Read(0, 1) != 0) return "<none>";
  const char* c = set.GetComment(index);
  return c ? c : "";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A tree table of three interactions (indexes 0, 1, 2) with their strings and comments.
void PutTreeTable(iResFile* file) {
  // Trees 4096 to 4098 become interactions 0 to 2; the table is saved under kTableId, named
  // "interactions", before its strings are reopened, so the comments land on the strings that the
  // save wrote.
  TreeTable table(16);
  for (uint16_t tree : {4096, 4097, 4098}) ASSERT_TRUE(table.AddEntry(0, tree));
  table.GetEntry(0)->fName = "Sit";
  table.GetEntry(1)->fName = "Stand";
  table.GetEntry(2)->fName = "Lie";
  ASSERT_EQ(table.Save(file, int16_t(kTableId), "interactions"), 0);
  StringSet set;
  set.Init(file, kTableId, kTreeTableStringsType, 0, 0);
  ASSERT_EQ(set.Read(0, 1), 0);
  // String indexes are 1-based: comment 1 belongs to interaction 0, 2 to interaction 1, 3 to
  // interaction 2; the leading '!' marks are what the tree-table stage adds or takes away.
  set.SetComment(1, "!!named twice");
  set.SetComment(2, "plain");
  set.SetComment(3, "!already");
  ASSERT_EQ(set.Write(), 0);
}

}  // namespace

// --- Slots, attributes, skills, sounds, headlines -------------------------------------------

TEST(SlotSpecs, SlotKindsAndTheirKeys) {
  // Collects the warnings the parse logs, checked after the descriptors.
  LogCapture log;
  MemResFile file;
  SpecSet set(&file);
  Compile(set,
          "<slots id=128 name=obj>\n"
          "<slot type=routing x=1.5>\n"
          "<slot type=routing min=0.5 max=2 optimal=1.25 gradient=1.6 resolution=0.5 north=x "
          "\"no rotation snap\"=false \"average object location\"=1 standing=1 sitting=2 "
          "ground=3 target=4 \"facing not required\"=1 \"opposite facing\"=1>\n"
          "<slot surface=true height=counter \"maximum size\"=-3>\n"
          "<slot type=\"contained object\" height=shelf \"maximum size\"=101>\n"
          "<slot type=sprite><slot type=handle><slot type=other>\n");
  ASSERT_EQ(set.fSlots.Count(), 1);
  const std::vector<SlotDescriptor>& s = set.fSlots.Nth(0)->fDescriptors;
  ASSERT_EQ(s.size(), 7u);
  // A routing slot that sets only x takes defaults: 16 for min, max, optimal and resolution, a
  // gradient of 0.1875 and facing -2.
  EXPECT_EQ(s[0].fType, kSlotRouting);
  EXPECT_EQ(s[0].fX, 1.5f);
  EXPECT_EQ(s[0].fMin, 16);
  EXPECT_EQ(s[0].fMax, 16);
  EXPECT_EQ(s[0].fOptimal, 16);
  EXPECT_FLOAT_EQ(s[0].fGradient, 0.1875f);
  EXPECT_EQ(s[0].fResolution, 16);
  EXPECT_EQ(s[0].fFacing, -2);
  // Distances are scaled by 16: min 0.5 becomes 8, max 2 becomes 32, optimal 1.25 becomes 20 and
  // resolution 0.5 becomes 8; the gradient is divided by 16, 1.6 becoming 0.1, and the default
  // 0.1875 is 3/16.
  EXPECT_EQ(s[1].fMin, 8);
  EXPECT_EQ(s[1].fMax, 32);
  EXPECT_EQ(s[1].fOptimal, 20);
  EXPECT_FLOAT_EQ(s[1].fGradient, 0.1f);
  EXPECT_EQ(s[1].fResolution, 8);
  EXPECT_EQ(s[1].fFlags, 1 | 0x100 | 0x10000);  // present keys count, whatever their value
  EXPECT_EQ(s[1].fFacing, 4);
  // Packs three values into one number so a single check covers them: standing 1, sitting 2 and
  // ground 3 give 1 + 20 + 300 = 321.
  EXPECT_EQ(s[1].fStanding + s[1].fSitting * 10 + s[1].fGround * 100, 321);
  EXPECT_EQ(s[1].fTarget, 4);
  // surface=true makes the slot a container though it names no type; height counter maps to code
  // 4, and the negative size -3 is kept with only a warning.
  EXPECT_EQ(s[2].fType, kSlotContainer);
  EXPECT_EQ(s[2].fSurfaceFlags, 1);
  EXPECT_EQ(s[2].fHeightCode, 4);
  EXPECT_EQ(s[2].fMaxSize, -3);
  // An unknown height (shelf) falls back to code 0, and a size of 101 is kept although it warns as
  // above the maximum.
  EXPECT_EQ(s[3].fHeightCode, 0);
  EXPECT_EQ(s[3].fMaxSize, 101);
  EXPECT_EQ(s[4].fType, kSlotSprite);
  EXPECT_EQ(s[5].fType, kSlotHandle);
  // A type of "other" is stored as 0xFFFF.
  EXPECT_EQ(s[6].fType, 0xFFFF);
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "warning: line: 4 - negative size value in slot tag\n")) << text;
  EXPECT_TRUE(Contains(text, "warning: line: 5 - unknown slot height found\n")) << text;
  EXPECT_TRUE(Contains(text, "size value in slot tag grater than maximum value")) << text;
  // The labels set takes the slots tag's name with " labels" appended.
  EXPECT_STREQ(set.fSlots.Nth(0)->fStrings.GetName().c_str(), "obj labels");
}

TEST(SlotSpecs, SaveWritesLabelsAndSlots) {
  MemResFile file;
  {
    StringSet old;  // old labels are dropped
    // The stale set sits at 257, where the stage writes labels whatever the slots id: 130 here,
    // 128 end to end.
    old.Init(&file, 257, kStringSetType, 0, 0);
    for (int i = 1; i <= 5; i++) old.SetString(uint32_t(i), "stale");
    ASSERT_EQ(old.Write(), 0);
  }
  SpecSet set(&file);
  Compile(set, "<slots id=130><slot name=first><slot><slot name=second type=routing>");
  WriteSlotsStage(set, &file);
  // An unnamed slot takes its index as its label, so the middle slot becomes "1" between "first"
  // and "second".
  const std::vector<std::string> labels = Strings(&file, kStringSetType, 257);
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels[0], "first");
  EXPECT_EQ(labels[1], "1");
  EXPECT_EQ(labels[2], "second");
  std::vector<SlotDescriptor> loaded;
  uint32_t version = 0;
  // LoadSlotList also answers the version it finds; the stage writes version 10, and the routing
  // slot keeps its default min of 16.
  ASSERT_EQ(LoadSlotList(loaded, &file, 130, &version), 0);
  EXPECT_EQ(version, 10u);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[2].fType, kSlotRouting);
  EXPECT_EQ(loaded[2].fMin, 16);

  // A short write makes the stage end fatally; the write error is cleared before the read-only
  // case so that only read-only can fail it.
  file.SetWriteError(shortWriteErr);
  EXPECT_EQ(FatalText([&] { WriteSlotsStage(set, &file); }), "could not save slots");
  file.SetWriteError(0);
  file.SetReadOnly(true);
  EXPECT_EQ(FatalText([&] { WriteSlotsStage(set, &file); }), "object file memory is read-only");
}

TEST(SlotSpecs, AttributesPadWithTheirNumbers) {
  MemResFile file;
  SpecSet set(&file);
  Compile(set, "<attributes id=300 name=attrs><attribute index=3 label=size>"
               "<attribute index=1 label=colour>");
  // Labels are placed by index and gaps are filled with their own numbers: indexes 1 and 3 give
  // "0", "colour", "2", "size".
  WriteAttributesStage(set, &file);
  EXPECT_EQ(Strings(&file, kStringSetType, 300),
            (std::vector<std::string>{"0", "colour", "2", "size"}));
  // A missing index, a missing label and a negative index each end the parse; two of the exact
  // messages are checked below.
  for (const char* text : {"<attributes id=1><attribute label=a>",
                           "<attributes id=1><attribute index=1>",
                           "<attributes id=1><attribute index=-1 label=a>"}) {
    MemResFile other;
    EXPECT_NE(CompileError(other, text), "<no error>") << text;
  }
  MemResFile other;
  EXPECT_EQ(CompileError(other, "<attributes id=1><attribute label=a>"),
            "line: 1 - index required for attributes");
  EXPECT_EQ(CompileError(other, "<attributes id=1><attribute index=1>"),
            "line: 1 - label required for attrributes");
}

TEST(SlotSpecs, SkillsGoToTheirSetsAndEmptySetsRemoveOldOnes) {
  LogCapture log;
  MemResFile file;
  // Two bytes stand for an old set at 130, an id that none of the spec's skills fills, so the
  // stage has to remove it.
  file.PutStored(kStringSetType, 130, std::vector<uint8_t>{0, 0});  // an old set, no skills now
  SpecSet set(&file);
  // Each skill type has its own string set: a2o goes to 129, a2c to 131 and the "x c2a" type to
  // 132, so two skills of index 0 in different types do not collide.
  Compile(set,
          "<\"skill table\" name=skills id=9>"
          "<skill index=0 name=cooking type=a2o>"
          "<skill index=2 name=talk type=\"x c2a\">"
          "<skill index=0 name=fix type=a2c>");
  WriteSkillsStage(set, &file);
  EXPECT_EQ(Strings(&file, kStringSetType, 129), (std::vector<std::string>{"cooking"}));
  // Three sets remain, 129, 131 and 132; the old 130 is removed because no skill lands there now.
  EXPECT_EQ(file.Count(kStringSetType), 3);
  EXPECT_EQ(file.GetResource(kStringSetType, 130), nullptr);
  EXPECT_EQ(Strings(&file, kStringSetType, 131), (std::vector<std::string>{"fix"}));
  // Index 2 alone is padded with "0" and "1", the same padding attributes get.
  EXPECT_EQ(Strings(&file, kStringSetType, 132), (std::vector<std::string>{"0", "1", "talk"}));
  FixedStringBuffer<64> name;
  file.GetResName(file.GetResource(kStringSetType, 132), name);
  // Set 132 takes "c2a" as its resource name.
  EXPECT_STREQ(name.c_str(), "c2a");
  // A skill table takes neither name nor id; both are logged as ignored, and the parse does not
  // fail.
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "ignored name skills for skill table")) << text;
  EXPECT_TRUE(Contains(text, "ignored id 9 for skill table")) << text;

  // Each case parses into a fresh file and expects exactly one fatal message; the last shows that
  // a sound tag needs a name.
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"<\"skill table\"><skill name=a type=a2o>", "line: 1 - index required for skill"},
      {"<\"skill table\"><skill index=1 type=a2o>", "line: 1 - name required for skill"},
      {"<\"skill table\"><skill index=1 name=a type=\"\">", "line: 1 - type required for skill"},
      {"<\"skill table\"><skill index=1 name=a type=x2y>", "line: 1 - unknown skill type x2y found."},
      {"<sound id=3>", "line: 1 - name required for sounds"},
  };
  for (const Case& c : cases) {
    MemResFile other;
    EXPECT_EQ(CompileError(other, c.text), c.message) << c.text;
  }
}

TEST(SlotSpecs, SoundsReplaceEveryOldSound) {
  MemResFile file;
  // Three old sounds, ids 5, 6 and 7, each stored as "old" with a terminating zero byte.
  for (uint16_t id : {5, 6, 7}) file.PutStored(kSoundRecordType, id, std::string("old\0", 4));
  std::string longName(200, 'w');
  SpecSet set(&file);
  // A 200-character name checks that a long sound name is kept whole.
  Compile(set, "<sound id=6 name=new.wav><sound id=9 name=" + longName + ">");
  WriteSoundsStage(set, &file);
  std::vector<SoundRecord> sounds;
  // Only 6 and 9 remain: 5 and 7 go although the spec never names them, and 6 is written over with
  // its new name.
  ReadSoundRecords(&file, sounds);
  ASSERT_EQ(sounds.size(), 2u);
  for (const SoundRecord& s : sounds) {
    EXPECT_TRUE(s.fId == 6 || s.fId == 9);
    EXPECT_STREQ(s.fName.c_str(), s.fId == 6 ? "new.wav" : longName.c_str());
  }
}

TEST(SlotSpecs, HeadlineRowsFollowTheCounter) {
  MemResFile file;
  SpecSet set(&file);
  Compile(set, "<headline id=1 frames=2 tgafile=h.tga><headline id=2 tgafile=h.tga>"
               "<headline id=3 position=7 tgafile=h.tga>");
  // Rows come from a running counter: the first tag takes rows 0 and 1 for its two frames, the
  // second takes row 2, and the third's position=7 sets its row outright.
  ASSERT_EQ(set.fHeadlines.Count(), 3);
  // Put first: the last tag first.
  EXPECT_EQ(set.fHeadlines.Nth(2)->fFirstRow, 0);
  EXPECT_EQ(set.fHeadlines.Nth(2)->fRowCount, 2);
  EXPECT_EQ(set.fHeadlines.Nth(1)->fFirstRow, 2);
  EXPECT_EQ(set.fHeadlines.Nth(1)->fRowCount, 1);
  EXPECT_EQ(set.fHeadlines.Nth(0)->fFirstRow, 7);
  EXPECT_EQ(set.fHeadlines.Nth(0)->fRowCount, 1);
}

// Sheet rows are cut in 16-bit coordinates, 98 pixels apart: rows past 333 would wrap onto
// the top of the sheet and cut other headlines' cells.
TEST(SlotSpecs, HeadlineRowsStayWithinTheSheetsCoordinates) {
  // Rows 0 to 333 at 98 pixels each span 334 × 98 = 32732 pixels; frames=334 from row 0 still ends
  // at row 333, so it passes.
  const std::string kPast = "go past row 333, the last of a headline sheet";
  const std::pair<std::string, std::string> cases[] = {
      {"<headline id=1 position=333>", "<no error>"},
      {"<headline id=1 frames=334>", "<no error>"},
      {"<headline id=1 position=334>",
       "line: 1 - value 334 for key \"position\" in tag \"headline\" out of range 0 to 333"},
      {"<headline id=1\nposition=-1>",
       "line: 2 - value -1 for key \"position\" in tag \"headline\" out of range 0 to 333"},
      {"<headline id=1 position=332 frames=3>", "line: 1 - headline rows 332 to 334 " + kPast},
      {"<headline id=1 position=300 frames=30>\n<headline id=2 frames=10>",
       "line: 2 - headline rows 330 to 339 " + kPast},
  };
  for (const auto& [text, expected] : cases) {
    MemResFile file;
    EXPECT_EQ(CompileError(file, text), expected) << text;
  }
}

// --- Catalogs and bitmap resources ----------------------------------------------------------

TEST(CatalogSpecs, WordsFromTheTagOrTheTarget) {
  LogCapture log;
  MemResFile file;
  // The definition at 128 is the target of every catalog tag; words a tag leaves out are taken
  // from it.
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
  SpecSet set(&file);
  Compile(set,
          "<catalog thumbnail=t.bmp>\n"
          "<catalog id=300 bmpfile=b.bmp cost=20 \"standard depreciation\"=1 \"room sort\"=\"\" "
          "\"function sort\"=\"Lighting\" hunger=3 room=-2 cook=true charisma=true logic=false>\n"
          "<catalog bmpfile=b.bmp \"room sort\"=\"Attic\" \"standard depreciation\"=0>\n");
  ASSERT_EQ(set.fCatalogs.Count(), 3);
  // The set keeps its tags last first, so Nth(2) is the first tag, the one with the thumbnail;
  // with no id it gets 2000, which also goes into word 41.
  const uint16_t* first = set.fCatalogs.Nth(2)->fWords->fWords;
  EXPECT_EQ(set.fCatalogs.Nth(2)->fId, 2000);
  EXPECT_EQ(first[41], 2000);
  EXPECT_EQ(first[18], 75);
  EXPECT_EQ(first[37], 1);  // the target's 3 is above 0
  EXPECT_EQ(first[39], 16);
  EXPECT_STREQ(set.fCatalogs.Nth(2)->fThumbnailFile.c_str(), "t.bmp");
  // Second tag: its own id and cost; an empty room sort gives 0 with no warning, room=-2 is stored
  // as the 16-bit 0xFFFE, the true cook and charisma keys give bits 1 and 32, and logic=false adds
  // none.
  const uint16_t* second = set.fCatalogs.Nth(1)->fWords->fWords;
  EXPECT_EQ(second[41], 300);
  EXPECT_EQ(second[18], 20);
  EXPECT_EQ(second[37], 0);
  EXPECT_EQ(second[39], 0);
  EXPECT_EQ(second[40], 128);
  EXPECT_EQ(second[82], 3);
  EXPECT_EQ(second[88], 0xFFFE);
  EXPECT_EQ(second[89], 1 | 32);
  const uint16_t* third = set.fCatalogs.Nth(0)->fWords->fWords;
  EXPECT_EQ(third[39], 0);
  EXPECT_EQ(third[37], 1);
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text,
                       "warning: line: 3 - no valid room sort value \"Attic\": one of \"Kitchen\", \"Bedroom\", "
                       "\"Bathroom\", \"Family Room\", \"Outside\", \"Dining Room\", \"Miscellaneous\", \"Study\", "
                       "quoted as written (words outside quotes are lower-cased)\n"))
      << text;
  EXPECT_FALSE(Contains(text, "line: 2 - no valid")) << text;

  // With no definition stored the catalog has no target and the parse fails.
  MemResFile none;  // no object at all
  EXPECT_EQ(CompileError(none, "<catalog bmpfile=a.bmp>"),
            "line: 1 - could not resolve target for catalog tag");
  EXPECT_EQ(CompileError(file, "<catalog id=1>"),
            "line: 1 - bmpfile or thumbnail required for catalog tag");
  EXPECT_EQ(CompileError(file, "<catalog bmpfile=a.bmp \"popup bmpfile\"=p.bmp>"),
            "line: 1 - popup id required for catalog with popup bmp file");
  EXPECT_EQ(CompileError(file, "<bmpfile id=4>"), "line: 1 - filename required for bmpfile tag");
}

TEST(CatalogSpecs, SaveStoresBitmapsAndTheDefinition) {
  LogCapture log;
  TestTempFolder folder;
  folder.WriteFile("thumb.bmp", std::string("BMthumb"));
  folder.WriteFile("pop.bmp", std::string("BMpopup!"));
  MemResFile file;
  // The definition carries catalog id 400; the catalog tag gives no id, so its thumbnail is stored
  // as bitmap 400.
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid, 400));
  SpecSet set(&file);
  Compile(set, "<catalog bmpfile=thumb.bmp cost=99 \"popup bmpfile\"=pop.bmp \"popup id\"=5 "
               "fun=4 body=true>"
               "<bmpfile id=77 filename=THUMB.BMP language=2>");
  // The folder that both stages join bitmap file names to.
  FixedStringBuffer<260> dir(folder.Path().c_str());
  WriteCatalogStage(set, &file, dir);
  WriteBitmapStage(set, &file, dir);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(file.GetStored(kBitmapResourceType, 400, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BMthumb");
  ASSERT_TRUE(file.GetStored(kBitmapResourceType, 5, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BMpopup!");
  // The bmpfile tag's language=2 is part of the lookup; 7 bytes is the length of "BMthumb".
  ASSERT_TRUE(file.GetStored(kBitmapResourceType, 77, &bytes, 2));  // found in another case
  EXPECT_EQ(bytes.size(), 7u);
  FixedStringBuffer<64> name;
  // The popup bitmap is stored under its popup id, 5, with its file name as the resource name.
  file.GetResName(file.GetResource(kBitmapResourceType, 5), name);
  EXPECT_STREQ(name.c_str(), "pop.bmp");

  ASSERT_TRUE(file.GetStored(kObjDefinitionType, 128, &bytes));
  ObjDefinition d;
  d.ReadFrom(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(d.fWords[41], 400);
  // Word 54 takes the popup id, word 87 the fun value 4, and body=true sets 8 in word 89.
  EXPECT_EQ(d.fWords[54], 5);
  EXPECT_EQ(d.fWords[18], 99);
  EXPECT_EQ(d.fWords[87], 4);
  EXPECT_EQ(d.fWords[89], 8);
  EXPECT_EQ(d.GetGUID(), kGuid);
  EXPECT_EQ(d.fWords[7], kTableId);  // words the catalog does not own are kept
  // A save with every file present logs nothing.
  EXPECT_EQ(log.Text(), "");
}

TEST(CatalogSpecs, MissingThumbnailWarnsAndStillUpdatesTheDefinition) {
  LogCapture log;
  TestTempFolder folder;
  MemResFile file;
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
  SpecSet set(&file);
  Compile(set, "<catalog id=9 bmpfile=gone.bmp cost=1>");
  FixedStringBuffer<260> dir(folder.Path().c_str());
  WriteCatalogStage(set, &file, dir);
  const std::string text = log.Text();
  // A missing thumbnail gives two warnings, the second the joined path, Path() followed directly
  // by the file name.
  EXPECT_EQ(text, "warning: could not open bmpfile\nwarning: " + folder.Path() + "gone.bmp\n");
  // Nothing is stored for the missing file, yet the definition still takes the tag's id 9 and cost
  // 1.
  EXPECT_EQ(file.Count(kBitmapResourceType), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(file.GetStored(kObjDefinitionType, 128, &bytes));
  ObjDefinition d;
  d.ReadFrom(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(d.fWords[41], 9);
  EXPECT_EQ(d.fWords[18], 1);
}

TEST(CatalogSpecs, AddBitmapResourceJoinsThePathAndReportsFileErrors) {
  LogCapture log;
  TestTempFolder folder;
  folder.WriteFile("sub/a.bmp", std::string("abc"));
  MemResFile file;
  // The directory has no trailing separator, so AddBitmapResource must add one to reach sub/a.bmp.
  std::string dir = folder.Path() + "sub";  // no final slash
  EXPECT_EQ(AddBitmapResource(FixedStringBuffer<260>(dir.c_str()), FixedStringBuffer<64>("a.bmp"),
                              &file, kBitmapResourceType, 1, 0),
            0);
  EXPECT_EQ(file.Count(kBitmapResourceType), 1);
  // On a read-only file the call answers readOnlyErr, logs a warning and leaves no resource held.
  file.SetReadOnly(true);
  EXPECT_EQ(AddBitmapResource(FixedStringBuffer<260>(dir.c_str()), FixedStringBuffer<64>("a.bmp"),
                              &file, kBitmapResourceType, 2, 0),
            readOnlyErr);
  EXPECT_TRUE(Contains(log.Text(), "warning: coult not add bmp resource\n"));
  EXPECT_EQ(file.HeldCount(), 0);
  file.SetReadOnly(false);
  // A short write answers shortWriteErr with a warning of its own.
  file.SetWriteError(shortWriteErr);
  EXPECT_EQ(AddBitmapResource(FixedStringBuffer<260>(dir.c_str()), FixedStringBuffer<64>("a.bmp"),
                              &file, kBitmapResourceType, 3, 0),
            shortWriteErr);
  EXPECT_TRUE(Contains(log.Text(), "warning: coult not write bmp resource\n"));
}

// --- Tree tables ----------------------------------------------------------------------------

TEST(TreeTableSpecs, InteractionsRenameAndTheRestAreMarkedDebug) {
  LogCapture log;
  MemResFile file;
  // Through its word 7 the definition leads guid 4660 to the table at kTableId.
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
  PutTreeTable(&file);
  SpecSet set(&file);
  Compile(set,
          "<ttab guid=4660 name=\"new name\">\n"
          "<interaction index=0 name=\"Sit Down\">\n"
          "<interaction index=9 name=Ghost>\n");
  // Interaction 9 is not in the stored table: the parse only warns on its line and still keeps the
  // ttab.
  ASSERT_EQ(set.fTreeTables.Count(), 1);
  EXPECT_TRUE(Contains(log.Text(),
                       "warning: line: 3 - interaction #9 not found in existing tree table\n"))
      << log.Text();
  // The stage takes only the set, which already refers to the file.
  WriteTreeTableStage(set);

  const std::vector<std::string> names = Strings(&file, kTreeTableStringsType, kTableId);
  ASSERT_EQ(names.size(), 3u);
  // Interaction 0 is renamed and its comment "!!named twice" loses both marks; interaction 1,
  // absent from the spec, gains one ("!plain"), and interaction 2's "!already" gets no second
  // mark.
  EXPECT_EQ(names[0], "Sit Down");
  EXPECT_EQ(Comment(&file, kTableId, 1), "named twice");
  EXPECT_EQ(Comment(&file, kTableId, 2), "!plain");
  EXPECT_EQ(Comment(&file, kTableId, 3), "!already");
  const std::string text = log.Text();
  EXPECT_TRUE(Contains(text, "warning: Interaction \"Stand\", #1 not found in OMK, marking menu "
                             "text as debug\n"))
      << text;
  EXPECT_TRUE(Contains(text, "Interaction \"Lie\", #2 not found in OMK")) << text;
  FixedStringBuffer<64> name;
  // The ttab's name becomes the table resource's name.
  file.GetResName(file.GetResource(kTreeTableType, kTableId), name);
  EXPECT_STREQ(name.c_str(), "new name");
}

TEST(TreeTableSpecs, ParseErrorsAndAMissingTable) {
  LogCapture log;
  MemResFile file;
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
  // In order: no guid, a guid (1) with no definition, an interaction without index and one without
  // name.
  EXPECT_EQ(CompileError(file, "<ttab id=1>"), "line: 1 - guid required for tree table");
  EXPECT_EQ(CompileError(file, "<ttab guid=1>"),
            "line: 1 - could not resolve target for tree table tag");
  EXPECT_EQ(CompileError(file, "<ttab guid=4660><interaction name=a>"),
            "line: 1 - index required for tree table interaction");
  EXPECT_EQ(CompileError(file, "<ttab guid=4660><interaction index=1>"),
            "line: 1 - name required for tree table interactions");

  // No table stored yet: a warning, then the stage makes one from nothing.
  SpecSet set(&file);
  Compile(set, "<ttab guid=4660>");
  EXPECT_TRUE(Contains(log.Text(), "warning: line: 1 - Could not load existing tree table\n"));
  // On the read-only file, saving the table the stage makes from nothing ends in a fatal error.
  file.SetReadOnly(true);
  EXPECT_EQ(FatalText([&] { WriteTreeTableStage(set); }), "couldn't save tree table");
}

TEST(TreeTableSpecs, AStoredTableThatDoesNotLoadIsNeverSavedOver) {
  // A stored table that cannot be read must not be replaced by an empty one: the stage stops
  // and the table and its strings stay as they were. A table that is not there is made new.
  const struct {
    const char* what;
    std::vector<uint8_t> table;
  } cases[] = {
      {"entries cut short", {3, 0, 9, 0, 0, 0x10, 0x20}},
      // Read as version 9 this would pass for an empty table.
      {"a later version", {0, 0, 10, 0, 1}},
  };
  // For each bad table the stage stops fatally, the table and its strings keep their bytes, and a
  // WriteCount of 0 shows that nothing was written at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    MemResFile file;
    file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
    file.PutStored(kTreeTableType, kTableId, c.table, true, "interactions");
    const std::vector<uint8_t> strings = {'S', 'T', 'R', '#', 1, 2, 3, 4};
    file.PutStored(kTreeTableStringsType, kTableId, strings);
    SpecSet set(&file);
    Compile(set, "<ttab guid=4660 name=chat><interaction index=0 name=Sit>");
    EXPECT_TRUE(Contains(log.Text(), "warning: line: 1 - Could not load existing tree table\n"));
    EXPECT_EQ(FatalText([&] { WriteTreeTableStage(set); }),
              "existing tree table 2001 could not be read; it is left as it was");
    std::vector<uint8_t> stored;
    ASSERT_TRUE(file.GetStored(kTreeTableType, kTableId, &stored));
    EXPECT_EQ(stored, c.table);
    ASSERT_TRUE(file.GetStored(kTreeTableStringsType, kTableId, &stored));
    EXPECT_EQ(stored, strings);
    EXPECT_EQ(file.WriteCount(), 0);
  }

  // With no table stored the stage saves a new one, which loads back with no entries.
  LogCapture log;
  MemResFile file;
  file.PutStored(kObjDefinitionType, 128, Definition(kGuid));
  SpecSet set(&file);
  Compile(set, "<ttab guid=4660 name=chat>");
  WriteTreeTableStage(set);
  std::vector<uint8_t> stored;
  EXPECT_TRUE(file.GetStored(kTreeTableType, kTableId, &stored));
  TreeTable table(16);
  EXPECT_EQ(table.Load(&file, int16_t(kTableId)), 0);
  EXPECT_EQ(table.EntryCount(), 0);
}

// --- End to end -----------------------------------------------------------------------------

namespace {

// An IFF 2.x object file holding one object (GUID kGuid) and its tree table.
std::string MakeObject(const TestTempFolder& folder) {
  // Creates the file and then opens it; the definition goes in under id 128 named "chair".
  std::string path = folder / "object.iff";
  IFFResFile2 file;
  FixedStringBuffer<260> name(path.c_str());
  EXPECT_EQ(file.Create(name), 0);
  EXPECT_EQ(file.Open(name), 0);
  std::vector<uint8_t> bytes = Definition(kGuid);
  // The definition bytes are copied into a locked handle, which is unlocked before AddResource and
  // WriteResource store it.
  MHandle* h = HAlloc(uint32_t(bytes.size()));
  std::memcpy(HLock(h), bytes.data(), bytes.size());
  HUnlock(h);
  file.AddResource(h, kObjDefinitionType, 128, FixedStringBuffer<64>("chair"), true);
  file.WriteResource(h);
  EXPECT_EQ(file.GetError(), 0);
  // The tree table and one old sound (id 50) give the stages something to replace or keep.
  PutTreeTable(&file);
  SoundRecord old;
  old.fId = 50;
  old.fName.assign("old.wav");
  EXPECT_TRUE(old.Save(&file));
  // Closing writes the file to disk, where the morvik runs read it.
  EXPECT_EQ(file.Close(), 0);
  return path;
}

}  // namespace

TEST(ResourceStagesEndToEnd, EveryStageWritesTheObjectFile) {
  TestTempFolder folder;
  const std::string object = MakeObject(folder);
  const std::string bitmaps = folder.MakeFolder("bitmaps");
  folder.WriteFile("bitmaps/thumb.bmp", std::string("BM-thumb"));
  folder.WriteFile("bitmaps/extra.bmp", std::string("BM-extra-bitmap"));
  const std::string spec = folder.WriteFile(
      "object.omk",
      "<sound id=200 name=ding.wav>\n"
      "<slots id=128 name=chair><slot type=routing name=sit><slot>\n"
      "<attributes id=256 name=attrs><attribute index=2 label=colour>\n"
      "<\"skill table\"><skill index=0 name=cook type=a2o>\n"
      "<catalog bmpfile=thumb.bmp cost=150 \"room sort\"=\"Kitchen\">\n"
      "<ttab guid=4660><interaction index=1 name=\"Stand Up\">\n"
      "<bmpfile id=900 filename=extra.bmp>\n");
  // One morvik run covers seven stages; -catalog and -bmps each take the same bitmap folder.
  MorvikResult r = RunMorvik(folder, {object, "-spec", spec, "-sounds", "-slot", "-attr",
                                      "-skills", "-catalog", bitmaps, "-ttab", "-bmps", bitmaps});
  ASSERT_EQ(r.code, 0) << r.log;

  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(object.c_str())), 0);
  std::vector<SoundRecord> sounds;
  ReadSoundRecords(&file, sounds);
  // Sound 50 from MakeObject is gone; 200 is the only sound.
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].fId, 200);
  EXPECT_STREQ(sounds[0].fName.c_str(), "ding.wav");

  std::vector<SlotDescriptor> slots;
  ASSERT_EQ(LoadSlotList(slots, &file, 128), 0);
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].fType, kSlotRouting);
  // The bare slot tag takes a max size of 100.
  EXPECT_EQ(slots[1].fMaxSize, 100);
  // Labels stop at the last named slot: the trailing unnamed slot adds no "1", unlike the middle
  // one in SaveWritesLabelsAndSlots.
  EXPECT_EQ(Strings(&file, kStringSetType, 257), (std::vector<std::string>{"sit"}));
  // Attribute 2 is padded to "0", "1", "colour"; the a2o skill goes to 129, as in process.
  EXPECT_EQ(Strings(&file, kStringSetType, 256), (std::vector<std::string>{"0", "1", "colour"}));
  EXPECT_EQ(Strings(&file, kStringSetType, 129), (std::vector<std::string>{"cook"}));

  MHandle* definition = file.GetResource(kObjDefinitionType, 128);
  ASSERT_NE(definition, nullptr);
  ObjDefinition d;
  ASSERT_TRUE(d.ReadFromHandle(definition));
  EXPECT_EQ(d.fWords[18], 150);
  // "Kitchen" gives room sort 1; word 41 takes 2000 because the definition's catalog id is 0, and
  // the thumbnail is stored as bitmap 2000.
  EXPECT_EQ(d.fWords[39], 1);
  EXPECT_EQ(d.fWords[41], 2000);
  MHandle* thumb = file.GetResource(kBitmapResourceType, 2000);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(std::string(HLock(thumb), size_t(HGetSize(thumb))), "BM-thumb");
  HUnlock(thumb);
  MHandle* extra = file.GetResource(kBitmapResourceType, 900);
  ASSERT_NE(extra, nullptr);
  // 15 is the length of "BM-extra-bitmap".
  EXPECT_EQ(HGetSize(extra), 15);

  TreeTable table(16);
  ASSERT_EQ(table.Load(&file, int16_t(kTableId)), 0);
  ASSERT_EQ(table.EntryCount(), 3);
  EXPECT_EQ(table.GetEntry(1)->fName.str(), "Stand Up");
  // Interaction 1, named in the spec, keeps "plain" with no mark.
  EXPECT_EQ(Comment(&file, kTableId, 2), "plain");
  // Not named in the file: the table's save took one mark away, the stage leaves the other.
  EXPECT_EQ(Comment(&file, kTableId, 1), "!named twice");
  // Interaction 0 is absent from the spec, so the stage logs it.
  EXPECT_TRUE(Contains(r.log, "Interaction \"Sit\", #0 not found in OMK")) << r.log;
}

TEST(ResourceStagesEndToEnd, HeadlineSheetBecomesOneSpriteList) {
  TestTempFolder folder;
  const std::string object = MakeObject(folder);
  // A sheet of two rows: palette BMP and a 32-bit TGA with every pixel opaque red.
  constexpr int32_t kWidth = 120;
  // 196 pixel rows make two sheet rows of 98.
  constexpr int32_t kHeight = 196;
  TestImage8 palette;
  palette.width = kWidth;
  palette.height = kHeight;
  // Each palette pixel is index 1, red in the three-entry palette, matching the TGA's opaque red.
  palette.pixels.assign(size_t(kWidth * kHeight), 1);
  palette.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}};
  folder.WriteFile("head.bmp", WriteBMP8(palette));
  std::vector<TestRGBA> pixels(size_t(kWidth * kHeight), TestRGBA{255, 0, 0, 255});
  TGAWriteOptions options;
  options.bits = 32;
  folder.WriteFile("head.tga", WriteTGA(kWidth, kHeight, pixels, options));
  const std::string spec = folder.WriteFile(
      "object.omk", "<headline id=300 name=heads frames=2 tgafile=head.tga>\n");

  // -headline takes the sheet first and then the palette file.
  MorvikResult r = RunMorvik(folder, {object, "-spec", spec, "-headline", folder / "head.tga",
                                      folder / "head.bmp"});
  ASSERT_EQ(r.code, 0) << r.log;
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(object.c_str())), 0);
  MHandle* list = file.GetResource(MakeResType('S', 'P', 'R', '#'), 300);
  ASSERT_NE(list, nullptr);
  FixedStringBuffer<64> name;
  file.GetResName(list, name);
  EXPECT_STREQ(name.c_str(), "heads");
  spritedec::SpriteListInfo info;
  std::string error;
  ASSERT_TRUE(spritedec::DecodeSpriteList(reinterpret_cast<const uint8_t*>(HLock(list)),
                                          size_t(HGetSize(list)), info, error, true))
      << error;
  HUnlock(list);
  EXPECT_EQ(info.count, 12u);  // three cells a row, then their depth frames
  EXPECT_EQ(info.paletteId, 50u);

  // A headline that names no image is cut from the sheet as well; the graphics stage, which
  // has nothing to render for it, says so and leaves it to -headline.
  file.Close();
  // Headline 301 names no tgafile or bmpfile.
  const std::string bare = folder.WriteFile("bare.omk", "<headline id=301 name=bare>\n");
  // -graphics and -headline run together: the run exits 0, and the graphics stage only warns.
  MorvikResult plain = RunMorvik(folder, {object, "-spec", bare, "-graphics", folder.Path(),
                                          "-headline", folder / "head.tga", folder / "head.bmp"});
  ASSERT_EQ(plain.code, 0) << plain.log;
  EXPECT_TRUE(Contains(plain.log,
                       "warning: headline 301 names no tgafile or bmpfile: left to -headline\n"))
      << plain.log;
  {
    IFFResFile2 reopened;
    ASSERT_EQ(reopened.Open(FixedStringBuffer<260>(object.c_str())), 0);
    MHandle* one = reopened.GetResource(MakeResType('S', 'P', 'R', '#'), 301);
    ASSERT_NE(one, nullptr);
    spritedec::SpriteListInfo bareInfo;
    ASSERT_TRUE(spritedec::DecodeSpriteList(reinterpret_cast<const uint8_t*>(HLock(one)),
                                            size_t(HGetSize(one)), bareInfo, error, true))
        << error;
    HUnlock(one);
    EXPECT_EQ(bareInfo.count, 6u);  // one row: three cells and their depth frames
  }

  // Without a readable sheet the stage ends the build with the image check.
  MorvikResult missing = RunMorvik(
      folder, {object, "-spec", spec, "-headline", folder / "none.tga", folder / "none.bmp"});
  // With none.tga and none.bmp absent the build exits 1, naming the palette file it needed.
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Contains(missing.log, "fatal error: BMP file " + folder / "none.bmp" +
                                        " required.  Could not obtain palette."))
      << missing.log;

  // A palette file that is no palette ends the build naming it, and the object file keeps its
  // headlines.
  const std::string before = TestTempFolder::ReadFile(object);
  // The object's bytes are read first for the comparison below; 48 bytes of 0x40 are neither a BMP
  // nor a raw palette of 768 = 256 × 3 bytes.
  const std::string cut = folder.WriteFile("cut.pal", std::string(48, '\x40'));
  MorvikResult noPalette = RunMorvik(folder, {object, "-spec", spec, "-headline", folder / "head.tga", cut});
  EXPECT_EQ(noPalette.code, 1);
  EXPECT_TRUE(Contains(noPalette.log, "fatal error: palette file " + cut +
                                          " is 48 bytes and not a BMP (a raw palette has 768): a palette file must "
                                          "be an 8-bit BMP or a raw file of 256 red, green, blue triples\n"))
      << noPalette.log;
  // The failed run left the object file's bytes unchanged.
  EXPECT_EQ(TestTempFolder::ReadFile(object), before);
}

TEST(ResourceStagesEndToEnd, ReadOnlyObjectFile) {
  TestTempFolder folder;
  const std::string object = MakeObject(folder);
  // Mode 0444 makes the object file read-only for owner, group and others.
  ASSERT_EQ(chmod(object.c_str(), 0444), 0);
  const std::string spec = folder.WriteFile("object.omk", "<sound id=1 name=a.wav>\n");
  // Each of these four stages checks that the file is writable, so each run exits 1 with the
  // read-only message.
  for (const char* option : {"-sounds", "-slot", "-attr", "-skills"}) {
    MorvikResult r = RunMorvik(folder, {object, "-spec", spec, option});
    EXPECT_EQ(r.code, 1) << option;
    EXPECT_TRUE(Contains(r.log, "fatal error: object file " + object + " is read-only\n")) << r.log;
  }
  // Stages without a writable check run; with no tags of their own they write nothing.
  MorvikResult r = RunMorvik(folder, {object, "-spec", spec, "-ttab"});
  EXPECT_EQ(r.code, 0) << r.log;
  IFFResFile2 file;
  ASSERT_EQ(file.Open(FixedStringBuffer<260>(object.c_str())), 0);
  EXPECT_EQ(file.Count(kSoundRecordType), 1);  // the old sound is still there
}
