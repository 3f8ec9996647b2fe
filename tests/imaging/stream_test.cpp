#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(MemoryStream, BytesOnceWrittenAndCutOffNeverComeBack) {
  // The stream's storage is not cleared when it grows: whatever grows
  // without being written must still read as zeros, also where earlier
  // bytes lay before the stream was made shorter.
  struct Grow {
    const char* name;
    void (*grow)(TMemoryStream&);
  };
  const Grow cases[] = {
      {"seek past the end, then write", [](TMemoryStream& s) {
         s.SetPosition(6);
         s.WriteByte(9);
       }},
      {"set a larger size", [](TMemoryStream& s) { s.SetSize(7); }},
  };
  for (const Grow& c : cases) {
    TMemoryStream s;
    const std::uint8_t old[] = {1, 2, 3, 4, 5, 6, 7, 8};
    s.WriteBuffer(old, sizeof old);
    s.SetSize(2);
    c.grow(s);
    ASSERT_EQ(s.Size(), 7) << c.name;
    for (int i = 2; i < 6; ++i) EXPECT_EQ(s.Memory()[i], 0) << c.name << " byte " << i;
    EXPECT_EQ(s.Memory()[1], 2) << c.name;
  }
}

TEST(Files, FileBytesAndTheFileWriteStream) {
  test::ScratchDir dir;
  // Read into a buffer of the file's size: empty and non-empty files.
  const std::uint8_t data[] = {7, 0, 255, 1, 2};
  WriteWholeFile(dir.File("five.bin"), data, sizeof data);
  WriteWholeFile(dir.File("none.bin"), data, 0);
  const ByteBuffer five = ReadFileBytes(dir.File("five.bin"));
  EXPECT_EQ(std::vector<std::uint8_t>(five.begin(), five.end()), std::vector<std::uint8_t>(data, data + 5));
  EXPECT_TRUE(ReadFileBytes(dir.File("none.bin")).empty());
  EXPECT_THROW(ReadFileBytes(dir.File("missing")), EInOutError);
  TMemoryStream loaded;
  loaded.LoadFromFile(dir.File("five.bin"));
  EXPECT_EQ(loaded.Size(), 5);
  EXPECT_EQ(loaded.ReadU16LE(), 7);

  // Writing streams to the file; a seek back overwrites in place (as writers
  // that fill a header in afterwards do), and the file ends where the
  // furthest write ended.
  {
    TFileWriteStream out(dir.File("w.bin"));
    out.WriteU32LE(0x11111111);
    out.WriteBuffer(data, sizeof data);
    EXPECT_EQ(out.Position(), 9);
    out.SetPosition(1);
    out.WriteByte(0xAB);
    EXPECT_EQ(out.Size(), 9);
    EXPECT_EQ(out.Position(), 2);
    out.Close();
  }
  const std::vector<std::uint8_t> written = ReadWholeFile(dir.File("w.bin"));
  EXPECT_EQ(written, (std::vector<std::uint8_t>{0x11, 0xAB, 0x11, 0x11, 7, 0, 255, 1, 2}));

  // A file that cannot be created says so, with its name.
  try {
    TFileWriteStream bad(dir.File("no/such/dir"));
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos) << e.what();
  }
  // A stream dropped without Close still leaves what it wrote.
  {
    TFileWriteStream out(dir.File("dropped.bin"));
    out.WriteByte(42);
  }
  EXPECT_EQ(ReadWholeFile(dir.File("dropped.bin")), std::vector<std::uint8_t>{42});
}

}  // namespace
}  // namespace velbix
