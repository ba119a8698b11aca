/*
 * Runs the submit tool as a child process against a temporary data folder while the test plays the
 * driver: it waits for SR_START of the channel, checks that SR_DATI holds the command file's
 * bytes, then writes SR_OUT, SR_ERR or FINESCO and removes SR_START as each case needs. The tests
 * check the exit code, standard output and standard error, or the JSON on standard output. Seen
 * exit codes are 0 for done, 1 for failed or dropped, 2 for a time-out and 3 for a refusal that
 * leaves the folder untouched.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FolderWatch.h"

namespace kalmar1::platform {
namespace {

// Caps each wait in run, both for SR_START to appear and for the tool to end; a wait that runs out
// is reported by EXPECT_TRUE, but run goes on.
constexpr std::int64_t kBoundMs = 20000;
// The bytes the tool must copy unchanged into SR_DATI; put writes them with an explicit length, so
// every byte and each CRLF reach the file as they are.
const std::string kCommands = "PRNT,:CAFF\xC8;\r\nSALE,N1,P150,Q2;\r\nTEND,N1,V300;\r\n";

// The test plays the driver on a temporary data folder: it waits for SR_START, checks
// SR_DATI, and answers as told.
class SubmitTool : public ::testing::Test {
public:
    // QProcess and the event pump need a QCoreApplication; the arguments are static because the
    // application object keeps referring to them.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_submit_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
    }
    // Each test gets fresh data and work folders; the command file sits in the work folder, which
    // is also the tool's working directory.
    void SetUp() override {
        ASSERT_TRUE(data.isValid() && work.isValid());
        commandFile = work.filePath("receipt.txt").toStdString();
        put(commandFile, kCommands);
    }

    std::string at(const std::string& name) const {
        return data.filePath(QString::fromStdString(name)).toStdString();
    }
    static void put(const std::string& path, const std::string& bytes) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Gives "<missing>" when the file cannot be opened, so a comparison fails visibly instead of
    // matching empty content.
    static std::string get(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
    }
    bool exists(const std::string& name) const {
        return QFile::exists(QString::fromStdString(at(name)));
    }

    struct Outcome {
        int exitCode = -1;
        std::string out, err;
    };
    // Runs the tool with `args`; when `answer` is given, it runs once SR_START of `channel`
    // has appeared.
    Outcome run(const QStringList& args, const std::function<void()>& answer = nullptr,
                int channel = 1,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        // A watch on the data folder with a 1 ms tick runs for the length of the call and ends
        // when the watcher goes out of scope.
        FolderWatch watcher;
        EXPECT_TRUE(watcher.start(data.path().toStdString(), 1, false, false));
        const std::string start = "SR_START.00" + std::to_string(channel);
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(work.path());
        tool.start(QStringLiteral(KALMAR1_SUBMIT_TOOL), args);
        if (answer) {
            // The waits go through the pump, so events are serviced meanwhile; if SR_START never
            // appears, the SR_DATI check and the answer still run after the failed wait.
            EXPECT_TRUE(pump.waitUntil([&] { return exists(start); }, kBoundMs));
            EXPECT_EQ(get(at("SR_DATI.00" + std::to_string(channel))), kCommands);
            answer();
        }
        EXPECT_TRUE(pump.waitUntil([&] { return tool.state() == QProcess::NotRunning; }, kBoundMs));
        return {tool.exitCode(), tool.readAllStandardOutput().toStdString(),
                tool.readAllStandardError().toStdString()};
    }
    // Builds the usual request: data folder, channel, time-out and the command file as the last,
    // positional argument.
    QStringList args(const QString& channel = "1", const QString& timeout = "20") const {
        return {"--data-dir",
                data.path(),
                "--channel",
                channel,
                "--timeout",
                timeout,
                QString::fromStdString(commandFile)};
    }
    void remove(const std::string& name) { QFile::remove(QString::fromStdString(at(name))); }

    QTemporaryDir data, work;
    std::string commandFile;
    Clock clock;
    EventPump pump{clock};
};

// Every case uses channel 2. Leftovers are results of an earlier request written before
// submitting. For example, "done after an earlier failure" leaves SR_ERR.002 and an old
// SR_OUT.002, yet the tool must report the new output with exit 0.
TEST_F(SubmitTool, DoneFailedAndLeftovers) {
    const std::string out = "18/12/2026 10:15 12 0001\r\nTOT 1,00\r\n";
    const std::string errLine = "E506: FILE COMANDI NON TROVATO";
    struct Case {
        const char* name;
        std::string leftovers;  // results of an earlier request, present before submitting
        bool fails;
    };
    const Case cases[] = {
        {"done", "", false},
        {"failed", "", true},
        {"done after an earlier failure", "SR_ERR", false},
        {"failed after an earlier success", "FINESCO", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The data folder is shared by all cases, so the previous case's results are removed
        // first.
        for (const char* f : {"SR_OUT.002", "SR_ERR.002", "FINESCO.002"}) remove(f);
        if (!c.leftovers.empty()) {
            put(at(c.leftovers + ".002"), c.leftovers == "FINESCO" ? "finesco" : "E001: OLD\r\n");
            put(at("SR_OUT.002"), "old output\r\n");
        }
        const Outcome r = run(
            args("2"),
            [&] {
                if (c.fails) {
                    put(at("SR_ERR.002"), errLine + "\r\n");
                    remove("SR_START.002");
                } else {
                    put(at("SR_OUT.002"), out);
                    remove("SR_START.002");
                    // FINESCO follows the removal of SR_START: give the tool the chance to look
                    // in between.
                    pump.pause(30);
                    put(at("FINESCO.002"), "finesco");
                }
            },
            2);
        // A failure prints the SR_ERR line on standard error with CRLF turned into "\n"; success
        // prints SR_OUT unchanged, CRLF included, on standard output.
        EXPECT_EQ(r.exitCode, c.fails ? 1 : 0);
        EXPECT_EQ(r.out, c.fails ? "" : out);
        EXPECT_EQ(r.err, c.fails ? errLine + "\n" : "");
    }
}

TEST_F(SubmitTool, TimesOutWithoutAnEnd) {
    // No driver answers: with a 0.3 time-out the tool ends with 2, and SR_START stays in the
    // folder.
    Outcome r = run(args("1", "0.3"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("time-out"), std::string::npos) << r.err;
    EXPECT_TRUE(exists("SR_START.001")) << "the request is left for the driver";

    // SR_START removed, but no result file ever comes.
    remove("SR_START.001");
    // The SR_START left by the first run was removed just before, or this run would find a pending
    // request and be refused with 3. Here SR_START goes, but no result follows within 0.5.
    r = run(args("1", "0.5"), [&] { remove("SR_START.001"); });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("was removed"), std::string::npos) << r.err;

    // With time left, SR_START gone and no result within the grace: dropped, not a time-out.
    r = run(args("1", "20"), [&] { remove("SR_START.001"); });
    // Same removal with a 20 time-out: the tool gives up after its grace with 1 and reports the
    // request as dropped.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("dropped"), std::string::npos) << r.err;
}

// --json: the same outcome and exit code, told as JSON on standard output.
TEST_F(SubmitTool, JsonTellsTheOutcome) {
    const std::string out = "MATR,96MP1013579;\r\nGTOT,V300;\r\n";
    struct Case {
        const char* name;
        std::function<void()> answer;  // nullptr: no driver answers
        QString timeout;
        int exitCode;
        const char* outcome;
        // A null JSON value's toString() is empty, so "" matches a null code.
        const char* code;  // "" for null
    };
    const Case cases[] = {
        {"done",
         [&] {
             put(at("SR_OUT.001"), out);
             put(at("FINESCO.001"), "finesco");
             remove("SR_START.001");
         },
         "20", 0, "done", ""},
        {"failed",
         [&] {
             put(at("SR_ERR.001"), "E503: Scontrino aperto, chiudere e riavviare l'esecuzione\r\n");
             remove("SR_START.001");
         },
         "20", 1, "error", "E503"},
        {"dropped", [&] { remove("SR_START.001"); }, "20", 1, "dropped", ""},
        {"still running", nullptr, "0.3", 2, "running", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"SR_START.001", "SR_OUT.001", "SR_ERR.001", "FINESCO.001"}) remove(f);
        // --json comes first, ahead of the usual arguments.
        const Outcome r = run(QStringList{"--json"} + args("1", c.timeout), c.answer);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        EXPECT_EQ(j["outcome"].toString().toStdString(), c.outcome) << r.out;
        EXPECT_EQ(j["code"].toString().toStdString(), c.code);
        // "out" is an object only for a done request.
        EXPECT_EQ(j["out"].isObject(), std::string(c.outcome) == "done");
    }
    // A missing command file with --json still prints JSON, with outcome "not-submitted".
    EXPECT_EQ(QJsonDocument::fromJson(
                  QByteArray::fromStdString(run({"--json", "--data-dir", data.path(), "--channel",
                                                 "1", work.filePath("none.txt")})
                                                .out))
                  .object()["outcome"]
                  .toString(),
              "not-submitted");
}

TEST_F(SubmitTool, RefusedWithoutTouchingTheFolder) {
    // A pending request on channel 4, used by the last case and expected as the folder's only file
    // after every case.
    put(at("SR_START.004"), "");
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case cases[] = {
        {"channel 5", args("5")},
        {"channel not a number", args("x")},
        {"zero time-out", args("1", "0")},
        {"missing command file", {"--data-dir", data.path(), work.filePath("none.txt")}},
        {"missing data folder",
         {"--data-dir", data.filePath("none"), QString::fromStdString(commandFile)}},
        {"no command file", {"--data-dir", data.path()}},
        {"unknown option", {"--chanel", "2", QString::fromStdString(commandFile)}},
        {"request still pending", args("4")},
    };
    // No answer is given, so run only waits for the tool to end; each case must exit with 3, print
    // the tool's prefix and leave SR_START.004 as the only file.
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, 3) << c.name;
        EXPECT_NE(r.err.find("kalmar1-submit: "), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(QDir(data.path()).entryList(QDir::Files), QStringList{"SR_START.004"}) << c.name;
    }
}

// The data folder comes from registry.ini under XDG_CONFIG_HOME, written with a trailing
// backslash; with no --data-dir or --channel the request goes to channel 1. The answer gives no
// SR_OUT, only FINESCO after SR_START is removed, and exit 0 is expected.
TEST_F(SubmitTool, DataFolderFromThePerUserStore) {
    QTemporaryDir config;
    QDir(config.path()).mkpath("kalmar1");
    put(config.filePath("kalmar1/registry.ini").toStdString(),
        "[SOFTWARE\\Orn Engineering\\ORNKALMAR1]\r\nCustomPathDataDir=" +
            data.path().toStdString() + "\\\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    const Outcome r = run(
        {"--timeout", "20", QString::fromStdString(commandFile)},
        [&] {
            remove("SR_START.001");
            put(at("FINESCO.001"), "finesco");
        },
        1, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace kalmar1::platform
