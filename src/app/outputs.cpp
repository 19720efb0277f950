// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs.h"

#include "outputfile.h"


#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace outputs {

namespace {

// Which file a path names: device and inode when it exists, or else the absolute path with its folders
// resolved, for a file still to be created.
struct Identity {
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

Identity IdentityOf(const std::string& path)
{
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.regular = S_ISREG(st.st_mode);
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(drv::FollowLinks(path), error);
    if (!error)
        full = std::filesystem::weakly_canonical(full, error);
    id.path = error ? path : full.string();
    return id;
}

// Only a regular file (or one to be created) is spoilt by two writers: /dev/null takes any number.
bool SameFile(const Identity& a, const Identity& b)
{
    if (a.exists != b.exists)
        return false;
    if (a.exists)
        return a.regular && a.device == b.device && a.inode == b.inode;
    return a.path == b.path;
}

void Report(const std::string& what, const std::string& path, const std::string& verb, const std::string& reason)
{
    std::fprintf(stderr, "displaytest: %s „%s“ kann nicht %s werden: %s.\n", what.c_str(), path.c_str(), verb.c_str(),
                 reason.c_str());
}

// Tells of the first failed write to `file` at once, while the program runs on.
void ReportWriteFailures(drv::OutputFile& file, const std::string& what)
{
    file.SetFailureListener([what](const drv::OutputFile& f) {
        Report(what, f.Path(), "geschrieben", drv::ErrorText(f.Error()));
    });
}

const char kTraceName[] = "Die Trace-Datei";
const char kVcdName[] = "Die VCD-Datei";
// Not "Die Aufnahme des Logikanalysators „…“": there the quotes name the analyser, here a path.
const char kCaptureName[] = "Die VCD-Datei der Aufnahme";
const char kScriptName[] = "Das Befehlsskript";
const char kSnapshotName[] = "Das Displaybild";
const char kExportName[] = "Der C-Quelltext";

// The errno writing `path` would end with, found without changing what is there: an existing file is
// opened without truncating it, a new one created and removed again. 0 when the write would work.
int WriteCheck(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (!S_ISREG(st.st_mode))
            return 0; // a device or a pipe: opening it may wait for the other end, its open will tell
        const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    }
    if (errno != ENOENT)
        return errno;
    const std::string target = drv::FollowLinks(path);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    ::unlink(target.c_str());
    return 0;
}

} // namespace

std::string PathConflict(const cli::Parsed& options, const std::vector<std::string>& settingsFiles)
{
    struct Named {
        std::string option;
        std::string path;
        Identity id;
    };
    std::vector<Named> outputs;
    for (const char* name : {"trace", "vcd", "snapshot", "save-capture", "export-c", "save-script"})
        if (options.IsSet(name))
            outputs.push_back({name, options.Value(name), IdentityOf(options.Value(name))});
    for (const char* input : {"replay", "send"}) {
        if (!options.IsSet(input))
            continue;
        const Identity replay = IdentityOf(options.Value(input));
        for (const Named& o : outputs)
            if (SameFile(o.id, replay))
                return "--" + o.option + " und --" + input + " nennen dieselbe Datei (" + o.path + "): " +
                       (input[0] == 'r' ? "die Aufzeichnung" : "das Skript") + " würde überschrieben.";
    }
    for (const std::string& settings : settingsFiles) {
        const Identity id = IdentityOf(settings);
        for (const Named& o : outputs)
            if (SameFile(o.id, id))
                return "--" + o.option + " nennt die Einstellungsdatei (" + o.path +
                       "): die Einstellungen würden überschrieben.";
    }
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (SameFile(outputs[i].id, outputs[j].id))
                return "--" + outputs[i].option + " und --" + outputs[j].option + " nennen dieselbe Datei (" +
                       outputs[j].path + ").";
    return {};
}

bool Outputs::Open(const cli::Parsed& options)
{
    // Every output is checked before any is created: one that cannot be must not cost another its content.
    bool writable = true;
    for (const auto& [option, what, verb] : {std::tuple{"trace", kTraceName, "angelegt"}, {"vcd", kVcdName, "angelegt"},
                                            {"snapshot", kSnapshotName, "gespeichert"},
                                            {"save-capture", kCaptureName, "gespeichert"},
                                            {"export-c", kExportName, "geschrieben"},
                                            {"save-script", kScriptName, "gespeichert"}}) {
        if (!options.IsSet(option))
            continue;
        if (const int error = WriteCheck(options.Value(option))) {
            Report(what, options.Value(option), verb, drv::ErrorText(error));
            writable = false;
        }
    }
    if (!writable)
        return false;
    if (options.IsSet("snapshot"))
        snapshot_ = options.Value("snapshot");
    if (options.IsSet("trace")) {
        trace_ = std::make_unique<drv::TraceSink>(options.Value("trace"));
        if (!trace_->Ok()) {
            Report(kTraceName, options.Value("trace"), "angelegt", drv::ErrorText(trace_->File().Error()));
            return false;
        }
        ReportWriteFailures(trace_->File(), kTraceName);
    }
    if (options.IsSet("vcd")) {
        vcd_ = std::make_unique<sim::VcdWriter>(options.Value("vcd"));
        drv::OutputFile& file = vcd_->File();
        if (file.OpenFailed()) {
            Report(kVcdName, options.Value("vcd"), "angelegt", drv::ErrorText(file.Error()));
            return false;
        }
        ReportWriteFailures(file, kVcdName); // the header is still in the buffer: a failure shows later
    }
    if (options.IsSet("save-capture"))
        capture_ = options.Value("save-capture");
    if (options.IsSet("save-script"))
        script_ = options.Value("save-script");
    return true;
}

void Outputs::AddTo(drv::PortFanout& fanout)
{
    if (trace_)
        fanout.Add(trace_.get());
    if (vcd_)
        fanout.Add(vcd_.get());
}

void Outputs::SetPortAddress(uint16_t base)
{
    if (vcd_)
        vcd_->SetPortAddress(base);
}

bool Outputs::Finish(SimulationWindow& window, SimulationWindow::Picture picture)
{
    bool ok = true;
    if (capture_) {
        // The capture as far as it came, even when the analyser was never found: then the file is a VCD
        // without bytes.
        if (const std::string error = window.SaveCapture(*capture_); !error.empty()) {
            Report(kCaptureName, *capture_, "gespeichert", error);
            ok = false;
        }
    }
    if (script_) {
        drv::OutputFile file(*script_);
        if (!window.WriteScript(file)) {
            Report(kScriptName, *script_, "gespeichert", drv::ErrorText(file.Error()));
            ok = false;
        }
    }
    return Finish([&] { return window.Snapshot(picture); }) && ok;
}

bool Outputs::Finish(const std::function<QImage()>& picture)
{
    bool ok = true;
    if (snapshot_) {
        if (const std::string reason = WritePng(picture(), *snapshot_); !reason.empty()) {
            Report(kSnapshotName, *snapshot_, "gespeichert", reason);
            ok = false;
        }
    }
    if (trace_ && !trace_->Close())
        ok = false;
    if (vcd_ && !vcd_->Close())
        ok = false;
    return ok;
}

} // namespace outputs
