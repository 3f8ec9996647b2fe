// The core's process-wide state under many threads: the GIF unit's start and
// extension registries from a cold start, the spray's random sequence and
// pixels shared between bitmaps on different threads.
// Each test runs in a process of its own, so every one starts cold.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GIFImage/GIFExtensions.h"
#include "GIFImage/GIFImage.h"
#include "GIFImage/gif_fixture.h"
#include "effects/gfx_effects.h"
#include "imaging/TBitmap.h"

namespace velbix {
namespace {

constexpr int kThreads = 8;

// Runs `body(thread index)` on kThreads threads released together.
template <typename Body>
void OnThreads(Body body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      body(t);
    });
  for (std::thread& th : threads) th.join();
}

// Collects failures from the worker threads; gtest's assertions are reported
// on the main thread.
class Failures {
 public:
  void Add(const std::string& what) {
    std::lock_guard lock(mutex_);
    if (list_.size() < 20) list_.push_back(what);
  }
  std::string Text() const {
    std::string s;
    for (const std::string& f : list_) s += f + "\n";
    return s;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> list_;
};

// One frame behind every kind of extension the registries know, plus one
// they do not.
giftest::Bytes EveryExtension() {
  giftest::GifWriter g;
  g.Header(2, 1, 4);
  g.GraphicControl(1, 3);
  g.Comment({"made", "here"});
  g.Byte(0x21).Byte(0x01).Byte(12).U16(1).U16(2).U16(3).U16(4).Byte(5).Byte(6).Byte(7).Byte(8).Byte(2).Text("hi").Byte(0);
  g.Byte(0x21).Byte(0xFF).Byte(11).Text("NETSCAPE2.0").Raw({3, 1, 9, 0, 0});
  g.Byte(0x21).Byte(0xFF).Byte(11).Text("ANIMEXTS1.0").Raw({5, 2, 1, 0, 0, 0, 0});
  g.Byte(0x21).Byte(0xFF).Byte(11).Text("VIEWERS 1.0").Raw({2, 'a', 'b', 0});
  g.Frame(0, 0, 2, 1, giftest::Bytes{1, 2}, 2);
  g.Trailer();
  return g.bytes();
}

// What one load of EveryExtension() must give; empty when it does.
std::string CheckEveryExtension(const giftest::Bytes& bytes) {
  TGIFImage image;
  const giftest::LoadResult r = giftest::Load(image, bytes);
  if (!r.error.empty()) return "load failed: " + r.error;
  if (image.FrameCount() != 1) return "frame count";
  const TGIFSubImage& frame = *image.Frame(0);
  const TGIFExtensionList& list = frame.Extensions();
  if (list.Count() != 6) return "extension count";
  const TGIFExtensionClass expected[] = {&TGIFGraphicControlExtension::ClassInfo, &TGIFCommentExtension::ClassInfo,
                                         &TGIFTextExtension::ClassInfo,           &TGIFAppExtNSLoop::ClassInfo,
                                         &TGIFAppExtNSLoop::ClassInfo,            &TGIFUnknownAppExtension::ClassInfo};
  for (int i = 0; i < 6; ++i)
    if (list.Extension(i)->ClassType() != expected[i]) return "class of extension " + std::to_string(i);
  if (!frame.Transparent()) return "transparency";
  if (static_cast<const TGIFAppExtNSLoop*>(list.Extension(3))->Loops() != 9) return "loop count";
  if (static_cast<const TGIFAppExtNSLoop*>(list.Extension(4))->BufferSize() != 1) return "buffer size";
  if (static_cast<const TGIFCommentExtension*>(list.Extension(1))->Comment() != TGIFLines{"made", "here"})
    return "comment";
  // Rendering reads the dithering switch the unit start sets.
  if (!image.DisplayBitmap()) return "no picture";
  return "";
}

TEST(CoreThreads, GifExtensionsLoadFromManyThreadsFromAColdStart) {
  const giftest::Bytes bytes = EveryExtension();
  Failures failures;
  OnThreads([&](int t) {
    // Threads start the unit at the same moment as others already load.
    if (t % 2 == 0) GIFUnitStart(32);
    for (int i = 0; i < 150; ++i)
      if (const std::string f = CheckEveryExtension(bytes); !f.empty()) failures.Add(f);
  });
  EXPECT_EQ(failures.Text(), "");
  EXPECT_FALSE(DitherOnPaletteScreens());
}

TEST(CoreThreads, TheGifUnitStartsOnceWhoeverCallsFirst) {
  // The first start decides the dithering switch; concurrent later ones must
  // neither change it nor race with the readers.
  GIFUnitStart(8);
  OnThreads([&](int t) {
    GIFUnitStart(t % 2 ? 8 : 32);
    for (int i = 0; i < 1000; ++i)
      if (!DitherOnPaletteScreens()) ADD_FAILURE() << "switch changed";
  });
  EXPECT_TRUE(DitherOnPaletteScreens());
}

// ---- spray ----------------------------------------------------------------------

// The picture every spray works on: each pixel distinct.
TBitmap SprayPicture(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 7);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 11);
      row[3 * x + 2] = static_cast<std::uint8_t>(x * y + 1);
    }
  }
  return b;
}

std::string Pixels(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y)
    s.append(reinterpret_cast<const char*>(b.ScanLine(y)), static_cast<std::size_t>(b.Width()) * 3);
  return s;
}

