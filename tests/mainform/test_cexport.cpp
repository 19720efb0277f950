// SPDX-License-Identifier: GPL-3.0-or-later
// "Als C-Quelltext exportieren …": the header, compiled and run, sends exactly what the window sends for
// the same state, at start-up and after changes in the window; the export itself sends and changes nothing.
#include "fixture.h"

#include "cexportaction.h"
#include "chardef.h"
#include "cheader.h"
#include "paramname.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace testsupport;

namespace {

using MainFormExport = MainFormFixture;

// Builds and runs the exported header and compares the bytes it sends with the trace, one by one.
// The ASSERTs leave only this helper, so the calling test carries on after a failure and still
// makes its later checks.
void ExpectSameBytes(const std::string& header, const std::vector<BusByte>& trace)
{
    const CBuild build = SendThroughRecorder(header);
    ASSERT_TRUE(build.ok) << build.messages;
    const std::vector<BusByte> sent = RecordedBytes(build.output);
    ASSERT_EQ(sent.size(), trace.size());
    // Equal sizes, asserted above, let one bound serve both vectors. A mismatch in the fourth byte
    // stops the loop at 3, which the message names; a full match leaves first at the size.
    size_t first = 0;
    while (first < sent.size() && sent[first] == trace[first])
        ++first;
    EXPECT_EQ(first, sent.size()) << "first difference at byte " << first;
}

// The state the program starts in is the one its first initialisation runs in: before the window shows.
TEST_F(MainFormExport, StartUpExportIsTheStartUpTrace)
{
    // CreateAndShow would not do here: it clears the recorder after showing the window and so
    // would throw away the very trace this test compares with.
    Create();
    const std::string header = ExportHeader(*form);
    // Checked before the window shows, so it covers both building the window and exporting; a byte
    // sent by either would also end up in the trace compared below.
    EXPECT_TRUE(rec.writes.empty());
    form->show();
    ExpectSameBytes(header, Bytes());
}

// The window with a character set editor that defines a character when it is opened.
struct EditorFixture : MainFormFixture {
    // Outlives the window's closing in TearDown, since members are destroyed only after that. The
    // window gets its address through SetDialogs, and only in the change that opens the editor.
    TCharDefForm editor;
};

// One way to alter the window before exporting. The list is built when no fixture exists yet, so
// apply is handed the running test's fixture as an argument. The name becomes the test's suffix,
// which gtest needs to be unique.
struct Change {
    const char* name;
    std::function<void(EditorFixture&)> apply;
};

// gtest finds this by argument-dependent lookup and prints the name in failures; without it a
// parameter would be shown as raw bytes.
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// A static inside the function is built on the first call, so the instantiation below, which runs
// during static initialisation, can't meet an unbuilt list.
const std::vector<Change>& Changes()
{
    static const std::vector<Change> changes = {
        {"TextOnly", [](EditorFixture& f) { f.ui().RadioGroup1->SetItemIndex(0); }},
        {"TextAndGraphics", [](EditorFixture& f) { f.ui().RadioGroup1->SetItemIndex(1); }},
        {"TwoGraphicsAgain",
         [](EditorFixture& f) {
             // Goes to text only and back, so the export is taken after a change of organisation
             // and not from an untouched window.
             f.ui().RadioGroup1->SetItemIndex(0);
             f.ui().RadioGroup1->SetItemIndex(2);
         }},
        {"TextTyped",
         [](EditorFixture& f) {
             f.ui().RadioGroup1->SetItemIndex(0);
             f.ui().Memo1->setFocus();
             QTest::keyClicks(f.ui().Memo1, QStringLiteral("Hallo"));
             QTest::keyClick(f.ui().Memo1, Qt::Key_Return);
             f.ui().Memo1->insertPlainText(QStringLiteral("Grüße, € 20\u2028zweite Zeile"));
         }},
        {"GraphicsPainted",
         [](EditorFixture& f) {
             TImage* image = f.ui().Image1;
             QTest::mousePress(image, Qt::LeftButton, {}, QPoint(10, 10));
             // Draws a stroke in steps of 7: x runs 11, 18 … 193 with y as half of it, rounded
             // down (5, 9 … 96), and the release ends it at 200, 100.
             for (int x = 11; x < 200; x += 7)
                 QTest::mouseMove(image, QPoint(x, x / 2));
             QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(200, 100));
             f.ui().BitBtn12->click(); // page 2 all black
             f.ui().CheckBox2->SetChecked(true);
         }},
        {"CharacterDefined",
         [](EditorFixture& f) {
             f.ui().RadioGroup1->SetItemIndex(0);
             f.form->SetDialogs(&f.editor, nullptr);
             // Stands in for the modal run and has to be set before BitBtn8 opens the editor. It
             // paints two pixels and returns Accepted as if the user had confirmed, so nothing
             // waits for input.
             f.editor.ModalRun = [&f](QDialog& d) {
                 d.findChild<TSpinEdit*>(QStringLiteral("SpinEdit1"))->SetValue(10); // 10 pixels wide
                 f.editor.PaintBox1MouseDown(Qt::LeftButton, {}, 1, 1);
                 f.editor.PaintBox1MouseDown(Qt::LeftButton, {}, 5, 3);
                 return int(QDialog::Accepted);
             };
             f.ui().BitBtn8->click();
         }},
        {"SettingsChanged",
         [](EditorFixture& f) {
             f.ui().RadioGroup1->SetItemIndex(1);
             f.ui().RadioGroup2->SetItemIndex(3);
             f.ui().CheckBox1->SetChecked(false);
             f.ui().RadioGroup6->SetItemIndex(2);
             f.ui().RadioGroup4->SetItemIndex(0);
             f.ui().SpinEdit1->SetValue(7);
             f.ui().SpinEdit2->SetValue(12);
             f.ui().SpinEdit3->SetValue(3);
         }},
        // A number typed into a field and not yet corrected: the initialisation corrects it.
        {"FieldTypedNotLeft",
         [](EditorFixture& f) {
             f.ui().RadioGroup1->SetItemIndex(0);
             QLineEdit* edit = f.ui().SpinEdit1->findChild<QLineEdit*>();
             edit->selectAll();
             // The selected text is replaced by the typed 0. Neither Enter nor a change of focus
             // follows, so the field keeps a number it has not yet corrected; the ASSERT makes
             // sure that this state was really reached.
             QTest::keyClicks(f.ui().SpinEdit1, QStringLiteral("0"));
             ASSERT_EQ(f.ui().SpinEdit1->text(), QStringLiteral("0"));
             // and a field emptied: it reports its minimum, which its text does not show
             f.ui().SpinEdit2->findChild<QLineEdit*>()->selectAll();
             QTest::keyClick(f.ui().SpinEdit2, Qt::Key_Backspace);
             ASSERT_EQ(f.ui().SpinEdit2->text(), QString());
         }},
    };
    return changes;
}

// WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class MainFormExportChanges : public EditorFixture, public ::testing::WithParamInterface<Change> {};

TEST_P(MainFormExportChanges, ExportIsWhatInitialisingSends)
{
    EditorFixture& f = *this;
    f.CreateAndShow();
    f.form->ClockTimer()->stop(); // nothing but the change draws into page 1
    GetParam().apply(f);
    // Kept for the comparison after the export: in FieldTypedNotLeft this is the uncorrected 0,
    // which reading the controls must not turn into a valid number.
    const QString fieldText = f.ui().SpinEdit1->text();
    // Drops what the change itself sent, so the trace holds only the initialisation started by
    // BitBtn1.
    f.rec.Clear();
    const std::string header = ExportHeader(*f.form);
    EXPECT_TRUE(f.rec.writes.empty()) << "the export sends nothing";
    EXPECT_EQ(f.ui().SpinEdit1->text(), fieldText) << "nor does it touch the controls";
    // Has to come after the export: initialising corrects typed numbers, and a header made
    // afterwards would no longer describe the state the user left.
    f.ui().BitBtn1->click();
    ExpectSameBytes(header, f.Bytes());
    EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join(QStringLiteral("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, MainFormExportChanges, ::testing::ValuesIn(Changes()),
                         [](const auto& info) { return ParamName(info.param.name); });

// Looks only at the entries directly on the menu bar and compares the whole text, ampersand
// included. Returns null when there is none, which callers assert against before triggering.
QAction* ExportAction(QMainWindow& window)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->text() == QStringLiteral("Als C-Q&uelltext exportieren …"))
            return a;
    return nullptr;
}

// A file that can't be opened gives a marker text, so it can't pass for an empty file in the
// comparison.
std::string ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

TEST_F(MainFormExport, MenuCommandWritesTheHeaderOfTheMomentItWasChosen)
{
    CreateAndShow();
    form->ClockTimer()->stop();
    QAction* action = ExportAction(*form);
    ASSERT_NE(action, nullptr);
    const std::string expected = ExportHeader(*form);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("start.h"));
    // Runs while the command waits for a file name. The tick comes after expected was made, so the
    // file matches only if the command builds its header before it asks.
    form->ChooseExportFile = [&] {
        form->Timer1Timer(); // the clock draws on while the dialog is open
        return path;
    };
    rec.Clear();
    action->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_TRUE(rec.writes.empty());
}

// Alt+U reaches the command from anywhere in the window: no control of the window carries the letter.
TEST_F(MainFormExport, ReachedByItsAccelerator)
{
    CreateAndShow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    int asked = 0;
    form->ChooseExportFile = [&] {
        ++asked;
        return QString();
    };
    // One start in an input field and one on a button. The casts give the list a single element
    // type. The empty path returned above counts as cancelled, so each key press only raises the
    // counter.
    for (QWidget* start : {static_cast<QWidget*>(ui().SpinEdit1), static_cast<QWidget*>(ui().BitBtn1)}) {
        start->setFocus();
        QTest::keyClick(start, Qt::Key_U, Qt::AltModifier);
    }
    EXPECT_EQ(asked, 2);
}

TEST_F(MainFormExport, MenuCommandCancelledOrRefused)
{
    CreateAndShow();
    QAction* action = ExportAction(*form);
    ASSERT_NE(action, nullptr);
    form->ChooseExportFile = [] { return QString(); };
    action->trigger();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".h")).size(), 0);

    // The folder fehlt is never created, so opening the file for writing fails and the error has
    // to name the full path.
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("fehlt/x.h"));
    form->ChooseExportFile = [&] { return missing; };
    action->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.front(), QStringLiteral("Der C-Quelltext „%1“ kann nicht geschrieben werden: Datei oder Ordner "
                                             "nicht gefunden.")
                                  .arg(missing));
}

} // namespace
