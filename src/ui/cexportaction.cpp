// SPDX-License-Identifier: GPL-3.0-or-later
#include "cexportaction.h"

#include "mainform.h"
#include "outputfile.h"
#include "pageimage.h"
#include "textpage.h"
#include "ui_mainform.h"
#include "widgets.h"

#include <QFileDialog>
#include <QTextBlock>

#include <stdexcept>

namespace {

content::CursorField Field(const TSpinEdit* spin)
{
    const int value = spin->Value();
    return {value, spin->text() == QString::number(value)};
}

} // namespace

content::DisplayState CurrentDisplayState(const TMainForm& form)
{
    const Ui::TMainForm& u = *form.Controls();
    content::DisplayState s;
    s.Organisation = form.FOrganisation;
    s.UserDefined = u.RadioButton2->isChecked();
    s.CharSet = form.FCharSet;
    s.Controls.CursorForm = u.RadioGroup4->ItemIndex();
    s.Controls.DisplayOn = u.CheckBox1->isChecked();
    s.Controls.CursorAttr = u.RadioGroup6->ItemIndex();
    s.Controls.TextAttr = u.RadioGroup5->ItemIndex();
    s.Controls.Graphic1Attr = u.RadioGroup3->ItemIndex();
    s.Controls.Graphic2Attr = u.RadioGroup7->ItemIndex();
    s.Controls.Overlay = u.RadioGroup2->ItemIndex();
    s.Column = Field(u.SpinEdit1);
    s.Row = Field(u.SpinEdit2);
    s.Width = Field(u.SpinEdit3);
    s.Height = Field(u.SpinEdit4);
    s.Geometry = form.FGeometry;
    // The memo's hard lines as the text transfer takes them: a line separator starts a line too. No cell
    // gives more rows than the screen has lines.
    const QTextDocument* doc = u.Memo1->document();
    for (QTextBlock b = doc->begin(); b.isValid() && s.TextLines.size() < drv::kScreenHeight; b = b.next())
        for (const QString& text : b.text().split(QChar::LineSeparator))
            s.TextLines.push_back(content::ToWindows1252(std::u16string_view(
                reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()))));
    s.Page1 = u.Image1->Picture();
    s.Page2 = u.Image2->Picture();
    s.Invert1 = u.CheckBox3->isChecked();
    s.Invert2 = u.CheckBox2->isChecked();
    return s;
}

std::string ExportHeader(const TMainForm& form)
{
    return content::CHeader(CurrentDisplayState(form));
}

void WriteExportFile(const std::string& path, const std::string& text)
{
    drv::OutputFile file(path);
    file.Write(text.data(), text.size());
    if (!file.Close())
        throw std::runtime_error("Der C-Quelltext „" + path + "“ kann nicht geschrieben werden: " +
                                 drv::ErrorText(file.Error()) + ".");
}

QString GetExportFileName(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Als C-Quelltext exportieren"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("C-Header (*.h)"), QStringLiteral("Alle Dateien (*)")});
    dialog.setDefaultSuffix(QStringLiteral("h"));
    dialog.selectFile(QStringLiteral("display.h"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void ExportCSource(TMainForm& form)
{
    // The state is taken before the dialog: the clock draws on while it is open.
    const std::string header = ExportHeader(form);
    const QString path = form.ChooseExportFile ? form.ChooseExportFile() : GetExportFileName(&form);
    if (path.isEmpty())
        return;
    WriteExportFile(path.toLocal8Bit().toStdString(), header);
}
