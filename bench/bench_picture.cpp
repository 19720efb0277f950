// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a picture file into a graphics page: a camera-sized 6000 x 4000 24-bit BMP, generated into a
// temporary file at start, read, checked, scaled, dithered and put into the page. Goal: 300 ms or less
// on one core.
#include "pageeditor.h"
#include "pageimage.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QString gLargeFile;

void Put32(QByteArray& b, int at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// An uncompressed 24-bit BMP with colour gradients and a grid, so that scaling and dithering have work.
bool WriteLargeBmp(const QString& path, int w, int h)
{
    const int stride = (w * 3 + 3) / 4 * 4;
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    Put32(header, 2, std::uint32_t(54 + stride * h));
    Put32(header, 10, 54);
    Put32(header, 14, 40);
    Put32(header, 18, std::uint32_t(w));
    Put32(header, 22, std::uint32_t(h));
    header[26] = 1;
    header[28] = 24;
    Put32(header, 34, std::uint32_t(stride * h));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    QByteArray row(stride, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool grid = x % 250 < 4 || y % 250 < 4;
            row[3 * x] = char(grid ? 0 : x * 255 / w);
            row[3 * x + 1] = char(grid ? 0 : y * 255 / h);
            row[3 * x + 2] = char(grid ? 0 : (x + y) % 256);
        }
        if (file.write(row) != row.size())
            return false;
    }
    return true;
}

void BM_LoadLargeBmpIntoPage(benchmark::State& state)
{
    TImage image;
    QLineEdit field;
    int lastX = 0;
    int lastY = 0;
    QImage work;
    int transfers = 0;
    GraphicPageEditor editor(&image, &field, &lastX, &lastY, &work, [&] { ++transfers; });
    for (auto _ : state) {
        editor.LoadPictureFile(gLargeFile);
        benchmark::DoNotOptimize(image.Picture().constBits());
    }
    if (transfers != int(state.iterations()))
        state.SkipWithError("the page was not sent after every load");
}
BENCHMARK(BM_LoadLargeBmpIntoPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    gLargeFile = dir.filePath(QStringLiteral("camera-6000x4000.bmp"));
    if (!dir.isValid() || !WriteLargeBmp(gLargeFile, 6000, 4000))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
