// Damaged object files through the real morvik program: every kind of damage the fuzz corpus
// holds (a block's size, a file cut short, a header's flags or type, a saved map's entries, an
// IFF 1.0 name list or name index) applied over an IFF 2.x object file, an IFF 1.0 one and
// both parts of an object file set (first.iff with first.spf). Each damaged variant gets a
// print-only run, a rebuild with the same art and a -famhist run, and each must leave it no
// worse:
//   - the runs that only read leave the file byte-identical;
//   - a refused rebuild leaves it byte-identical and its message names the damaged file and
//     the offset where it is damaged;
//   - a rebuild that succeeds keeps every resource that a reader following the layout could
//     read before (the same data, or the data the same art makes).
// make test runs a seeded subset; DAMAGE_SWEEP_ALL=1 runs every variant and prints the
// figures (DAMAGE_SWEEP_SEED picks another subset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "IFFResFile.h"
#include "IFFResFile2.h"
#include "SpecTestSupport.h"
#include "TestTempFolder.h"

namespace {

uint32_t Get32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint32_t(uint8_t(b[at + 3]));
}
uint16_t Get16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) << 8 | uint8_t(b[at + 1])); }
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v >> 8);
  b[at + 1] = char(v);
}
uint32_t GetLE32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
void PutLE32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}

const uint32_t kFree = 0x58585858;  // "XXXX"
const uint32_t kRsmp = MakeResType('r', 's', 'm', 'p');
const uint32_t kNAME = MakeResType('N', 'A', 'M', 'E');

// A record of a file as a reader that follows the layout finds it.
struct Record {
  size_t offset;
  uint32_t type;
  int16_t id;
  std::string name;  // IFF 2.x: from its header; IFF 1.0: not compared
  std::string data;
};

// The layout of one file of either format, read independently of the project's code.
struct Layout {
  bool iff1 = false;
  size_t headerSize = 76;
  std::vector<size_t> chain;  // offsets of every well-formed block header, from 64 on
  // IFF 2.x saved map: its offset (0: none) and, for each entry, where its offset field
  // lies in the file and the offset it names.
  uint32_t mapAt = 0;
  bool mapUsable = false;
  std::vector<std::pair<size_t, uint32_t>> mapEntries;
  // The records a reader could read: those of a usable saved map, else the chain's live
  // records up to where it breaks; keyed by type and id.
  std::map<std::pair<uint32_t, int16_t>, Record> readable;
};

bool HeaderFits(const std::string& b, size_t at, size_t headerSize, uint32_t* size) {
  if (at + headerSize > b.size()) return false;
  *size = Get32(b, at + 4);
  return *size >= headerSize && *size <= b.size() - at;
}

Record ReadRecord(const std::string& b, size_t at, bool iff1) {
  const size_t headerSize = iff1 ? 16 : 76;
  Record r;
  r.offset = at;
  r.type = Get32(b, at);
  r.id = int16_t(Get16(b, at + 8));
  if (!iff1) r.name = std::string(b.c_str() + at + 12, strnlen(b.c_str() + at + 12, 64));
  r.data = b.substr(at + headerSize, Get32(b, at + 4) - headerSize);
  return r;
}

