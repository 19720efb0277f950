// SPDX-License-Identifier: GPL-3.0-or-later
// The GPIO character device through libgpiod 1.6 (the v1 API).
#include "gpiochip.h"

#include <gpiod.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>

namespace drv {

namespace {

constexpr const char* kConsumer = "displaytest";

// Owns the open chip and one bulk per requested group. The number that Request and RequestInput
// return is an index into groups_, and a slot is null once its group is released. Set and Get use
// the index unchecked, so callers must pass only a number they hold and have not released.
class LibgpiodChip : public GpioChip {
public:
    explicit LibgpiodChip(gpiod_chip* chip) : chip_(chip) {}
    ~LibgpiodChip() override
    {
        // Lines go back before the chip closes: closing frees the line objects that the bulks
        // point to.
        for (auto& bulk : groups_)
            if (bulk)
                gpiod_line_release_bulk(bulk.get());
        gpiod_chip_close(chip_);
    }

    std::string Name() const override { return gpiod_chip_name(chip_); }
    unsigned LineCount() const override { return gpiod_chip_num_lines(chip_); }

    std::optional<std::string> Holder(unsigned offset) override
    {
        // The update asks the kernel afresh, so a holder that came or went since the last look is
        // seen. A line that can't be looked up or updated counts as free here; requesting it then
        // gives the error.
        gpiod_line* line = gpiod_chip_get_line(chip_, offset);
        if (!line || gpiod_line_update(line) != 0 || !gpiod_line_is_used(line))
            return std::nullopt;
        const char* consumer = gpiod_line_consumer(line);
        return std::string(consumer ? consumer : "");
    }

    int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
    {
        return Keep(offsets, [&](gpiod_line_bulk* bulk) {
            return gpiod_line_request_bulk_output(bulk, kConsumer, levels.data());
        });
    }

    int Set(int group, const int* levels) override
    {
        // When errno is 0, -EIO takes its place, so a failed call can't return 0 and pass for
        // success.
        return gpiod_line_set_value_bulk(groups_[group].get(), levels) == 0 ? 0 : errno ? -errno : -EIO;
    }

    int RequestInput(const std::vector<unsigned>& offsets) override
    {
        return Keep(offsets, [](gpiod_line_bulk* bulk) { return gpiod_line_request_bulk_input(bulk, kConsumer); });
    }

    int Get(int group, int* levels) override
    {
        return gpiod_line_get_value_bulk(groups_[group].get(), levels) == 0 ? 0 : errno ? -errno : -EIO;
    }

    void Release(int group) override
    {
        // Does nothing for a negative number, one past the end or a slot already empty, so
        // releasing twice in a row is harmless.
        if (group >= 0 && group < static_cast<int>(groups_.size()) && groups_[group]) {
            gpiod_line_release_bulk(groups_[group].get());
            groups_[group].reset();
        }
    }

private:
    // The lines as one bulk, requested by `request`; the group's number or -errno.
    template <typename Request>
    int Keep(const std::vector<unsigned>& offsets, Request request)
    {
        // groups_ takes the bulk over only after the request succeeds; on an earlier return the
        // unique_ptr frees it and no slot is used up.
        auto bulk = std::make_unique<gpiod_line_bulk>();
        gpiod_line_bulk_init(bulk.get());
        for (unsigned offset : offsets) {
            // The chip owns the line objects and the bulk merely points to them, so a return
            // halfway through the loop has nothing to release. A bulk of this API has room for 64
            // lines.
            gpiod_line* line = gpiod_chip_get_line(chip_, offset);
            if (!line)
                return errno ? -errno : -EINVAL;
            gpiod_line_bulk_add(bulk.get(), line);
        }
        if (request(bulk.get()) != 0)
            return errno ? -errno : -EIO;
        // A released group's number is taken again: the reads request and release the data lines often.
        const auto free = std::find(groups_.begin(), groups_.end(), nullptr);
        // With groups 0, 1 and 2 held and 1 released, the next request is group 1 again. The
        // others keep their numbers because slots are emptied, not erased.
        if (free != groups_.end()) {
            *free = std::move(bulk);
            return static_cast<int>(free - groups_.begin());
        }
        groups_.push_back(std::move(bulk));
        return static_cast<int>(groups_.size() - 1);
    }

