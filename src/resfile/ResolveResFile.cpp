/*
 * Presents a folder of loose resources, reached through an RsrcSite and the resource manager, as a
 * read-only resource file. Open builds the site from a cleaned path. The lookups ask GetRsrcMgr to
 * fill an RsrcPkt, and TakePacket copies the packet's bytes into a new handle, recording the
 * packet and handle together as a Correspondence. Later calls that pass a handle (name, type, id,
 * detach) find that record by the handle. The write operations only answer unsupportedErr.
 */
#include "ResolveResFile.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "RsrcMgr.h"
#include "VornFile.h"
#include "XAssert.h"

// Frees each packet and handle still recorded. A handle passed to DetachResource is no longer in
// the list, so its block stays with whoever holds it.
ResolveResFile::~ResolveResFile() {
  delete fSite;
  fSite = nullptr;
  for (PtrListIterator<Correspondence> it(fCorrespondences); it.Current(); it.Next()) {
    delete it.Current()->packet;
    HFree(it.Current()->handle);
  }
  DeleteAll(fCorrespondences);
}

int32_t ResolveResFile::ConvertStatus(int32_t status) {
  switch (status) {
    case 0: return noErr;
    case 5: return noSuchResourceErr;
    case 6: return outOfMemoryErr;
    default: return -1;
  }
}

// Every site-based call starts here. Without an open site it sets fileNotOpenErr, and the caller
// returns its empty answer (0, null or an empty name).
bool ResolveResFile::HaveSite() {
  XASSERT(fSite, "no resolve site to thunk to");
  if (fSite) return true;
  SetError(fileNotOpenErr);
  return false;
}

// A linear search by handle. A handle this file never gave out, or one already detached, gives
// null and notMemberErr.
ResolveResFile::Correspondence* ResolveResFile::FindCorrespondence(MHandle* h) {
  Correspondence* corr = nullptr;
  for (PtrListIterator<Correspondence> it(fCorrespondences); it.Current(); it.Next()) {
    if (it.Current()->handle == h) {
      corr = it.Current();
      break;
    }
  }
  XASSERT(corr, "non-member handle");
  if (!corr) SetError(notMemberErr);
  return corr;
}

// Takes ownership of `packet` on every path: it is deleted on each failure and kept in the list on
// success, together with the handle that is returned.
MHandle* ResolveResFile::TakePacket(RsrcPkt* packet, int32_t status, SwizzleProc swizzle) {
  if (status != 0) {
    SetError(ConvertStatus(status));
    delete packet;
    return nullptr;
  }
  const int32_t size = packet->GetSize();
  MHandle* h = HAlloc(static_cast<uint32_t>(size));
  if (!h) {
    delete packet;
    SetError(outOfMemoryErr);
    return nullptr;
  }
  // The block stays locked from here until one of the exits below unlocks it.
  char* data = HLock(h);
  bool complete = false;
  // A packet with neither a VornFile nor a stream leaves `complete` false and is answered as a
  // short read.
  if (packet->GetStreamType() == RsrcPkt::kVornFile) {
    VornFile* file = packet->GetFile();
    complete = file && file->ReadBytes(data, size);
  } else if (std::fstream* stream = packet->GetStream()) {
    stream->read(data, size);
    // If a 100-byte resource's stream yields only 60 bytes, gcount is 60 and the resource is
    // refused.
    complete = stream->gcount() == size;
  }
  if (!complete) {
    // The file gave fewer bytes than its size: no resource rather than a partial one.
    HUnlock(h);
    HFree(h);
    delete packet;
    SetError(shortReadErr);
    return nullptr;
  }
  // The swizzle runs only on the complete bytes, so it never sees partial data.
  if (swizzle) swizzle(data, size);
  HUnlock(h);
  Correspondence* corr = new Correspondence{packet, h};
  // Prepending keeps the newest record first, so the cache scans in GetResource meet it first.
  fCorrespondences.Prepend(corr);
  if (!fCorrespondences.Contains(corr)) {
    // The list is full: a handle the file could not answer for is not given out.
    delete corr;
    HFree(h);
    delete packet;
    SetError(outOfMemoryErr);
    return nullptr;
  }
  SetError(noErr);
  return h;
}

// Folders are neither created nor deleted through this class.
int32_t ResolveResFile::Create(const StringBuffer&) {
  SetError(unsupportedErr);
  return unsupportedErr;
}

int32_t ResolveResFile::Delete(const StringBuffer&) {
  SetError(unsupportedErr);
  return unsupportedErr;
}

