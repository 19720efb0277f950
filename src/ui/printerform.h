// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port settings dialog: picks LPT1, LPT2 or any address for the main window.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TPrinterForm;
}

class TPrinterForm : public QDialog {
    Q_OBJECT

public:
    // The entries of ComboBox1, in list order.
    enum Entry { kEntryLpt1 = 0, kEntryLpt2 = 1, kEntryOther = 2 };

    explicit TPrinterForm(QWidget* parent = nullptr);
    ~TPrinterForm() override;

    // The modal run: by default exec(). A replacement plays the user's part and returns
    // QDialog::Accepted or QDialog::Rejected; an empty function restores exec().
    using ModalRun = std::function<int(TPrinterForm&)>;
    void SetModalRun(ModalRun run);
    int RunModal();

    // "andere" selected: Edit1 enabled and white; otherwise disabled in the button-face colour.
    void ApplyFieldRule();

    QLabel* Label1() const;
    QComboBox* ComboBox1() const;
    QLabel* Label2() const;
    QLabel* Label3() const;
    QLineEdit* Edit1() const;
    QCheckBox* CheckBox1() const;
    QPushButton* BitBtn1() const;
    QPushButton* BitBtn2() const;

public slots:
    // The user picked an entry (not run when the program selects one).
    void ComboBox1Change();

private:
    std::unique_ptr<Ui::TPrinterForm> ui;
    ModalRun FModalRun;
};

// The main window's menu command: fills the dialog from the two values, runs it and takes the
// values back on OK: first the flag, then the address (888 / 632 for the list entries, else the
// low 16 bits of Edit1's integer). A text that is no integer throws std::runtime_error
// ("'<text>' ist kein gültiger Integerwert") with the flag already taken and the address kept.
// Cancel changes nothing. True after OK.
bool RunPortDialog(TPrinterForm& dialog, uint16_t& portAddress, bool& bidirectional);
