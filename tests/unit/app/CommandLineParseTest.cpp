// Every option of kalmar1 in both of its forms, and the lines that are refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace kalmar1::app {
namespace {

// Puts the program name in front of the options, so the parser sees the argument list as a process
// receives it while each case writes only the options.
CommandLine Parse(const QStringList& args) {
    return ParseCommandLine(QStringList{"kalmar1"} + args);
}

// Each option is given once as separate words and once joined with '='. Both spellings must parse
// with no error to the same field. A control command keeps its argument joined by one space, even
// when other options stand between them, and a till name becomes a folder below StateDir().
TEST(CommandLineParse, EveryOptionInBothForms) {
    struct Case {
        QStringList spaced, joined;
        std::function<bool(const CommandLine&)> check;
        const char* what;
    };
    const Case cases[] = {
        {{"--program-dir", "/p"},
         {"--program-dir=/p"},
         [](auto& c) { return c.programDir == "/p"; },
         "program-dir"},
        {{"--data-dir", "/d"},
         {"--data-dir=/d"},
         [](auto& c) { return c.dataDir == "/d"; },
         "data-dir"},
        {{"--onda", "off"}, {"--onda=off"}, [](auto& c) { return !c.onda; }, "onda off"},
        {{"--onda", "on"}, {"--onda=on"}, [](auto& c) { return c.onda; }, "onda on"},
        {{"--metrics-file", "/m.prom"},
         {"--metrics-file=/m.prom"},
         [](auto& c) { return c.metricsFile == "/m.prom"; },
         "metrics-file"},
        {{"--control", "status"},
         {"--control=status"},
         [](auto& c) { return c.control == "status"; },
         "control"},
        {{"--control", "timer", "5"},
         {"--control=timer", "5"},
         [](auto& c) { return c.control == "timer 5"; },
         "control with an argument"},
        {{"--control", "status", "--json"},
         {"--json", "--control=status"},
         [](auto& c) { return c.control == "status" && c.json; },
         "status --json"},
        {{"--till", "till1"},
         {"--till=till1"},
         [](auto& c) { return c.programDir == StateDir() + "/till1"; },
         "till"},
        {{"--till", "till1", "--control", "status"},
         {"--control=status", "--till=till1"},
         [](auto& c) { return c.control == "status" && c.programDir == StateDir() + "/till1"; },
         "till with a control command"},
        {{"--control", "timer", "--program-dir", "/p", "5"},
         {"--program-dir=/p", "--control=timer 5"},
         [](auto& c) { return c.control == "timer 5" && c.programDir == "/p"; },
         "options around the command"},
    };
    // Both spellings of each case are run, and each message names the case and the words, so a
    // failure shows which spelling broke.
    for (const Case& c : cases) {
        for (const QStringList& args : {c.spaced, c.joined}) {
            const CommandLine cl = Parse(args);
            EXPECT_EQ(cl.error, "") << c.what << ": " << args.join(' ').toStdString();
            EXPECT_TRUE(c.check(cl)) << c.what << ": " << args.join(' ').toStdString();
        }
    }
}

// Switches take no value. With no arguments at all, the fields default to no headless, help or
// version, onda on and no control command, and autostart does not imply headless.
TEST(CommandLineParse, Switches) {
    struct Case {
        QStringList args;
        std::function<bool(const CommandLine&)> check;
    };
    const Case cases[] = {
        {{},
         [](auto& c) {
             return !c.headless && !c.help && !c.version && c.onda && c.control.empty();
         }},
        {{"--headless"}, [](auto& c) { return c.headless; }},
        {{"--autostart"}, [](auto& c) { return c.autostart && !c.headless; }},
        {{"--help"}, [](auto& c) { return c.help; }},
        {{"-h"}, [](auto& c) { return c.help; }},
        {{"--version"}, [](auto& c) { return c.version; }},
        {{"-v"}, [](auto& c) { return c.version; }},
    };
    for (const Case& c : cases) {
        const CommandLine cl = Parse(c.args);
        EXPECT_EQ(cl.error, "") << c.args.join(' ').toStdString();
        EXPECT_TRUE(c.check(cl)) << c.args.join(' ').toStdString();
    }
}

// Every line here must leave a non-empty error. These are: an onda value other than on or off, an
// option whose value is missing or empty, an unknown option, a stray word, --json without a
// control command, and a till that is empty, a path or a dot name, or that comes together with
// --program-dir.
TEST(CommandLineParse, RefusedLines) {
    const QStringList cases[] = {
        {"--onda", "maybe"},
        {"--onda=maybe"},
        {"--program-dir"},
        {"--program-dir="},
        {"--data-dir="},
        {"--metrics-file="},
        {"--control"},
        {"--control="},
        {"--bogus"},
        {"stray"},
        {"--json"},
        {"--headless", "stray"},
        // A till is a name below the state folder, never a path, and names the folder once.
        {"--till"},
        {"--till="},
        {"--till", ".."},
        {"--till", "a/b"},
        {"--till", "."},
        {"--till", "/etc"},
        {"--till", "t1", "--program-dir", "/p"},
    };
    for (const QStringList& args : cases) {
        EXPECT_NE(Parse(args).error, "") << args.join(' ').toStdString();
    }
}

// DefaultProgramDir takes the executable's folder, the install folders and the state folder. An
// executable in an install folder, with or without a trailing slash, gets the state folder.
TEST(DefaultProgramDir, InstalledBinariesUseTheStateFolder) {
    QTemporaryDir dir;
    const std::string bin = dir.path().toStdString() + "/usr/bin";
    const std::string build = dir.path().toStdString() + "/build";
    QDir().mkpath(QString::fromStdString(bin));
    QDir().mkpath(QString::fromStdString(build));
    EXPECT_EQ(DefaultProgramDir(bin, {bin}, "/var/lib/kalmar1"), "/var/lib/kalmar1");
    EXPECT_EQ(DefaultProgramDir(bin + "/", {bin}, "/var/lib/kalmar1"), "/var/lib/kalmar1");
    // A build folder, or a copy anywhere else, keeps its settings beside the executable.
    EXPECT_EQ(DefaultProgramDir(build, {bin}, "/var/lib/kalmar1"), build);
    // Empty and nonexistent install folders match nothing, so the build folder is still kept.
    EXPECT_EQ(DefaultProgramDir(build, {"", dir.path().toStdString() + "/missing"}, "/s"), build);
    // The test expects that the form given only the executable's folder maps /usr/bin to
    // /var/lib/kalmar1.
    EXPECT_EQ(DefaultProgramDir("/usr/bin"), "/var/lib/kalmar1");
}

}  // namespace
}  // namespace kalmar1::app
