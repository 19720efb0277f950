// SPDX-License-Identifier: GPL-3.0-or-later
#include "checkdialog.h"

#include "ui_checkdialog.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPushButton>
#include <QTimer>

// Runs a module check in small pieces on the event loop and shows its lines as coloured HTML. The
// first show queues Start, Start runs the first Step, and a Step queues the next until the check
// reports Done. After a piece, Show appends the new lines and moves the progress; at the end it
// sets the verdict and hands the buttons over from Cancel to Close and Copy. Cancelling merely
// tells the check, so the steps go on until it is Done.
CheckDialog::CheckDialog(drv::Bus& bus, drv::BusReader* reader, std::function<void()> restore, drv::LineWhere where,
                         QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::CheckDialog>()),
      check_(std::make_unique<drv::ModuleCheck>(bus, reader, std::move(restore), std::move(where)))
{
    ui->setupUi(this);
    if (check_->Virtual())
        setWindowTitle(windowTitle() + QStringLiteral(" – nur das virtuelle Modul der Simulation"));
    ui->CloseButton->setEnabled(false);
    ui->CopyButton->setEnabled(false);
    // Dialog buttons are auto-default and would take Enter when focused; without it Enter stays
    // with Cancel during the run and moves to Close at the end.
    ui->CloseButton->setAutoDefault(false);
    ui->CopyButton->setAutoDefault(false);
    ui->CancelButton->setDefault(true);
    connect(ui->CancelButton, &QPushButton::clicked, this, [this] {
        check_->Cancel();
        ui->CancelButton->setEnabled(false);
        ui->Verdict->setText(QStringLiteral("Wird abgebrochen …"));
    });
    connect(ui->CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CopyButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(check_->Report()));
    });
}

CheckDialog::~CheckDialog() = default;

void CheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_)
        QTimer::singleShot(0, this, [this] { Start(); });
}

void CheckDialog::Start()
{
    // Two shows before the first timeout queue two calls; the second one ends here.
    if (started_)
        return;
    started_ = true;
    Step();
}

// One piece, then back to the event loop: a click on "Abbrechen" is seen between two pieces.
void CheckDialog::Step()
{
    check_->RunSome();
    Show();
    if (!check_->Done())
        QTimer::singleShot(0, this, [this] { Step(); });
}

void CheckDialog::Show()
{
    // A passed step with a tick, a fault with a cross in red; the copied report is the plain text.
    const auto& lines = check_->Lines();
    for (; shownLines_ < static_cast<int>(lines.size()); ++shownLines_) {
        const size_t i = static_cast<size_t>(shownLines_);
        const QString text = QString::fromStdString(lines[i]).toHtmlEscaped();
        switch (check_->KindOf(i)) {
        case drv::ModuleCheck::Kind::Passed:
            ui->Report->appendHtml(QStringLiteral("<span style=\"color:#1a7f37\">\u2714</span> ") + text);
            break;
        case drv::ModuleCheck::Kind::Fault:
            ui->Report->appendHtml(QStringLiteral("<span style=\"color:#b00020\"><b>\u2718 ") + text +
                                   QStringLiteral("</b></span>"));
            break;
        case drv::ModuleCheck::Kind::Note:
            ui->Report->appendHtml(QStringLiteral("<span style=\"color:#555555\">") + text + QStringLiteral("</span>"));
            break;
        }
    }
    ui->Progress->setValue(check_->Percent());
    if (!check_->Done())
        return;
    ui->Verdict->setText(QString::fromStdString(check_->Headline()));
    // Red for a fault or something left unchecked, but a cancelled check keeps the plain colour.
    ui->Verdict->setStyleSheet((check_->FaultFound() || check_->NotChecked()) && !check_->Cancelled()
                                   ? QStringLiteral("font-weight: bold; color: #b00020")
                                   : QStringLiteral("font-weight: bold"));
    ui->CancelButton->setEnabled(false);
    ui->CloseButton->setEnabled(true);
    ui->CopyButton->setEnabled(true);
    ui->CloseButton->setDefault(true);
    ui->CloseButton->setFocus();
}

void CheckDialog::reject()
{
    // The dialog stays open until the check is Done. A second Escape does nothing, because click()
    // on a disabled button has no effect.
    if (started_ && !check_->Done()) {
        ui->CancelButton->click();
        return;
    }
    QDialog::reject();
}