Layout ReadLayout(const std::string& b, bool iff1) {
  Layout l;
  l.iff1 = iff1;
  l.headerSize = iff1 ? 16 : 76;
  if (b.size() < 64) return l;
  size_t at = 64;
  uint32_t size = 0;
  while (HeaderFits(b, at, l.headerSize, &size)) {
    l.chain.push_back(at);
    at += size;
  }
  const bool header2 = !iff1 && b.compare(0, 9, "IFF FILE ") == 0;
  const bool headerOk = iff1 ? b.compare(0, 12, "IFF FILE 1.0") == 0 : header2;
  if (!headerOk) return l;
  if (!iff1 && b[9] == '2' && b[11] == '5') l.mapAt = Get32(b, 60);
  if (l.mapAt != 0) {
    // The saved map: a live rsmp record; its entries must each name a live record of the
    // entry's type within the file.
    uint32_t mapSize = 0;
    bool ok = HeaderFits(b, l.mapAt, 76, &mapSize) && Get32(b, l.mapAt) == kRsmp && !(Get16(b, l.mapAt + 10) & 4);
    std::map<std::pair<uint32_t, int16_t>, Record> byMap;
    if (ok) {
      const std::string m = b.substr(l.mapAt + 76, mapSize - 76);
      size_t p = 12 + 4;  // record header, wasted
      ok = m.size() >= p + 4;
      const uint32_t nodes = ok ? GetLE32(m, p) : 0;
      p += 4;
      for (uint32_t n = 0; ok && n < nodes; ++n) {
        ok = m.size() >= p + 8;
        if (!ok) break;
        const uint32_t type = GetLE32(m, p);
        const uint32_t count = GetLE32(m, p + 4);
        p += 8;
        for (uint32_t e = 0; ok && e < count; ++e) {
          ok = m.size() >= p + 8;
          if (!ok) break;
          const uint32_t offset = GetLE32(m, p);
          l.mapEntries.push_back({l.mapAt + 76 + p, offset});
          p += 8;
          const size_t nul = m.find('\0', p);
          ok = nul != std::string::npos;
          if (!ok) break;
          p = nul + 1;
          if (p % 2) ++p;
          uint32_t size = 0;
          ok = HeaderFits(b, offset, 76, &size) && Get32(b, offset) == type && !(Get16(b, offset + 10) & 4);
          if (ok) {
            Record r = ReadRecord(b, offset, false);
            byMap[{r.type, r.id}] = r;
          }
        }
      }
    }
    l.mapUsable = ok;
    if (ok) {
      l.readable = byMap;
      return l;
    }
  }
  // A key that two records carry names neither for sure: it counts as not readable.
  std::set<std::pair<uint32_t, int16_t>> twice;
  for (size_t offset : l.chain) {
    if ((Get16(b, offset + 10) & 4) || Get32(b, offset) == kFree) continue;
    if (iff1 && (Get16(b, offset + 10) & 8)) continue;  // the file's own bookkeeping
    Record r = ReadRecord(b, offset, iff1);
    if (r.type == kRsmp || r.type == kNAME) continue;
    if (!l.readable.emplace(std::make_pair(r.type, r.id), r).second) twice.insert({r.type, r.id});
  }
  for (const auto& key : twice) l.readable.erase(key);
  l.readable.erase({kRsmp, 0});
  return l;
}

// One damage: what it is, for messages, and the bytes it makes of a file.
struct Damage {
  std::string what;
  std::function<void(std::string&)> apply;
};

std::string Hex(size_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%zu", v);
  return text;
}

std::string KeyText(const std::pair<uint32_t, int16_t>& key) {
  char text[32];
  std::snprintf(text, sizeof text, "%c%c%c%c %d", char(key.first >> 24), char(key.first >> 16), char(key.first >> 8),
                char(key.first), int(key.second));
  return text;
}

