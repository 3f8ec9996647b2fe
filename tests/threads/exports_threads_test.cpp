// A host that calls the library from eight threads at once: every export on
// every sample picture (loads of every format, saves to every writer, the
// effects, the window exports) and the portable host calls, from a cold
// start. Each call's outcome must equal that of the same call made alone.
// The tool's batch mode, which converts files on all cores, runs as a child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace {

namespace fs = std::filesystem;
using velbix::test::ReadFile;
using velbix::test::ScratchDir;
using velbix::test::WriteFile;

constexpr int kThreads = 8;

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Hash(const void* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%zu:%016llx", size, static_cast<unsigned long long>(h));
  return buf;
}

// A file's outcome: its size and a hash of its bytes, or that it is missing.
std::string FileSig(const std::string& path) {
  if (!fs::exists(path)) return "no file";
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  fs::remove(path);
  return Hash(bytes.data(), bytes.size());
}

// A bitmap handle's outcome (size and pixels); the handle is deleted.
std::string BitmapSig(std::int32_t handle) {
  if (handle == VX_FAILED) return "-1";
  if (handle == 0) return "0";
  std::int32_t w = 0, h = 0;
  if (!VXGetBitmapSize(static_cast<VXHBITMAP>(handle), &w, &h)) return "not a bitmap";
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  const int ok = VXGetBitmapPixels(static_cast<VXHBITMAP>(handle), pixels.data(), static_cast<uint32_t>(pixels.size()));
  const bool deleted = VXDeleteBitmap(static_cast<VXHBITMAP>(handle)) == 1;
  return std::to_string(w) + "x" + std::to_string(h) + (ok ? " " + Hash(pixels.data(), pixels.size()) : " unread") +
         (deleted ? "" : " undeletable");
}

// A control's outcome: class, styles, size and the picture it shows, read
// both from the window and through the export that asks the control; the
// control and its bitmap are destroyed.
std::string ControlSig(std::int32_t control, bool button) {
  if (control == VX_FAILED) return "-1";
  VXWindowInfo info{};
  if (!VXGetWindowInfo(static_cast<VXHWND>(control), &info)) return "not a window";
  const std::int32_t shown = button ? VXGetButtonBitmapHandle(static_cast<VXHWND>(control))
                                    : VXGetStaticBitmapHandle(static_cast<VXHWND>(control));
  char head[128];
  std::snprintf(head, sizeof head, "%s %08x %08x %d,%d %dx%d%s ", info.class_name, info.style, info.ex_style, info.x,
                info.y, info.width, info.height,
                static_cast<VXHBITMAP>(shown) == info.bitmap ? "" : " (the export names another bitmap)");
  VXDestroyWindow(static_cast<VXHWND>(control));
  return head + BitmapSig(static_cast<std::int32_t>(info.bitmap));
}

// The modal message arrives on the calling thread; each thread keeps the
// last one it saw.
thread_local std::string t_message;
void RecordMessage(const char* text, const char* caption, const char* raw, uint32_t length, void*) {
  t_message = std::string(caption) + "|" + text + "|" + std::string(raw, length);
}

// A 32-bit picture made here, for the exports that take a bitmap handle.
VXHBITMAP HostBitmap() {
  constexpr int w = 37, h = 23;
  std::vector<std::uint8_t> px(w * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 6);
      p[1] = static_cast<std::uint8_t>(y * 11);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 5);
    }
  return VXCreateBitmap(w, h, 32, px.data(), nullptr, 0);
}

// Where one thread (or the run alone) writes its files.
struct Place {
  std::string out;
  VXHWND parent;  // shared by all threads
};

struct Call {
  std::string name;
  std::function<std::string(const Place&)> run;
};

