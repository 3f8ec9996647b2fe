// The platform's side of the message of a refused file. Kept apart from
// win32api.h so that units which include the public header (and with it
// <windows.h>) can use it too.
#pragma once

#include <string>

namespace velbix::platform {

// The default message, when the host chose none: the modal box on Windows
// (caption "Fehler", error icon, OK), a line "caption: text" on standard
// error on Linux. `text` is in the ANSI code page (Windows-1252).
void ShowErrorMessage(const std::string& text, const std::string& caption);

// A message as the host's handler gets it: UTF-8, lines separated by "\n"
// where the box has carriage returns.
std::string MessageTextUtf8(const std::string& text);

}  // namespace velbix::platform