// A second Open is refused, and the open site is left as it was.
int32_t ResolveResFile::Open(const StringBuffer& path) {
  XASSERT(!fSite, "double opening");
  if (fSite) {
    SetError(alreadyOpenErr);
    return alreadyOpenErr;
  }
  std::string list(path.c_str());
  // For example, ".\\.\\data.dir" becomes "././data.dir", and the loop below strips both "./"
  // prefixes, leaving "data.dir".
  for (char& c : list)
    if (c == '\\') c = '/';
  size_t skip = 0;
  while (list.size() - skip >= 2 && list.compare(skip, 2, "./") == 0) skip += 2;
  list.erase(0, skip);

  // The site is kept only if Validate accepts it.
  fSite = new RsrcSite(list.c_str());
  int32_t result = noErr;
  if (!fSite->Validate()) {
    delete fSite;
    fSite = nullptr;
    result = alreadyOpenErr;
  }
  SetError(result);
  return result;
}

int32_t ResolveResFile::Suspend() { return noErr; }
int32_t ResolveResFile::Resume() { return noErr; }

// Only the site goes. Recorded handles stay until they are detached or the destructor runs, so
// HasHandle and GetResName still answer for them after Close.
int32_t ResolveResFile::Close() {
  delete fSite;
  fSite = nullptr;
  SetError(noErr);
  return noErr;
}

int32_t ResolveResFile::Update() {
  SetError(unsupportedErr);
  return unsupportedErr;
}

// Because this answers false, iResFile::ReadOnlyFromNow returns noErr for this class.
bool ResolveResFile::IsWritable() { return false; }

void ResolveResFile::GetName(StringBuffer& path) {
  path.clear();
  if (!HaveSite()) return;
  // The name is the folder of the site's first entry. A site with no entries leaves `path` empty.
  if (fSite->size() > 0) path.assign(fSite->GetFolder(fSite->begin()).c_str());
}

bool ResolveResFile::ValidFile() { return fSite != nullptr && fSite->Validate(); }

int16_t ResolveResFile::CountTypes() {
  if (!HaveSite()) return 0;
  std::vector<RsrcType> types;
  int32_t err = fSite->CollectTypes(types);
  // 5 only says that the folders hold no files: an empty folder is no broken state. Any other
  // failure of the folders is the disk's, and answered as the file's error.
  SetError(ConvertStatus(err));
  // The count is capped: 40000 types would be answered as 32767.
  return static_cast<int16_t>(std::min<size_t>(types.size(), INT16_MAX));
}

uint32_t ResolveResFile::GetIndType(uint16_t index) {
  if (!HaveSite()) return 0;
  std::vector<RsrcType> types;
  int32_t err = fSite->CollectTypes(types);
  // The index is 1-based, so index 1 reads types[0]. Index 0, or one past the count, sets -1 and
  // returns 0 before the site's status is recorded.
  if (index < 1 || index > types.size()) {
    SetError(-1);
    return 0;
  }
  SetError(ConvertStatus(err));
  return types[index - 1u].GetCode();
}

int16_t ResolveResFile::Count(uint32_t type) {
  if (!HaveSite()) return 0;
  RsrcCollection collection;
  SetError(ConvertStatus(GetRsrcMgr().FindRsrc(*fSite, collection, RsrcType(type))));
  // Capped at INT16_MAX in the same way as CountTypes.
  return static_cast<int16_t>(std::min<int32_t>(collection.size(), INT16_MAX));
}

MHandle* ResolveResFile::GetResource(uint32_t type, uint16_t id, SwizzleProc swizzle) {
  if (!HaveSite()) return nullptr;
  const RsrcType wanted(type);
  // The same id and type return the handle already given out, so two calls share one handle and
  // one read.
  for (PtrListIterator<Correspondence> it(fCorrespondences); it.Current(); it.Next()) {
    const RsrcPkt* packet = it.Current()->packet;
    if (packet->GetID() == int32_t(id) && packet->GetType() == wanted) {
      SetError(noErr);
      return it.Current()->handle;
    }
  }
  // The new packet passes to TakePacket, which owns it from here on every path.
  RsrcPkt* packet = new RsrcPkt;
  int32_t status = GetRsrcMgr().GetRsrcByID(packet, *fSite, wanted, int32_t(id));
  return TakePacket(packet, status, swizzle);
}

