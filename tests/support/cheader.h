// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exported C headers put to the C compiler: built as C99 with every warning an error, their
// displaytest_send() run into a recorder that prints each byte it is handed.
#include "busdecode.h"

#include <string>
#include <vector>

namespace testsupport {

struct CBuild {
    bool ok = false;
    std::string messages; // the compiler's (or the program's) output when not ok
    std::string output;   // what the program printed
};

// Writes `files` (name, text) into a fresh folder, compiles the .c files among them into one program
// with cc -std=c99 -Wall -Wextra -pedantic -Wconversion -Wsign-conversion -Wcast-qual -Wshadow -Werror
// (the .cpp files, if there are any, with the C++ compiler as C++11) and runs it.
CBuild BuildAndRun(const std::vector<std::pair<std::string, std::string>>& files);

// A program of one header, named `header`, whose main hands displaytest_send() a recorder.
CBuild SendThroughRecorder(const std::string& headerText);

// The recorder's lines ("C40", "D30") as bus bytes.
std::vector<BusByte> RecordedBytes(const std::string& output);

} // namespace testsupport
