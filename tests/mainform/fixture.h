// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on a recording sink, with its settings file in a fresh folder.
#include "busdecode.h"
#include "mainform.h"
#include "ui_mainform.h"
#include "widgets.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

class FixedRandom : public content::RandomSource {
public:
    uint8_t Next() override { return 100; }
};

// One display-memory write as the controller saw it: CSRW address, MWRITE and its bytes, and where the
// cursor address was put back right afterwards (-1: no CSRW follows, or it starts the next write).
struct MemoryWrite {
    int address;
    size_t length;
    int restoredTo;
    bool operator==(const MemoryWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const MemoryWrite& w)
{
    return os << "{at " << w.address << ", " << w.length << " bytes, cursor " << w.restoredTo << "}";
}

inline std::vector<MemoryWrite> MemoryWrites(const std::vector<testsupport::BusByte>& b)
{
    using testsupport::C;
    // A CSRW with exactly its two address bytes at i: the address, else -1.
    auto csrw = [&](size_t i) {
        const bool two = i + 2 < b.size() && b[i] == C(0x46) && !b[i + 1].command && !b[i + 2].command &&
                         (i + 3 == b.size() || b[i + 3].command);
        return two ? b[i + 1].value | b[i + 2].value << 8 : -1;
    };
    auto mwriteAt = [&](size_t i) { return i < b.size() && b[i] == C(0x42); };
    std::vector<MemoryWrite> writes;
    for (size_t i = 0; i < b.size(); ++i) {
        const int address = csrw(i);
        if (address < 0 || !mwriteAt(i + 3))
            continue;
        size_t j = i + 4;
        while (j < b.size() && !b[j].command)
            ++j;
        writes.push_back({address, j - i - 4, mwriteAt(j + 3) ? -1 : csrw(j)});
        i = j - 1;
    }
    return writes;
}

struct MainFormFixture : ::testing::Test {
    QTemporaryDir dir;
    drv::PortRecorder rec;
    std::unique_ptr<TMainForm> form;
    QStringList errors;
    QStringList questions;
    std::vector<bool> answers; // scripted answers to the yes/no question, in order

    std::string IniPath() const { return QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString(); }

    void Create()
    {
        form = std::make_unique<TMainForm>(rec, IniPath());
        form->ReportError = [this](const QString& text) { errors << text; };
        form->AskYesNo = [this](const QString& text) {
            questions << text;
            const bool answer = !answers.empty() && answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        };
        form->SetRandomSource(std::make_unique<FixedRandom>());
    }
    void CreateAndShow()
    {
        Create();
        form->show();
        rec.Clear();
    }
    Ui::TMainForm& ui() { return *form->Controls(); }
    std::vector<testsupport::BusByte> Bytes() const { return testsupport::DecodeBus(rec.writes, 0x378); }
    std::vector<MemoryWrite> Writes() const { return MemoryWrites(Bytes()); }
    // The command codes in the order sent.
    std::vector<uint8_t> Commands() const
    {
        std::vector<uint8_t> codes;
        for (const auto& b : Bytes())
            if (b.command)
                codes.push_back(b.value);
        return codes;
    }
    int Count(uint8_t command) const
    {
        int n = 0;
        for (const auto& b : Bytes())
            n += b.command && b.value == command;
        return n;
    }
    void TearDown() override
    {
        if (form)
            form->close();
    }
};