    gpiod_chip* chip_;
    std::vector<std::unique_ptr<gpiod_line_bulk>> groups_;
};

// False for an empty text, so OpenGpioChip doesn't take an empty name for a chip number.
bool AllDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

namespace {

GpioDeviceAccess AccessOf(const struct stat& st)
{
    GpioDeviceAccess access;
    // A group id without an entry in the group database is shown as its number.
    if (const struct group* g = getgrgid(st.st_gid))
        access.group = g->gr_name;
    else
        access.group = std::to_string(st.st_gid);
    // Both bits are needed: mode 0660 gives true, 0640 false.
    access.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return access;
}

// "Keine Berechtigung für PATH (Gruppe G): <why>; <what to do>". The part before the colon is short:
// the status line shows it.
std::string PermissionError(const std::string& path, const GpioDeviceAccess& access, std::string why)
{
    // Joining the group wouldn't help here, so the reason is added and the advice below becomes
    // the udev rule.
    if (!access.groupMayOpen)
        why += "die Gruppe hat keinen Zugriff; ";
    std::string text = "Keine Berechtigung für " + path + " (Gruppe " + access.group + "): " + why;
    // Joining root would hand out far more than the chip; a group without access does not help at all.
    if (access.groupMayOpen && access.group != "root")
        return text + "sudo usermod -aG " + access.group + " $USER, dann neu anmelden";
    return text + "die udev-Regel aus der README (GPIO, Permissions) gibt die Chips der Gruppe gpio, "
                  "dann sudo usermod -aG gpio $USER und neu anmelden";
}

} // namespace

std::string GpioOpenError(const std::string& name, const std::string& path, int err, const GpioDeviceAccess& access)
{
    switch (err) {
    case ENOENT:
        return "GPIO-Chip " + name + " nicht gefunden: " + path + " gibt es nicht";
    case EACCES:
    case EPERM:
        return PermissionError(path, access, {});
    // libgpiod answers with errors such as ENOTTY and ENODEV when the path exists but is no GPIO
    // chip.
    case ENODEV:
    case ENOTTY:
    case EINVAL:
        return path + " ist kein GPIO-Chip";
    default:
        return "GPIO-Chip " + path + " lässt sich nicht öffnen: " + std::strerror(err);
    }
}

std::string FindGpioLabel(const std::string& label, const std::vector<GpioChipProbe>& probes, std::string& error)
{
    // A readable chip with the label wins even when others refused to open. Among chips with the
    // same label the first probed one is taken.
    for (const GpioChipProbe& probe : probes)
        if (probe.error == 0 && probe.label == label)
            return probe.path;
    // No readable chip matched, so the one looked for may be among those that refused; the first
    // of them is named, with its group.
    for (const GpioChipProbe& probe : probes)
        if (probe.error == EACCES || probe.error == EPERM) {
            error = PermissionError(probe.path, probe.access,
                                    "der GPIO-Chip " + label + " wird unter allen Chips gesucht; ");
            return {};
        }
    error = "GPIO-Chip " + label + " nicht gefunden: weder /dev/" + label + " noch ein Chip mit dieser Bezeichnung";
    return {};
}

namespace {

// Every /dev/gpiochip*, opened once to read its label.
std::vector<GpioChipProbe> ProbeGpioChips()
{
    std::vector<GpioChipProbe> probes;
    DIR* dir = opendir("/dev");
    if (!dir)
        return probes;
    while (const dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "gpiochip", 8) == 0)
            probes.push_back({std::string("/dev/") + entry->d_name, {}, 0, {}});
    closedir(dir);
    // Shorter paths first puts gpiochip2 before gpiochip10, which plain text order would not.
    std::sort(probes.begin(), probes.end(), [](const GpioChipProbe& a, const GpioChipProbe& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    for (GpioChipProbe& probe : probes) {
        // Cleared so that an older errno isn't taken for this open's; a failure that sets none
        // becomes ENODEV.
        errno = 0;
        if (gpiod_chip* chip = gpiod_chip_open(probe.path.c_str())) {
            probe.label = gpiod_chip_label(chip);
            gpiod_chip_close(chip);
            continue;
        }
        probe.error = errno ? errno : ENODEV;
        struct stat st {};
        if (stat(probe.path.c_str(), &st) == 0)
            probe.access = AccessOf(st);
    }
    return probes;
}

} // namespace

std::unique_ptr<GpioChip> OpenGpioChip(const std::string& name, std::string& error)
{
    const bool isPath = name.find('/') != std::string::npos;
    // "0" and "gpiochip0" both give /dev/gpiochip0; a name with a slash is used as it stands.
    const std::string path = isPath ? name : AllDigits(name) ? "/dev/gpiochip" + name : "/dev/" + name;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && !isPath && !AllDigits(name)) {
        // Not a device name: perhaps the chip's label, which stays put when chip numbers move.
        const std::string found = FindGpioLabel(name, ProbeGpioChips(), error);
        if (found.empty())
            return nullptr;
        // The found path contains a slash, so this second call can't search by label again.
        return OpenGpioChip(found, error);
    }
    errno = 0;
    // A chip number without a device isn't opened at all: errno stays 0 and err becomes ENOENT. A
    // path is tried even when stat failed, so the message carries the open's own errno.
    gpiod_chip* chip = exists || isPath ? gpiod_chip_open(path.c_str()) : nullptr;
    const int err = chip ? 0 : errno ? errno : ENOENT;
    if (chip)
        return std::make_unique<LibgpiodChip>(chip);
    error = GpioOpenError(name, path, err, exists ? AccessOf(st) : GpioDeviceAccess{});
    return nullptr;
}

} // namespace drv
