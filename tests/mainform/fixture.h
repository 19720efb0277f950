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

class FixedRandom : public content::RandomSource {
public:
    uint8_t Next() override { return 100; }
};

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
