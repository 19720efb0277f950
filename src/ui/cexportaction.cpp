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

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

[[noreturn]] void ExportFailed(const std::string& path, int error)
{
    throw std::runtime_error("Der C-Quelltext „" + path + "“ kann nicht geschrieben werden: " + drv::ErrorText(error) +
                             ".");
}

void WriteInPlace(const std::string& path, const std::string& text)
{
    drv::OutputFile file(path);
    file.Write(text.data(), text.size());
    if (!file.Close())
        ExportFailed(path, file.Error());
}

// 0, or the errno of the first write, sync or close that failed.
int WriteAllAndClose(int fd, const std::string& text, mode_t mode)
{
    int error = 0;
    for (size_t done = 0; done < text.size() && !error;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (!error && ::fchmod(fd, mode) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    return error;
}

} // namespace

void WriteExportFile(const std::string& path, const std::string& text)
{
    // A header the firmware already includes is only ever replaced by a complete one: the new text goes
    // to a file beside it, renamed over it once written (a full disk leaves the old one as it was).
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        ExportFailed(path, errno);
    if (exists && S_ISDIR(st.st_mode))
        ExportFailed(path, EISDIR);
    if (exists && !S_ISREG(st.st_mode))
        return WriteInPlace(path, text); // a device or a pipe
    // Through a symbolic link the file it names is replaced, not the link; a link that names no path
    // (/dev/stdout to a file) is written through as it is.
    const std::string target = drv::FollowLinks(path);
    if (struct stat t {}; exists && (::stat(target.c_str(), &t) != 0 || t.st_dev != st.st_dev || t.st_ino != st.st_ino))
        return WriteInPlace(path, text);
    mode_t mode = 0;
    if (exists) {
        // A file we may not write is not replaced either.
        const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            ExportFailed(path, errno);
        ::close(fd);
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::filesystem::path where(target);
    const std::string folder = where.has_parent_path() ? where.parent_path().string() : std::string(".");
    std::string temp = folder + "/." + where.filename().string() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder we may not create in, holding a file we may write: that file is written as it is.
        if (exists && (errno == EACCES || errno == EPERM))
            return WriteInPlace(path, text);
        ExportFailed(path, errno);
    }
    int error = WriteAllAndClose(fd, text, mode);
    if (!error && exists && ::chown(temp.c_str(), st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the file simply becomes ours.
    }
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.c_str());
        ExportFailed(path, error);
    }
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
