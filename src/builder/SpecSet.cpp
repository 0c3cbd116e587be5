/*
 * Turns the parsed tags of an object-make file into owned spec records. ParseSpecTags walks the
 * tags once, creating each spec through Adopt and routing child tags (item, slot, attribute,
 * skill, interaction) into the most recent parent. ResolvePairGroups then spreads each pair group
 * across the draw groups that use one of its sprites. Targets are found or registered on demand
 * through GetTarget, which keeps one TargetSpec per 'OBJD' handle. Repeated sprite or draw-group
 * ids and child tags without a parent end the build; unknown tags only warn.
 */
#include "SpecSet.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ObjectBuilder.h"
#include "TagKeys.h"
#include "resfile.h"

namespace {

// Pair-group numbers run from 1 to 255; 0 is none.
constexpr int32_t kPairGroupCount = 256;

// Gives the set ownership of a new spec: appended, or put first. A list that cannot take
// it (it is full) ends the build, at `place` (the tag), rather than losing the tag.
template <class T>
T* Adopt(PtrList<T>& list, T* spec, bool first, const AttribEntry* place = nullptr) {
  if (first) {
    list.Prepend(spec);
  } else {
    list.Append(spec);
  }
  // Membership is checked after the add; the spec is deleted before the throw because no list
  // holds it and nothing else would free it.
  if (!list.Contains(spec)) {
    delete spec;
    ThrowError("too many tags of one kind in spec file (at most 32767)", place);
  }
  return spec;
}

}  // namespace

// The headline sizes get their defaults here and again at the start of each parse.
SpecSet::SpecSet(iResFile* file) : fFile(file) { fHeadlineSizes.SetHeadlineDefaults(); }

SpecSet::~SpecSet() {
  // The lists own their specs; fFirstSpriteOfId only points into fSprites, so it needs no deletion
  // of its own.
  DeleteAll(fSprites);
  DeleteAll(fDrawGroups);
  DeleteAll(fSounds);
  DeleteAll(fSlots);
  DeleteAll(fHeadlines);
  DeleteAll(fAttributes);
  DeleteAll(fSkillTables);
  DeleteAll(fTargets);
  DeleteAll(fCatalogs);
  DeleteAll(fTreeTables);
  DeleteAll(fBitmaps);
  DeleteAll(fWallStyles);
}

// Tag dispatch, in file order. "Put first" lists hold the last tag first.
//   career, job          ignored
//   sprite, headline     a SpriteSpec, appended (a headline also a HeadlineSpec, put first)
//   wall style           WallStyleSpriteSpec, put first
//   catalog, ttab,
//   bmpfile              their specs, put first
//   interaction          into the latest ttab
//   target               registers a target
//   drawgroup            DGRPSpec, appended; item tags go into the latest one
//   sizes                the sprite sizes
//   sound, slots,
//   attributes           their specs, appended; slot and attribute tags go into the latest
//   skill table          one at most; skill tags go into it
//   anything else        the warning "unknown tag: %s"
// A key that its tag does not read is reported too (WarnUnknownKeys), before the tag is
// compiled.
namespace {

// Ends the parse at `second`, a tag of kind `kind` whose id `first` already has.
[[noreturn]] void RefuseSecondId(const char* kind, const GenericSpec& first, const GenericSpec& second) {
  char message[300];
  std::snprintf(message, sizeof message, "%s id %d is given twice, at line %d and at line %d: each %s needs an id of its own",
                kind, int(second.fId), int(first.fLine), int(second.fLine), kind);
  ThrowErrorAtSpec(message, second);
}

}  // namespace

