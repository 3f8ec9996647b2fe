// The byte source under every reader: memory, a file and a stream that hands
// out its bytes piecemeal must show the same bytes for the same moves.
#include "imaging/byte_source.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "piecewise_stream.h"
#include "test_util.h"

namespace velbix {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

// One source of each kind over the same bytes.
struct Kinds {
  explicit Kinds(const std::vector<std::uint8_t>& bytes) : bytes(bytes), piecewise(bytes) {
    test::WriteFile(dir.File("bytes.bin"), bytes);
  }
  std::vector<std::function<TByteSource()>> Makers() {
    return {
        [this] { return TByteSource::Memory(bytes); },
        [this] { return TByteSource::File(dir.File("bytes.bin")); },
        [this] {
          piecewise.SetPosition(0);
          return TByteSource(piecewise);
        },
    };
  }
  const std::vector<std::uint8_t>& bytes;
  test::ScratchDir dir;
  test::PiecewiseStream piecewise;
};

const char* const kKindNames[] = {"memory", "file", "stream"};

TEST(ByteSource, EveryKindShowsTheSameBytesForTheSameMoves) {
  // Larger than two blocks, so a file source refills and reads past its window.
  const std::vector<std::uint8_t> bytes = Pattern(2 * TByteSource::kBlock + 12345);
  Kinds kinds(bytes);
  const auto makers = kinds.Makers();
  for (std::size_t k = 0; k < makers.size(); ++k) {
    SCOPED_TRACE(kKindNames[k]);
    TByteSource s = makers[k]();
    EXPECT_EQ(s.Size(), bytes.size());
    EXPECT_EQ(s.Offset(), 0u);
    EXPECT_EQ(s.InMemory().empty(), k != 0);

    // A view that refills: walk the whole source in odd steps.
    std::vector<std::uint8_t> walked;
    while (!s.AtEnd()) {
      const std::size_t have = s.Ensure(777);
      ASSERT_GT(have, 0u);
      const std::size_t take = std::min<std::size_t>(have, 501);
      walked.insert(walked.end(), s.Data(), s.Data() + take);
      s.Advance(take);
    }
    EXPECT_EQ(walked, bytes);
    EXPECT_EQ(s.Ensure(10), 0u);

    // Back to an offset, and a window larger than a block.
    s.Seek(100);
    ASSERT_GE(s.Ensure(TByteSource::kBlock + 10), TByteSource::kBlock + 10);
    EXPECT_TRUE(std::equal(s.Data(), s.Data() + TByteSource::kBlock + 10, bytes.begin() + 100));

    // Reads small and large (a large one goes straight into the caller's memory).
    s.Seek(3);
    std::vector<std::uint8_t> got(10);
    EXPECT_EQ(s.Read(got.data(), got.size()), 10u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 3));
    got.resize(TByteSource::kBlock + 5000);
    EXPECT_EQ(s.Read(got.data(), got.size()), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 13));
    EXPECT_EQ(s.Offset(), 13 + got.size());
    // The view after a large read carries on from where it stopped.
    ASSERT_GE(s.Ensure(4), 4u);
    EXPECT_EQ(s.Data()[0], bytes[13 + got.size()]);

    // Bytes at an offset leave the position where it was.
    const std::uint64_t before = s.Offset();
    ByteBuffer scratch;
    const auto at = s.BytesAt(bytes.size() - 40, 100, scratch);
    ASSERT_EQ(at.size(), 40u);  // cut at the end
    EXPECT_TRUE(std::equal(at.begin(), at.end(), bytes.end() - 40));
    EXPECT_EQ(s.Offset(), before);
    EXPECT_TRUE(s.BytesAt(bytes.size(), 1, scratch).empty());

    // The rest in one piece.
    s.Seek(bytes.size() - 1000);
    const auto rest = s.Rest(scratch);
    ASSERT_EQ(rest.size(), 1000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.end() - 1000));

    // Past the end: nothing to read, not an error.
    s.Seek(bytes.size() + 50);
    EXPECT_EQ(s.Remaining(), 0u);
    EXPECT_EQ(s.Read(got.data(), 1), 0u);
    EXPECT_THROW(s.ReadExact(got.data(), 1), EReadError);
  }
}

TEST(ByteSource, AStreamSourceStartsAtTheStreamsPositionWithItsOffsets) {
  const std::vector<std::uint8_t> bytes = Pattern(300);
  test::PiecewiseStream piecewise(bytes);
  TMemoryStream memory = TMemoryStream::View(bytes.data(), bytes.size());
  for (TStream* stream : std::vector<TStream*>{&piecewise, &memory}) {
    stream->SetPosition(120);
    TByteSource s(*stream);
    EXPECT_EQ(s.Offset(), 120u);
    EXPECT_EQ(s.Remaining(), 180u);
    ASSERT_EQ(s.Ensure(5), 180u);  // a small source comes whole into view
    EXPECT_EQ(s.Data()[0], bytes[120]);
  }
}

TEST(ByteSource, AMovedSourceKeepsItsView) {
  const std::vector<std::uint8_t> bytes = Pattern(5000);
  Kinds kinds(bytes);
  for (auto& make : kinds.Makers()) {
    TByteSource s = make();
    s.Seek(40);
    ASSERT_GE(s.Ensure(100), 100u);
    s.Advance(10);
    TByteSource moved = std::move(s);
    EXPECT_EQ(moved.Offset(), 50u);
    ASSERT_GE(moved.Available(), 90u);
    EXPECT_EQ(moved.Data()[0], bytes[50]);
  }
}

TEST(ByteSource, AFileThatShrinksAfterOpeningEndsWhereItsBytesEnd) {
  const std::vector<std::uint8_t> bytes = Pattern(3000);
  test::ScratchDir dir;
  const std::string path = dir.File("shrinks.bin");
  test::WriteFile(path, bytes);
  TByteSource s = TByteSource::File(path);
  test::WriteFile(path, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 1000));
  std::vector<std::uint8_t> got(3000);
  EXPECT_EQ(s.Read(got.data(), got.size()), 1000u);
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(s.Size(), 1000u);
}

TEST(ByteSource, AFileThatCannotBeOpenedIsAnInputOutputError) {
  test::ScratchDir dir;
  EXPECT_THROW(TByteSource::File(dir.File("missing.bin")), EInOutError);
}

}  // namespace
}  // namespace velbix
