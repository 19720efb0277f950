// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandconsole.h"

#include "commands.h"
#include "outputfile.h"
#include "ui_commandconsole.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>

#include <QLocale>

#include <algorithm>
#include <climits>
#include <set>

namespace {

// Bytes sent in one go between two looks at the clock; a tick takes about this long at most, so the
// window stays responsive on the slowest back end.
constexpr size_t kPieceBytes = 512;
constexpr qint64 kTickMs = 30;

constexpr const char* kErrorColour = "#c00000";
constexpr const char* kWarningColour = "#9a5b00";
constexpr const char* kCommandColour = "#1f3f9f";

// The trailing blank lets the user type the parameters straight after picking a word.
QStringList CompletionWords()
{
    QStringList words;
    std::set<std::string> seen;
    // A name that occurs more than once in the table is offered once; the set remembers those
    // already taken.
    for (const drv::cmd::CommandName& c : drv::cmd::kCommandNames)
        if (seen.insert(c.name).second)
            words << QString::fromLatin1(c.name) + QLatin1Char(' ');
    words << QStringLiteral("STATUS") << QStringLiteral("PAUSE ") << QStringLiteral("C ") << QStringLiteral("D ");
    // The reads without parameters are complete as they stand.
    for (QString& w : words)
        if (w == QLatin1String("CSRR ") || w == QLatin1String("SLEEP IN "))
            w.chop(1);
    // The popup lists matches in the order of the model, so this sort is what makes it
    // alphabetical.
    words.sort();
    return words;
}

// "Spalte 5" of a typed line; "Zeile 2, Spalte 5" when several lines were pasted at once.
QString Where(const script::Diagnostic& d, int lead)
{
    // Trimming shifts just the first line. Three leading blanks and an error in column 2 of the
    // trimmed text give "Spalte 5"; later lines kept their own blanks, so their column needs no
    // correction.
    if (d.line > 1)
        return QStringLiteral("Zeile %1, Spalte %2").arg(d.line).arg(d.column);
    return QStringLiteral("Spalte %1").arg(d.column + lead);
}

} // namespace

void HistoryLineEdit::AddHistory(const QString& line)
{
    // An immediate repeat is not stored again, while A, B, A keeps all three.
    if (!line.isEmpty() && (history_.isEmpty() || history_.back() != line))
        history_ << line;
    // An index equal to the size means the line being typed, one past the newest entry.
    index_ = static_cast<int>(history_.size());
    draft_.clear();
}