void SpecSet::ParseSpecTags(AttribTableList& tags) {
  fHeadlineSizes.SetHeadlineDefaults();
  // Called for its side effect: when the object file has exactly one 'OBJD' and no target is
  // registered yet, it registers that object's target, so fTargets starts with it before any
  // target tag.
  GetDefaultTarget();

  DGRPSpec* latestDrawGroup = nullptr;
  SlotsSpec* latestSlots = nullptr;
  AttrStringSpec* latestAttributes = nullptr;
  SkillTable* skillTable = nullptr;
  SpriteSpec* previousSprite = nullptr;
  std::unordered_map<int32_t, DGRPSpec*> drawGroupOfId;
  int32_t spriteCounter = 0;
  int32_t headlineCounter = 0;

  for (int32_t index = 0; index < tags.Count(); index++) {
    AttribTable& tag = *tags.Nth(index);
    const char* name = TagName(tag);

    // career and job tags are skipped before the unclosed-tag check and the unknown-key warning,
    // so neither is reported for them.
    if (std::strcmp(name, "career") == 0 || std::strcmp(name, "job") == 0) continue;
    RefuseUnclosedTag(tag);
    WarnUnknownKeys(tag);
    if (std::strcmp(name, "sprite") == 0 || std::strcmp(name, "headline") == 0) {
      const bool headline = std::strcmp(name, "headline") == 0;
      // A headline yields two specs: a HeadlineSpec, numbered by its own counter, and an ordinary
      // SpriteSpec, numbered with the sprites and parsed with the headline sizes instead of the
      // latest sizes tag.
      if (headline) {
        Adopt(fHeadlines, new HeadlineSpec, true, TagPlace(tag))->Parse(tag, headlineCounter);
      }
      SpriteSpec* sprite = Adopt(fSprites, new SpriteSpec, false, TagPlace(tag));
      // The previous sprite tag's file name is handed to the parse; the first sprite tag gets
      // null.
      sprite->Parse(tag, spriteCounter, headline ? fHeadlineSizes : fSpriteSizes,
                    previousSprite ? &previousSprite->mFileName : nullptr, headline);
      // A second tag of one id would write over the first one's sprite, which the draw
      // groups that meant the first would then show.
      const auto first = fFirstSpriteOfId.emplace(sprite->fId, sprite);
      // emplace keeps the first spec of an id, so the error names the earlier tag's line and the
      // later tag's.
      if (!first.second) RefuseSecondId(name, *first.first->second, *sprite);
      previousSprite = sprite;
    } else if (std::strcmp(name, "wall style") == 0) {
      Adopt(fWallStyles, new WallStyleSpriteSpec, true, TagPlace(tag))->Parse(tag);
    } else if (std::strcmp(name, "catalog") == 0) {
      Adopt(fCatalogs, new CatalogSpec, true, TagPlace(tag))->Parse(tag, *this);
    } else if (std::strcmp(name, "ttab") == 0) {
      Adopt(fTreeTables, new TreeTableSpec, true, TagPlace(tag))->Parse(tag, *this);
    } else if (std::strcmp(name, "interaction") == 0) {
      // Tree tables are put first, so Nth(0) is the latest ttab tag before this interaction; with
      // none yet the build ends.
      if (fTreeTables.Nth(0) == nullptr) ThrowError("interaction tag without ttab tag");
      fTreeTables.Nth(0)->ParseInteraction(tag);
    } else if (std::strcmp(name, "bmpfile") == 0) {
      Adopt(fBitmaps, new BMPResourceSpec, true, TagPlace(tag))->Parse(tag);
    } else if (std::strcmp(name, "target") == 0) {
      GetTargetForTag(tag);
    } else if (std::strcmp(name, "drawgroup") == 0) {
      latestDrawGroup = Adopt(fDrawGroups, new DGRPSpec, false, TagPlace(tag));
      latestDrawGroup->Parse(tag, fFile);
      // Draw-group ids are checked in a map local to this parse, unlike sprite ids, which stay in
      // fFirstSpriteOfId after it.
      const auto first = drawGroupOfId.emplace(latestDrawGroup->fId, latestDrawGroup);
      if (!first.second) RefuseSecondId(name, *first.first->second, *latestDrawGroup);
    } else if (std::strcmp(name, "item") == 0) {
      if (latestDrawGroup == nullptr) {
        ThrowError("item tag received before drawgroup tag: no <drawgroup> tag comes before this item (is it "
                   "misspelt?)",
                   TagPlace(tag));
      }
      latestDrawGroup->ParseItem(tag, *this);
    } else if (std::strcmp(name, "sizes") == 0) {
      // Sprite tags read fSpriteSizes when they are parsed, so a sizes tag affects only the sprite
      // tags after it; headlines keep the headline defaults.
      fSpriteSizes.ParseSizes(tag);
    } else if (std::strcmp(name, "sound") == 0) {
      Adopt(fSounds, new SoundSpec, false, TagPlace(tag))->Parse(tag);
    } else if (std::strcmp(name, "slots") == 0) {
      latestSlots = Adopt(fSlots, new SlotsSpec, false, TagPlace(tag));
      latestSlots->Parse(tag, fFile);
    } else if (std::strcmp(name, "slot") == 0) {
      if (latestSlots == nullptr) ThrowError("slot tag received before slots tag");
      latestSlots->ParseSlot(tag);
    } else if (std::strcmp(name, "attributes") == 0) {
      latestAttributes = Adopt(fAttributes, new AttrStringSpec, false, TagPlace(tag));
      latestAttributes->Parse(tag);
    } else if (std::strcmp(name, "attribute") == 0) {
      if (latestAttributes == nullptr) ThrowError("got an attribute tag before attributes tag");
      latestAttributes->ParseAttribute(tag);
    } else if (std::strcmp(name, "skill table") == 0) {
      // A second skill table is refused, which keeps fSkillTables at one entry at most.
      if (skillTable != nullptr) ThrowError("found more than one skill table tag");
      skillTable = Adopt(fSkillTables, new SkillTable, false, TagPlace(tag));
      skillTable->Parse(tag);
    } else if (std::strcmp(name, "skill") == 0) {
      if (skillTable == nullptr) ThrowError("got a skill tag before \"skill table tag\"");
      skillTable->ParseSkill(tag);
    } else {
      char message[1024];
      // snprintf cuts a tag name too long for the buffer rather than writing past it.
      std::snprintf(message, sizeof message, "unknown tag: %s", name);
      PrintWarning(message, TagPlace(tag));
    }
  }

  // Runs after the last tag so that a pair group can gather sprites and draw groups from anywhere
  // in the file.
  ResolvePairGroups();
}