MHandle* ResolveResFile::GetNamedResource(uint32_t type, const StringBuffer& name,
                                          SwizzleProc swizzle) {
  if (!HaveSite()) return nullptr;
  if (name.length() == 0) {
    // An empty name would open a file named by the extension alone.
    SetError(noSuchResourceErr);
    return nullptr;
  }
  const RsrcType wanted(type);
  // A name and type already loaded return the existing handle without a second read.
  for (PtrListIterator<Correspondence> it(fCorrespondences); it.Current(); it.Next()) {
    const RsrcPkt* packet = it.Current()->packet;
    if (packet->GetName() == name.c_str() && packet->GetType() == wanted) {
      SetError(noErr);
      return it.Current()->handle;
    }
  }
  RsrcPkt* packet = new RsrcPkt;
  int32_t status = GetRsrcMgr().GetRsrcByName(packet, *fSite, wanted, name.c_str());
  return TakePacket(packet, status, swizzle);
}

MHandle* ResolveResFile::GetIndResource(uint32_t type, uint16_t index, SwizzleProc swizzle) {
  if (!HaveSite()) return nullptr;
  RsrcCollection collection;
  // This path has no cache check, so each call reads a fresh handle and adds a new record, even
  // for a resource that is already loaded.
  int32_t status = GetRsrcMgr().FindRsrc(*fSite, collection, RsrcType(type));
  if (status != 0) {
    SetError(ConvertStatus(status));
    return nullptr;
  }
  if (index < 1 || index > collection.size()) {
    SetError(-1);
    return nullptr;
  }
  RsrcPkt* packet = new RsrcPkt;
  // Index 1 opens the collection's first descriptor.
  status = GetRsrcMgr().OpenDescriptor(packet, collection.begin() + (index - 1));
  return TakePacket(packet, status, swizzle);
}

void ResolveResFile::GetResName(MHandle* h, StringBuffer& name) {
  name.clear();
  Correspondence* corr = FindCorrespondence(h);
  if (!corr) return;
  name.assign(corr->packet->GetName().c_str());
  SetError(noErr);
}

uint32_t ResolveResFile::GetResType(MHandle* h) {
  Correspondence* corr = FindCorrespondence(h);
  if (!corr) return 0;
  SetError(noErr);
  return corr->packet->GetType().GetCode();
}

void ResolveResFile::GetResID(MHandle* h, int16_t& id) {
  id = 0;
  Correspondence* corr = FindCorrespondence(h);
  if (!corr) return;
  // A file named without an id (or with one no resource may have) is the folder's contents,
  // not a broken contract: its id is answered as it converts.
  int32_t theid = corr->packet->GetID();
  id = static_cast<int16_t>(theid);
  SetError(noErr);
}

void ResolveResFile::GetResAttrs(MHandle*, int16_t& attrs) {
  attrs = 0;
  SetError(unsupportedErr);
}

void ResolveResFile::UniqueName(uint32_t, StringBuffer&) { SetError(unsupportedErr); }

uint16_t ResolveResFile::UniqueID(uint32_t) {
  SetError(unsupportedErr);
  return 0;
}

// The record and packet are dropped, but the handle is not freed: the caller owns it from now on
// (iResFile::DetachAndDispose frees it).
void ResolveResFile::DetachResource(MHandle* h) {
  Correspondence* corr = FindCorrespondence(h);
  if (!corr) return;
  fCorrespondences.Remove(corr);
  delete corr->packet;
  delete corr;
  SetError(noErr);
}

void ResolveResFile::UnusedOperation() { SetError(unsupportedErr); }

bool ResolveResFile::IsNativeOrder(MHandle*) { return true; }

void ResolveResFile::SetResID(MHandle*, uint16_t) { SetError(unsupportedErr); }

void ResolveResFile::AddResource(MHandle*, uint32_t, uint16_t, const StringBuffer&, bool) {
  SetError(unsupportedErr);
}

void ResolveResFile::WriteResource(MHandle*) { SetError(unsupportedErr); }

void ResolveResFile::RemoveResource(MHandle*) { SetError(unsupportedErr); }

void ResolveResFile::SetResInfo(MHandle*, uint16_t, const StringBuffer&, uint8_t) {
  SetError(unsupportedErr);
}

// Unlike FindCorrespondence, a miss here raises no assertion and sets no error.
bool ResolveResFile::HasHandle(MHandle* h) {
  for (PtrListIterator<Correspondence> it(fCorrespondences); it.Current(); it.Next())
    if (it.Current()->handle == h) return true;
  return false;
}