void HistoryLineEdit::keyPressEvent(QKeyEvent* event)
{
    const bool up = event->key() == Qt::Key_Up, down = event->key() == Qt::Key_Down;
    if ((!up && !down) || history_.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int size = static_cast<int>(history_.size());
    // Stepping away from the typed line saves it first, so that Down can bring it back unsent.
    if (index_ == size)
        draft_ = text();
    // With 3 entries the index starts at 3: Up gives 2, the newest, and stops at 0, the oldest;
    // Down from 2 returns to 3, the draft.
    index_ = std::clamp(index_ + (up ? -1 : 1), 0, size);
    setText(index_ == size ? draft_ : history_[index_]);
}

CommandConsole::CommandConsole(drv::PortSink& sink, const uint16_t& portAddress, sim::Module& simulation, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::CommandConsole>()), simulation_(simulation),
      bus_(sink, portAddress)
{
    ui_->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui_->outputView->setFont(fixed);
    ui_->commandEdit->setFont(fixed);
    // Roughly 90 digits by 20 lines of the fixed font; frame and scroll bar take their share of
    // it.
    ui_->outputView->setMinimumSize(ui_->outputView->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 90,
                                    ui_->outputView->fontMetrics().lineSpacing() * 20);
    auto* completer = new QCompleter(CompletionWords(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    ui_->commandEdit->setCompleter(completer);
    ui_->sendButton->setDefault(true);
    // Progress counts in thousandths; Tick scales by the same 1000, so both must change together.
    ui_->progressBar->setRange(0, 1000);

    connect(ui_->commandEdit, &QLineEdit::returnPressed, this, [this] {
        // Enter that picks a completion only completes.
        if (ui_->commandEdit->completer()->popup()->isVisible())
            return;
        ui_->sendButton->click();
    });
    connect(ui_->sendButton, &QPushButton::clicked, this, [this] {
        // A refused line stays in the field to be corrected. It is cleared once its run has
        // started, even if sending then fails.
        if (SendLine(ui_->commandEdit->text()))
            ui_->commandEdit->clear();
        ui_->commandEdit->setFocus();
    });
    connect(ui_->runButton, &QPushButton::clicked, this, &CommandConsole::RunClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &CommandConsole::Cancel);
    connect(ui_->saveButton, &QPushButton::clicked, this, &CommandConsole::SaveClicked);
    // The view follows the output to its end unless the reader has scrolled back. The text edit's own
    // following stops for good once the scroll bar appears and the lines wrap anew narrower.
    QScrollBar* bar = ui_->outputView->verticalScrollBar();
    // New output grows the range. Jumping to the new maximum also triggers valueChanged below,
    // which finds the bar at its end and keeps followOutput_ set.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (followOutput_)
            bar->setValue(max);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followOutput_ = value >= bar->maximum(); });
    // One shot at a time: Tick arms the timer again itself, with 0 for the next piece or the
    // length of a pause.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CommandConsole::Tick);
    UpdateControls();
}

CommandConsole::~CommandConsole() = default;

// Escaping comes before the line breaks are put in, otherwise the <br> would be shown as text. A
// null colour leaves the view's own.
void CommandConsole::Print(const QString& text, const char* colour, bool bold)
{
    // Every blank kept (an odd run of them lost one, and a long read's columns slipped); lines still wrap.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">") +
                   text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</span>");
    if (bold)
        html = QStringLiteral("<b>") + html + QStringLiteral("</b>");
    if (colour)
        html = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(QLatin1String(colour), html);
    ui_->outputView->appendHtml(html);
}

QString CommandConsole::OutputText() const { return ui_->outputView->toPlainText(); }

void CommandConsole::UpdateControls()
{
    // The send button is not touched here: SendLine itself refuses a line during a run and says
    // so.
    const bool running = Running();
    ui_->runButton->setEnabled(!running);
    // A typed PAUSE can be stopped as well.
    ui_->cancelButton->setEnabled(running);
    // A typed line moves the bar's value too, but the bar is not shown for it.
    ui_->progressBar->setVisible(running && fromFile_);
    ui_->saveButton->setEnabled(!typed_.isEmpty());
}

bool CommandConsole::SendLine(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Echoed before the checks, so that an error message stands below the line it belongs to.
    Print(QStringLiteral("> ") + trimmed, kCommandColour, true);
    if (Running()) {
        Print(QStringLiteral("Fehler: ein Befehl oder Skript läuft noch – erst nach seinem Ende oder „Abbrechen“; nichts gesendet."),
              kErrorColour);
        return false;
    }
    auto s = std::make_unique<script::Script>(script::ParseScript(trimmed.toStdString()));
    // The column of the line typed: leading blanks were trimmed. Lines pasted at once: which of them.
    const int lead = static_cast<int>(line.indexOf(trimmed));
    // Start prints the warnings but is not given the offset; it reads it from here.
    typedLead_ = lead;
    if (!s->ok) {
        Print(QStringLiteral("Fehler (%1): %2; nichts gesendet.")
                  .arg(Where(s->error, lead), QString::fromStdString(s->error.message)),
              kErrorColour);
        return false;
    }
    // Past the parser, so saved scripts hold no line that failed to parse. Unlike the history,
    // typed_ keeps immediate repeats, since sending a command twice may be intended.
    ui_->commandEdit->AddHistory(trimmed);
    typed_ << trimmed;
    return Start(std::move(s), QString(), false);
}

bool CommandConsole::RunScript(const QString& path)
{
    // Only a file: a FIFO without a writer or a terminal would hold the window's thread for good.
    if (const QFileInfo info(path); info.exists() && !info.isFile() && !info.isDir()) {
        Print(QStringLiteral("Fehler: Das Skript %1 kann nicht gelesen werden: das ist keine gewöhnliche Datei "
                             "(eine Pipe oder ein Gerät sendet „--send“).")
                  .arg(path),
              kErrorColour);
        return false;
    }
    std::string text, error;
    // A missing path and a folder pass the test above and are left to ReadScriptFile, whose error
    // text is shown.
    if (!script::ReadScriptFile(QFile::encodeName(path).toStdString(), text, error)) {
        Print(QStringLiteral("Fehler: Das Skript %1 kann nicht gelesen werden: %2.").arg(path, QString::fromStdString(error)),
              kErrorColour);
        return false;
    }
    return RunScriptText(text, QFileInfo(path).fileName());
}

bool CommandConsole::RunScriptText(const std::string& text, const QString& name)
{
    Print(QStringLiteral("> Skript %1").arg(name), kCommandColour, true);
    if (Running()) {
        Print(QStringLiteral("Fehler: ein Skript läuft noch; nichts gesendet."), kErrorColour);
        return false;
    }
    // The whole text is parsed before the first byte goes out, so a syntax error in the last line
    // still means nothing was sent.
    auto s = std::make_unique<script::Script>(script::ParseScript(text));
    if (!s->ok) {
        Print(QStringLiteral("Fehler: %1; das Skript wurde nicht gesendet.")
                  .arg(QString::fromStdString(script::FormatDiagnostic(name.toStdString(), s->error))),
              kErrorColour);
        return false;
    }
    return Start(std::move(s), name, true);
}

// Common to typed lines and scripts. True means that the run was started, not that it succeeded: a
// short typed line may already have ended, with Finished emitted, before this returns.
bool CommandConsole::Start(std::unique_ptr<script::Script> s, const QString& name, bool fromFile)
{
    for (const script::Diagnostic& w : s->warnings)
        Print(fromFile ? QStringLiteral("Warnung: %1").arg(QString::fromStdString(script::FormatDiagnostic(name.toStdString(), w)))
                       : QStringLiteral("Warnung (%1): %2").arg(Where(w, typedLead_), QString::fromStdString(w.message)),
              kWarningColour);
    // Asked anew for every run, so a changed answer takes effect with the next line or script.
    const Reader reader = reader_ ? reader_() : Reader{};
    ui_->statusLabel->setText(reader.module          ? QStringLiteral("Lesebefehle beantwortet das Modul über /RD.")
                              : reader.noRead.empty() ? QStringLiteral("Lesebefehle beantwortet die Display-Simulation (kein Modul am Port).")
                                                      : QStringLiteral("Lesebefehle beantwortet die Display-Simulation: %1.")
                                                            .arg(QString::fromStdString(reader.noRead)));
    // Stored before the runner is built from it, and End drops the runner before the script.
    script_ = std::move(s);
    script::BusAccess access;
    access.bus = &bus_;
    access.module = reader.module;
    access.simulation = &simulation_;
    access.noRead = reader.noRead;
    runner_ = std::make_unique<script::Runner>(*script_, access);
    runName_ = name;
    fromFile_ = fromFile;
    saidNoRead_ = false;
    ui_->progressBar->setValue(0);
    // Must follow the assignment of fromFile_, which decides whether the bar is visible.
    UpdateControls();
    // A typed line is sent at once; a script a piece at a time from the event loop.
    if (fromFile)
        timer_.start(0);
    else
        Tick();
    return true;
}

void CommandConsole::ShowAnswers()
{
    // Called after every piece, so answers appear in the view before the closing message of End.
    for (const script::Answer& a : runner_->TakeAnswers()) {
        const QString text = QString::fromStdString(script::AnswerText(a));
        Print(fromFile_ ? QStringLiteral("Zeile %1: %2").arg(a.line).arg(text) : text);
        // The reason is given after the first answer that carries one, then not again in this run;
        // Start resets the flag.
        if (!a.noRead.empty() && !saidNoRead_) {
            Print(QStringLiteral("Das Modul kann nicht lesen (%1); geantwortet hat die Display-Simulation.")
                      .arg(QString::fromStdString(a.noRead)),
                  kWarningColour);
            saidNoRead_ = true;
        }
    }
}

void CommandConsole::Tick()
{
    if (!runner_)
        return;
    QElapsedTimer clock;
    clock.start();
    script::Runner::State state;
    // The clock is read after a piece, so at 10 ms a piece a script sends three and then yields. A
    // typed line ignores the clock and goes on until it pauses, fails or is done.
    do {
        state = runner_->Run(kPieceBytes);
        ShowAnswers();
    } while (state == script::Runner::State::Running && (!fromFile_ || clock.elapsed() < kTickMs));
    // A script without bytes, such as one of pauses, would divide by zero. 256 of 512 bytes give
    // 500.
    if (runner_->BytesTotal() > 0)
        ui_->progressBar->setValue(static_cast<int>(runner_->BytesSent() * 1000 / runner_->BytesTotal()));
    switch (state) {
    case script::Runner::State::Running:
        timer_.start(0);
        return;
    case script::Runner::State::Pause:
        // Rounded up to whole milliseconds so that a pause is not cut short: 1500 µs become 2 ms,
        // 1000 µs stay 1 ms. The cap keeps the value within the int the timer takes.
        timer_.start(static_cast<int>(std::min<uint64_t>((runner_->PauseUs() + 999) / 1000, INT_MAX)));
        return;
    case script::Runner::State::Failed:
        // The message is complete before End is entered, which matters because End destroys the
        // runner it is taken from. Nothing may use runner_ after the call.
        End(QStringLiteral("Fehler: %1%2; der Rest wurde nicht gesendet.")
                .arg(fromFile_ ? QStringLiteral("Zeile %1: ").arg(runner_->Line()) : QString(),
                     QString::fromStdString(runner_->Error())),
            true);
        return;
    case script::Runner::State::Done:
        // A typed line ends with an empty message: its echo and answers suffice, and the status
        // label keeps saying who answers reads.
        End(fromFile_ ? QStringLiteral("Skript %1 gesendet: %2 Bytes, %3 Zeilen.")
                            .arg(runName_, QLocale(QLocale::German).toString(static_cast<qulonglong>(runner_->BytesSent())),
                                 QLocale(QLocale::German).toString(script_->lines))
                      : QString(),
            false);
        return;
    }
}

void CommandConsole::End(const QString& message, bool error)
{
    // Cancel can come while a pause or the next piece is pending; that timeout must not fire for a
    // run already over.
    timer_.stop();
    runner_.reset();
    script_.reset();
    if (!message.isEmpty())
        Print(message, error ? kErrorColour : nullptr);
    if (!message.isEmpty())
        ui_->statusLabel->setText(message);
    UpdateControls();
    // Emitted last, with runner and script gone and the controls updated, so a receiver sees the
    // finished state.
    emit Finished();
}

void CommandConsole::Cancel()
{
    // Without a run this does nothing, so closeEvent can call it unconditionally.
    if (!runner_)
        return;
    // The counts are read while the runner still exists. Bytes already sent are not taken back.
    const QString sent = QStringLiteral("%1 von %2 Bytes gesendet")
                             .arg(QLocale(QLocale::German).toString(static_cast<qulonglong>(runner_->BytesSent())),
                                  QLocale(QLocale::German).toString(static_cast<qulonglong>(runner_->BytesTotal())));
    End(fromFile_ ? QStringLiteral("Skript %1 abgebrochen vor Zeile %2: %3.").arg(runName_).arg(runner_->Line()).arg(sent)
                  : QStringLiteral("Abgebrochen: %1.").arg(sent),
        false);
}

void CommandConsole::closeEvent(QCloseEvent* event)
{
    // Closing ends a run first, so its message and Finished still come.
    Cancel();
    QWidget::closeEvent(event);
}

bool CommandConsole::SaveTyped(const QString& path, QString* error) const
{
    // Single writes are not tested; Close gives the verdict for the whole file, and Error then the
    // reason. The first line written is a comment in the script.
    drv::OutputFile file(QFile::encodeName(path).toStdString());
    const std::string head = "# displaytest-Befehlsskript: in der Befehlskonsole eingetippt\n";
    file.Write(head.data(), head.size());
    for (const QString& line : typed_) {
        const std::string text = line.toStdString() + "\n";
        file.Write(text.data(), text.size());
    }
    if (file.Close())
        return true;
    if (error)
        *error = QString::fromStdString(drv::ErrorText(file.Error()));
    return false;
}

void CommandConsole::RunClicked()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Skript ausführen"), QString(),
                                                      QStringLiteral("Befehlsskripte (*.txt);;Alle Dateien (*)"));
    // An empty path means the dialog was cancelled. The result of RunScript is not needed, as it
    // prints its own errors to the view.
    if (!path.isEmpty())
        RunScript(path);
}

void CommandConsole::SaveClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Als Skript speichern"),
                                                      QStringLiteral("befehle.txt"),
                                                      QStringLiteral("Befehlsskript (*.txt);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!SaveTyped(path, &error))
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Das Skript „%1“ kann nicht gespeichert werden: %2.").arg(path, error));
}
