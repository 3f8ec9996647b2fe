// The text a Linux host's message handler receives for a refused file: clean
// UTF-8 with the file name as the host passed it and lines ended by "\n",
// beside the exact Windows-1252 bytes of the message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace {

using velbix::test::ScratchDir;

struct Message {
  std::string text, caption, raw;
};

void Capture(const char* text, const char* caption, const char* raw, uint32_t length, void* user) {
  auto* m = static_cast<Message*>(user);
  m->text = text;
  m->caption = caption;
  m->raw.assign(raw, length);
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(MessageText, HandlerGetsCleanUtf8AndTheExactRawBytes) {
  ScratchDir dir;
  struct Case {
    const char* label;
    std::string name;     // as the host passes it
    std::string utf8Name;  // as the UTF-8 text must show it
  };
  const Case cases[] = {
      // A Linux host's names are UTF-8 already: they pass unchanged.
      {"utf8 umlaut", "\xC3\xBC.png", "\xC3\xBC.PNG"},
      {"utf8 three and four byte forms", "\xE2\x82\xAC-\xF0\x9F\x98\x80.xyz", "\xE2\x82\xAC-\xF0\x9F\x98\x80.XYZ"},
      // Bytes that are no UTF-8 are read as Windows-1252, as on Windows.
      {"windows-1252 bytes", "caf\xE9 \x80.png", "CAF\xC3\xA9 \xE2\x82\xAC.PNG"},
      {"truncated utf8", "a\xC3.png", "A\xC3\x83.PNG"},
      {"plain ascii", "photo.jpeg", "PHOTO.JPEG"},
  };
  Message m;
  VXSetMessageHandler(&Capture, &m);
  for (const Case& c : cases) {
    m = {};
    const std::string path = dir.File(c.name);  // does not exist, or has a refused extension
    EXPECT_EQ(VXGetDimensions(path.c_str(), nullptr), VX_FAILED) << c.label;
    const std::string upperDir = UpperAscii(dir.Path()) + "/";
    EXPECT_EQ(m.text, "Nicht unterst\xC3\xBCtztes Dateiformat \n" + upperDir + c.utf8Name +
                          "\nBild kann nicht geladen werden")
        << c.label;
    EXPECT_EQ(m.raw, "Nicht unterst\xFCtztes Dateiformat \r" + upperDir + UpperAscii(c.name) +
                         "\rBild kann nicht geladen werden")
        << c.label;
    EXPECT_EQ(m.caption, "Fehler") << c.label;
  }
  VXSetMessageHandler(nullptr, nullptr);
}

}  // namespace
