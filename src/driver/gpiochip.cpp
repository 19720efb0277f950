// The GPIO character device through libgpiod 1.6 (the v1 API).
#include "gpiochip.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>

namespace drv {

namespace {

constexpr const char* kConsumer = "displaytest";

class LibgpiodChip : public GpioChip {
public:
    explicit LibgpiodChip(gpiod_chip* chip) : chip_(chip) {}
    ~LibgpiodChip() override
    {
        for (auto& bulk : groups_)
            if (bulk)
                gpiod_line_release_bulk(bulk.get());
        gpiod_chip_close(chip_);
    }

    std::string Name() const override { return gpiod_chip_name(chip_); }
    unsigned LineCount() const override { return gpiod_chip_num_lines(chip_); }

    std::optional<std::string> Holder(unsigned offset) override
    {
        gpiod_line* line = gpiod_chip_get_line(chip_, offset);
        if (!line || gpiod_line_update(line) != 0 || !gpiod_line_is_used(line))
            return std::nullopt;
        const char* consumer = gpiod_line_consumer(line);
        return std::string(consumer ? consumer : "");
    }

    int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) override
    {
        auto bulk = std::make_unique<gpiod_line_bulk>();
        gpiod_line_bulk_init(bulk.get());
        for (unsigned offset : offsets) {
            gpiod_line* line = gpiod_chip_get_line(chip_, offset);
            if (!line)
                return errno ? -errno : -EINVAL;
            gpiod_line_bulk_add(bulk.get(), line);
        }
        if (gpiod_line_request_bulk_output(bulk.get(), kConsumer, levels.data()) != 0)
            return errno ? -errno : -EIO;
        groups_.push_back(std::move(bulk));
        return static_cast<int>(groups_.size() - 1);
    }

    void Set(int group, const int* levels) override { gpiod_line_set_value_bulk(groups_[group].get(), levels); }

    void Release(int group) override
    {
        if (group >= 0 && group < static_cast<int>(groups_.size()) && groups_[group]) {
            gpiod_line_release_bulk(groups_[group].get());
            groups_[group].reset();
        }
    }

private:
    gpiod_chip* chip_;
    std::vector<std::unique_ptr<gpiod_line_bulk>> groups_;
};

bool AllDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string GpioOpenError(const std::string& name, const std::string& path, int err, const std::string& group)
{
    switch (err) {
    case ENOENT:
        return "GPIO-Chip " + name + " nicht gefunden: " + path + " gibt es nicht";
    case EACCES:
    case EPERM:
        return "Keine Berechtigung für " + path + " (Gruppe " + group + "): sudo usermod -aG " + group +
               " $USER, dann neu anmelden";
    case ENODEV:
    case ENOTTY:
    case EINVAL:
        return path + " ist kein GPIO-Chip";
    default:
        return "GPIO-Chip " + path + " lässt sich nicht öffnen: " + std::strerror(err);
    }
}

std::unique_ptr<GpioChip> OpenGpioChip(const std::string& name, std::string& error)
{
    const bool isPath = name.find('/') != std::string::npos;
    const std::string path = isPath ? name : AllDigits(name) ? "/dev/gpiochip" + name : "/dev/" + name;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    gpiod_chip* chip = nullptr;
    int err = ENOENT;
    if (exists || isPath) {
        errno = 0;
        chip = gpiod_chip_open(path.c_str());
        err = errno;
    } else {
        // Not a device name: perhaps the chip's label, which stays put when chip numbers move.
        chip = gpiod_chip_open_by_label(name.c_str());
    }
    if (chip)
        return std::make_unique<LibgpiodChip>(chip);
    std::string group = "gpio";
    if (exists)
        if (const struct group* g = getgrgid(st.st_gid))
            group = g->gr_name;
    error = GpioOpenError(name, path, err ? err : ENOENT, group);
    return nullptr;
}

} // namespace drv
