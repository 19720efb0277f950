// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "analyser.h"
#include "channelmap.h"

#include <algorithm>
#include <filesystem>
#include <set>

#ifndef DT_VERSION
// Turns the argument list into a Parsed: an action, the option values and, on failure, a German
// message. Parse walks the arguments once against the table from ProgramOptions, passes over what
// the toolkit takes, and tests afterwards which options may stand together. HelpText lays out the
// same table, so a new entry is accepted and documented alike. Callers must look at the action
// first, because values can already hold entries when it is Error.
#define DT_VERSION "0"
#endif

namespace cli {

namespace {

// Options the toolkit takes itself (QGuiApplication, QApplication, the X11 platform). With a value:
const std::set<std::string> kToolkitWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet",
    "qmljsdebugger", "visual", "ncols", "cmap", "bg", "background", "fg", "foreground", "btn", "button",
    "font", "fn", "im", "inputstyle"};
// Without a value:
const std::set<std::string> kToolkitSwitches = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                                "testability"};

// Compares whole names without their dashes, so a shortened --snap is not found. The pointer leads
// into the caller's vector and holds only while that vector is unchanged; null means the name is
// not in the table.
const Option* Find(const std::vector<Option>& options, const std::string& name)
{
    for (const Option& o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

} // namespace

// Built on the first call and shared from then on, so the returned reference can serve as default
// argument of Parse and HelpText. Parse's combination rules spell these names out again: renaming
// an entry here needs the same change there.
const std::vector<Option>& ProgramOptions()
{
    // An empty second field makes the entry a switch: Parse then refuses a value for it and
    // HelpText prints no <…> after the name.
    static const std::vector<Option> options = {
        {"trace", "Datei", "Schreibt jeden Portzugriff als Zeile \"AAAA VV\" in <Datei>."},
        {"snapshot", "Datei", "Speichert das Displaybild beim Beenden als PNG in <Datei>."},
        {"vcd", "Datei", "Schreibt die Portleitungen als Value Change Dump in <Datei>."},
        {"replay", "Datei",
         "Zeigt in der Display-Simulation die Aufzeichnung <Datei> (Trace-Datei, VCD oder sigrok-Sitzung .sr) "
         "statt des Live-Bildes."},
        {"raw-io", "", "Direkter Portzugriff (ioperm/outb) auf die eingestellte Adresse, nicht unter $0100 und nicht "
                       "auf Ports eines anderen Geräts (/proc/ioports); braucht Root-Rechte (CAP_SYS_RAWIO)."},
        {"gpio", "Chip[:Leitungen]",
         "Steuert das Modul über GPIO-Leitungen statt über den Parallelport; Leitungen D0,…,D7,WR,A0[,RD[,CS[,RES]]], "
         "ohne Angabe die Belegung der 40-poligen Leiste des Raspberry Pi (README)."},
        {"ftdi", "Gerät",
         "Steuert das Modul über einen FT232H (USB) statt über den Parallelport; Gerät i:VID:PID[:NR], "
         "s:VID:PID:SERIENNUMMER oder d:BUS/GERÄT, z. B. i:0x0403:0x6014 (README)."},
        {"analyser", "Treiber[:Option=Wert…]",
         "Nimmt den Bus des Moduls sofort live mit einem Logikanalysator auf (libsigrok, z. B. fx2lafw, "
         "fx2lafw:conn=1.2, fx2lafw:samplerate=12M) und zeigt ihn in der Display-Simulation statt des Live-Bildes."},
        {"analyser-channels", "Belegung",
         "Kanäle des Logikanalysators für --analyser, z. B. D0=0,…,D7=7,WR=8,A0=9,CS=10 (CS=-: /CS nicht "
         "angeschlossen); nicht genannte Leitungen wie in der Einstellungsdatei, sonst D0–D7 = 0–7, WR = 8, A0 = 9."},
        {"save-capture", "Datei", "Speichert die Aufnahme von --analyser beim Beenden als VCD des Displaybusses in <Datei>."},
        {"save-script", "Datei",
         "Speichert die Aufzeichnung von --replay oder die Aufnahme von --analyser beim Beenden als Befehlsskript in "
         "<Datei>, das mit --send dieselben Bytes wieder sendet."},
        {"send", "Skript",
         "Sendet das Befehlsskript <Skript> (- für die Standardeingabe) ohne Fenster über den gewählten Anschluss, gibt "
         "die Antworten der Lesebefehle aus und endet mit 0 (alles gesendet), 1 (Anschluss gescheitert, ein "
         "Lesebefehl ohne /RD oder mit SIGINT/SIGTERM abgebrochen) oder 2 (Aufruf- oder Skriptfehler); ohne Portzugriff auf das simulierte Modul."},
        {"analyser-log", "",
         "Gibt die eigenen (englischen) Meldungen von libsigrok auf der Standardfehlerausgabe aus, wie sie kommen; "
         "sonst sagt das Programm nur, was sie bedeuten."},
        {"check", "",
         "Prüft ohne Fenster, ob das Modul antwortet und richtig verdrahtet ist (liest über /RD zurück; FT232H, "
         "GPIO oder die Simulation), gibt den Bericht aus und endet mit 0 (alles in Ordnung), 1 (Fehler gefunden, "
         "nicht geprüft oder abgebrochen), 2 (Aufruffehler) oder 3 (nur das virtuelle Modul der Simulation "
         "geprüft, kein echtes)."},
        {"export-c", "Datei",
         "Schreibt ohne Fenster, was das Programm beim Start sendet, als C-Header (C99) in <Datei> (- für die "
         "Standardausgabe): Befehle mit Erklärung, Grafikseiten und Zeichensatz als Byte-Felder, displaytest_send()."},
    };
    return options;
}

// The walk stops at the first thing that settles the action, so order matters: "--help --bogus"
// gives Help, "--bogus --help" gives Error. The combination rules come after the loop because they
// need the complete set of values, whatever the order of the options.
Parsed Parse(const std::vector<std::string>& args, const std::vector<Option>& options)
{
    Parsed result;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            if (i + 1 < args.size()) {
                result.action = Parsed::Action::Error;
                result.error = "Unerwartetes Argument: " + args[i + 1];
            }
            return result;
        }
        // Catches plain words, the empty string and a lone "-". The size test also guarantees that
        // arg[1] exists below.
        if (arg.size() < 2 || arg[0] != '-') {
            result.action = Parsed::Action::Error;
            result.error = "Unerwartetes Argument: " + arg;
            return result;
        }
        // One dash or two give the same name: -gpio and --gpio both become "gpio".
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::string value;
        bool inlineValue = false;
        // Splits at the first "=" only, as values may contain more of them:
        // "--analyser=fx2lafw:samplerate=12M" gives the name "analyser" and the value
        // "fx2lafw:samplerate=12M".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            inlineValue = true;
        }
        // Help and version return at once, so neither the remaining arguments nor the combination
        // rules can turn them into an error.
        if (name == "h" || name == "help" || name == "?") {
            result.action = Parsed::Action::Help;
            return result;
        }
        if (name == "v" || name == "version") {
            result.action = Parsed::Action::Version;
            return result;
        }
        // The toolkit's names are tried before the table. An option of the program given one of
        // these names would be skipped here and never stored.
        if (kToolkitSwitches.count(name))
            continue;
        if (kToolkitWithValue.count(name)) {
            // Steps over the separate value unread; otherwise the "offscreen" of "-platform
            // offscreen" would be refused as an unexpected argument. With no value left the index
            // only passes the end and the loop stops.
            if (!inlineValue)
                ++i;
            continue;
        }
        const Option* option = Find(options, name);
        if (!option) {
            result.action = Parsed::Action::Error;
            result.error = "Unbekannte Option: " + arg;
            return result;
        }
        if (option->valueName.empty()) {
            if (inlineValue) {
                result.action = Parsed::Action::Error;
                result.error = "Die Option --" + name + " erwartet keinen Wert.";
                return result;
            }
            // A repeated switch is a slip like a repeated value: refused alike.
            if (result.values.count(name)) {
                result.action = Parsed::Action::Error;
                result.error = "Die Option --" + name + " ist doppelt angegeben.";
                return result;
            }
        } else {
            // Has no closing full stop, since each message below finishes the sentence in its own
            // way.
            const std::string expects = "Die Option --" + name + " erwartet einen Wert <" + option->valueName + ">";
            if (!inlineValue) {
                // "--ftdi --raw-io" forgot the device; a value that starts with a dash goes after "=".
                if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
                    result.action = Parsed::Action::Error;
                    // The end of the list is tested again first, because args[i + 1] exists only
                    // in the other of the two cases.
                    result.error = i + 1 >= args.size()
                                       ? expects + "."
                                       : expects + ", nicht die Option " + args[i + 1] + " (ein Wert mit „-“ am Anfang: --" +
                                             name + "=" + args[i + 1] + ").";
                    return result;
                }
                // A lone "-" passes the test above, so "--send -" and "--export-c -" get it as
                // their value. The increment keeps the loop from reading the value again as an
                // argument.
                value = args[++i];
            }
            // Covers both "--trace=" and a separate empty argument. An option with a value is
            // therefore never stored empty, and the rules after the loop need not test for it.
            if (value.empty()) {
                result.action = Parsed::Action::Error;
                result.error = expects + ", der Wert ist leer.";
                return result;
            }
            // Two files for one output, two devices: only one would be used.
            if (result.values.count(name)) {
                result.action = Parsed::Action::Error;
                result.error = "Die Option --" + name + " ist doppelt angegeben (" + result.values[name] + " und " +
                               value + ").";
                return result;
            }
        }
        // A switch is stored with an empty value, so only IsSet tells it from an option that was
        // not given; Value returns an empty string for both.
        result.values[name] = value;
    }
    // The first of the combination rules. It needs no test for an earlier error, because errors in
    // the loop return directly. Each later rule does test for one, so the first broken rule
    // supplies the message and no later one overwrites it.
    if (result.values.count("ftdi") && result.values.count("gpio")) {
        result.action = Parsed::Action::Error;
        result.error = "Die Optionen --ftdi und --gpio schließen einander aus.";
    }
    // --raw-io says how the parallel port is written; with --gpio or --ftdi it is not written at all.
    for (const char* other : {"gpio", "ftdi"}) {
        if (result.action != Parsed::Action::Error && result.IsSet(other) && result.IsSet("raw-io")) {
            result.action = Parsed::Action::Error;
            result.error = std::string("Die Optionen --") + other + " und --raw-io schließen einander aus: --raw-io "
                           "gilt für den Parallelport, den das Programm mit --" + other + " nicht benutzt.";
        }
    }
    if (result.action != Parsed::Action::Error && result.IsSet("analyser") && result.IsSet("replay")) {
        result.action = Parsed::Action::Error;
        result.error = "Die Optionen --analyser und --replay schließen einander aus: beide bestimmen, was die "
                       "Display-Simulation zeigt.";
    }
    for (const char* needs : {"analyser-channels", "save-capture"}) {
        if (result.action != Parsed::Action::Error && result.IsSet(needs) && !result.IsSet("analyser")) {
            result.action = Parsed::Action::Error;
            result.error = std::string("Die Option --") + needs + " gilt nur zusammen mit --analyser.";
        }
    }
    // Both texts are parsed here only to find mistakes early: target and map are dropped at the
    // end of the block, and the result keeps the strings as typed. The || stops at a bad analyser
    // text, so its error is not replaced by one about the channels.
    if (result.action != Parsed::Action::Error && result.IsSet("analyser")) {
        capture::AnalyserSpec target;
        capture::ChannelMap map;
        std::string error;
        if (!capture::ParseAnalyserSpec(result.Value("analyser"), target, error) ||
            (result.IsSet("analyser-channels") && !capture::ParseChannelMap(result.Value("analyser-channels"), map, error))) {
            result.action = Parsed::Action::Error;
            result.error = error;
        }
    }
    // Either source of a recording will do, so this rule cannot join the loop above, which accepts
    // only --analyser.
    if (result.action != Parsed::Action::Error && result.IsSet("save-script") && !result.IsSet("analyser") &&
        !result.IsSet("replay")) {
        result.action = Parsed::Action::Error;
        result.error = "Die Option --save-script gilt nur zusammen mit --replay oder --analyser.";
    }
    // --send opens no window: what shows a recording has no place beside it.
    for (const char* other : {"replay", "analyser", "check", "export-c"}) {
        // save-script needs no place in this list: without a recording it fails the rule above,
        // and with --replay or --analyser it fails here. The options for the back end are absent
        // because a script may be sent through any of them.
        if (result.action != Parsed::Action::Error && result.IsSet("send") && result.IsSet(other)) {
            result.action = Parsed::Action::Error;
            result.error = std::string("Die Optionen --send und --") + other + " schließen einander aus: --send "
                           "öffnet kein Fenster und sendet nur das Skript.";
        }
    }
    // The check opens no window and writes none of the window's outputs.
    for (const char* other : {"replay", "snapshot", "trace", "vcd", "analyser"}) {
        // --gpio, --ftdi and --raw-io are missing on purpose: they choose the back end that the
        // check runs on.
        if (result.action != Parsed::Action::Error && result.IsSet("check") && result.IsSet(other)) {
            result.action = Parsed::Action::Error;
            result.error = std::string("Die Optionen --check und --") + other + " schließen einander aus: --check "
                           "öffnet kein Fenster und schreibt nur den Prüfbericht.";
        }
    }
    // The export opens no window and sends nothing.
    for (const char* other : {"replay", "snapshot", "trace", "vcd", "analyser", "check", "gpio", "ftdi", "raw-io"}) {
        // Here the back end options are refused as well, since nothing is sent. The order of the
        // list decides which conflict is named: with --trace and --gpio both given, the message
        // speaks of --trace.
        if (result.action != Parsed::Action::Error && result.IsSet("export-c") && result.IsSet(other)) {
            result.action = Parsed::Action::Error;
            result.error = std::string("Die Optionen --export-c und --") + other + " schließen einander aus: --export-c "
                           "öffnet kein Fenster und sendet nichts.";
        }
    }
    return result;
}

