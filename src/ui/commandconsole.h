// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Befehle": a console on the module's bus. A command typed is sent through the back end the program uses
// (the virtual display follows, as for every write); reads are answered by the module where /RD is wired,
// else by the virtual display, and say which. Scripts run a piece at a time with a progress bar.
#include "bus.h"
#include "module.h"
#include "runner.h"
#include "script.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class CommandConsole;
}

// A line edit whose ↑ and ↓ go through the lines entered before; what was being typed comes back below the
// newest.
class HistoryLineEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
    void AddHistory(const QString& line);
    const QStringList& History() const { return history_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList history_;
    int index_ = 0; // history_.size(): the line being typed
    QString draft_;
};

class CommandConsole : public QWidget {
    Q_OBJECT

public:
    // `sink`: where the windows write (hardware, virtual display, outputs); the port address is read for
    // every byte, so the console follows the port dialog.
    CommandConsole(drv::PortSink& sink, const uint16_t& portAddress, sim::Module& simulation, QWidget* parent = nullptr);
    ~CommandConsole() override;

    // Who answers reads, asked before each line or script: the module's /RD (nullptr: the virtual display),
    // and why an attached module cannot read ("" when there is none or it can).
    struct Reader {
        drv::BusReader* module = nullptr;
        std::string noRead;
    };
    void SetReader(std::function<Reader()> reader) { reader_ = std::move(reader); }

    // What Enter does. False, in red and with nothing sent, when the line cannot be read or a script runs.
    bool SendLine(const QString& line);
    // "Skript ausführen …" with the file chosen: false when it cannot be read or has an error (nothing sent).
    bool RunScript(const QString& path);
    bool RunScriptText(const std::string& text, const QString& name);
    bool Running() const { return runner_ != nullptr; }
    void Cancel();
    // The lines typed and sent, as a script.
    bool SaveTyped(const QString& path, QString* error = nullptr) const;
    const QStringList& Typed() const { return typed_; }
    QString OutputText() const;
    Ui::CommandConsole& Controls() const { return *ui_; }

signals:
    // A line or script has been sent completely, failed or was cancelled.
    void Finished();

protected:
    // Closing the window stops a script: nobody would see its answers.
    void closeEvent(QCloseEvent* event) override;

private:
    bool Start(std::unique_ptr<script::Script> script, const QString& name, bool fromFile);
    void Tick();
    void End(const QString& message, bool error);
    void ShowAnswers();
    void Print(const QString& text, const char* colour = nullptr, bool bold = false);
    void UpdateControls();
    void RunClicked();
    void SaveClicked();

    std::unique_ptr<Ui::CommandConsole> ui_;
    sim::Module& simulation_;
    drv::Bus bus_;
    std::function<Reader()> reader_;
    std::unique_ptr<script::Script> script_;
    std::unique_ptr<script::Runner> runner_;
    QString runName_;
    bool fromFile_ = false;
    bool saidNoRead_ = false;
    bool followOutput_ = true;
    int typedLead_ = 0; // blanks trimmed before the typed line: columns count from the line as typed
    QTimer timer_;
    QStringList typed_;
};