// The spray written out plainly: three draws of the generator per pixel from
// state `s`, which is advanced past them.
std::string ReferenceSpray(const TBitmap& source, std::uint32_t amount, std::uint32_t& s) {
  auto random = [&s](std::uint32_t n) {
    s = s * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(s) * n) >> 32);
  };
  const int w = source.Width(), h = source.Height();
  std::string out(static_cast<std::size_t>(w) * h * 3, '\xFF');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::int64_t r = random(amount);
      const std::int64_t p = random(static_cast<std::uint32_t>(2 * r));
      const std::int64_t q = random(static_cast<std::uint32_t>(2 * r));
      const std::int64_t sx = x + r - p, sy = y + r - q;
      if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
      std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 3], source.ScanLine(static_cast<int>(sy)) + sx * 3, 3);
    }
  return out;
}

TEST(CoreThreads, ConcurrentSpraysEachDrawAConsecutiveRunOfTheSequence) {
  // Sprays of one size on eight threads: whatever the order the calls took,
  // their results must be exactly the sprays made one after the other from
  // the starting state, and the state must end where those leave it. Draws
  // that interleave or runs that overlap give pictures outside that set.
  constexpr int kWidth = 13, kHeight = 11, kPerThread = 25;
  constexpr std::uint32_t kAmount = 6;
  const TBitmap picture = SprayPicture(kWidth, kHeight);
  const std::uint32_t start = RandomState();

  std::mutex mutex;
  std::vector<std::string> results;
  OnThreads([&](int) {
    for (int i = 0; i < kPerThread; ++i) {
      TBitmap source, dest;
      source.Assign(picture);
      Spray(source, dest, kAmount);
      const std::string pixels = Pixels(dest);
      std::lock_guard lock(mutex);
      results.push_back(pixels);
    }
  });

  std::vector<std::string> expected;
  std::uint32_t s = start;
  for (int i = 0; i < kThreads * kPerThread; ++i) expected.push_back(ReferenceSpray(picture, kAmount, s));
  EXPECT_EQ(RandomState(), s);
  std::sort(results.begin(), results.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(results == expected) << "a spray drew values that were not one consecutive run of the sequence";
}

TEST(CoreThreads, RandomDrawsFromThreadsAreNeverLostOrRepeated) {
  // Single draws and sprays mixed: every step of the sequence is taken by
  // exactly one caller, so the final state is the start advanced by all the
  // steps together.
  constexpr int kDraws = 500, kSprays = 5;
  const TBitmap picture = SprayPicture(9, 4);
  const std::uint32_t start = RandomState();
  OnThreads([&](int t) {
    if (t % 2 == 0) {
      for (int i = 0; i < kDraws; ++i) Random(1000);
    } else {
      for (int i = 0; i < kSprays; ++i) {
        TBitmap source, dest;
        source.Assign(picture);
        Spray(source, dest, 3);
      }
    }
  });
  std::uint32_t s = start;
  const int steps = (kThreads / 2) * kDraws + (kThreads / 2) * kSprays * 3 * 9 * 4;
  for (int i = 0; i < steps; ++i) s = s * 134775813u + 1u;
  EXPECT_EQ(RandomState(), s);
}


TEST(CoreThreads, PixelsAnotherThreadLetGoOfAreWrittenInPlaceAfterItsReads) {
  // A copy made by Assign shares the pixels; it is read and dropped on
  // another thread, which then raises a flag that orders nothing. The
  // original, no longer shared, writes in place: the other thread's reads
  // come before those writes through the pixels' holder count alone
  // (ThreadSanitizer reports a race otherwise). Pixels are read and written
  // whole, four bytes at a time, as the sanitizer watches such accesses best.
  constexpr int kRounds = 50, kSide = 32;
  const auto fill = [&](TBitmap& bitmap, std::uint32_t value) {
    for (int y = 0; y < kSide; ++y) {
      std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < kSide; ++x) std::memcpy(row + 4 * x, &value, 4);
    }
  };
  TBitmap original;
  original.SetPixelFormat(TPixelFormat::pf32bit);
  original.SetSize(kSide, kSide);
  for (int round = 0; round < kRounds; ++round) {
    const std::uint32_t mark = 0x01010101u * static_cast<std::uint32_t>(round);
    fill(original, mark);
    TBitmap copy;
    copy.Assign(original);
    ASSERT_EQ(std::as_const(copy).Bits(), std::as_const(original).Bits()) << "Assign did not share the pixels";
    std::atomic<bool> dropped{false};
    int marked = 0;
    std::thread reader([&, moved = std::move(copy)]() mutable {
      for (int y = 0; y < kSide; ++y) {
        const std::uint8_t* row = std::as_const(moved).ScanLine(y);
        for (int x = 0; x < kSide; ++x) {
          std::uint32_t v;
          std::memcpy(&v, row + 4 * x, 4);
          marked += v == mark;
        }
      }
      moved = TBitmap();
      dropped.store(true, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
    const std::uint8_t* before = std::as_const(original).Bits();
    fill(original, ~mark);
    EXPECT_EQ(std::as_const(original).Bits(), before) << "pixels no longer shared were copied";
    reader.join();
    EXPECT_EQ(marked, kSide * kSide) << "round " << round;
  }
}

}  // namespace
}  // namespace velbix
