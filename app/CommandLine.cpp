/*
 * Parses the driver's command line with Qt's parser and works out the default program folder. One
 * Options value declares every option, and both ParseCommandLine and UsageText register it on a
 * fresh parser, so the help text and the accepted options come from the same list. Parsing fills a
 * CommandLine and stops at the first rule that is broken. It leaves the message in the error
 * field, and the fields not yet read stay at their defaults.
 */
#include "app/CommandLine.h"

#include <Version.h>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace kalmar1::app {

namespace {

// Where an installed build keeps its binaries and its state; given by the build.
#ifndef KALMAR1_INSTALL_BINDIR
#define KALMAR1_INSTALL_BINDIR "/usr/bin"
#endif
#ifndef KALMAR1_STATE_DIR
// This macro is pasted into help strings by literal concatenation, so it must stay a plain string
// literal.
#define KALMAR1_STATE_DIR "/var/lib/kalmar1"
#endif

// Each option is a member, so the parser can be asked about it by object rather than by a name
// string.
struct Options {
    QCommandLineOption headless{
        "headless", "No window and no tray; every text goes to the log on standard error."};
    QCommandLineOption programDir{"program-dir",
                                  "The folder of the settings files (default: the executable's "
                                  "folder; " KALMAR1_STATE_DIR " for an installed driver).",
                                  "DIR"};
    QCommandLineOption dataDir{"data-dir", "The data folder of the request files.", "DIR"};
    QCommandLineOption onda{"onda", "\"Compatib. Protocollo  RCH ONDA\" for this run (default on).",
                            "on|off"};
    QCommandLineOption metricsFile{
        "metrics-file",
        "Writes the health figures to FILE in the Prometheus text format, after every run and "
        "every minute.",
        "FILE"};
    QCommandLineOption control{"control",
                               "Sends COMMAND to the running driver of the program folder: status "
                               "[--json], test (\"Esegui Test\": prints a real fiscal receipt), "
                               "timer VALUE, fast, slow, reset, validate.",
                               "COMMAND"};
    QCommandLineOption json{"json", "With --control status: the status as JSON."};
    QCommandLineOption till{"till",
                            "The till NAME of the service kalmar1@NAME: short for --program-dir "
                            "" KALMAR1_STATE_DIR "/NAME.",
                            "NAME"};
    QCommandLineOption autostart{
        "autostart",
        "The window at a desktop login: it starts only when the program folder holds settings "
        "already (a till this user has set up), else it ends at once (exit 0)."};

