// kalmar1-submit: the host's side of the file protocol, for integrators and for the demo.
#include <Version.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Registry.h"
#include "tools/submit/HostResult.h"
#include "tools/submit/Submit.h"

using namespace kalmar1;

// Turns the command line into a SubmitRequest, runs SubmitAndWait on a clock at scale 1 and exits
// with its SubmitResult. Dropped is the one exception: it exits as Failed (1), as the help text
// states.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kalmar1-submit");
    QCoreApplication::setApplicationVersion(version::kText);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Submits a command file to the Kalmar1 driver as a host does (SR_DATI, then SR_START),\n"
        "waits for the request to end and prints SR_OUT, or the SR_ERR message on stderr.\n"
        "Exit code: 0 done (FINESCO), 1 failed (SR_ERR, or dropped without a result),\n"
        "2 time-out, 3 not submitted.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataDir(
        "data-dir",
        "The driver's data folder (default: the per-user custom data folder, else "
        "the current folder).",
        "D");
    const QCommandLineOption channel("channel", "Station channel 1 to 4 (default 1).", "N", "1");
    const QCommandLineOption timeout("timeout", "Seconds to wait for the end (default 60).", "S",
                                     "60");
    const QCommandLineOption json("json",
                                  "Print the result as JSON on standard output (outcome, printed, "
                                  "code, action, advice, the parsed SR_OUT).");
    parser.addOptions({dataDir, channel, timeout, json});
    parser.addPositionalArgument("FILE", "The command file.");
    // Known before parsing, so that a refused command line is told as JSON too.
    bool asJson = QCoreApplication::arguments().contains("--json");
    int channelNumber = 1;
    // Every refusal before submission goes through here: a line on stderr, with --json also a
    // NotSubmitted result whose errLine is the text, and exit code 3. `channelNumber` stays 1
    // until the channel option has been read.
    auto fail = [&](const std::string& text) {
        std::cerr << "kalmar1-submit: " << text << "\n";
        if (asJson) {
            submit::HostResult r;
            r.channel = channelNumber;
            r.errLine = text;
            std::cout << submit::ResultJson(r);
        }
        return static_cast<int>(submit::NotSubmitted);
    };
    // Not process(): its exit code 1 for a bad option would read as "the request failed".
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(parser.errorText().toStdString());
    }
    // parse() does not act on --help or --version, so both are handled here and exit 0.
    if (parser.isSet("help")) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (parser.isSet("version")) {
        std::cout << "kalmar1-submit " << version::kText << "\n";
        return 0;
    }
    // Both no file and more than one file are refused.
    if (parser.positionalArguments().size() != 1) return fail("one command FILE is needed");

    submit::SubmitRequest request;
    request.commandFile = parser.positionalArguments().front().toStdString();
    if (parser.isSet(dataDir)) {
        request.dataDir = parser.value(dataDir).toStdString();
    } else {
        // If there is no per-user custom data folder, the current folder is used instead.
        request.dataDir = platform::GetCustomDataDir();
        if (request.dataDir.empty()) request.dataDir = QDir::currentPath().toStdString();
    }
    bool ok = false;
    // Only a non-number is refused here. A number outside 1 to 4 is refused by SubmitAndWait with
    // the same message, and `channelNumber` is set first so the JSON reports the channel that was
    // given.
    request.channel = parser.value(channel).toInt(&ok);
    if (!ok) return fail("the channel must be 1 to 4");
    channelNumber = request.channel;
    const double seconds = parser.value(timeout).toDouble(&ok);
    // !(seconds > 0) also refuses NaN, and the upper bound is 366 days. The value is rounded to
    // milliseconds, so "0.5" gives 500.
    if (!ok || !(seconds > 0) || seconds > 86400 * 366) {
        return fail("the time-out must be a positive number of seconds");
    }
    request.timeoutMs = std::llround(seconds * 1000);

    platform::Clock clock;
    clock.setTimeScale(1);  // the time-out is the user's own, in real seconds
    platform::EventPump pump(clock);
    std::string output, message;
    const submit::SubmitResult result = submit::SubmitAndWait(request, pump, output, message);
    if (asJson) {
        // TimedOut maps to Running, because the request may still be going on in the driver.
        static const std::map<submit::SubmitResult, submit::Outcome> outcomes = {
            {submit::Done, submit::Outcome::Done},
            {submit::Failed, submit::Outcome::Error},
            {submit::TimedOut, submit::Outcome::Running},
            {submit::NotSubmitted, submit::Outcome::NotSubmitted},
            {submit::Dropped, submit::Outcome::Dropped}};
        submit::HostResult r;
        r.outcome = outcomes.at(result);
        r.channel = request.channel;
        r.errLine = message;
        r.outBytes = output;
        // SR_START is gone only when the request ended: a time-out after its removal has no
        // result yet, and nothing to parse.
        if (result == submit::TimedOut || result == submit::Dropped) r.outBytes.clear();
        std::cout << submit::ResultJson(r);
    }
    switch (result) {
        case submit::Done:
            // With --json, stdout carries only the JSON, so the raw SR_OUT is not written. A
            // message on Done is the failure to read SR_OUT.
            if (!asJson) std::fwrite(output.data(), 1, output.size(), stdout);
            if (!message.empty()) std::cerr << "kalmar1-submit: " << message << "\n";
            break;
        case submit::Failed:
            // The SR_ERR line is printed as it is, without the tool's prefix.
            std::cerr << message << "\n";
            break;
        case submit::TimedOut:
            // The seconds are printed as they were given, not as the rounded milliseconds.
            std::cerr << "kalmar1-submit: time-out after " << seconds << " s, " << message << "\n";
            break;
        case submit::Dropped:
            std::cerr << "kalmar1-submit: " << message << "\n";
            // Dropped is exit code 4 inside SubmitAndWait but exits as 1, "failed", for the caller
            // of the tool.
            return submit::Failed;
        case submit::NotSubmitted:
            std::cerr << "kalmar1-submit: " << message << "\n";
            break;
    }
    // Each remaining result exits with its own number: 0, 1, 2 or 3.
    return result;
}