// Every damage of the kinds above that fits the file `b`.
std::vector<Damage> DamagesOf(const std::string& b, bool iff1) {
  const Layout l = ReadLayout(b, iff1);
  const size_t hs = l.headerSize;
  std::vector<Damage> out;
  auto add = [&out](std::string what, std::function<void(std::string&)> apply) {
    out.push_back({std::move(what), std::move(apply)});
  };
  // Sizes.
  const std::pair<const char*, int64_t> deltas[] = {{"-30", -30}, {"-1", -1}, {"+1", 1}, {"+30", 30}, {"+4096", 4096}};
  for (size_t at : l.chain) {
    for (const auto& [name, delta] : deltas) {
      add("size " + std::string(name) + " at " + Hex(at),
          [at, delta = delta](std::string& x) { Put32(x, at + 4, uint32_t(int64_t(Get32(x, at + 4)) + delta)); });
    }
    const std::pair<const char*, uint32_t> sets[] = {{"0", 0}, {"header-1", uint32_t(hs - 1)}, {"2^31-1", 0x7FFFFFFF},
                                                     {"2^32-16", 0xFFFFFFF0}};
    for (const auto& [name, value] : sets) {
      add("size := " + std::string(name) + " at " + Hex(at), [at, value = value](std::string& x) { Put32(x, at + 4, value); });
    }
  }
  // Truncations.
  std::set<size_t> cuts = {0, 34, 63, 64, b.size() - 1};
  for (size_t at : l.chain) {
    const uint32_t size = Get32(b, at + 4);
    for (size_t cut : {at, at + 8, at + hs, at + size / 2, at + size - 1}) cuts.insert(cut);
  }
  for (size_t cut : cuts) {
    if (cut < b.size()) add("cut at " + Hex(cut), [cut](std::string& x) { x.resize(cut); });
  }
  // Flags and types.
  for (size_t at : l.chain) {
    const bool isFree = Get16(b, at + 10) & 4;
    if (!isFree) {
      add("free flag at " + Hex(at), [at](std::string& x) { Put16(x, at + 10, uint16_t(Get16(x, at + 10) | 4)); });
      add("type XXXX at " + Hex(at), [at](std::string& x) { Put32(x, at, kFree); });
      add("native flag toggled at " + Hex(at), [at](std::string& x) { Put16(x, at + 10, uint16_t(Get16(x, at + 10) ^ 0x10)); });
      add("type PALT at " + Hex(at), [at](std::string& x) { Put32(x, at, MakeResType('P', 'A', 'L', 'T')); });
      if (iff1) {
        add("internal flag at " + Hex(at), [at](std::string& x) { Put16(x, at + 10, uint16_t(Get16(x, at + 10) ^ 8)); });
      } else {
        add("language 3 at " + Hex(at), [at](std::string& x) { x[at + 10] = 3; });
      }
    } else {
      add("free flag cleared at " + Hex(at), [at](std::string& x) { Put16(x, at + 10, uint16_t(Get16(x, at + 10) & ~4)); });
    }
  }
  // The saved map.
  if (l.mapAt != 0) {
    const uint32_t mapAt = l.mapAt;
    add("map offset past the end", [](std::string& x) { Put32(x, 60, uint32_t(x.size() + 1000)); });
    add("map offset := 64", [](std::string& x) { Put32(x, 60, 64); });
    add("map offset + 1", [mapAt](std::string& x) { Put32(x, 60, mapAt + 1); });
    for (size_t e = 0; e < l.mapEntries.size(); ++e) {
      const size_t field = l.mapEntries[e].first;
      const uint32_t offset = l.mapEntries[e].second;
      add("map entry " + Hex(e) + " past the end", [field](std::string& x) { PutLE32(x, field, uint32_t(x.size() + 64)); });
      add("map entry " + Hex(e) + " + 1", [field, offset](std::string& x) { PutLE32(x, field, offset + 1); });
      const uint32_t other = l.mapEntries[(e + 1) % l.mapEntries.size()].second;
      add("map entry " + Hex(e) + " := another record", [field, other](std::string& x) { PutLE32(x, field, other); });
      add("map entry " + Hex(e) + " free flag", [field](std::string& x) { x[field + 6] = char(uint8_t(x[field + 6]) | 4); });
      add("map entry " + Hex(e) + " id + 1", [field](std::string& x) { x[field + 4] = char(uint8_t(x[field + 4]) + 1); });
    }
  }
  // IFF 1.0 name indexes and name list.
  if (iff1) {
    for (size_t at : l.chain) {
      if (Get16(b, at + 10) & 4) continue;
      if (Get32(b, at) == kNAME) {
        const uint32_t size = Get32(b, at + 4);
        add("name list count huge at " + Hex(at), [at](std::string& x) { Put32(x, at + 16 + 12, 0x7FFFFFF0); });
        add("name list count huge (le) at " + Hex(at), [at](std::string& x) { PutLE32(x, at + 16 + 12, 0x7FFFFFF0); });
        add("name list's names garbled at " + Hex(at), [at, size](std::string& x) {
          for (size_t i = at + 16 + 16; i < at + size; ++i) x[i] = char(0xFF);
        });
        add("name list id 0 at " + Hex(at), [at](std::string& x) { Put16(x, at + 8, 0); });
        continue;
      }
      add("name index 9999 at " + Hex(at), [at](std::string& x) { Put32(x, at + 12, 9999); });
      add("name index -2 at " + Hex(at), [at](std::string& x) { Put32(x, at + 12, 0xFFFFFFFE); });
    }
  }
  return out;
}

