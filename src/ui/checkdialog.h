// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Modul prüfen": runs the module check piece by piece on the window's thread (so the windows stay
// responsive and the virtual display is never written from elsewhere), shows its progress and report.
#include "modulecheck.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class CheckDialog;
}

class CheckDialog : public QDialog {
    Q_OBJECT
public:
    // `restore` puts the panel back at the end (the main window's initialisation).
    CheckDialog(drv::Bus& bus, drv::BusReader* reader, std::function<void()> restore, drv::LineWhere where,
                QWidget* parent = nullptr);
    ~CheckDialog() override;

    Ui::CheckDialog* Controls() const { return ui.get(); }
    const drv::ModuleCheck& Check() const { return *check_; }
    // A line the report starts with (before Start).
    void AddNote(const std::string& line) { check_->Note(line); }
    // Starts the check (done when the dialog is shown).
    void Start();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Escape or the window's close: cancels a running check first

private:
    void Step();
    void Show();

    std::unique_ptr<Ui::CheckDialog> ui;
    std::unique_ptr<drv::ModuleCheck> check_;
    bool started_ = false;
    int shownLines_ = 0;
};
