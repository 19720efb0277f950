// SPDX-License-Identifier: GPL-3.0-or-later
#include "cheader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#ifndef DT_C_COMPILER
#define DT_C_COMPILER "cc"
#endif

namespace testsupport {

namespace {

// Folds stderr into the returned text, so compiler diagnostics arrive with the rest. `status` gets
// the raw wait status from pclose, not an exit code: compare it with 0 only. It is -1 when no pipe
// could be opened.
std::string Run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return "popen failed";
    }
    char buffer[65536];
    size_t n;
    // Drains the pipe to its end before pclose, so a child with much output neither blocks on a
    // full pipe nor loses its reader.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    status = ::pclose(pipe);
    return out;
}

} // namespace

CBuild BuildAndRun(const std::vector<std::pair<std::string, std::string>>& files)
{
    CBuild result;
    // mkdtemp overwrites the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/dt-cheader-XXXXXX";
    if (!::mkdtemp(pattern)) {
        result.messages = "mkdtemp failed";
        return result;
    }
    const std::filesystem::path dir = pattern;
    std::string sources;
    bool cxx = false;
    for (const auto& [name, text] : files) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the compiler starts.
        std::ofstream(dir / name, std::ios::binary) << text;
        const std::string ext = std::filesystem::path(name).extension().string();
        if (ext == ".c" || ext == ".cpp")
            sources += " " + (dir / name).string();
        // A single .cpp switches the whole build: one compiler call takes all sources, .c files
        // included.
        cxx = cxx || ext == ".cpp";
    }
    // The warnings firmware builds commonly turn into errors.
    const std::string compiler = cxx ? std::string(DT_CXX_COMPILER) + " -std=c++11" : std::string(DT_C_COMPILER) + " -std=c99";
    int status = 0;
    result.messages = Run(compiler + " -Wall -Wextra -pedantic -Wconversion -Wsign-conversion -Wcast-qual -Wshadow "
                                     "-Werror -o " + (dir / "program").string() + sources,
                          status);
    if (status == 0) {
        result.output = Run((dir / "program").string(), status);
        result.ok = status == 0;
        if (!result.ok)
            result.messages = "the program failed: " + result.output;
    }
    // With an error_code, remove_all reports a failed cleanup without throwing, so the result
    // still gets back.
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return result;
}

CBuild SendThroughRecorder(const std::string& headerText)
{
    // %02X pads to two digits, so each byte prints as exactly three characters, the length
    // RecordedBytes checks for.
    const std::string main = "#include <stdio.h>\n"
                             "#include \"display.h\"\n"
                             "static void command(uint8_t b) { printf(\"C%02X\\n\", b); }\n"
                             "static void data(uint8_t b) { printf(\"D%02X\\n\", b); }\n"
                             "int main(void)\n{\n    displaytest_send(command, data);\n    return 0;\n}\n";
    return BuildAndRun({{"display.h", headerText}, {"main.c", main}});
}

std::vector<BusByte> RecordedBytes(const std::string& output)
{
    std::vector<BusByte> bytes;
    std::istringstream in(output);
    std::string line;
    // "C40" becomes {true, 0x40} and "D07" {false, 0x07}; an empty line counts as a foreign one.
    while (std::getline(in, line))
        if (line.size() == 3 && (line[0] == 'C' || line[0] == 'D'))
            bytes.push_back({line[0] == 'C', static_cast<uint8_t>(std::stoi(line.substr(1), nullptr, 16))});
        else
            bytes.push_back({true, 0xEE}); // a line the recorder does not print: never matches
    return bytes;
}

} // namespace testsupport