void SpecSet::ResolvePairGroups() {
  // seen marks each group number once handled, so a group is resolved once, at its first sprite in
  // list order.
  bool seen[kPairGroupCount] = {};
  for (PtrListIterator<SpriteSpec> it(fSprites); it.Current(); it.Next()) {
    const int32_t g = it.Current()->fPairing;
    const SpriteSpec& sprite = *it.Current();
    // Both bounds are checked before seen is indexed, keeping g within 0..255.
    if (g >= kPairGroupCount) ThrowErrorAtSpec("code error, too many pair groups", sprite);
    if (g < 0) ThrowErrorAtSpec("pairing expected to be >=0", sprite);
    if (g == 0 || seen[g]) continue;
    seen[g] = true;

    PtrList<SpriteSpec> group;
    for (PtrListIterator<SpriteSpec> member(fSprites); member.Current(); member.Next()) {
      if (member.Current()->fPairing == g) group.Append(member.Current());
    }
    // A pair group with a single sprite is refused, reported at that sprite.
    if (group.Count() < 2) {
      ThrowErrorAtSpec("could not find more than one sprite for a pair group", sprite);
    }

    for (PtrListIterator<DGRPSpec> dg(fDrawGroups); dg.Current(); dg.Next()) {
      DGRPSpec* drawGroup = dg.Current();
      DGRPEmbedded* used = nullptr;
      // At most one member of the group may already be embedded in a draw group; a second is an
      // error.
      for (PtrListIterator<SpriteSpec> member(group); member.Current(); member.Next()) {
        DGRPEmbedded* pair = drawGroup->FindEmbedded(member.Current());
        if (pair == nullptr) continue;
        if (used != nullptr) {
          ThrowErrorAtSpec("draw group uses two sprites from same pair group", *drawGroup);
        }
        used = pair;
      }
      if (used == nullptr) continue;
      const int32_t offset = used->fDirectionOffset;
      // Members missing from the draw group are added at the offset of the one it uses. For a
      // group of sprites A, B and C where a draw group embeds B at offset 2, A and C are added at
      // offset 2; CompletePairGroup is then given the whole group.
      for (PtrListIterator<SpriteSpec> member(group); member.Current(); member.Next()) {
        if (drawGroup->FindEmbedded(member.Current()) == nullptr) {
          drawGroup->AddEmbedded(offset, member.Current());
        }
      }
      drawGroup->CompletePairGroup(group);
    }
  }
}

