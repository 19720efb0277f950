// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's texts: caption (with its accelerator), hint, the items of each radio group and the
// field a label's accelerator focuses.
#include "fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// Checks a table of expected texts against the live main form, one row per control, looked up by
// object name. The test creates the form, finds the control, and lets Caption fetch the text from
// wherever that kind of control keeps it. A null caption, hint or buddy switches that comparison
// off, while an empty hint demands an empty tooltip. The items are compared for radio groups only,
// so a radio group's row has to list them all.
struct ControlText {
    const char* name;
    const char* caption;
    const char* hint; // "" for none
    QStringList items = {};
    const char* buddy = nullptr;
};

// Shared by the three display-mode groups. It has to stand above kTexts, which copies it during
// initialisation: objects in one source file are initialised in the order they are defined.
const QStringList kBlockItems = {"aus", "ein", "blinkend", "grau"};

// Captions are compared raw, accelerator marks included: a single & marks the key and && stands
// for a visible ampersand. The two menu entries have a null hint because they are actions, not
// widgets, and an expected hint requires a widget. The images have no caption to compare, only a
// hint.
const ControlText kTexts[] = {
    {"MainForm", "Seiko/Tecdis G242CX5R1AC Display-Testprogramm", ""},
    {"GroupBox1", "Text- && Grafikbildschirm", ""},
    {"TabSheet1", "Grafikseite &1", ""},
    {"TabSheet2", "Grafikseite &2", ""},
    {"TabSheet3", "&Textseite", ""},
    {"TabSheet4", "&Cursor", ""},
    // Right-hand column and the menu bar.
    {"BitBtn1", "Display &initialisieren", ""},
    {"RadioGroup1", "&Organisation", "", {"Nur Text", "Text && Grafik", "Zwei Grafikseiten"}},
    {"RadioGroup2", "Seiten-&Verknüpfung", "", {"OR", "XOR", "AND", "Priority-OR"}},
    {"CheckBox1", "Displa&y ein/aus", ""},
    {"BitBtn10", "&Beenden", ""},
    {"Druckerschnittstelle1", "&Druckerschnittstelle", nullptr},
    {"Beenden1", "&Beenden", nullptr},
    // The two graphics pages.
    {"GroupBox2", "Vorschau", ""},
    {"GroupBox7", "Vorschau", ""},
    {"Image1", nullptr, "Vorschau auf die Grafikseite 1. Sie können mit der Maus in der Grafik malen."},
    {"Image2", nullptr, "Vorschau auf die Grafikseite 2. Sie können mit der Maus in der Grafik malen."},
    {"Label1", "Grafikte&xt", "", {}, "Edit1"},
    {"Label6", "Grafikte&xt", "", {}, "Edit2"},
    {"Edit1", "Text im Grafikmodus", ""},
    {"Edit2", "Text im Grafikmodus", ""},
    {"BitBtn2", "Text &schreiben", ""},
    {"BitBtn16", "Text &schreiben", ""},
    {"BitBtn3", "Schriftart &wählen", ""},
    {"BitBtn15", "Schriftart &wählen", ""},
    {"BitBtn6", "Grafikdatei &laden", "Lädt eine Bitmap-Datei von der Festplatte."},
    {"BitBtn13", "Grafikdatei &laden", "Lädt eine Bitmap-Datei von der Festplatte."},
    {"CheckBox3", "Darstellung in&vertieren", "Kehrt die Darstellung der Grafik auf dem Display um."},
    {"CheckBox2", "Darstellung in&vertieren", "Kehrt die Darstellung der Grafik auf dem Display um."},
    {"RadioGroup3", "D&arstellung", "", kBlockItems},
    {"RadioGroup7", "D&arstellung", "", kBlockItems},
    {"BitBtn4", "Alles &weiß", ""},
    {"BitBtn11", "Alles &weiß", ""},
    {"BitBtn5", "Alles schwar&z", ""},
    {"BitBtn12", "Alles schwar&z", ""},
    // The text page.
    {"GroupBox4", "Te&xt", ""},
    {"RadioGroup5", "D&arstellung", "", kBlockItems},
    {"GroupBox3", "&Zeichensatz", ""},
    {"RadioButton1", "Intern", ""},
    {"RadioButton2", "Benutzerdefiniert", ""},
    {"BitBtn8", "B&earbeiten", ""},
    {"BitBtn9", "Text übertra&gen", ""},
    {"Edit3", "Edit3", ""},
    // The cursor page.
    {"GroupBox5", "Position", ""},
    {"Label2", "&Spalte", "", {}, "SpinEdit1"},
    {"Label3", "&Zeile", "", {}, "SpinEdit2"},
    {"GroupBox6", "Größe", ""},
    {"Label4", "B&reite", "", {}, "SpinEdit3"},
    {"Label5", "Höhe/&Y-Offset", "", {}, "SpinEdit4"},
    {"RadioGroup4", "&Form", "", {"Unterstrich", "Blockcursor"}},
    {"RadioGroup6", "D&arstellung", "", {"aus", "ein", "schnell blinkend", "langsam blinkend"}},
};

// The order of the checks matters where a control's text is not its own property: the form answers
// with its window title and a tab page with the text on its tab, before the casts to the plain
// control classes are tried.
QString Caption(TMainForm& form, QObject* control)
{
    if (control == &form)
        return form.windowTitle();
    if (auto* action = qobject_cast<QAction*>(control))
        return action->text();
    // indexOf gives -1 for a widget that is not a page of the tab control, and also for the null
    // pointer the cast yields when the object is no widget.
    const int tab = form.Controls()->PageControl1->indexOf(qobject_cast<QWidget*>(control));
    if (tab >= 0)
        return form.Controls()->PageControl1->tabText(tab);
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    // Reached by a control of none of these kinds; the text matches no caption in the table, so
    // such a row fails with a readable message.
    return QStringLiteral("(kein Text)");
}

using MainFormTexts = MainFormFixture;

TEST_F(MainFormTexts, EveryControlHasItsCaptionAndHint)
{
    Create();
    for (const ControlText& t : kTexts) {
        SCOPED_TRACE(t.name);
        const QString name = QString::fromLatin1(t.name);
        // findChild searches the descendants only and would not find the form itself, hence the
        // comparison with its own name first.
        QObject* control = name == form->objectName() ? form.get() : form->findChild<QObject*>(name);
        // An unknown name ends the whole test here, since the rows' checks all need the control;
        // the trace names the row.
        ASSERT_NE(control, nullptr);
        if (t.caption) {
            EXPECT_EQ(Caption(*form, control), QString::fromUtf8(t.caption));
        }
        if (t.hint) {
            // Guards the static_cast below, which would be undefined for an object that is not a
            // widget.
            ASSERT_TRUE(control->isWidgetType());
            EXPECT_EQ(static_cast<QWidget*>(control)->toolTip(), QString::fromUtf8(t.hint));
        }
        if (auto* group = qobject_cast<TRadioGroup*>(control)) {
            EXPECT_EQ(group->items(), t.items);
        }
        // The buddy is the field that receives the focus when the label's accelerator is pressed.
        // For example, Label2 with "&Spalte" must point to SpinEdit1.
        if (t.buddy) {
            auto* label = qobject_cast<QLabel*>(control);
            ASSERT_NE(label, nullptr);
            ASSERT_NE(label->buddy(), nullptr);
            EXPECT_EQ(label->buddy()->objectName(), QString::fromLatin1(t.buddy));
        }
    }
}

} // namespace
