#include "payment/Pagame.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <memory>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

#include "payment/ContentEncoding.h"
#include "payment/PaymentReply.h"
#include "payment/PaymentText.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"

namespace kalmar1::payment {

namespace {

// The wait has no time limit; it is taken in slices so that the pump's time-out stays finite.
constexpr std::int64_t kWaitSliceMs = 60'000;
// The most the HTTP client holds for us at a time.
constexpr qint64 kReadChunk = 64 * 1024;

bool IsCannotConnect(QNetworkReply::NetworkError e) {
    switch (e) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return true;
        default:
            return false;
    }
}

}  // namespace

QNetworkRequest BuildPaymentRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept",
                         "text/html, application/xhtml+xml, application/xml; q=0.9, */*; q=0.8");
    request.setRawHeader("Accept-Encoding", "gzip,deflate");
    request.setRawHeader("Accept-Language", "it-IT, it; q=0.8, en-US; q=0.5, en; q=0.3");
    request.setRawHeader("Connection", "Keep-Alive");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // A customer may take long at the terminal: no transfer time limit.
    request.setTransferTimeout(0);
#if QT_CONFIG(ssl)
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        request.setSslConfiguration(tls);
    }
#endif
    return request;
}

bool Pagame(const std::string& segment, std::int32_t amount, std::int32_t extra, std::string& reply,
            const PaymentServices& services, PaymentTransport* transport) {
    PaymentTransport ended = PaymentTransport::Failed;
    auto finish = [&](bool result) {
        if (transport != nullptr) *transport = ended;
        return result;
    };
    if (QCoreApplication::instance() == nullptr) {
        services.messages.messageBox("Errore -1: no event loop in ModulePagame.Pagame:0.");
        return finish(false);
    }

    const std::string urlText =
        PaymentUrl(services.settings.serviceAddress, segment, amount, extra);
    const QUrl url = QUrl::fromEncoded(
        QByteArray(urlText.data(), static_cast<qsizetype>(urlText.size())), QUrl::TolerantMode);

    QNetworkAccessManager manager;
    // The service is on the local machine or the shop's network: talk to it directly.
    manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    std::unique_ptr<QNetworkReply> response(manager.get(BuildPaymentRequest(url)));
    // The body is taken as it arrives and the network stops being read when the client's own
    // buffer is full, so a reply past the limit is cut off before it costs memory.
    response->setReadBufferSize(kReadChunk);
    QByteArray body;
    bool tooLarge = false;
    bool finished = response->isFinished();
    const auto take = [&] {
        while (!tooLarge && response->bytesAvailable() > 0) {
            const QByteArray piece = response->read(kReadChunk);
            if (static_cast<std::size_t>(body.size() + piece.size()) > kMaxDecodedReply) {
                tooLarge = true;
                finished = true;
                body.clear();
                body.squeeze();
            } else {
                body += piece;
            }
        }
    };
    QObject::connect(response.get(), &QNetworkReply::readyRead, response.get(), take);
    QObject::connect(response.get(), &QNetworkReply::finished, response.get(),
                     [&finished] { finished = true; });

    platform::EventPump& pump = services.pump;
    while (!finished && !pump.aborted()) {
        pump.waitUntil([&finished] { return finished; }, kWaitSliceMs);
    }
    if (!finished) {
        response->abort();
        ended = PaymentTransport::TimedOut;
        reply = kTimedOutText;
        return finish(false);
    }
    take();
    if (tooLarge) {
        response->abort();
        ended = PaymentTransport::TooLarge;
        reply = kTooLargeText;
        return finish(false);
    }

    // An HTTP error status still carries the service's reply (its Error element).
    const bool answered = response->error() == QNetworkReply::NoError ||
                          response->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (!answered) {
        if (IsCannotConnect(response->error())) {
            ended = PaymentTransport::CannotConnect;
            reply = kCannotConnectText;
        } else {
            services.messages.messageBox(
                "Errore " + std::to_string(static_cast<int>(response->error())) + ": " +
                ToAnsi(response->errorString().toStdU16String()) + " in ModulePagame.Pagame:0.");
        }
        return finish(false);
    }

    ended = PaymentTransport::Answered;
    // The request offers gzip and deflate itself, so the reply comes as the service coded it.
    const QByteArray coding = response->rawHeader("Content-Encoding");
    const auto decoded = DecodeContent(
        std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
        std::string_view(coding.constData(), static_cast<std::size_t>(coding.size())));
    if (!decoded) {
        // Not readable: an answer without a result.
        reply.assign(body.constData(), static_cast<std::size_t>(body.size()));
        return finish(false);
    }
    reply = *decoded;
    const PaymentReply parsed = ReadPaymentReply(reply);
    if (parsed.hasErrorMessage || !parsed.hasTransactionResult) return finish(false);
    return finish(parsed.transactionResult == "00");
}

}  // namespace kalmar1::payment
