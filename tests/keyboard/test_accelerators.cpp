// SPDX-License-Identifier: GPL-3.0-or-later
// Alt+letter goes to the first control in the window's order that carries the letter and can take it.
#include "busdecode.h"
#include "chardef.h"
#include "mainform.h"
#include "printerform.h"
#include "ui_mainform.h"
#include "widgets.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

enum class Effect {
    Clicked, // the control was clicked (a check box toggled) and has the focus
    Focused, // the control has the focus, nothing was clicked; a radio group means its checked button
    Page,    // the page is in front, nothing was clicked
    None,    // nothing clicked, focus and page unchanged
};

struct Row {
    Qt::Key key;
    Effect effect;
    const char* target;
    const char* start = nullptr; // where the focus is before the key; the page tabs when not given
    bool shift = false;          // Alt+Shift+key, which counts as Alt+key
};

QWidget* Resolve(QWidget* window, const char* name)
{
    QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
    if (auto* group = qobject_cast<TRadioGroup*>(w))
        return group->Button(group->ItemIndex());
    return w;
}

// Presses Alt+key with the focus on `start` and checks the row's effect. Every push button's own
// handlers are cut off beforehand, so no dialog opens and nothing closes.
void Press(QWidget* window, QWidget* start, QTabWidget* pages, const Row& row, const std::string& where)
{
    SCOPED_TRACE(where + (row.shift ? ", Alt+Shift+" : ", Alt+") + QKeySequence(row.key).toString().toStdString());
    std::map<QAbstractButton*, std::unique_ptr<QSignalSpy>> clicks;
    std::map<QAbstractButton*, bool> checked;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        clicks[b] = std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked);
        checked[b] = b->isChecked();
    }
    start->setFocus();
    ASSERT_TRUE(start->hasFocus());
    QWidget* const front = pages ? pages->currentWidget() : nullptr;

    QTest::keyClick(start, row.key, row.shift ? Qt::AltModifier | Qt::ShiftModifier : Qt::AltModifier);

    QWidget* target = row.target ? Resolve(window, row.target) : nullptr;
    ASSERT_TRUE(row.effect == Effect::None || target) << row.target;
    auto* targetButton = row.effect == Effect::Clicked ? qobject_cast<QAbstractButton*>(target) : nullptr;
    for (const auto& [button, spy] : clicks) {
        EXPECT_EQ(spy->count(), button == targetButton ? 1 : 0) << button->objectName().toStdString() << " "
                                                                << button->text().toStdString();
        if (button != targetButton || !button->isCheckable()) {
            EXPECT_EQ(button->isChecked(), checked[button]) << button->text().toStdString();
        } else if (qobject_cast<QCheckBox*>(button)) {
            EXPECT_NE(button->isChecked(), checked[button]) << "not toggled";
        }
    }
    switch (row.effect) {
    case Effect::Clicked:
    case Effect::Focused:
        EXPECT_TRUE(target->hasFocus()) << "focus on " << QApplication::focusWidget()->objectName().toStdString();
        break;
    case Effect::Page:
        EXPECT_EQ(pages->currentWidget(), target);
        break;
    case Effect::None:
        EXPECT_TRUE(start->hasFocus());
        break;
    }
    if (row.effect != Effect::Page && pages) {
        EXPECT_EQ(pages->currentWidget(), front);
    }
}

void Activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void CutOffButtons(QWidget* window)
{
    for (QPushButton* b : window->findChildren<QPushButton*>())
        QObject::disconnect(b, &QAbstractButton::clicked, nullptr, nullptr);
}

enum Tab { kGraphic1 = 0, kGraphic2 = 1, kText = 2, kCursor = 3 };