    // Registers the description, help, version, the nine options and the ARGUMENT placeholder; the
    // same call serves parsing and UsageText.
    void addTo(QCommandLineParser& p) const {
        p.setApplicationDescription(
            "Kalmar1: serves the host's requests in the data folder on the cash register.\n"
            "A second start for the same program folder ends at once (exit 0).\n"
            "Exit codes: 0 done or healthy, 1 failed or not healthy, 2 bad command line.");
        p.addHelpOption();
        p.addVersionOption();
        p.addOptions(
            {headless, programDir, till, dataDir, onda, metricsFile, control, json, autostart});
        p.addPositionalArgument("ARGUMENT",
                                "The argument of a --control command, such as the 5 "
                                "of \"--control timer 5\".",
                                "[ARGUMENT...]");
    }
};

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine cl;
    QCommandLineParser p;
    const Options o;
    o.addTo(p);
    // A parse failure, such as an unknown option or a missing value, returns at once with Qt's
    // text and every other field at its default.
    if (!p.parse(arguments)) {
        cl.error = p.errorText().toStdString();
        return cl;
    }
    cl.help = p.isSet("help") || p.isSet("help-all");
    cl.version = p.isSet("version");
    cl.headless = p.isSet(o.headless);
    cl.programDir = p.value(o.programDir).toStdString();
    cl.dataDir = p.value(o.dataDir).toStdString();
    cl.metricsFile = p.value(o.metricsFile).toStdString();
    cl.json = p.isSet(o.json);
    cl.autostart = p.isSet(o.autostart);
    // --program-dir has already been read here, so a clash is caught before the till name
    // overwrites programDir. For example, --till till1 gives StateDir() + "/till1".
    if (p.isSet(o.till)) {
        const QString name = p.value(o.till);
        if (p.isSet(o.programDir)) {
            cl.error = "--till and --program-dir both name the program folder: give one";
            return cl;
        }
        // A name, never a path: it becomes one folder below the state folder.
        if (name.isEmpty() || name == "." || name == ".." || name.contains('/') ||
            name.startsWith('-')) {
            cl.error = "--till takes the name of a till, such as till1";
            return cl;
        }
        cl.programDir = StateDir() + "/" + name.toStdString();
    }
    // When --onda is absent, onda keeps its default true. Only the exact words on and off are
    // taken, so ON or 1 is an error.
    if (p.isSet(o.onda)) {
        const QString v = p.value(o.onda);
        if (v == "on") {
            cl.onda = true;
        } else if (v == "off") {
            cl.onda = false;
        } else {
            cl.error = "--onda takes on or off";
            return cl;
        }
    }
    // An empty value means "use the default" in CommandLine, so an explicitly empty --data-dir= is
    // refused rather than silently ignored. The message names the option by its first name, as in
    // "--data-dir needs a value".
    for (const auto* dir : {&o.programDir, &o.dataDir, &o.metricsFile}) {
        if (p.isSet(*dir) && p.value(*dir).isEmpty()) {
            cl.error = "--" + dir->names().front().toStdString() + " needs a value";
            return cl;
        }
    }
    // Positional words are only arguments of --control. The command and the words are joined with
    // single spaces, so --control timer 5 and --control "timer 5" both give the line "timer 5".
    const QStringList rest = p.positionalArguments();
    if (p.isSet(o.control)) {
        cl.control =
            (QStringList{p.value(o.control).trimmed()} + rest).join(' ').trimmed().toStdString();
        // A command of only spaces trims to empty and is refused.
        if (cl.control.empty()) cl.error = "--control needs a command";
    } else if (!rest.isEmpty()) {
        cl.error = "unexpected argument: " + rest.front().toStdString();
    } else if (cl.json) {
        cl.error = "--json goes with --control status";
    }
    return cl;
}

CommandLine ParseCommandLine(int argc, char** argv) {
    QStringList arguments;
    // Every argv entry is decoded with the local 8-bit encoding, and the program name stays first,
    // as the QStringList overload expects.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return ParseCommandLine(arguments);
}

std::string UsageText() {
    QCommandLineParser p;
    const Options o;
    o.addTo(p);
    QString text = p.helpText();
    text.replace("<executable_name>", "kalmar1");
    return text.toStdString();
}

std::string VersionText() {
    return version::kText;
}

// Canonical paths are compared, so a symlinked or relative exeDir that resolves to an install
// folder still counts as installed. A folder that does not exist canonicalises to empty; the
// isEmpty test keeps two such folders from matching. For example, a build folder returns exeDir
// unchanged.
std::string DefaultProgramDir(const std::string& exeDir,
                              const std::vector<std::string>& installedBinDirs,
                              const std::string& stateDir) {
    const QString exe = QFileInfo(QString::fromStdString(exeDir)).canonicalFilePath();
    for (const std::string& bin : installedBinDirs) {
        if (bin.empty()) continue;
        const QString installed = QFileInfo(QString::fromStdString(bin)).canonicalFilePath();
        if (!installed.isEmpty() && installed == exe) return stateDir;
    }
    return exeDir;
}

std::string StateDir() {
    return KALMAR1_STATE_DIR;
}

std::string DefaultProgramDir(const std::string& exeDir) {
    // The build's binary folder may repeat /usr/bin; a duplicate only costs one more comparison.
    return DefaultProgramDir(exeDir, {KALMAR1_INSTALL_BINDIR, "/usr/bin", "/usr/local/bin"},
                             KALMAR1_STATE_DIR);
}

}  // namespace kalmar1::app
