#include "ObjectBuilder.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "BuildStages.h"
#include "DebugStream.h"
#include "ReportCapture.h"
#include "XAssert.h"
#include "attribtable.h"
#include "resfile.h"

FILE* gLogStream = nullptr;
ObjectBuilder* gCurrentBuilder = nullptr;
FixedStringBuffer<1024> gScratchMessage;

namespace {

std::atomic<ObjectBuilder::BuildProc> gBuildProc{nullptr};

// True when the assertion stands in the layers that read and write resource files and the
// records in them: on a build's worker it fails because a file's bytes are not what they
// must be, or because the disk refused a write, not because of a fault in the build.
bool AssertsAboutAFile(const char* source) {
  std::string path = std::string("/") + source;
  for (char& c : path)
    if (c == '\\') c = '/';
  path.erase(path.rfind('/'));                  // the source's folder
  std::string folder = path.substr(path.rfind('/') + 1);
  return folder == "resfile" || folder == "records";
}

// The build's object file for a message: the file itself, or the parts of an object file set
// named by its base path that exist.
std::string ObjectFileForMessage() {
  ObjectBuilder* builder = gCurrentBuilder;
  if (builder == nullptr || builder->fObjectFile.length() == 0) return "(unnamed)";
  const std::string base = builder->fObjectFile.c_str();
  const std::vector<std::string> parts = ObjectFileParts(base, true);
  if (parts.empty() || parts.front() == base) return base;
  std::string names;
  for (const std::string& part : parts) names += (names.empty() ? "" : " or ") + part;
  return names;
}

// An assertion on the build's worker ends the build. One about a file says which file failed
// and how, in words a user can act on: a write the system refused (with its reason) when the
// open object file kept one, else a file that is damaged; the assertion's own text, with its
// source path, goes to the debug text for the program's developers.
// While another error already ends the build (the object file is closed as it unwinds,
// and may assert again) nothing is thrown: a second exception then would end the program.
// The assertion is reported as on any other thread, and the first error ends the build.
void ThrowAssertionAsError(const XAssertSite& site, const char* text) {
  if (std::uncaught_exceptions() > 0) return;
  if (!AssertsAboutAFile(site.file)) ThrowError(text);
  gDebugStream << text << "\n";
  ObjectBuilder* builder = gCurrentBuilder;
  iResFile* open = builder != nullptr ? builder->fOpenObjectFile : nullptr;
  ResFileFailure failure;
  const bool kept = open != nullptr && open->GetFailure(failure);
  if (kept && failure.kind == ResFileFailure::kHost) {
    const std::string path = failure.path.length() > 0 ? failure.path.c_str() : ObjectFileForMessage();
    const std::string text = ObjectBuilder::WithObjectFileFailure("could not write object file " + path, failure, path);
    throw Terminate(text.c_str(), failure);
  }
  // The part that the open object file found damaged, else the object file's parts: the
  // assertion's words decide nothing.
  const bool damaged = kept && failure.kind == ResFileFailure::kDamaged && failure.path.length() > 0;
  const std::string file = damaged ? std::string(failure.path.c_str()) : ObjectFileForMessage();
  const std::string message = "object file " + file + " is damaged and cannot be read";
  if (!kept) ThrowError(message.c_str());
  throw Terminate(ObjectBuilder::WithObjectFileFailure(message, failure, file, true).c_str(), failure);
}

// Clears the current builder however Run is left.
struct CurrentBuilderScope {
  explicit CurrentBuilderScope(ObjectBuilder* builder) { gCurrentBuilder = builder; }
  ~CurrentBuilderScope() { gCurrentBuilder = nullptr; }
};

// Appends `text` (and `ending`) to the current builder's shared message, if it has one.
void AppendToSync(const char* text, const char* ending) {
  ObjectBuilder* builder = gCurrentBuilder;
  if (!builder || !builder->HasSyncBuffer()) return;
  builder->EnterSync();
  builder->AppendSyncMessage(text);
  if (ending) builder->AppendSyncMessage(ending);
  builder->LeaveSync();
}

}  // namespace

