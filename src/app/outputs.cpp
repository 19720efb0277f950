// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputs.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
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
    std::filesystem::path full = std::filesystem::absolute(path, error);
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
const char kCaptureName[] = "Die Aufnahme des Logikanalysators";

} // namespace

std::string PathConflict(const cli::Parsed& options)
{
    struct Named {
        std::string option;
        std::string path;
        Identity id;
    };
    std::vector<Named> outputs;
    for (const char* name : {"trace", "vcd", "snapshot", "save-capture"})
        if (options.IsSet(name))
            outputs.push_back({name, options.Value(name), IdentityOf(options.Value(name))});
    if (options.IsSet("replay")) {
        const Identity replay = IdentityOf(options.Value("replay"));
        for (const Named& o : outputs)
            if (SameFile(o.id, replay))
                return "--" + o.option + " und --replay nennen dieselbe Datei (" + o.path +
                       "): die Aufzeichnung würde überschrieben.";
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
    if (options.IsSet("save-capture")) {
        capture_ = std::make_unique<drv::OutputFile>(options.Value("save-capture"));
        if (capture_->OpenFailed()) {
            Report(kCaptureName, options.Value("save-capture"), "angelegt", drv::ErrorText(capture_->Error()));
            return false;
        }
    }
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
    if (snapshot_) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        std::string reason = "Das PNG-Bild lässt sich nicht erzeugen";
        if (window.Snapshot(picture).save(&buffer, "PNG")) {
            drv::OutputFile file(*snapshot_);
            file.Write(png.constData(), static_cast<size_t>(png.size()));
            reason = file.Close() ? std::string() : drv::ErrorText(file.Error());
        }
        if (!reason.empty()) {
            Report("Das Displaybild", *snapshot_, "gespeichert", reason);
            ok = false;
        }
    }
    if (capture_) {
        // The capture as far as it came, even when the analyser was never found: then the file is a VCD
        // without bytes.
        window.WriteCapture(*capture_);
        if (!capture_->Close()) {
            Report(kCaptureName, capture_->Path(), "gespeichert", drv::ErrorText(capture_->Error()));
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
