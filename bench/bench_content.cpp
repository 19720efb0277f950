// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing display memory: one graphics page (dither, packing and the port writes into a dropping
// sink), its parts on their own, and the text page. The page should take well under 0.5 ms.
#include "bus.h"
#include "display.h"
#include "graphicpage.h"
#include "random.h"
#include "textpage.h"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

const drv::DisplayGeometry kGraphics = drv::ComputeGeometry(drv::kTwoGraphics, false, 8, 8, {});
const drv::DisplayGeometry kText = drv::ComputeGeometry(drv::kTextOnly, false, 8, 8, {});

// A page as the editor keeps it: 1 bit per pixel, some drawing on white.
QImage MonoPage()
{
    QImage img(320, 240, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if ((x / 10 + y / 10) % 2 == 0 || x == y)
                img.setPixel(x, y, 0);
    return img;
}

void BM_SendGraphicPageMono(benchmark::State& state)
{
    const QImage page = MonoPage();
    drv::NullSink null;
    drv::PortSink* sink = &null;
    benchmark::DoNotOptimize(sink); // keep the virtual calls, as with a real back end
    uint16_t port = 0x378;
    drv::Bus bus(*sink, port);
    content::DitherRandom rnd(1);
    for (auto _ : state) {
        content::SendGraphicPage(bus, kGraphics.GraphicStart1, page, kGraphics, false, rnd);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_SendGraphicPageMono)->Unit(benchmark::kMicrosecond);

void BM_EncodeGraphicPageMono(benchmark::State& state)
{
    const QImage page = MonoPage();
    content::DitherRandom rnd(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(content::EncodeGraphicPage(page, kGraphics, false, rnd));
    state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_EncodeGraphicPageMono)->Unit(benchmark::kMicrosecond);

void BM_EncodeGraphicPageRgb32(benchmark::State& state)
{
    const QImage page = MonoPage().convertToFormat(QImage::Format_RGB32);
    content::DitherRandom rnd(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(content::EncodeGraphicPage(page, kGraphics, false, rnd));
    state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_EncodeGraphicPageRgb32)->Unit(benchmark::kMicrosecond);

void BM_DitherRandomFill(benchmark::State& state)
{
    content::DitherRandom rnd(1);
    std::vector<uint8_t> draws(76800);
    for (auto _ : state) {
        rnd.Fill(draws.data(), draws.size());
        benchmark::DoNotOptimize(draws.data());
    }
    state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_DitherRandomFill)->Unit(benchmark::kMicrosecond);

void BM_EncodeTextPage8x8(benchmark::State& state)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 15; ++i)
        lines.push_back("Zeile " + std::to_string(i) + ": Der Text der Seite, etwas länger als die Zeile selbst");
    for (auto _ : state)
        benchmark::DoNotOptimize(content::EncodeTextPage(lines, kText));
}
BENCHMARK(BM_EncodeTextPage8x8)->Unit(benchmark::kMicrosecond);

} // namespace
