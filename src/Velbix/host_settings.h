// The host's process-wide settings (VXSetMessageHandler, VXSetMaxPixels,
// VXGetVersion), kept in version.cpp: what the pipeline asks of them.
#pragma once

#include <string>

namespace velbix {

// Delivers the message of a refused file where the host said: its handler,
// nowhere (a null handler), or, when the host never chose, the platform's
// default (the modal box on Windows, standard error on Linux). `text` and
// `caption` are in the ANSI code page (Windows-1252), lines separated by "\r".
void DeliverMessage(const std::string& text, const std::string& caption);

}  // namespace velbix
