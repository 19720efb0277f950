// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: owns all state, wires every control to the display operations.
#include "bus.h"
#include "display.h"
#include "modulecheck.h"

#include "charset.h"
#include "random.h"
#include "settingsfile.h"

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TMainForm;
}
class TCharDefForm;
class TPrinterForm;
class GraphicPageEditor;
class TSpinEdit;
class QTimer;

extern const char* const kApplicationTitle; // captions the error boxes

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The sink receives every port write; the settings are read here and written at close.
    TMainForm(drv::PortSink& sink, settings::SettingsPaths settingsPaths, QWidget* parent = nullptr);
    ~TMainForm() override;

    void SetDialogs(TCharDefForm* charDef, TPrinterForm* printer);

    // Bus
    void WriteData(int value) { FBus.WriteData(value); }
    void WriteCommand(int code) { FBus.WriteCommand(code); }

    // Display operations
    void InitDisplay();
    void SetCursorForm();
    void SetDisplayOnOff();
    void SetOverlay();
    void SetCursorAddress();
    void TransferText();
    void UploadCharSet();
    void TransferGraphicPage(int page);
    int CharSetMemoryNeed(const content::TCharSetStore& store) const;
    std::string SettingsFileName() const { return FSettingsPaths.write; }

    // The close for SIGINT and SIGTERM: nobody is there to answer a box, so settings that cannot be
    // written are reported on standard error and ExitCode() becomes 1.
    void CloseBySignal();
    int ExitCode() const { return FExitCode; }

    // The clock: draws the time of day into page 1's picture; writes nothing.
    void Timer1Timer();

    // Line and column of the memo's caret, both from 0.
    std::pair<uint16_t, uint16_t> GetMemoCaret() const;

    // Every handler runs through this: an error ends the operation and is shown, the program goes on.
    void Guarded(const std::function<void()>& operation);

    // "Modul prüfen …": the back end to read from when the check starts (null: it cannot read, as the
    // parallel port), and where its lines are wired. Set by the application; unset, the check cannot read.
    std::function<drv::BusReader*()> ModuleReader;
    drv::LineWhere ModuleLineWhere;
    // What the report says first (empty: nothing), e.g. that the check reads the virtual display.
    std::function<std::string()> ModuleCheckNote;
    void CheckModule();

    // Test seams.
    std::function<bool(const QString& text)> AskYesNo;     // the memory-rule question
    // How the check's dialog is run: by default exec(); a test may step it itself.
    std::function<void(class CheckDialog& dialog)> RunCheckDialog;
    std::function<void(const QString& text)> ReportError;  // the top-level error box
    std::function<QString()> ChooseExportFile;             // "Als C-Quelltext exportieren …"; empty: cancelled
    void SetRandomSource(std::unique_ptr<content::RandomSource> random) { FRandom = std::move(random); }

    Ui::TMainForm* Controls() const { return ui.get(); }
    GraphicPageEditor* PageEditor(int page) const { return page == 1 ? FPage1.get() : FPage2.get(); }
    QTimer* ClockTimer() const { return FTimer1; }

    // State (fields of the window)
    content::TCharSetStore FCharSet{};
    QImage FWorkBitmap;
    // The text placement flags of the two pages live in their page editors (PlaceTextArmed()).
    int FLastX = 0;
    int FLastY = 0;
    uint8_t FOrganisation = 0;
    drv::DisplayGeometry FGeometry;
    uint16_t FPortAddress = 888;
    bool FBidirectional = false;

signals:
    void PortAddressChanged(uint16_t address);
    void PortChosen(uint16_t address); // OK in the port dialog, the address changed or not
    void SimulationRequested();
    void Closed(); // the main window closed: the application ends

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void RadioGroup1Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void BitBtn8Click();
    void Memo1Change();
    void Druckerschnittstelle1Click();
    bool AskMemoryQuestion();
    void FitSpinEdit(TSpinEdit* spin, int maximum, bool modValue, int fixedValue);
    void ConnectHandlers();
    void SetUpGlyphs();

    std::unique_ptr<Ui::TMainForm> ui;
    drv::PortSink& FSink;
    drv::Bus FBus;
    settings::SettingsPaths FSettingsPaths;
    bool FClosingBySignal = false;
    int FExitCode = 0;
    std::unique_ptr<content::RandomSource> FRandom;
    std::unique_ptr<GraphicPageEditor> FPage1;
    std::unique_ptr<GraphicPageEditor> FPage2;
    TCharDefForm* FCharDefForm = nullptr;
    TPrinterForm* FPrinterForm = nullptr;
    QTimer* FTimer1 = nullptr;
    bool FShown = false;
    bool FMemoDoubleClick = false;
    int FGuardDepth = 0;
};

extern TMainForm* MainForm;
