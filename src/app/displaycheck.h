// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the window system can start, asked before Qt is, so that a shell without a display gets a German
// answer and exit status 1 instead of Qt's English abort.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

using Environment = std::function<const char*(const char*)>;

// Empty when the platform Qt will choose (-platform, QT_QPA_PLATFORM, else X11 or Wayland) has what it needs;
// otherwise the message saying what is missing and what runs without a window.
std::string MissingDisplay(const std::vector<std::string>& args, const Environment& env);

// While the window system starts: Qt's fatal "no platform plugin" ends the program with our message and
// status 1 (a DISPLAY that is set but reaches no server). Restored by ~PlatformStartGuard.
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

} // namespace app
