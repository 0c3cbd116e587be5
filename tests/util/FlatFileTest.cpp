#include "flatfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include <string>

#include "DebugCapture.h"
#include "PlatformFile.h"
#include "TestTempFolder.h"

namespace {

using Name = FixedStringBuffer<260>;

TEST(FlatFile, OpenModesAndTwice) {
  TestTempFolder tmp;
  Name plain(tmp.WriteFile("plain.bin", "0123").c_str());
  Name locked(tmp.WriteFile("locked.bin", "ro").c_str());
  ::chmod(locked.c_str(), 0444);

  FlatFile f;
  EXPECT_FALSE(f.ValidFile());
  EXPECT_EQ(f.Open(Name((tmp / "missing.bin").c_str())), kFlatFailed);
  EXPECT_FALSE(f.ValidFile());
  EXPECT_EQ(f.Open(Name(tmp.Path().c_str())), kFlatFailed);  // a folder

  ASSERT_EQ(f.Open(locked), 0);
  EXPECT_FALSE(f.IsWritable());
  int32_t count = 1;
  EXPECT_EQ(f.Write("x", count), kFlatShortWrite);
  EXPECT_EQ(f.SetEOF(0), kFlatFailed);
  uint32_t size = 0;
  EXPECT_EQ(f.GetEOF(size), 0);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(f.Close(), 0);

  // An open for writing that the system failed (an I/O error) is no read-only file: the
  // file is not opened for reading instead.
  PlatformFileResetFaults();
  PlatformFileFailAt(kPlatformFaultOpen, 1);
  EXPECT_EQ(f.Open(plain), kFlatFailed);
  EXPECT_FALSE(f.ValidFile());
  PlatformFileResetFaults();

  ASSERT_EQ(f.Open(plain), 0);
  EXPECT_TRUE(f.IsWritable());
  EXPECT_EQ(f.Open(locked), kFlatAlreadyOpen);  // the first file stays open
  Name got;
  EXPECT_EQ(f.GetName(got), 0);
  EXPECT_STREQ(got.c_str(), plain.c_str());
  EXPECT_EQ(f.Create(Name((tmp / "new.bin").c_str())), kFlatAlreadyOpen);
  EXPECT_EQ(f.Delete(plain), kFlatAlreadyOpen);
  EXPECT_TRUE(PlatformPathExists(plain.c_str()));
  EXPECT_FALSE(PlatformPathExists((tmp / "new.bin").c_str()));
  EXPECT_EQ(f.Close(), 0);

  // Either separator, any case.
  std::string odd = tmp.Path() + "PLAIN.BIN";
  for (char& c : odd) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(f.Open(Name(odd.c_str())), 0);
}

TEST(FlatFile, ReadWriteAndPositions) {
  TestTempFolder tmp;
  Name name((tmp / "data.bin").c_str());
  FlatFile f;
  ASSERT_EQ(f.Create(name), 0);
  EXPECT_EQ(f.Create(name), kFlatFileExists);
  ASSERT_EQ(f.Open(name), 0);

  int32_t count = 10;
  EXPECT_EQ(f.Write("abcdefghij", count), 0);
  EXPECT_EQ(f.SetPos(6), 0);
  char buf[16] = {};
  count = 10;
  EXPECT_EQ(f.Read(buf, count), kFlatShortRead);  // 4 left: read, and -48
  EXPECT_EQ(count, 10);                           // left as passed
  EXPECT_EQ(std::string(buf, 4), "ghij");
  uint8_t byte = 0;
  EXPECT_EQ(f.ReadByte(&byte), kFlatShortRead);  // at the end

  EXPECT_EQ(f.SetPos(10), 0);  // the end itself
  EXPECT_EQ(f.SetPos(11), kFlatShortRead);
  EXPECT_EQ(f.SetPos(0x80000000u), kFlatShortRead);  // 2^31 is a large position, not a negative one
  EXPECT_EQ(f.SetPos(0xFFFFFFFFu), kFlatShortRead);
  EXPECT_EQ(f.SetPos(2), 0);
  EXPECT_EQ(f.ReadByte(&byte), 0);
  EXPECT_EQ(byte, 'c');

  EXPECT_EQ(f.SetEOF(4), 0);
  uint32_t size = 0;
  EXPECT_EQ(f.GetEOF(size), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(f.SetEOF(8), 0);
  EXPECT_EQ(f.GetEOF(size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(f.Flush(), 0);
  count = 0;
  EXPECT_EQ(f.Read(buf, count), 0);

  // Host failures come back as status codes; the file stays open, and reads go on. (What a
  // failure does to later changes is FlatFilePoison's.)
  PlatformFileResetFaults();
  PlatformFileFailAt(kPlatformFaultFlush, 1);
  EXPECT_EQ(f.Flush(), kFlatFailed);
  EXPECT_EQ(f.Failure(), kFlatFailed);
  EXPECT_EQ(f.HostError(), EIO);
  PlatformFileFailAt(kPlatformFaultSeek, 1);
  EXPECT_EQ(f.SetPos(0), 0);
  count = 1;
  EXPECT_EQ(f.Read(buf, count), kFlatShortRead);
  PlatformFileResetFaults();
  EXPECT_TRUE(f.ValidFile());
  EXPECT_EQ(f.SetPos(0), 0);
  count = 2;
  EXPECT_EQ(f.Read(buf, count), 0);
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(f.GetEOF(size), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(f.Close(), kFlatFailed);
  EXPECT_EQ(f.Failure(), kFlatFailed);  // kept after Close, for the caller's message
  EXPECT_EQ(std::string(f.FailedName()), name.c_str());

  EXPECT_EQ(f.Delete(name), 0);
  EXPECT_EQ(f.Delete(name), kFlatNoSuchFile);
  std::string locked = tmp.WriteFile("locked.bin", "x");
  ::chmod(locked.c_str(), 0444);
  EXPECT_EQ(f.Delete(Name(locked.c_str())), kFlatDeleteFailed);
}

// A writer keeps its file's size itself; a reader of the same file asks for it, so it reads
// what the writer appended after the reader opened.
TEST(FlatFile, AReaderSeesWhatAWriterAppends) {
  TestTempFolder tmp;
  std::string path = tmp.WriteFile("shared.bin", "abc");
  FlatFile writer;
  FlatFile reader;
  ASSERT_EQ(writer.Open(Name(path.c_str())), 0);
  ::chmod(path.c_str(), 0444);
  ASSERT_EQ(reader.Open(Name(path.c_str())), 0);
  ASSERT_FALSE(reader.IsWritable());
  ASSERT_EQ(writer.SetPos(3), 0);
  int32_t count = 3;
  ASSERT_EQ(writer.Write("def", count), 0);
  uint32_t size = 0;
  EXPECT_EQ(reader.GetEOF(size), 0);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(reader.SetPos(3), 0);
  char buf[3] = {};
  count = 3;
  EXPECT_EQ(reader.Read(buf, count), 0);
  EXPECT_EQ(std::string(buf, 3), "def");
  ::chmod(path.c_str(), 0644);
}

// Writes handed to the disk as they go change nothing of what the file holds, where the
// position stands or what its size is: appends, a rewrite far behind them, a gathered write
// across the step, a Flush between, a cut and a reopen.
TEST(FlatFile, WritingBehindKeepsBytesPositionsAndSize) {
  TestTempFolder tmp;
  std::string path = tmp.WriteFile("behind.bin", "");
  std::string expected;
  FlatFile f;
  ASSERT_EQ(f.Open(Name(path.c_str())), 0);
  f.SetWriteBehind(4096);
  for (int i = 0; i < 5; i++) {
    const std::string block(3000, char('a' + i));
    int32_t count = int32_t(block.size());
    ASSERT_EQ(f.Write(block.data(), count), 0);
    expected += block;
    if (i == 2) {
      EXPECT_EQ(f.Flush(), 0);
    }
  }
  ASSERT_EQ(f.SetPos(10), 0);
  int32_t count = 4;
  ASSERT_EQ(f.Write("WXYZ", count), 0);
  expected.replace(10, 4, "WXYZ");
  ASSERT_EQ(f.SetPos(uint32_t(expected.size())), 0);
  const std::string tail(5000, 't');
  ASSERT_EQ(f.WriteGathered("head", 4, tail.data(), int32_t(tail.size())), 0);
  expected += "head" + tail;
  uint32_t size = 0;
  EXPECT_EQ(f.GetEOF(size), 0);
  EXPECT_EQ(size, expected.size());
  ASSERT_EQ(f.SetEOF(14000), 0);
  expected.resize(14000);
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(TestTempFolder::ReadFile(path), expected);

  // A reopened file writes as before, without the step of the last one.
  ASSERT_EQ(f.Open(Name(path.c_str())), 0);
  ASSERT_EQ(f.SetPos(14000), 0);
  count = 2;
  ASSERT_EQ(f.Write("!!", count), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(TestTempFolder::ReadFile(path), expected + "!!");
}

TEST(FlatFile, EveryOperationOnAClosedFileGivesNotOpen) {
  FlatFile f;
  char buf[4];
  int32_t count = 4;
  uint32_t size = 0;
  Name name;
  EXPECT_EQ(f.Read(buf, count), kFlatNotOpen);
  EXPECT_EQ(f.ReadByte(buf), kFlatNotOpen);
  EXPECT_EQ(f.Write(buf, count), kFlatNotOpen);
  EXPECT_EQ(f.SetPos(0), kFlatNotOpen);
  EXPECT_EQ(f.GetEOF(size), kFlatNotOpen);
  EXPECT_EQ(f.SetEOF(0), kFlatNotOpen);
  EXPECT_EQ(f.Flush(), kFlatNotOpen);
  EXPECT_EQ(f.GetName(name), kFlatNotOpen);
  ScopedDebugCapture capture;
  EXPECT_EQ(f.Close(), kFlatNotOpen);
  EXPECT_TRUE(capture.Saw("closing an unopened file"));
}

}  // namespace

// Once a write, resize or sync has failed, the file is poisoned until it is closed: every
// later write, resize and sync fails with the first failure's code, also once the host would
// take them again, and the file's bytes stay as the failure left them. After a failed write
// (only), the bytes it was to change may be written again, so that they can be put back.
TEST(FlatFile, AFailureRefusesEveryLaterChangeUntilClosed) {
  struct Case {
    const char* what;
    PlatformFaultOp op;
    int32_t code;  // what the failing call answers, and every later change
    int error;     // HostError()
    bool repairable;
  };
  const Case cases[] = {
      {"write", kPlatformFaultWrite, kFlatShortWrite, EIO, true},
      {"short write", kPlatformFaultShortWrite, kFlatShortWrite, ENOSPC, true},
      {"sync", kPlatformFaultFlush, kFlatFailed, EIO, false},
      {"resize", kPlatformFaultTruncate, kFlatFailed, EIO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempFolder tmp;
    const std::string path = tmp.WriteFile("data.bin", "0123456789");
    Name name(path.c_str());
    FlatFile f;
    ASSERT_EQ(f.Open(name), 0);
    PlatformFileResetFaults();
    PlatformFileFailAt(c.op, 1);
    int32_t count = 4;
    int32_t first = 0;
    if (c.op == kPlatformFaultFlush) {
      first = f.Flush();
    } else if (c.op == kPlatformFaultTruncate) {
      first = f.SetEOF(20);
    } else {
      ASSERT_EQ(f.SetPos(2), 0);
      first = f.Write("abcd", count);
    }
    PlatformFileResetFaults();
    EXPECT_EQ(first, c.code);
    EXPECT_EQ(f.Failure(), c.code);
    EXPECT_EQ(f.HostError(), c.error);
    const std::string after = TestTempFolder::ReadFile(path);

    ASSERT_EQ(f.SetPos(8), 0);
    count = 2;
    EXPECT_EQ(f.Write("xy", count), c.code);
    EXPECT_EQ(f.WriteGathered("x", 1, "y", 1), c.code);
    EXPECT_EQ(f.SetEOF(3), c.code);
    EXPECT_EQ(f.Flush(), c.code);
    EXPECT_EQ(TestTempFolder::ReadFile(path), after);
    // Putting back the bytes of the failed write.
    ASSERT_EQ(f.SetPos(2), 0);
    count = 4;
    EXPECT_EQ(f.Write("2345", count), c.repairable ? 0 : c.code);
    EXPECT_EQ(f.Flush(), c.code);  // no sync is trusted after it
    ASSERT_EQ(f.SetPos(0), 0);
    char buf[10];
    count = 10;
    EXPECT_EQ(f.Read(buf, count), 0);  // reads go on
    EXPECT_EQ(f.Close(), c.code);
    EXPECT_EQ(f.Failure(), c.code);
    if (c.repairable) {
      EXPECT_EQ(TestTempFolder::ReadFile(path), "0123456789");
    }

    // The next open starts clean.
    ASSERT_EQ(f.Open(name), 0);
    EXPECT_EQ(f.Failure(), 0);
    count = 2;
    EXPECT_EQ(f.Write("ok", count), 0);
    EXPECT_EQ(f.Flush(), 0);
    EXPECT_EQ(f.Close(), 0);
  }
}

// A file opened for reading only writes nothing, and a refused write there poisons nothing.
TEST(FlatFile, OpenForReadingNeverWrites) {
  TestTempFolder tmp;
  const std::string path = tmp.WriteFile("data.bin", "0123");
  FlatFile f;
  ASSERT_EQ(f.OpenForReading(Name(path.c_str())), 0);
  EXPECT_FALSE(f.IsWritable());
  EXPECT_EQ(f.OpenForReading(Name(path.c_str())), kFlatAlreadyOpen);
  int32_t count = 2;
  EXPECT_EQ(f.Write("zz", count), kFlatShortWrite);
  EXPECT_EQ(f.SetEOF(1), kFlatFailed);
  EXPECT_EQ(f.Failure(), 0);
  char buf[4];
  count = 4;
  EXPECT_EQ(f.Read(buf, count), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(TestTempFolder::ReadFile(path), "0123");
  EXPECT_EQ(f.OpenForReading(Name((tmp / "missing.bin").c_str())), kFlatFailed);
}

// What a poisoned file grew by since its last good sync is cut off at Close: the bytes of an
// append that failed (or of appends after a failed sync) name nothing durable. A file whose
// failures left its size alone keeps it.
TEST(FlatFile, APoisonedFileLosesItsUnsyncedGrowthAtClose) {
  TestTempFolder tmp;
  const std::string path = tmp.WriteFile("grow.bin", "0123");
  FlatFile f;
  ASSERT_EQ(f.Open(Name(path.c_str())), 0);
  ASSERT_EQ(f.SetPos(4), 0);
  int32_t count = 4;
  ASSERT_EQ(f.Write("4567", count), 0);
  ASSERT_EQ(f.Flush(), 0);  // 8 bytes are durable
  count = 2;
  ASSERT_EQ(f.Write("89", count), 0);
  PlatformFileResetFaults();
  PlatformFileFailAt(kPlatformFaultShortWrite, 1);
  count = 6;
  EXPECT_EQ(f.Write("abcdef", count), kFlatShortWrite);
  PlatformFileResetFaults();
  EXPECT_EQ(TestTempFolder::ReadFile(path), "0123456789abc");
  EXPECT_EQ(f.Close(), kFlatShortWrite);
  EXPECT_EQ(TestTempFolder::ReadFile(path), "01234567");

  ASSERT_EQ(f.Open(Name(path.c_str())), 0);
  PlatformFileFailAt(kPlatformFaultWrite, 1);
  ASSERT_EQ(f.SetPos(2), 0);
  count = 2;
  EXPECT_EQ(f.Write("zz", count), kFlatShortWrite);
  PlatformFileResetFaults();
  EXPECT_EQ(f.Close(), kFlatShortWrite);
  EXPECT_EQ(TestTempFolder::ReadFile(path), "01234567");
}

// A failed sync puts back the small writes made inside the file since the last good sync, in
// the file as it is read now; appends and writes before that sync stay.
TEST(FlatFile, AFailedSyncPutsBackTheHeadersWrittenSinceTheLastGoodSync) {
  TestTempFolder tmp;
  const std::string path = tmp.WriteFile("undo.bin", "0123456789");
  FlatFile f;
  ASSERT_EQ(f.Open(Name(path.c_str())), 0);
  int32_t count = 2;
  ASSERT_EQ(f.SetPos(0), 0);
  ASSERT_EQ(f.Write("ab", count), 0);
  ASSERT_EQ(f.Flush(), 0);
  ASSERT_EQ(f.SetPos(4), 0);
  ASSERT_EQ(f.Write("cd", count), 0);
  ASSERT_EQ(f.SetPos(5), 0);
  ASSERT_EQ(f.Write("XY", count), 0);
  ASSERT_EQ(f.WriteGathered("g", 1, "h", 1), 0);
  ASSERT_EQ(f.SetPos(10), 0);
  ASSERT_EQ(f.Write("tt", count), 0);
  PlatformFileResetFaults();
  PlatformFileFailAt(kPlatformFaultFlush, 1);
  EXPECT_EQ(f.Flush(), kFlatFailed);
  PlatformFileResetFaults();
  EXPECT_EQ(TestTempFolder::ReadFile(path), "ab23456789tt");
  EXPECT_EQ(f.Close(), kFlatFailed);
  EXPECT_EQ(TestTempFolder::ReadFile(path), "ab23456789");
}
