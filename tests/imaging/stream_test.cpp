#include <gtest/gtest.h>

#include "imaging/errors.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

TEST(MemoryStream, ReadExactRaisesTheStreamReadError) {
  TMemoryStream s(std::vector<std::uint8_t>{1, 2, 3});
  std::uint8_t buf[4];
  s.ReadBuffer(buf, 2);
  EXPECT_EQ(buf[1], 2);
  try {
    s.ReadBuffer(buf, 2);
    FAIL() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream-Read-Fehler");
  }
  EXPECT_EQ(s.Read(buf, 4), 0u);  // the failed read consumed the last byte
}

TEST(MemoryStream, WriteSeekAndGrow) {
  TMemoryStream s;
  s.WriteU32LE(0x04030201);
  s.SetPosition(6);
  s.WriteByte(9);
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(s.Memory()[0], 1);
  EXPECT_EQ(s.Memory()[4], 0);  // the gap is zero
  EXPECT_EQ(s.Memory()[6], 9);
  s.Seek(-3, SeekOrigin::End);
  EXPECT_EQ(s.ReadByte(), 0);
  EXPECT_EQ(s.Seek(-100, SeekOrigin::Current), 0);
  EXPECT_EQ(s.ReadU16BE(), 0x0102);
}

TEST(MemoryStream, ViewReadsForeignBytesWithoutCopyAndCopiesOnWrite) {
  const std::uint8_t bytes[] = {5, 6, 7};
  TMemoryStream v = TMemoryStream::View(bytes, 3);
  EXPECT_EQ(v.Memory(), bytes);
  EXPECT_EQ(v.ReadByte(), 5);
  v.WriteByte(1);
  EXPECT_NE(v.Memory(), bytes);
  EXPECT_EQ(bytes[1], 6);
  EXPECT_EQ(v.Memory()[1], 1);
}

TEST(Files, WholeFileRoundTripAndErrors) {
  test::ScratchDir dir;
  const std::vector<std::uint8_t> data = {0, 255, 13, 10};
  WriteWholeFile(dir.File("a.bin"), data.data(), data.size());
  EXPECT_EQ(ReadWholeFile(dir.File("a.bin")), data);
  EXPECT_TRUE(FileExists(dir.File("a.bin")));
  EXPECT_FALSE(FileExists(dir.Path()));  // a directory is no file
  EXPECT_FALSE(FileExists(""));
  EXPECT_THROW(ReadWholeFile(dir.File("missing")), EInOutError);
  EXPECT_THROW(WriteWholeFile(dir.File("no/such/dir"), data.data(), data.size()), EInOutError);
}

}  // namespace
}  // namespace velbix