// The README of the installation this program belongs to (PREFIX/bin/.. + the doc folder), else the
// source tree's, by its name.
static std::string ReadmePath()
{
    // The calls that take an error code report failure through it instead of throwing, so an
    // unreadable link simply leads to the fallback name.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // Two steps up from the program: /usr/bin/displaytest gives /usr, to which the doc folder
        // is added. DT_DOC_DIR must be relative, because an absolute right-hand side of / replaces
        // the prefix.
        const std::filesystem::path installed = exe.parent_path().parent_path() / DT_DOC_DIR / "README.md";
        if (std::filesystem::is_regular_file(installed, error))
            return installed.lexically_normal().string();
    }
    return "README.md";
}

// Collects all rows before writing any, because the help column can be placed only once the widest
// left part is known.
std::string HelpText(const std::string& programName, const std::vector<Option>& options)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& o : options)
        rows.emplace_back("--" + o.name + (o.valueName.empty() ? "" : " <" + o.valueName + ">"), o.help);
    rows.emplace_back("-h, --help", "Zeigt diese Hilfe und beendet das Programm.");
    rows.emplace_back("-v, --version", "Zeigt die Versionsnummer und beendet das Programm.");
    // Columns are characters, not bytes: "<Gerät>" is one wider in UTF-8 than on screen.
    auto columns = [](const std::string& s) {
        // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "Gerät" has
        // six bytes, the second one of "ä" is left out, and the result is five.
        return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, columns(row.first));

    std::string text = "Aufruf: " + programName + " [Optionen]\n"
                       "G242CX5R1AC Display-Testprogramm: Test- und Vorführprogramm für ein 320 × 240 "
                       "Grafik-LCD mit SED1330-Controller am Parallelport.\n\nOptionen:\n";
    // The subtraction cannot go below zero, as width is the maximum over these same rows. With the
    // program's own table the widest is --analyser at 35 columns, so "-h, --help" with its 10 gets
    // 27 spaces.
    for (const auto& [left, help] : rows)
        text += "  " + left + std::string(width - columns(left) + 2, ' ') + help + "\n";
    text += "\nDazu die Optionen des Qt-Fenstersystems, z. B. -platform <Name> oder -display <Anzeige>.\n";
    text += "Anleitung: " + ReadmePath() + ", man displaytest.\n";
    return text;
}

std::string VersionText()
{
    // DT_VERSION has to be a string literal, quotes included, to be appended here; "0" is used
    // when the build defines none.
    return std::string("displaytest ") + DT_VERSION + "\n";
}

} // namespace cli