std::vector<Call> Calls(const std::string& inputs) {
  std::vector<Call> calls;
  auto add = [&](std::string name, std::function<std::string(const Place&)> run) {
    calls.push_back({std::move(name), std::move(run)});
  };
  std::vector<std::string> samples;
  for (const auto& e : fs::directory_iterator(VELBIX_SAMPLES_DIR))
    if (e.path().extension() != ".md") samples.push_back(e.path().filename().string());
  std::sort(samples.begin(), samples.end());

  using LoadFn = std::int32_t (*)(const char*, const char*, VXHWND, std::int32_t, std::int32_t);
  const std::pair<const char*, LoadFn> windowLoads[] = {{"VXLoadImage", &VXLoadImage},
                                                        {"VXLoadSunkenImage", &VXLoadSunkenImage},
                                                        {"VXLoadSunken3DImage", &VXLoadSunken3DImage},
                                                        {"VXLoadRaisedImage", &VXLoadRaisedImage},
                                                        {"VXLoadRaised3DImage", &VXLoadRaised3DImage}};
  using ZoomFn = std::int32_t (*)(const char*, const char*, VXHWND, std::int32_t, std::int32_t, std::int32_t);
  const std::pair<const char*, ZoomFn> zoomLoads[] = {{"VXLoadZoomedImage", &VXLoadZoomedImage},
                                                      {"VXLoadSunkenZoomedImage", &VXLoadSunkenZoomedImage},
                                                      {"VXLoadRaisedZoomedImage", &VXLoadRaisedZoomedImage}};
  int turn = 0;
  for (const std::string& name : samples) {
    const std::string src = std::string(VELBIX_SAMPLES_DIR) + "/" + name;
    const std::string stem = fs::path(name).stem().string();
    add("VXGetDimensions " + name, [src](const Place&) { return std::to_string(VXGetDimensions(src.c_str(), nullptr)); });
    add("VXLoadImageX " + name, [src](const Place&) { return BitmapSig(VXLoadImageX(src.c_str(), nullptr, 0, 0)); });
    add("VXLoadImageX stretched " + name,
        [src](const Place&) { return BitmapSig(VXLoadImageX(src.c_str(), nullptr, 31, 17)); });
    add("VXLoadZoomedImageX " + name,
        [src](const Place&) { return BitmapSig(VXLoadZoomedImageX(src.c_str(), nullptr, 150)); });
    // One window export per picture, taking turns.
    const int k = turn++ % 9;
    if (k < 5) {
      const auto [fnName, fn] = windowLoads[k];
      add(std::string(fnName) + " " + name,
          [src, fn](const Place& p) { return ControlSig(fn(src.c_str(), nullptr, p.parent, 3, 4), false); });
    } else if (k < 8) {
      const auto [fnName, fn] = zoomLoads[k - 5];
      add(std::string(fnName) + " " + name,
          [src, fn](const Place& p) { return ControlSig(fn(src.c_str(), nullptr, p.parent, 5, 6, 70), false); });
    } else {
      add("VXCreateBitmapButton " + name, [src](const Place& p) {
        return ControlSig(VXCreateBitmapButton(src.c_str(), nullptr, p.parent, 1, 2, 40, 30), true);
      });
    }
    for (const char* ext : {".bmp", ".jpg", ".pcx", ".tga", ".tif"})
      add(std::string("VXSaveImageX ") + name + " to " + ext, [src, stem, ext](const Place& p) {
        const std::string dst = p.out + "/" + stem + ext;
        const std::int32_t r = VXSaveImageX(src.c_str(), dst.c_str(), nullptr);
        return std::to_string(r) + " " + FileSig(dst);
      });
  }

  // A bitmap handle saved to every writer, with the JPEG settings varied.
  struct DcCase {
    const char* ext;
    int grey, smoothing, progressive, quality;
  };
  for (const DcCase& c : {DcCase{".bmp", 0, 0, 0, 90}, DcCase{".jpg", 0, 0, 0, 75}, DcCase{".jpg", 1, 0, 1, 60},
                          DcCase{".jpg", 0, 30, 0, 95}, DcCase{".pcx", 0, 0, 0, 90}, DcCase{".tga", 0, 0, 0, 90},
                          DcCase{".tif", 0, 0, 0, 90}})
    add(std::string("VXSaveDCImageX ") + c.ext + " " + std::to_string(c.quality), [c](const Place& p) {
      const std::string dst = p.out + "/dc" + c.ext;
      const std::int32_t r = VXSaveDCImageX(dst.c_str(), nullptr, HostBitmap(), c.grey, c.smoothing, c.progressive,
                                            c.quality);
      return std::to_string(r) + " " + FileSig(dst);
    });

  // The effects. A spray's picture depends on every spray made before it in
  // the process, so only amounts that copy the picture are compared whole.
  using EffectFn = std::function<std::int32_t(const char*, VXHBITMAP)>;
  const std::pair<std::string, EffectFn> effects[] = {
      {"VXGrayScale", [](const char* f, VXHBITMAP b) { return VXGrayScale(0, f, b); }},
      {"VXNegativ", [](const char* f, VXHBITMAP b) { return VXNegativ(0, f, b); }},
      {"VXGamma 2", [](const char* f, VXHBITMAP b) { return VXGamma(0, f, b, 2); }},
      {"VXFisheye 1", [](const char* f, VXHBITMAP b) { return VXFisheye(0, f, b, 1); }},
      {"VXSpray 1", [](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, 1); }},
      {"VXSpray 0", [](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, 0); }},
  };
  for (const auto& [effectName, fn] : effects)
    add(effectName, [fn](const Place& p) {
      const std::string dst = p.out + "/effect.bmp";
      const std::int32_t r = fn(dst.c_str(), HostBitmap());
      return std::to_string(r) + " " + FileSig(dst);
    });
  add("VXSpray 9", [](const Place& p) {
    const std::string dst = p.out + "/spray.bmp";
    const std::int32_t r = VXSpray(0, dst.c_str(), HostBitmap(), 9);
    const std::uintmax_t size = fs::exists(dst) ? fs::file_size(dst) : 0;
    fs::remove(dst);
    return std::to_string(r) + " " + std::to_string(size);
  });

  // Refused names: the message reaches the handler on the calling thread.
  for (const std::string& name : {inputs + "/picture.xyz", inputs + "/missing.bmp", inputs + "/\xC3\xBC.png"})
    add("refused " + name, [name](const Place&) {
      t_message.clear();
      const std::int32_t r = VXGetDimensions(name.c_str(), nullptr);
      return std::to_string(r) + " " + t_message;
    });

  // The portable host calls themselves.
  add("VXCreateParentWindow", [](const Place&) {
    const VXHWND w = VXCreateParentWindow(120, 80);
    VXWindowInfo info{};
    const int ok = VXGetWindowInfo(w, &info);
    return std::to_string(ok) + " " + info.class_name + " " + std::to_string(info.width) + " " +
           std::to_string(VXDestroyWindow(w)) + std::to_string(VXDestroyWindow(w));
  });
  add("VXCreateBitmap", [](const Place&) { return BitmapSig(static_cast<std::int32_t>(HostBitmap())); });
  add("VXSetMessageHandler", [](const Place&) {
    VXSetMessageHandler(&RecordMessage, nullptr);
    return std::string("set");
  });
  return calls;
}

class ExportsFromThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before any thread starts: the environment is not touched again.
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    WriteFile(inputs_.File("picture.xyz"), velbix::test::MakeGradientBmp(4, 4));
    WriteFile(inputs_.File("\xC3\xBC.png"), velbix::test::MakeGradientBmp(4, 4));
    VXSetMessageHandler(&RecordMessage, nullptr);
  }
  void TearDown() override {
    VXSetMessageHandler(nullptr, nullptr);
    unsetenv("TMPDIR");
  }
  ScratchDir temp_, inputs_, out_;
};

TEST_F(ExportsFromThreads, EveryCallGivesWhatItGivesAlone) {
  const std::vector<Call> calls = Calls(inputs_.Path());
  const int bitmapsBefore = VXLiveBitmapCount();
  const int windowsBefore = VXLiveWindowCount();
  const VXHWND parent = VXCreateParentWindow(800, 600);
  ASSERT_NE(parent, 0u);

  // First the threads, so that they start the library together: each runs
  // every call once, in an order of its own.
  std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(calls.size()));
  {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        const Place place{out_.Path() + "/t" + std::to_string(t), parent};
        fs::create_directory(place.out);
        std::vector<std::size_t> order(calls.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(1234u + static_cast<unsigned>(t)));
        start.arrive_and_wait();
        for (std::size_t i : order) seen[t][i] = calls[i].run(place);
      });
    for (std::thread& th : threads) th.join();
  }

  // Then every call alone.
  const Place alone{out_.Path() + "/alone", parent};
  fs::create_directory(alone.out);
  std::vector<std::string> expected;
  for (const Call& c : calls) expected.push_back(c.run(alone));

  int mismatches = 0;
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (seen[t][i] != expected[i] && ++mismatches <= 20)
        ADD_FAILURE() << calls[i].name << " on thread " << t << ": " << seen[t][i] << "\n  alone: " << expected[i];

  // The outcomes themselves are real ones, not failures everywhere.
  const auto outcome = [&](const std::string& name) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].name == name) return expected[i];
    return std::string("no such call");
  };
  EXPECT_EQ(outcome("VXGetDimensions gif_two_frames.gif"), std::to_string(64 + 65536 * 48));
  EXPECT_EQ(outcome("VXLoadImageX gif_interlaced_rings.gif").rfind("100x80 ", 0), 0u);
  EXPECT_EQ(outcome("VXSaveImageX tif_rgb_wheel.tif to .tga").rfind("1 ", 0), 0u);
  EXPECT_EQ(outcome("VXSpray 1"), outcome("VXSpray 0"));
  EXPECT_EQ(outcome("refused " + inputs_.Path() + "/\xC3\xBC.png"),
            "-1 Fehler|Nicht unterst\xC3\xBCtztes Dateiformat \n" + UpperAscii(inputs_.Path()) +
                "/\xC3\xBC.PNG\nBild kann nicht geladen werden|Nicht unterst\xFCtztes Dateiformat \r" +
                UpperAscii(inputs_.Path()) + "/\xC3\xBC.PNG\rBild kann nicht geladen werden");

  // Nothing is left behind: no temporary file, no handle, no window.
  VXDestroyWindow(parent);
  EXPECT_EQ(temp_.CountStartingWith("~VB"), 0);
  EXPECT_EQ(VXLiveBitmapCount(), bitmapsBefore);
  EXPECT_EQ(VXLiveWindowCount(), windowsBefore);
}

