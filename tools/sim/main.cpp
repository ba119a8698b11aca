// kalmar1-sim: the virtual cash register on the command line.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <Version.h>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/Clock.h"
#include "tools/sim/VirtualRegister.h"

using kalmar1::sim::Fault;
using kalmar1::sim::SimOptions;
using kalmar1::sim::VirtualRegister;

int main(int argc, char** argv) {
    // The application object comes first, because the parser and the event loop rely on it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kalmar1-sim");
    QCoreApplication::setApplicationVersion(kalmar1::version::kText);
    QCommandLineParser cli;
    cli.setApplicationDescription(
        "A virtual RT/MF cash register on 127.0.0.1. Prints \"listening on 127.0.0.1:PORT\" "
        "when ready.");
    cli.addHelpOption();
    cli.addVersionOption();
    // The port stays a string option defaulting to 0, and it is parsed only after every other
    // check.
    const QCommandLineOption port("port", "TCP port (0 = a free one).", "N", "0");
    const QCommandLineOption model("model",
                                   "Model code in the serial number (T2, T3, R8, U1, "
                                   "V6, 24 or any other, default P1).",
                                   "CODE", "P1");
    const QCommandLineOption mf("mf", "An MF register instead of an RT one.");
    const QCommandLineOption plainFw("plain-firmware", "Firmware answer without \"v.\".");
    const QCommandLineOption firmware("firmware", "Five-character firmware text.", "TEXT");
    const QCommandLineOption u1("u1-serial", "The 14-character U1 layout of the model answer.");
    const QCommandLineOption serial("serial", "Serial year and number (2 + 6 digits).", "YYNNNNNN");
    const QCommandLineOption dieBold("diebold", "Checksum digits low digit first.");
    const QCommandLineOption split("split", "ACK and answer frame in two writes.");
    const QCommandLineOption bareDumps(
        "bare-dumps", "Table dumps as bare lines ended by ETX after the ACK, in several writes.");
    const QCommandLineOption processing("processing", "Milliseconds every command takes.", "MS");
    const QCommandLineOption processingFor(
        "processing-for", "Milliseconds the commands starting with PREFIX take (repeatable).",
        "PREFIX=MS");
    const QCommandLineOption fault("fault",
                                   "A scripted fault, KIND[:ARG][xTIMES]@MATCH "
                                   "(repeatable; see docs/simulator.md).",
                                   "SPEC");
    const QCommandLineOption journal("journal", "Append every executed command to FILE.", "FILE");
    const QCommandLineOption paper("paper", "Write the receipt roll to FILE (- = standard output).",
                                   "FILE");
    const QCommandLineOption key("key", "Starting key position letter (R, X, Z, P).", "LETTER");
    for (const auto* o :
         {&port, &model, &mf, &plainFw, &firmware, &u1, &serial, &dieBold, &split, &bareDumps,
          &processing, &processingFor, &fault, &journal, &paper, &key}) {
        cli.addOption(*o);
    }
    // Handles --help and --version and ends the program on an unknown option before any value is
    // read.
    cli.process(app);

    // Every invalid value ends with a one-line message on standard error and exit status 2.
    auto fail = [](const std::string& why) {
        std::cerr << "kalmar1-sim: " << why << "\n";
        return 2;
    };
    SimOptions options;
    options.model = cli.value(model).toStdString();
    // The length is counted in bytes after conversion, so the model must be exactly two
    // single-byte characters.
    if (options.model.size() != 2) return fail("--model takes a two-character code");
    // Without --mf the register is RT.
    options.rt = !cli.isSet(mf);
    options.firmwareVersioned = !cli.isSet(plainFw);
    if (cli.isSet(firmware)) {
        options.firmware = cli.value(firmware).toStdString();
        if (options.firmware.size() != 5) return fail("--firmware takes five characters");
    }
    options.u1Serial = cli.isSet(u1);
    if (cli.isSet(serial)) {
        const std::string s = cli.value(serial).toStdString();
        // Exactly eight ASCII digits, split 2 + 6: 23123456 gives year 23 and number 123456.
        if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string::npos) {
            return fail("--serial takes eight digits");
        }
        options.serialYear = s.substr(0, 2);
        options.serialNumber = s.substr(2);
    }
    options.dieBold = cli.isSet(dieBold);
    options.splitAckAndAnswer = cli.isSet(split);
    options.bareDumpAnswer = cli.isSet(bareDumps);
    bool ok = true;
    // ok stays true when the option is absent; toInt clears it for text that is not a number.
    options.processingMs = cli.isSet(processing) ? cli.value(processing).toInt(&ok) : 0;
    if (!ok || options.processingMs < 0) return fail("--processing takes milliseconds");
    for (const QString& p : cli.values(processingFor)) {
        // The last = splits the value, so A=B=40 gives prefix A=B and 40. An empty prefix such as
        // =40 is rejected, and a repeated prefix keeps its last value.
        const auto eq = p.lastIndexOf('=');
        const int ms = eq > 0 ? p.mid(eq + 1).toInt(&ok) : -1;
        if (eq <= 0 || !ok || ms < 0) return fail("--processing-for takes PREFIX=MS");
        options.processingMsByPrefix[p.left(eq).toStdString()] = ms;
    }
    // The time scale comes from the platform clock, not from a command-line option.
    options.timeScale = kalmar1::platform::Clock().timeScale();

    // The options are complete before construction. Faults are then added in command-line order,
    // which is the order they are tried.
    VirtualRegister reg(options);
    for (const QString& spec : cli.values(fault)) {
        Fault f;
        std::string why;
        if (!kalmar1::sim::ParseFaultSpec(spec.toStdString(), f, why)) return fail(why);
        reg.addFault(f);
    }
    if (cli.isSet(key)) {
        const std::string k = cli.value(key).toStdString();
        if (k.size() != 1) return fail("--key takes one letter");
        // Any single character is accepted and set directly on the register state.
        reg.state().keyLetter = k[0];
    }

    std::ofstream journalFile;
    if (cli.isSet(journal)) {
        // Opened in append and binary mode; each line is flushed, so it is on disk while the
        // simulator runs.
        journalFile.open(cli.value(journal).toStdString(), std::ios::app | std::ios::binary);
        if (!journalFile) return fail("cannot open the journal file");
        reg.setJournalSink([&journalFile](const std::string& line) {
            journalFile << line << "\n" << std::flush;
        });
    }
    std::ofstream paperFile;
    if (cli.isSet(paper)) {
        const QString where = cli.value(paper);
        if (where == "-") {
            // A dash sends the roll to standard output, one flushed line at a time.
            reg.paper().setSink([](const std::string& line) { std::cout << line << std::endl; });
        } else {
            paperFile.open(where.toStdString(), std::ios::app | std::ios::binary);
            if (!paperFile) return fail("cannot open the paper file");
            reg.paper().setSink([&paperFile](const std::string& line) {
                paperFile << line << "\n" << std::flush;
            });
        }
    }

    const int wanted = cli.value(port).toInt(&ok);
    // Range checked, because a larger number would wrap when cast to quint16.
    if (!ok || wanted < 0 || wanted > 65535) return fail("--port takes a number 0..65535");
    if (!reg.listen(static_cast<quint16>(wanted))) return fail("cannot listen on that port");
    // Printed only after the bind succeeds and flushed by endl, so a process waiting for this line
    // can connect at once.
    std::cout << "listening on 127.0.0.1:" << reg.port() << std::endl;
    // From here on all simulation work runs in event-loop callbacks.
    return QCoreApplication::exec();
}
