// kalmar1-paysim: the virtual payment service, for trying the driver's card payments
// without a terminal. Every request gets the outcome chosen on the command line.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "tools/paysim/PaymentServiceSim.h"

int main(int argc, char** argv) {
    // The application object must exist before parser.process, and it provides the event loop that
    // the service's sockets run on.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kalmar1-paysim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Virtual payment service: answers GET /WebTabardWS/api/Payment/<segment>/<amount>[/<extra>]"
        " on 127.0.0.1."));
    parser.addHelpOption();
    // The default of "0" makes listen pick a free port, which is then printed below.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption result(QStringLiteral("result"),
                                    QStringLiteral("TransactionResult to answer (00 approves)."),
                                    QStringLiteral("CODE"), QStringLiteral("00"));
    const QCommandLineOption cardType(
        QStringLiteral("card-type"), QStringLiteral("CardType to answer (2 asks for a signature)."),
        QStringLiteral("T"), QStringLiteral("1"));
    const QCommandLineOption exception(
        QStringLiteral("exception"), QStringLiteral("Answer an Error with this ExceptionMessage."),
        QStringLiteral("TEXT"));
    const QCommandLineOption message(QStringLiteral("message"),
                                     QStringLiteral("Answer an Error with this Message only."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Answer after this many milliseconds."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("no-answer"),
                                    QStringLiteral("Read requests and never answer."));
    const QCommandLineOption compress(
        QStringLiteral("compress"),
        QStringLiteral("Compress replies with gzip or deflate when the request accepts it."),
        QStringLiteral("CODING"));
    parser.addOptions({port, result, cardType, exception, message, delay, silent, compress});
    // process() exits the program on --help or an unknown option.
    parser.process(app);

    kalmar1::paysim::PaymentOutcome outcome;
    outcome.transactionResult = parser.value(result).toStdString();
    outcome.cardType = parser.value(cardType).toStdString();
    // Text that is not a number reads as 0, which means an immediate answer.
    outcome.delayMs = parser.value(delay).toInt();
    // Any coding other than gzip or deflate is rejected here. Compress would return nothing for
    // it, and replies would then go out uncompressed without any notice.
    if (parser.isSet(compress)) {
        outcome.contentEncoding = parser.value(compress).toStdString();
        if (outcome.contentEncoding != "gzip" && outcome.contentEncoding != "deflate") {
            std::fprintf(stderr, "kalmar1-paysim: --compress takes gzip or deflate\n");
            return 1;
        }
    }
    // Only one kind applies: --exception wins over --message, which wins over --no-answer.
    // --result and --card-type matter only for the default PosData reply.
    if (parser.isSet(exception)) {
        outcome.kind = kalmar1::paysim::PaymentOutcome::Kind::ExceptionMessage;
        outcome.exceptionMessage = parser.value(exception).toStdString();
    } else if (parser.isSet(message)) {
        outcome.kind = kalmar1::paysim::PaymentOutcome::Kind::MessageOnly;
        outcome.message = parser.value(message).toStdString();
    } else if (parser.isSet(silent)) {
        outcome.kind = kalmar1::paysim::PaymentOutcome::Kind::NoAnswer;
    }

    bool portOk = false;
    const uint wanted = parser.value(port).toUInt(&portOk);
    kalmar1::paysim::PaymentServiceSim service;
    service.setOutcome(outcome);
    // The range check runs before the narrowing cast. Without it, for example, 70000 would wrap to
    // port 4464 instead of being refused.
    if (!portOk || wanted > 65535 || !service.listen(static_cast<quint16>(wanted))) {
        std::fprintf(stderr, "kalmar1-paysim: cannot listen on 127.0.0.1:%s\n",
                     qPrintable(parser.value(port)));
        return 1;
    }
    // Each request's method and raw, still-encoded target goes to stderr. The flush makes each
    // line appear at once even when stderr is piped.
    service.onRequest = [](const kalmar1::paysim::RecordedRequest& r) {
        std::fprintf(stderr, "%s %s\n", r.method.c_str(), r.target.c_str());
        std::fflush(stderr);
    };
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(service.port()));
    std::fflush(stdout);
    // The service reads and answers requests only while this loop runs.
    return QCoreApplication::exec();
}