#ifdef VELBIX_TOOL
TEST(ToolBatchMode, ConvertsManyGifsAndOthersOnAllCores) {
  // 32 GIF files (each sample under eight names) and every other sample,
  // converted to BMP by one run of the tool; each result must equal what the
  // conversion export writes for that file on its own.
  ScratchDir in, out, reference;
  std::vector<std::string> sources;
  for (const auto& e : fs::directory_iterator(VELBIX_SAMPLES_DIR)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".md") continue;
    const int copies = e.path().extension() == ".gif" ? 8 : 1;
    for (int i = 0; i < copies; ++i) {
      const std::string copy = in.File(e.path().stem().string() + (copies > 1 ? "_" + std::to_string(i) : "") +
                                       e.path().extension().string());
      fs::copy_file(e.path(), copy);
      sources.push_back(copy);
    }
  }
  std::sort(sources.begin(), sources.end());

  std::vector<std::string> args{VELBIX_TOOL, "convert", "-o", out.Path(), "--to", "bmp"};
  args.insert(args.end(), sources.begin(), sources.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 66 is the exit code the thread sanitizer gives a report in the tests.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the batch conversion failed or reported a data race";

  for (const std::string& src : sources) {
    const std::string stem = fs::path(src).stem().string();
    const std::string ref = reference.File(stem + ".bmp");
    ASSERT_EQ(VXSaveImageX(src.c_str(), ref.c_str(), nullptr), 1) << src;
    EXPECT_EQ(ReadFile(out.File(stem + ".bmp")), ReadFile(ref)) << src;
  }
}
#endif

}  // namespace