TEST(Accelerators, MainWindowEachPage)
{
    const struct {
        const char* page;
        int organisation;
        int tab;
        std::vector<Row> rows;
    } pages[] = {
        {"Grafikseite 1",
         2,
         kGraphic1,
         {
             {Qt::Key_W, Effect::Clicked, "BitBtn3"},   // "Schriftart &wählen" before "Alles &weiß"
             {Qt::Key_W, Effect::Clicked, "BitBtn3", "Edit1"}, // also from within the edit field
             {Qt::Key_V, Effect::Clicked, "CheckBox3"}, // "Darstellung in&vertieren" before "Seiten-&Verknüpfung"
             {Qt::Key_Z, Effect::Clicked, "BitBtn5"},
             {Qt::Key_S, Effect::Clicked, "BitBtn2"},
             {Qt::Key_L, Effect::Clicked, "BitBtn6"},
             {Qt::Key_X, Effect::Focused, "Edit1"}, // not page 2's field
             {Qt::Key_A, Effect::Focused, "RadioGroup3"},
             {Qt::Key_Y, Effect::Clicked, "CheckBox1"},
             {Qt::Key_I, Effect::Clicked, "BitBtn1"},
             {Qt::Key_O, Effect::Focused, "RadioGroup1"},
             {Qt::Key_B, Effect::Clicked, "BitBtn10"}, // the button before the menu; both close
             {Qt::Key_2, Effect::Page, "TabSheet2"},
             {Qt::Key_C, Effect::Page, "TabSheet4"},
             {Qt::Key_T, Effect::None, nullptr}, // the text page's tab is hidden
             {Qt::Key_Q, Effect::None, nullptr},
             {Qt::Key_W, Effect::Clicked, "BitBtn3", nullptr, true},
             {Qt::Key_X, Effect::Focused, "Edit1", nullptr, true},
             {Qt::Key_C, Effect::Page, "TabSheet4", "Edit1", true},
             {Qt::Key_Q, Effect::None, nullptr, "Edit1", true},
         }},
        {"Grafikseite 2",
         2,
         kGraphic2,
         {
             {Qt::Key_W, Effect::Clicked, "BitBtn15"},
             {Qt::Key_V, Effect::Clicked, "CheckBox2"},
             {Qt::Key_Z, Effect::Clicked, "BitBtn12"},
             {Qt::Key_X, Effect::Focused, "Edit2"},
             {Qt::Key_A, Effect::Focused, "RadioGroup7"},
             {Qt::Key_1, Effect::Page, "TabSheet1"},
         }},
        {"Textseite",
         0,
         kText,
         {
             {Qt::Key_V, Effect::Focused, "RadioGroup2"}, // no invert box on this page
             {Qt::Key_W, Effect::None, nullptr},          // only on the hidden graphics pages
             {Qt::Key_Z, Effect::Focused, "RadioButton1"},
             {Qt::Key_X, Effect::Focused, "Memo1"},
             {Qt::Key_E, Effect::Clicked, "BitBtn8"},
             {Qt::Key_G, Effect::Clicked, "BitBtn9"},
             {Qt::Key_G, Effect::Clicked, "BitBtn9", "Memo1"},
             {Qt::Key_G, Effect::Clicked, "BitBtn9", "Memo1", true},
             {Qt::Key_A, Effect::Focused, "RadioGroup5"},
             {Qt::Key_Y, Effect::Clicked, "CheckBox1"},
             {Qt::Key_1, Effect::None, nullptr},
         }},
        {"Cursor, zwei Grafikseiten",
         2,
         kCursor,
         {
             {Qt::Key_Y, Effect::Clicked, "CheckBox1"}, // the field behind "Höhe/&Y-Offset" is disabled
             {Qt::Key_S, Effect::Focused, "SpinEdit1"},
             {Qt::Key_Z, Effect::Focused, "SpinEdit2"},
             {Qt::Key_R, Effect::Focused, "SpinEdit3"},
             {Qt::Key_Y, Effect::Clicked, "CheckBox1", "SpinEdit1"},
             {Qt::Key_F, Effect::None, nullptr}, // "&Form" is disabled
             {Qt::Key_A, Effect::Focused, "RadioGroup6"},
         }},
        {"Cursor, nur Text",
         0,
         kCursor,
         {
             {Qt::Key_Y, Effect::Focused, "SpinEdit4"},
             {Qt::Key_F, Effect::Focused, "RadioGroup4"},
         }},
    };

    QTemporaryDir dir;
    drv::PortRecorder rec;
    TMainForm form(rec, QDir(dir.path()).filePath(QStringLiteral("displaytest.INI")).toStdString());
    form.ReportError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    Activate(&form);
    CutOffButtons(&form);
    Ui::TMainForm& ui = *form.Controls();
    for (const auto& page : pages) {
        for (const Row& row : page.rows) {
            ui.RadioGroup1->SetItemIndex(page.organisation);
            ui.PageControl1->setCurrentIndex(page.tab);
            rec.Clear();
            QWidget* start = row.start ? Resolve(&form, row.start) : ui.PageControl1->tabBar();
            Press(&form, start, ui.PageControl1, row, page.page);
        }
    }
}

TEST(Accelerators, CharacterSetEditor)
{
    TCharDefForm dialog;
    Activate(&dialog);
    CutOffButtons(&dialog);
    QWidget* start = dialog.findChild<QWidget*>(QStringLiteral("SpinEdit3"));
    Press(&dialog, start, nullptr, {Qt::Key_W, Effect::Clicked, "BitBtn3"}, "Zeichensatz");
    Press(&dialog, start, nullptr, {Qt::Key_O, Effect::None, nullptr}, "Zeichensatz");
}

TEST(Accelerators, PortDialog)
{
    TPrinterForm dialog;
    Activate(&dialog);
    CutOffButtons(&dialog);
    QWidget* start = dialog.findChild<QWidget*>(QStringLiteral("ComboBox1"));
    // Both labels lead nowhere; "&Bidirektional" is disabled.
    for (const Qt::Key key : {Qt::Key_D, Qt::Key_S, Qt::Key_B})
        Press(&dialog, start, nullptr, {key, Effect::None, nullptr}, "Schnittstelle");
}

} // namespace
