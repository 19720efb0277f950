// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Als C-Quelltext exportieren …": the main window's state as an initialisation reads it, written as a
// C header.
#include "cexport.h"

#include <string>

class TMainForm;
class QWidget;

// What "Display initialisieren" would read now; reads the controls, changes nothing.
content::DisplayState CurrentDisplayState(const TMainForm& form);

// The header for that state.
std::string ExportHeader(const TMainForm& form);

// Writes `text` to `path`: created, or replaced as a whole (a failure leaves a file already there as it
// was; a device or a pipe is written directly). Throws std::runtime_error with a German message naming
// the file and the reason.
void WriteExportFile(const std::string& path, const std::string& text);

// The menu command: asks for the file (form.ChooseExportFile, else the file dialog), then writes it.
// Cancelling writes nothing; a failure throws, for the window's error box.
void ExportCSource(TMainForm& form);

// The save dialog for a header.
QString GetExportFileName(QWidget* parent);
