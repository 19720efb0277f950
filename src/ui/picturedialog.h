// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture-file dialog of "Grafikdatei laden": the toolkit-drawn file dialog with a preview pane.
#include <QString>

class QWidget;

// The chosen file's full path, or an empty string on cancel. Starts in the folder used last.
QString GetPictureFileName(QWidget* parent, const QString& title);
