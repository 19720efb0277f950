// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaycheck.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <mutex>

namespace app {

namespace {

// Explains in German why no window can open, at two moments. MissingDisplay judges beforehand,
// from arguments and environment alone. PlatformStartGuard covers what shows only while Qt starts:
// it swaps the message handler, keeps the first platform message and turns a fatal one into exit
// status 1. The handler is a plain function, so its state lies in globals, and only one guard may
// exist at a time.
const char kWithoutWindow[] =
    "Ohne Fenster laufen die Modulprüfung (displaytest --check) und, mit QT_QPA_PLATFORM=offscreen, das Programm "
    "mit unsichtbaren Fenstern (etwa für --trace, --vcd oder --snapshot; es endet mit SIGTERM).";

// A variable set to the empty string counts as not set.
bool Set(const Environment& env, const char* name)
{
    const char* value = env(name);
    return value && *value;
}

// The value of a toolkit option as Qt reads it (-platform X, --platform X), or null.
const std::string* ArgValue(const std::vector<std::string>& args, const std::string& name)
{
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-" + name || args[i] == "--" + name)
            return &args[i + 1];
    return nullptr;
}

QtMessageHandler gPrevious = nullptr;
std::string gLastWarning;
std::mutex gMutex;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const bool platform = context.category && std::string(context.category).rfind("qt.qpa", 0) == 0;
    if (type != QtFatalMsg && !platform) {
        if (gPrevious)
            gPrevious(type, context, text);
        return;
    }
    if (type != QtFatalMsg) {
        // Qt's own lines before its abort (could not connect to display …); the first is the reason.
        std::lock_guard lock(gMutex);
        if (gLastWarning.empty())
            gLastWarning = text.toStdString();
        return;
    }
    std::string reason;
    {
        std::lock_guard lock(gMutex);
        reason = gLastWarning;
    }
    std::fprintf(stderr, "displaytest: Das Fenstersystem lässt sich nicht starten%s%s%s. %s\n",
                 reason.empty() ? "" : " (", reason.c_str(), reason.empty() ? "" : ")", kWithoutWindow);
    // Leaves without destructors or exit handlers, which would otherwise run while the application
    // object is half built.
    std::_Exit(1);
}

} // namespace

std::string MissingDisplay(const std::vector<std::string>& args, const Environment& env)
{
    std::string platform;
    if (const std::string* p = ArgValue(args, "platform"))
        platform = *p;
    else if (Set(env, "QT_QPA_PLATFORM"))
        platform = env("QT_QPA_PLATFORM");
    // A list ("wayland;xcb") works when any of its entries does; a platform of another kind needs no display.
    bool wantsDisplay = platform.empty();
    size_t start = 0;
    while (!platform.empty() && start <= platform.size()) {
        // The last entry has no semicolon, so the end is capped at the size. "wayland;xcb" gives 0
        // to 7, then 8 to 11; the next start, 12, ends the loop.
        const size_t end = std::min(platform.find(';', start), platform.size());
        std::string name = platform.substr(start, end - start);
        name = name.substr(0, name.find(':')); // "xcb:option"
        if (name == "xcb" || name.rfind("wayland", 0) == 0)
            wantsDisplay = true;
        else if (!name.empty())
            return {};
        start = end + 1;
    }
    if (!wantsDisplay)
        return {};
    if (Set(env, "DISPLAY") || Set(env, "WAYLAND_DISPLAY") || ArgValue(args, "display"))
        return {};
    return std::string("Keine grafische Anzeige: weder DISPLAY (X11) noch WAYLAND_DISPLAY ist gesetzt. ") +
           kWithoutWindow;
}

PlatformStartGuard::PlatformStartGuard()
{
    // Cleared first, so that a message kept under an earlier guard is not given as the reason now.
    gLastWarning.clear();
    gPrevious = qInstallMessageHandler(OnStartMessage);
}

PlatformStartGuard::~PlatformStartGuard() { qInstallMessageHandler(gPrevious); }

} // namespace app
