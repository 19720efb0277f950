// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The GPIO character device as the port sink needs it: a handful of calls, so the sink can be tested
// against a fake. The real one (gpiochip.cpp) goes through libgpiod's v1 API.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drv {

class GpioChip {
public:
    virtual ~GpioChip() = default;
    // The kernel's name of the chip, such as "gpiochip0".
    virtual std::string Name() const = 0;
    virtual unsigned LineCount() const = 0;
    // The consumer of a line someone holds ("" when it gave none); nullopt for a free line.
    virtual std::optional<std::string> Holder(unsigned offset) = 0;
    // Requests the lines as outputs with their first levels, as one group with consumer "displaytest".
    // Returns the group's number (0, 1, …) or -errno.
    virtual int Request(const std::vector<unsigned>& offsets, const std::vector<int>& levels) = 0;
    // Puts every line of the group to its level (one entry per line, in request order): one request
    // to the kernel, which sees all lines of the group. 0 or -errno.
    virtual int Set(int group, const int* levels) = 0;
    virtual void Release(int group) = 0;
    // Requests the lines as inputs, as one group. Returns the group's number or -errno.
    virtual int RequestInput(const std::vector<unsigned>& offsets)
    {
        (void)offsets;
        return -95; // EOPNOTSUPP
    }
    // The levels of every line of the group, in request order: one request to the kernel. 0 or -errno.
    virtual int Get(int group, int* levels)
    {
        (void)group;
        (void)levels;
        return -95;
    }
};

// Opens "gpiochip0", "0", "/dev/gpiochip0" or a chip's label. nullptr and a German message on failure.
std::unique_ptr<GpioChip> OpenGpioChip(const std::string& name, std::string& error);

// Who may open a device: its group, and whether that group has read and write access.
struct GpioDeviceAccess {
    std::string group = "gpio";
    bool groupMayOpen = true;
};

// The German message for a failed open of `path` with errno `err`. A missing permission advises
// joining the device's group only where that helps: never group root, never a group without access.
std::string GpioOpenError(const std::string& name, const std::string& path, int err, const GpioDeviceAccess& access);

// One chip device as the search by label saw it: its label, or the errno of a failed open.
struct GpioChipProbe {
    std::string path;
    std::string label;
    int error = 0;
    GpioDeviceAccess access;
};

// The device labelled `label` among the probed ones. Empty and a German message when there is none;
// when a device could not be opened for lack of permission, that is what the message says.
std::string FindGpioLabel(const std::string& label, const std::vector<GpioChipProbe>& probes, std::string& error);

} // namespace drv
