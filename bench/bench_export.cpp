// SPDX-License-Identifier: GPL-3.0-or-later
// Export as C: the main window's state read, the initialisation recorded, the header written out and
// saved to a file. Goal: 50 ms or less for one export. Measured on the start-up state (two graphics
// pages) and on the largest one (the user's 4 x 1 cell in "Nur Text": 19,200 text bytes and the patterns),
// with pages and text full of detail.
#include "cexport.h"
#include "cexportaction.h"
#include "mainform.h"
#include "pageimage.h"
#include "ui_mainform.h"
#include "widgets.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

QTemporaryDir* gDir = nullptr;

// A window that has been shown, pages and memo filled with a pattern.
std::unique_ptr<TMainForm> MakeWindow(drv::PortSink& sink, bool tinyCells)
{
    auto form = std::make_unique<TMainForm>(sink, settings::SettingsPaths(gDir->filePath("x.INI").toStdString()));
    form->show();
    form->ClockTimer()->stop();
    Ui::TMainForm& u = *form->Controls();
    for (TImage* image : {u.Image1, u.Image2}) {
        QImage& picture = image->Picture();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, (x * 3 + y * 5) % 7 == 0 ? 0 : 1);
    }
    if (tinyCells) {
        u.RadioGroup1->SetItemIndex(drv::kTextOnly);
        form->FCharSet.Width = 4;
        form->FCharSet.Height = 1;
        QString text;
        for (int line = 0; line < 240; ++line)
            text += QString(80, QChar(u'A' + line % 26)) + u'\n';
        u.Memo1->setPlainText(text);
        u.RadioButton2->SetChecked(true);
    }
    return form;
}

void RunExport(benchmark::State& state, bool tinyCells)
{
    drv::NullSink sink;
    const std::unique_ptr<TMainForm> form = MakeWindow(sink, tinyCells);
    const std::string path = gDir->filePath("export.h").toStdString();
    size_t size = 0;
    for (auto _ : state) {
        const std::string header = ExportHeader(*form);
        WriteExportFile(path, header);
        size = header.size();
    }
    state.counters["bytes"] = static_cast<double>(size);
    form->close();
}

void BM_ExportStartUp(benchmark::State& state) { RunExport(state, false); }
BENCHMARK(BM_ExportStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportTinyCells(benchmark::State& state) { RunExport(state, true); }
BENCHMARK(BM_ExportTinyCells)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    gDir = &dir;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