ObjectBuilder::ObjectBuilder()
    : fSyncMessage(nullptr),
      fSyncLock(nullptr),
      fSpecs(nullptr),
      fLogFile(nullptr),
      fVerbose(0),
      fHasTemplate(0),
      fMakeWall(0),
      fMakeSounds(0),
      fMakeGraphics(0),
      fMakeSlots(0),
      fMakeHeadline(0),
      fMakeAttributes(0),
      fMakeSkills(0),
      fPrintDrawGroups(0),
      fMakeCatalog(0),
      fMakeTreeTables(0),
      fMakeBitmaps(0),
      fMakeFamilyHistory(0),
      fMakeWallStyle(0),
      fMakeWallPattern(0),
      fMakeFloor(0),
      fMakeThickWalls(0),
      fMakeThickCutaway(0),
      fThickWallScale(0),
      fRetain(0),
      fCutaway(0),
      fWallStyle(0),
      fTileId(INT32_MIN),
      fFloorShadow(0),
      fPoolTile(0),
      fMakeWaterTile(0),
      fRunning(0) {}

ObjectBuilder::~ObjectBuilder() {
  if (fSpecs) DeleteSpecSet(fSpecs);
  fSpecs = nullptr;
}

int32_t ObjectBuilder::Run() {
  gLogStream = fLogFile ? fLogFile : stderr;
  InstallBuilderAssertHook();
  CurrentBuilderScope scope(this);
  try {
    BuildProc proc = gBuildProc.load();
    if (proc) proc(*this);
    else Build();
  } catch (const Terminate& error) {
    std::snprintf(gScratchMessage.buffer(), static_cast<size_t>(gScratchMessage.capacity()), "fatal error: %s\n",
                  error.c_str());
    LogMessage(gScratchMessage.c_str());
    return 1;
  }
  return 0;
}

void ObjectBuilder::SetBuildProcForTesting(BuildProc proc) { gBuildProc.store(proc); }

void ObjectBuilder::SetSync(std::string* message, PlatformLock* lock) {
  fSyncMessage = message;
  fSyncLock = lock;
}

void ObjectBuilder::EnterSync() {
  if (fSyncLock) fSyncLock->Enter();
}

void ObjectBuilder::LeaveSync() {
  if (fSyncLock) fSyncLock->Leave();
}

void ObjectBuilder::AppendSyncMessage(const char* text) {
  XASSERT(fSyncMessage, "no sync buffer");
  if (fSyncMessage && text) fSyncMessage->append(text);
}

const char* ObjectBuilder::GetSyncMessage() const {
  XASSERT(fSyncMessage, "no sync buffer");
  return fSyncMessage ? fSyncMessage->c_str() : "";
}

void ObjectBuilder::ClearSyncMessage() {
  XASSERT(fSyncMessage, "no sync buffer");
  if (fSyncMessage) fSyncMessage->clear();
}

namespace {

void MakeLogLine(const char* text) {
  if (gLogStream) std::fprintf(gLogStream, "%s\n", text);
  AppendToSync(text, "\r\n");
}

void MakeKeptLogLine(const CapturedReport& report) { MakeLogLine(report.text.c_str()); }

}  // namespace

void LogMessage(const char* text) {
  if (!text) text = "";
  if (ReportCapture::Record(MakeKeptLogLine, text)) return;
  MakeLogLine(text);
}

void ThrowError(const char* message) { throw Terminate(message ? message : ""); }

void ThrowError(const char* message, const AttribEntry* place) {
  if (!place) ThrowError(message);
  ThrowErrorAtLine(message, place->fLine);
}

void ThrowErrorAtLine(const char* message, int32_t line) {
  FixedStringBuffer<1024> text;
  std::snprintf(text.buffer(), static_cast<size_t>(text.capacity()), "line: %d - %s", line, message ? message : "");
  throw Terminate(text.c_str());
}

namespace {

void WriteWarning(const char* text);
void MakeKeptWarning(const CapturedReport& report) { WriteWarning(report.text.c_str()); }

void WriteWarning(const char* text) {
  if (ReportCapture::Record(MakeKeptWarning, text)) return;
  if (gLogStream) std::fprintf(gLogStream, "%s", text);
  AppendToSync(text, nullptr);
}

}  // namespace

void PrintWarning(const char* message) {
  char text[1024];
  std::snprintf(text, sizeof text, "warning: %s\n", message ? message : "");
  WriteWarning(text);
}

void PrintWarning(const char* message, const AttribEntry* place) {
  if (place) PrintWarningAtLine(message, place->fLine);
  else PrintWarning(message);
}

void PrintWarningAtLine(const char* message, int32_t line) {
  char text[1024];
  std::snprintf(text, sizeof text, "warning: line: %d - %s\n", line, message ? message : "");
  WriteWarning(text);
}

void InstallBuilderAssertHook() { SetXAssertThrowHook(ThrowAssertionAsError); }
