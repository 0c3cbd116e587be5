/*
 * MakeNewObject builds an object file from a template through StubObjectParams and turns a failure
 * code into a message naming its likely cause. WriteFamilyHistoryReport loads family-history
 * resource 1 from an open file and writes it out as a tab file, reporting the system error where
 * one is set.
 */
#include "TemplateStages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FamilyHistory.h"
#include "ObjResFile.h"
#include "FilePaths.h"
#include "ObjectBuilder.h"
#include "Recon.h"
#include "StubObject.h"
#include "resfile.h"

void MakeNewObject(const StringBuffer& templatePath, const StringBuffer& destination, bool retain,
                   const StringBuffer& prefix) {
  StubObjectParams params;
  // The new object's name is the file name of the destination path.
  GetPathFileName(destination, params.fName);
  if (retain) params.SetRetain();
  if (prefix.length() > 0) params.SetPrefix(prefix);
  const int32_t error = params.MakeFromTemplate(templatePath, destination);
  if (error == noErr) return;
  char message[1200];
  // Three causes are told apart: the destination exists, the template will not open, or some other
  // failure.
  if (error == fileExistsErr) {
    std::snprintf(message, sizeof message,
                  "could not make new object %s: it already exists (-tmpl makes a new object file and writes "
                  "over none)",
                  destination.c_str());
  } else if (ObjResFile probe; probe.Open(templatePath) != noErr) {
    std::snprintf(message, sizeof message,
                  "could not make new object %s: the template %s could not be opened as an object file (error "
                  "%d)",
                  destination.c_str(), templatePath.c_str(), int(error));
  } else {
    std::snprintf(message, sizeof message, "could not make new object %s from the template %s (error %d)",
                  destination.c_str(), templatePath.c_str(), int(error));
  }
  ThrowError(message);
}

void WriteFamilyHistoryReport(iResFile* file, const StringBuffer& reportPath) {
  // The handle stays the file's: the stage only reads it.
  MHandle* handle = file->GetIndResource(kFamilyHistoryType, 1, nullptr);
  if (handle == nullptr) ThrowError("history resource not found");
  FamilyHistory history;
  if (LoadReconFromHandle(history, handle, kFamilyHistoryType, nullptr) != 0) {
    ThrowError("could not read history resource");
  }
  // errno is cleared first so that a stale value is not reported. If the write fails without
  // setting it, the generic text is used.
  errno = 0;
  if (!history.WriteTabFile(reportPath)) {
    // Copied before snprintf, which may change errno.
    const int err = errno;
    char message[800];
    std::snprintf(message, sizeof message, "could not write history report %s: %s", reportPath.c_str(),
                  err != 0 ? std::strerror(err) : "the file could not be made or written");
    ThrowError(message);
  }
}
