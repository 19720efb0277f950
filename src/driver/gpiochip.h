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
    // to the kernel, which sees all lines of the group.
    virtual void Set(int group, const int* levels) = 0;
    virtual void Release(int group) = 0;
};

// Opens "gpiochip0", "0", "/dev/gpiochip0" or a chip's label. nullptr and a German message on failure.
std::unique_ptr<GpioChip> OpenGpioChip(const std::string& name, std::string& error);

// The German message for a failed open of `path` with errno `err`; `group` owns the device.
std::string GpioOpenError(const std::string& name, const std::string& path, int err, const std::string& group);

} // namespace drv