// One shape of object file: how it is made, and the files the damage may hit.
struct Shape {
  const char* name;
  bool iff1;
  bool set;  // first.iff + first.spf, the build's destination "first"
};

struct Figures {
  int variants = 0, readOnlyChanged = 0, refused = 0, refusedChanged = 0, refusedNamesNoPlace = 0, built = 0,
      builtLost = 0;
};

// The lines of a run's log that say what went wrong.
std::string Complaints(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find("error") != std::string::npos || line.find("warning") != std::string::npos ||
        line.find("XASSERT") != std::string::npos)
      out += line + "\n";
    at = end + 1;
  }
  return out;
}

std::string TextOf(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " " + a;
  return text;
}

}  // namespace

TEST(DamageSweep, NoRunMakesADamagedObjectFileWorse) {
  const char* all = std::getenv("DAMAGE_SWEEP_ALL");
  const bool sweepAll = all != nullptr && *all != '\0' && *all != '0';
  const char* seedText = std::getenv("DAMAGE_SWEEP_SEED");
  const unsigned seed = seedText != nullptr ? unsigned(std::strtoul(seedText, nullptr, 10)) : 43u;
  const size_t perShape = 24;  // variants of each damaged file in make test
  const Shape shapes[] = {{"IFF 2.x", false, false}, {"IFF 1.0", true, false}, {"set of IFF 2.x parts", false, true}};
  Figures figures;
  for (const Shape& shape : shapes) {
    TestTempFolder folder;
    const std::vector<std::string> parts =
        shape.set ? std::vector<std::string>{folder / "first.iff", folder / "first.spf"}
                  : std::vector<std::string>{folder / "obj.iff"};
    for (const std::string& part : parts) {
      std::unique_ptr<iResFile> file(shape.iff1 ? static_cast<iResFile*>(new IFFResFile) : new IFFResFile2);
      ASSERT_EQ(file->Create(FixedStringBuffer<260>(part.c_str())), noErr);
    }
    const std::string object = shape.set ? folder / "first" : parts[0];
    WriteTwoSpriteArt(folder, 0);
    const std::string spec = folder.WriteFile("obj.omk", std::string(kTwoSpriteSpec) + "<sound id=1 name=a.wav>\n");
    const std::vector<std::string> rebuild = {object, "-spec", spec, "-graphics", folder / "art/", "-sounds"};
    const std::vector<std::vector<std::string>> readOnlyRuns = {{object, "-spec", spec, "-printdgrps"},
                                                                {object, "-famhist", folder / "history.txt"}};
    ASSERT_EQ(RunMorvik(folder, rebuild).code, 0);
    std::vector<std::string> whole;
    for (const std::string& part : parts) whole.push_back(TestTempFolder::ReadFile(part));
    // The resources the same art makes, by part: a rebuild may write these.
    std::vector<Layout> made;
    for (const std::string& bytes : whole) made.push_back(ReadLayout(bytes, shape.iff1));

    // Every variant: (part, damage).
    std::vector<std::pair<size_t, Damage>> variants;
    for (size_t p = 0; p < parts.size(); ++p) {
      for (Damage& d : DamagesOf(whole[p], shape.iff1)) variants.push_back({p, std::move(d)});
    }
    if (!sweepAll) {
      std::mt19937 random(seed);
      std::shuffle(variants.begin(), variants.end(), random);
      if (variants.size() > perShape) variants.resize(perShape);
    }
    for (const auto& [p, damage] : variants) {
      SCOPED_TRACE(std::string(shape.name) + ", " + parts[p].substr(folder.Path().size()) + ": " + damage.what);
      std::vector<std::string> bytes = whole;
      damage.apply(bytes[p]);
      figures.variants++;
      auto restore = [&] {
        for (size_t q = 0; q < parts.size(); ++q) folder.WriteFile(parts[q].substr(folder.Path().size()), bytes[q]);
      };
      auto unchanged = [&] {
        for (size_t q = 0; q < parts.size(); ++q) {
          if (TestTempFolder::ReadFile(parts[q]) != bytes[q]) return false;
        }
        return true;
      };
      bool readOnlyChanged = false;
      for (const std::vector<std::string>& run : readOnlyRuns) {
        restore();
        const MorvikResult r = RunMorvik(folder, run);
        if (!unchanged()) {
          readOnlyChanged = true;
          ADD_FAILURE() << "a run that only reads changed the file:" << TextOf(run) << " (exit " << r.code << ")\n"
                        << Complaints(r.log);
        }
      }
      figures.readOnlyChanged += readOnlyChanged;

      restore();
      const MorvikResult r = RunMorvik(folder, rebuild);
      if (r.code != 0) {
        figures.refused++;
        if (!unchanged()) {
          figures.refusedChanged++;
          ADD_FAILURE() << "a refused rebuild changed the file\n" << Complaints(r.log);
        }
        // The refusal names the damaged file and where it is damaged.
        const bool namesFile = r.log.find(parts[p]) != std::string::npos ||
                               (!shape.set && r.log.find(object) != std::string::npos);
        if (!namesFile || r.log.find("offset") == std::string::npos) {
          figures.refusedNamesNoPlace++;
          ADD_FAILURE() << "the refusal does not name " << parts[p] << " and the place:\n" << Complaints(r.log);
        }
        continue;
      }
      // A rebuild that succeeded keeps what could be read before: the same data, or the
      // data the same art makes. In a set a resource may be found in either part.
      figures.built++;
      std::map<std::pair<uint32_t, int16_t>, Record> after, original;
      for (size_t q = 0; q < parts.size(); ++q) {
        const Layout now = ReadLayout(TestTempFolder::ReadFile(parts[q]), shape.iff1);
        after.insert(now.readable.begin(), now.readable.end());
        original.insert(made[q].readable.begin(), made[q].readable.end());
      }
      std::string lost;
      for (size_t q = 0; q < parts.size(); ++q) {
        for (const auto& [key, before] : ReadLayout(bytes[q], shape.iff1).readable) {
          const auto found = after.find(key);
          const auto same = original.find(key);
          if (found == after.end()) {
            lost += " lost " + KeyText(key) + ";";
          } else if (found->second.data != before.data &&
                     (same == original.end() || found->second.data != same->second.data)) {
            lost += " changed " + KeyText(key) + ";";
          }
        }
      }
      // And a reader finds every resource of the build in the file it says it made.
      for (const auto& [key, made] : original) {
        if (after.find(key) == after.end()) lost += " unreadable after the build " + KeyText(key) + ";";
      }
      if (!lost.empty()) {
        figures.builtLost++;
        ADD_FAILURE() << "the rebuild lost what could be read:" << lost << "\n" << Complaints(r.log);
      }
    }
  }
  if (sweepAll || std::getenv("DAMAGE_SWEEP_FIGURES") != nullptr) {
    std::printf(
        "damage sweep: %d variants; a run that only reads changed %d; rebuilds refused %d (changed the file %d, "
        "not naming the file and the place %d); rebuilds that succeeded %d (losing what could be read, or leaving what they made unreadable: %d)\n",
        figures.variants, figures.readOnlyChanged, figures.refused, figures.refusedChanged, figures.refusedNamesNoPlace,
        figures.built, figures.builtLost);
  }
}
