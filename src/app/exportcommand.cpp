// SPDX-License-Identifier: GPL-3.0-or-later
#include "exportcommand.h"

#include "cexportaction.h"
#include "mainform.h"
#include "outputfile.h"
#include "outputs.h"
#include "portsink.h"

#include <QApplication>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

// The toolkit's notes about the session (no runtime folder, no display) concern no window of ours here.
void OnlyErrors(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "displaytest: %s\n", message.toLocal8Bit().constData());
}

int StdoutFailed(const std::string& reason)
{
    std::fprintf(stderr, "displaytest: Der C-Quelltext kann nicht auf die Standardausgabe geschrieben werden: %s.\n",
                 reason.c_str());
    return 1;
}

} // namespace

int RunExportCommand(const cli::Parsed& options, const settings::SettingsPaths& paths, char* programName)
{
    const std::string path = options.Value("export-c");
    const bool toStdout = path == "-";
    outputs::Outputs files;
    if (!toStdout && !files.Open(options))
        return 1;
    // A closed standard output is found now: the window system's first descriptor would take its number.
    if (toStdout) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0)
            return StdoutFailed("Sie ist geschlossen");
        if ((flags & O_ACCMODE) == O_RDONLY)
            return StdoutFailed("Sie ist nur zum Lesen geöffnet");
    }
    // The window is built and never shown: its controls hold the start values that the first initialisation
    // reads. No display is needed for that.
    qInstallMessageHandler(OnlyErrors);
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* args[] = {programName, platform, offscreen, nullptr};
    int argc = 3;
    QApplication application(argc, args);
    drv::NullSink nowhere;
    TMainForm form(nowhere, paths);
    const std::string header = ExportHeader(form);
    if (toStdout) {
        if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size() || std::fflush(stdout) != 0)
            return StdoutFailed(drv::ErrorText(errno ? errno : EIO));
        return 0;
    }
    try {
        WriteExportFile(path, header);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "displaytest: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace app
