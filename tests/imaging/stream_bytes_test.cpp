// What a stream tells its readers and writers about its bytes: the in-place
// view of a memory stream, room reserved ahead, and a whole buffer taken over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

TEST(StreamBytes, MemoryStreamsShowTheirBytesInPlaceOtherStreamsNone) {
  const std::uint8_t foreign[] = {5, 6, 7};
  TMemoryStream view = TMemoryStream::View(foreign, sizeof foreign);
  EXPECT_EQ(view.ContiguousBytes().data(), foreign);  // no copy
  EXPECT_EQ(view.ContiguousBytes().size(), 3u);

  TMemoryStream owned(std::vector<std::uint8_t>{1, 2});
  owned.SetPosition(2);
  owned.WriteByte(3);
  ASSERT_EQ(owned.ContiguousBytes().size(), 3u);
  EXPECT_EQ(owned.ContiguousBytes().data(), owned.Memory());
  EXPECT_EQ(owned.ContiguousBytes()[2], 3);

  // Nothing to show: an empty span without a pointer, also after the bytes
  // are gone from a stream that had some (its buffer may still exist).
  TMemoryStream empty;
  EXPECT_TRUE(empty.ContiguousBytes().empty());
  EXPECT_EQ(empty.ContiguousBytes().data(), nullptr);
  owned.SetSize(0);
  EXPECT_EQ(owned.ContiguousBytes().data(), nullptr);

  test::ScratchDir dir;
  TFileWriteStream file(dir.File("out.bin"));
  file.WriteByte(1);
  EXPECT_TRUE(file.ContiguousBytes().empty());
  file.Close();
}

TEST(StreamBytes, ReservedRoomIsWrittenWithoutMovingTheBytes) {
  TMemoryStream s;
  s.WriteU32LE(0x01020304);
  s.ReserveAhead(1000);
  const std::uint8_t* before = s.Memory();
  const std::vector<std::uint8_t> block(1000, 9);
  s.WriteBuffer(block.data(), block.size());
  EXPECT_EQ(s.Memory(), before);
  EXPECT_EQ(s.Size(), 1004);
  EXPECT_EQ(s.Memory()[0], 4);

  // Counted from the position: beyond the buffer limit is refused, whatever
  // the sum would wrap to.
  TMemoryStream small;
  small.SetSize(16);
  small.SetPosition(16);
  EXPECT_THROW(small.ReserveAhead(kMaxBufferBytes - 15), EOutOfMemory);
  EXPECT_THROW(small.ReserveAhead(~std::uint64_t{0}), EOutOfMemory);
  small.ReserveAhead(48);
  EXPECT_EQ(small.Size(), 16);  // room, not content

  // A view becomes bytes of its own before it grows.
  const std::uint8_t foreign[] = {1, 2, 3};
  TMemoryStream view = TMemoryStream::View(foreign, sizeof foreign);
  view.ReserveAhead(10);
  EXPECT_NE(view.Memory(), foreign);
  EXPECT_EQ(view.Memory()[2], 3);
}

TEST(StreamBytes, OnlyAnEmptyMemoryStreamAdoptsABuffer) {
  ByteBuffer bytes{1, 2, 3, 4};
  const std::uint8_t* data = bytes.data();
  TMemoryStream empty;
  ASSERT_TRUE(empty.AdoptBytes(bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(empty.Memory(), data);  // taken over, not copied
  EXPECT_EQ(empty.Size(), 4);
  EXPECT_EQ(empty.Position(), 4);  // as if it had been written
  empty.WriteByte(5);
  EXPECT_EQ(empty.Size(), 5);

  // A stream with content keeps it: the writer appends instead.
  ByteBuffer more{7, 8};
  TMemoryStream full(std::vector<std::uint8_t>{9});
  EXPECT_FALSE(full.AdoptBytes(more));
  EXPECT_EQ(more.size(), 2u);
  EXPECT_EQ(full.Size(), 1);

  test::ScratchDir dir;
  TFileWriteStream file(dir.File("out.bin"));
  EXPECT_FALSE(file.AdoptBytes(more));
  EXPECT_EQ(more.size(), 2u);
  file.Close();
}

}  // namespace
}  // namespace velbix
