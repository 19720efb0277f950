// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file the program writes while it runs (trace, VCD, the snapshot). The first failure is kept with its
// errno, so it can be reported once, with its reason; after it nothing more is written.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace drv {

class OutputFile {
public:
    // Opens (truncates) the file.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return path_; }
    bool Ok() const { return error_ == 0; }
    // errno of the first failure, 0 while there is none; OpenFailed() tells whether it came from opening.
    int Error() const { return error_; }
    bool OpenFailed() const { return error_ != 0 && !opened_; }

    void Write(const void* data, size_t size);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();
    // Flushes and closes; false when the file failed at any time. Further writes are dropped.
    bool Close();

    // Called once, at the first write that fails (not when opening fails: the opener sees that at once).
    void SetFailureListener(std::function<void(const OutputFile&)> listener) { listener_ = std::move(listener); }

private:
    void Fail(int error);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;
    int error_ = 0;
    std::function<void(const OutputFile&)> listener_;
};

// The reason for an errno in German, the words the program uses in all its file messages.
std::string ErrorText(int error);

// The file a write to `path` would reach: its symbolic links followed one by one, a dangling one to the
// target it names (the links themselves stay as they are).
std::string FollowLinks(std::string path);

} // namespace drv
