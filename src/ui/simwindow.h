#pragma once
// "Display-Simulation": the virtual display's panel, live, with the commands it has decoded.
#include "module.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class SimulationWindow;
}

class SimulationWindow : public QWidget {
    Q_OBJECT

public:
    explicit SimulationWindow(sim::Module& module, QWidget* parent = nullptr);
    ~SimulationWindow() override;

    // Which back end serves the port, shown in the status line.
    void SetBackendText(const QString& text);
    // The panel as it is shown now, one image pixel per display pixel (320 x 240).
    QImage PanelImage() const;
    bool SavePng(const QString& path) const;

    int Zoom() const;
    void SetZoom(int factor); // 1 to 4
    QString StatusText() const;
    bool FlashTimerActive() const { return flashTimer_.isActive(); }
    int FlashTimerInterval() const { return flashTimer_.interval(); }

    // Light and dark of a lit panel; grey levels lie between.
    static QColor LightColor();
    static QColor DarkColor();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnFlush();
    void Redraw();
    void UpdateFlashTimer();
    void UpdateStatus();
    void UpdateLog();
    void SaveClicked();
    uint64_t FrameNow() const;

    sim::Module& module_;
    std::unique_ptr<Ui::SimulationWindow> ui_;
    QString backend_;
    QElapsedTimer clock_;
    QTimer flashTimer_;
    QImage panel_; // Indexed8, darkness as index
    uint64_t logSerial_ = ~uint64_t{0};
    bool stale_ = true;
    uint64_t drawnBytes_ = ~uint64_t{0}; // bytes received when the panel was last drawn
};
