// SPDX-License-Identifier: GPL-3.0-or-later
#include "printerform.h"

#include "parseinteger.h"
#include "ui_printerform.h"
#include "widgets.h"

#include <QFont>
#include <QPalette>
#include <QStyle>

#include <stdexcept>
#include <string>

namespace {

// Runs the port settings dialog and turns the user's choice into a port address and a flag.
// RunPortDialog fills the widgets from the caller's values, runs the dialog modally and, after OK,
// reads the widgets back. The list selection decides where the address comes from: the two fixed
// entries map to these constants, and only the third entry reads the text field. ApplyFieldRule
// keeps that field's enabled state and colour in step with the selection, so it has to follow each
// change of the selection, whether by the user or by code.
constexpr uint16_t kLpt1Address = 888;
constexpr uint16_t kLpt2Address = 632;

}  // namespace

TPrinterForm::TPrinterForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TPrinterForm>())
{
    ui->setupUi(this);
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setFixedSize(239, 117);

    // A label shows its underlined accelerator only with a buddy; being its own buddy, the
    // key leads nowhere, as these two accelerators should.
    ui->Label1->setBuddy(ui->Label1);
    ui->Label2->setBuddy(ui->Label2);

    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    // Brings Edit1 in line with the entry the list starts with, before anyone has picked one.
    ApplyFieldRule();
    InstallAccelerators(this);
    connect(ui->ComboBox1, &QComboBox::activated, this, &TPrinterForm::ComboBox1Change);
}

// Defined here because unique_ptr needs the complete Ui::TPrinterForm to delete it, and the header
// only declares that class.
TPrinterForm::~TPrinterForm() = default;

void TPrinterForm::SetModalRun(ModalRun run)
{
    FModalRun = std::move(run);
}

int TPrinterForm::RunModal()
{
    if (FModalRun)
        return FModalRun(*this);
    return exec();
}

void TPrinterForm::ApplyFieldRule()
{
    const bool other = ui->ComboBox1->currentIndex() == kEntryOther;
    const QColor base = other ? QColor(Qt::white) : palette().color(QPalette::Active, QPalette::Button);
    QPalette fieldPalette = ui->Edit1->palette();
    // A disabled widget paints from the Disabled group, so setting the active colour alone would
    // not show the button-face colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        fieldPalette.setColor(group, QPalette::Base, base);
    ui->Edit1->setPalette(fieldPalette);
    ui->Edit1->setEnabled(other);
}

void TPrinterForm::ComboBox1Change()
{
    switch (ui->ComboBox1->currentIndex()) {
    case kEntryLpt1:
        // Hexadecimal for kLpt1Address: 3 * 256 + 7 * 16 + 8 = 888. The text is display only,
        // since RunPortDialog returns the constant for this entry, so the two must agree.
        ui->Edit1->setText(QStringLiteral("$378"));
        break;
    case kEntryLpt2:
        ui->Edit1->setText(QStringLiteral("$278"));
        break;
    // The third entry keeps the text, so after LPT1 the user starts editing from $378.
    default:
        break;
    }
    ApplyFieldRule();
}

QLabel* TPrinterForm::Label1() const { return ui->Label1; }
QComboBox* TPrinterForm::ComboBox1() const { return ui->ComboBox1; }
QLabel* TPrinterForm::Label2() const { return ui->Label2; }
QLabel* TPrinterForm::Label3() const { return ui->Label3; }
QLineEdit* TPrinterForm::Edit1() const { return ui->Edit1; }
QCheckBox* TPrinterForm::CheckBox1() const { return ui->CheckBox1; }
QPushButton* TPrinterForm::BitBtn1() const { return ui->BitBtn1; }
QPushButton* TPrinterForm::BitBtn2() const { return ui->BitBtn2; }

bool RunPortDialog(TPrinterForm& dialog, uint16_t& portAddress, bool& bidirectional)
{
    // Selecting from code leaves ComboBox1Change alone (it listens to user picks only).
    const int entry = portAddress == kLpt1Address   ? TPrinterForm::kEntryLpt1
                      : portAddress == kLpt2Address ? TPrinterForm::kEntryLpt2
                                                    : TPrinterForm::kEntryOther;
    dialog.ComboBox1()->setCurrentIndex(entry);
    dialog.Edit1()->setText(QString::fromStdString(settings::HexAddressText(portAddress)));
    // Needed because setCurrentIndex does not emit activated, so ComboBox1Change has not run.
    dialog.ApplyFieldRule();
    dialog.CheckBox1()->setChecked(bidirectional);
    dialog.ComboBox1()->setFocus();

    if (dialog.RunModal() != QDialog::Accepted)
        return false;

    bidirectional = dialog.CheckBox1()->isChecked();
    switch (dialog.ComboBox1()->currentIndex()) {
    case TPrinterForm::kEntryLpt1:
        portAddress = kLpt1Address;
        break;
    case TPrinterForm::kEntryLpt2:
        portAddress = kLpt2Address;
        break;
    default: {
        const std::string text = dialog.Edit1()->text().toStdString();
        const auto value = settings::ParseInteger(text);
        if (!value)
            throw std::runtime_error("'" + text + "' ist kein gültiger Integerwert");
        // A larger number is cut, not rejected: 66424 (65536 + 888) gives 888.
        portAddress = settings::LowWord(*value);
        break;
    }
    }
    return true;
}
