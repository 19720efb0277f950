#include "simwindow.h"

#include "ui_simwindow.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDefaultZoom = 2;
constexpr int kFastestRedrawMs = 17; // about the screen's 60 Hz

} // namespace

QColor SimulationWindow::LightColor() { return QColor(0xB4, 0xC3, 0xA0); }
QColor SimulationWindow::DarkColor() { return QColor(0x24, 0x2C, 0x26); }

SimulationWindow::SimulationWindow(sim::Module& module, QWidget* parent)
    : QWidget(parent), module_(module), ui_(std::make_unique<Ui::SimulationWindow>()),
      panel_(sim::kPanelWidth, sim::kPanelHeight, QImage::Format_Indexed8)
{
    ui_->setupUi(this);
    ui_->logView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ui_->logView->setMinimumHeight(ui_->logView->fontMetrics().lineSpacing() * 8);

    // Darkness 0..255 picks its colour between the lit background and a dark pixel.
    QList<QRgb> table;
    const QColor light = LightColor(), dark = DarkColor();
    for (int i = 0; i < 256; ++i) {
        auto mix = [i](int a, int b) { return a + (b - a) * i / 255; };
        table.push_back(qRgb(mix(light.red(), dark.red()), mix(light.green(), dark.green()),
                             mix(light.blue(), dark.blue())));
    }
    panel_.setColorTable(table);
    panel_.fill(0);

    ui_->zoomCombo->setCurrentIndex(kDefaultZoom - 1);
    clock_.start();
    flashTimer_.setTimerType(Qt::PreciseTimer);
    flashTimer_.setSingleShot(true); // each redraw schedules the next phase change

    connect(ui_->zoomCombo, &QComboBox::currentIndexChanged, this, [this] { Redraw(); });
    connect(ui_->saveButton, &QPushButton::clicked, this, &SimulationWindow::SaveClicked);
    connect(&flashTimer_, &QTimer::timeout, this, &SimulationWindow::Redraw);
    module_.SetFlushListener([this] { OnFlush(); });
    Redraw();
}

SimulationWindow::~SimulationWindow()
{
    module_.SetFlushListener(nullptr);
}

void SimulationWindow::SetBackendText(const QString& text)
{
    backend_ = text;
    UpdateStatus();
}

int SimulationWindow::Zoom() const { return ui_->zoomCombo->currentIndex() + 1; }

void SimulationWindow::SetZoom(int factor) { ui_->zoomCombo->setCurrentIndex(std::clamp(factor, 1, 4) - 1); }

QImage SimulationWindow::PanelImage() const
{
    return panel_.convertToFormat(QImage::Format_RGB32);
}

bool SimulationWindow::SavePng(const QString& path) const
{
    // The snapshot shows the module as it is now, even if the window never got to draw it.
    QImage image(sim::kPanelWidth, sim::kPanelHeight, QImage::Format_Indexed8);
    image.setColorTable(panel_.colorTable());
    const sim::Frame f = module_.RenderSeen(FrameNow());
    for (int y = 0; y < sim::kPanelHeight; ++y)
        std::memcpy(image.scanLine(y), f.pixels.data() + y * sim::kPanelWidth, sim::kPanelWidth);
    return image.convertToFormat(QImage::Format_RGB32).save(path, "PNG");
}

QString SimulationWindow::StatusText() const { return ui_->statusLabel->text(); }

uint64_t SimulationWindow::FrameNow() const
{
    return sim::FrameAt(clock_.elapsed(), module_.FrameRateHz());
}

void SimulationWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        Redraw();
    UpdateFlashTimer();
}

void SimulationWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    flashTimer_.stop();
}

void SimulationWindow::OnFlush()
{
    // A hidden window only remembers that it has to draw when it is shown.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // Operations that wrote nothing (the clock's ticks) leave the panel as it is.
    if (module_.BytesReceived() == drawnBytes_)
        return;
    Redraw();
}

void SimulationWindow::Redraw()
{
    stale_ = false;
    drawnBytes_ = module_.BytesReceived();
    const sim::Frame f = module_.RenderSeen(FrameNow());
    for (int y = 0; y < sim::kPanelHeight; ++y)
        std::memcpy(panel_.scanLine(y), f.pixels.data() + y * sim::kPanelWidth, sim::kPanelWidth);
    const int zoom = Zoom();
    ui_->panelLabel->setPixmap(QPixmap::fromImage(
        panel_.scaled(sim::kPanelWidth * zoom, sim::kPanelHeight * zoom, Qt::IgnoreAspectRatio,
                      Qt::FastTransformation)));
    ui_->panelLabel->setFixedSize(sim::kPanelWidth * zoom, sim::kPanelHeight * zoom);
    UpdateStatus();
    UpdateLog();
    UpdateFlashTimer();
}

void SimulationWindow::UpdateFlashTimer()
{
    const int frames = module_.FlashChangeFrames();
    if (frames == 0 || !isVisible()) {
        flashTimer_.stop();
        return;
    }
    // From the frame count, not a rounded interval: a rounded one drifts against the phases.
    flashTimer_.start(static_cast<int>(
        sim::MsToNextFlashChange(clock_.elapsed(), module_.FrameRateHz(), frames, kFastestRedrawMs)));
}

void SimulationWindow::UpdateStatus()
{
    QString text = QStringLiteral("Port $") +
                   QString::number(module_.PortAddress(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
    if (!backend_.isEmpty())
        text += QStringLiteral(" – ") + backend_;
    text += QStringLiteral(" – %1 Bytes empfangen")
                .arg(QLocale(QLocale::German).toString(static_cast<qulonglong>(module_.BytesReceived())));
    ui_->statusLabel->setText(text);
}

void SimulationWindow::UpdateLog()
{
    if (module_.LogSerial() == logSerial_)
        return;
    logSerial_ = module_.LogSerial();
    const std::vector<std::string> lines = module_.Log();
    QString text;
    for (const std::string& line : lines) {
        text += QString::fromStdString(line);
        text += QLatin1Char('\n');
    }
    text.chop(1);
    ui_->logView->setPlainText(text);
    ui_->logView->verticalScrollBar()->setValue(ui_->logView->verticalScrollBar()->maximum());
}

void SimulationWindow::SaveClicked()
{
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Bild speichern"), QStringLiteral("display.png"),
                                                QStringLiteral("PNG-Bilder (*.png)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    if (!SavePng(path))
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Das Bild konnte nicht gespeichert werden:\n%1").arg(path));
}