TargetSpec* SpecSet::GetDefaultTarget() {
  // With no file, or with zero or several 'OBJD' resources, there is no default.
  if (fFile == nullptr || fFile->Count(kObjDefinitionType) != 1) return nullptr;
  const int16_t registered = fTargets.Count();
  if (registered == 0) {
    MHandle* handle = fFile->GetIndResource(kObjDefinitionType, 1);
    if (handle == nullptr) ThrowError("could not get default target");
    return GetTarget(handle);
  }
  // A single registered target is returned as the default; two or more leave none.
  if (registered == 1) return fTargets.Nth(0);
  return nullptr;
}

TargetSpec* SpecSet::GetTargetForTag(AttribTable& tag) {
  int64_t guid = 0;
  // With a guid, each 'OBJD' is visited in index order and a target is made for it before it is
  // compared. A lookup therefore registers targets for every object up to the match, or for all of
  // them when none matches. Only the low 32 bits of the guid are compared.
  if (GetRangedAttr(tag, "guid", kGuidRange, guid, kLongExpected)) {
    const int16_t count = fFile ? fFile->Count(kObjDefinitionType) : 0;
    for (int32_t index = 1; index <= count; index++) {
      MHandle* handle = fFile->GetIndResource(kObjDefinitionType, uint16_t(index));
      TargetSpec* target = handle ? GetTarget(handle) : nullptr;
      if (target == nullptr) ThrowError("could not create target from handle", TagPlace(tag));
      ObjDefinition* definition = target->GetDefinition();
      if (definition != nullptr && definition->GetGUID() == uint32_t(guid)) return target;
    }
    char message[128];
    // The guid is printed as signed 32-bit, so 4294967295 prints as -1. A missing object is only a
    // warning; the caller gets null.
    std::snprintf(message, sizeof message, "could not find object with guid %ld",
                  long(int32_t(uint32_t(guid))));
    PrintFileWarning(fFile, message);
    return nullptr;
  }

  AttribEntry* object = tag.FindEntry("object");
  if (object == nullptr) ThrowError("object name or guid required in target spec", TagPlace(tag));
  FixedStringBuffer<64> name(EntryValue(object));
  // The "object" value names the 'OBJD' resource; with no file or no resource of that name the
  // build ends.
  MHandle* handle = fFile ? fFile->GetNamedResource(kObjDefinitionType, name) : nullptr;
  if (handle == nullptr) ThrowError("coult not get objd resource for target tag", TagPlace(tag));
  return GetTarget(handle);
}

TargetSpec* SpecSet::GetTarget(MHandle* handle) {
  // Targets are matched by handle identity, so each 'OBJD' handle gets one TargetSpec however
  // often it is asked for.
  for (PtrListIterator<TargetSpec> it(fTargets); it.Current(); it.Next()) {
    if (it.Current()->GetHandle() == handle) return it.Current();
  }
  return Adopt(fTargets, new TargetSpec(fFile, handle), false);
}

SpecSet* CurrentSpecSet() {
  ObjectBuilder* builder = gCurrentBuilder;
  // Null when there is no current builder; the builder's set may itself be null.
  return builder ? builder->fSpecs : nullptr;
}

void DeleteSpecSet(SpecSet* specs) { delete specs; }
