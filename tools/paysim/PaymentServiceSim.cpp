/*
 * Serves the payment request over loopback HTTP/1.1 with QTcpServer. Each accepted socket gets a
 * readyRead handler that buffers bytes, cuts request heads at the blank line, records each parsed
 * head, calls onRequest, and then answers from the outcome_ in force at that moment. Parse splits
 * the target into segment, amount and extra. Compress packs the body only when the request's
 * Accept-Encoding names the configured coding, and Response frames the status line, headers and
 * Content-Length. Sockets stay children of server_, which is how close() finds and aborts them;
 * each is deleted once it disconnects.
 */
#include "tools/paysim/PaymentServiceSim.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

#include <zlib.h>

namespace kalmar1::paysim {

namespace {

// A request head larger than this is not a payment request.
constexpr qsizetype kMaxHead = 64 * 1024;

// Only &, < and > are replaced; quotes pass through. Values are only ever placed in element text
// by Element, never in attributes.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Element(const char* name, const std::string& text) {
    return std::string("<") + name + ">" + Escape(text) + "</" + name + ">";
}

// A null exceptionMessage leaves out the ExceptionMessage element entirely, whereas an empty
// string still sends an empty element.
std::string ErrorXml(const std::string& message, const std::string* exceptionMessage) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>" + Element("Message", message);
    if (exceptionMessage != nullptr) body += Element("ExceptionMessage", *exceptionMessage);
    return body + "</Error>";
}

// A scripted status outside this list, such as 302, is still sent with its own number but with the
// generic phrase "Status".
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Content-Length counts the bytes actually sent, which are the compressed ones when a coding is
// given. Content-Type is always XML, even for a RawBody outcome.
QByteArray Response(int status, const std::string& body, const std::string& coding = {}) {
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + " " + Reason(status) + "\r\n";
    r += "Content-Type: application/xml; charset=utf-8\r\n";
    if (!coding.empty()) r += "Content-Encoding: " + QByteArray::fromStdString(coding) + "\r\n";
    r += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(body.size())) + "\r\n\r\n";
    r.append(body.data(), static_cast<qsizetype>(body.size()));
    return r;
}

std::string Trimmed(const QByteArray& b) {
    return b.trimmed().toStdString();
}

std::string Decoded(const QByteArray& segment) {
    return QByteArray::fromPercentEncoding(segment).toStdString();
}

// Reads the head of one request; the payment request is a GET without a body.
RecordedRequest Parse(const QByteArray& head) {
    RecordedRequest r;
    const QList<QByteArray> lines = head.split('\n');
    // value() returns an empty array for a missing part, so a malformed request line yields empty
    // method and target instead of failing.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0).toStdString();
    r.target = first.value(1).toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming removes the '\r' left by splitting on '\n'. Lines with no colon, or a colon in
        // first place, are skipped.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() || colon <= 0) continue;
        r.headers.emplace_back(Trimmed(line.left(colon)), Trimmed(line.mid(colon + 1)));
    }
    const QByteArray base = QByteArray(kServicePath) + "/";
    const QByteArray target = first.value(1);
    // The target is valid only when it starts with kServicePath plus "/", has no query, and has
    // two or three parts after that. For example, "…/Payment/ABC/1250" gives segment "ABC" and
    // amount "1250", while "…/Payment/ABC/1250/" splits into three parts and is valid with an
    // empty extra.
    if (target.startsWith(base) && !target.contains('?')) {
        const QList<QByteArray> parts = target.mid(base.size()).split('/');
        if (parts.size() == 2 || parts.size() == 3) {
            r.valid = true;
            // Decoding comes after splitting, so an encoded "%2F" stays inside its segment.
            r.segment = Decoded(parts[0]);
            r.amount = Decoded(parts[1]);
            if (parts.size() == 3) r.extra = Decoded(parts[2]);
        }
    }
    return r;
}

// Whether the request's Accept-Encoding names `coding`.
bool Accepts(const RecordedRequest& request, const std::string& coding) {
    // Header names are matched without regard to case. Within each comma-separated entry, only the
    // token before ';' is compared, so parameters are ignored.
    for (const auto& [name, value] : request.headers) {
        if (QByteArray::fromStdString(name).compare("Accept-Encoding", Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const QByteArray& part : QByteArray::fromStdString(value).split(',')) {
            const QByteArray token = part.split(';').value(0).trimmed();
            if (token.compare(QByteArray::fromStdString(coding), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// A windowBits of 15+16 makes zlib write the gzip header and trailer, and 15 gives the
// zlib-wrapped stream that HTTP calls deflate. deflateBound sizes the output so that a single
// Z_FINISH call can finish the stream. Anything short of Z_STREAM_END gives nullopt, and the
// caller then sends the body uncompressed with no Content-Encoding.
std::optional<std::string> Compress(const std::string& body, const std::string& coding) {
    int windowBits = 0;
    if (coding == "gzip") {
        windowBits = 15 + 16;
    } else if (coding == "deflate") {
        windowBits = 15;
    } else {
        return std::nullopt;
    }
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return std::nullopt;
    }
    std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END) return std::nullopt;
    return out;
}

// Elements are always written in this fixed order, and an empty field becomes an empty element
// rather than being left out.
std::string PosDataXml(const PaymentOutcome& o) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><NativeMethods.POSData>" +
           Element("AcquirerId", o.acquirerId) + Element("AuthorizationCode", o.authorizationCode) +
           Element("CardType", o.cardType) + Element("DataTrs", o.dataTrs) +
           Element("KODescription", o.koDescription) +
           Element("OperationNumber", o.operationNumber) + Element("PAN", o.pan) +
           Element("STAN", o.stan) + Element("TerminalId", o.terminalId) +
           Element("TransactionResult", o.transactionResult) +
           Element("TransactionType", o.transactionType) + "</NativeMethods.POSData>";
}

PaymentServiceSim::PaymentServiceSim() {
    // The lambda's context object is server_, so the connection ends when the server is destroyed.
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

PaymentServiceSim::~PaymentServiceSim() {
    close();
}

// Port 0 lets the system choose a port, and port_ stores the port actually bound. address()
// reports port 0 until a listen succeeds.
bool PaymentServiceSim::listen(quint16 port) {
    if (!server_.listen(QHostAddress::LocalHost, port)) return false;
    port_ = server_.serverPort();
    return true;
}

void PaymentServiceSim::close() {
    server_.close();
    // abort() drops a connection without flushing queued answers. deleteLater() defers the
    // deletion, since close may run inside one of the socket's own signals.
    for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) {
        s->abort();
        s->deleteLater();
    }
}

std::string PaymentServiceSim::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kServicePath;
}

void PaymentServiceSim::accept() {
    // A single newConnection signal can cover several waiting connections, so the loop drains them
    // all.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // nextPendingConnection() leaves the socket a child of the server, which ends it.
        serve(socket);
    }
}

void PaymentServiceSim::serve(QTcpSocket* socket) {
    // The buffer is held by the lambda, so each connection keeps its own buffer for as long as its
    // handler exists.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // One read can hold several pipelined heads, and each is answered in turn.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                // Once more than 64 KiB arrives without a blank line, the client gets a 431 and
                // the connection is closed.
                if (buffer->size() > kMaxHead) {
                    socket->write(Response(431, ErrorXml("Request too large", nullptr)));
                    socket->disconnectFromHost();
                    buffer->clear();
                }
                return;
            }
            const QByteArray head = buffer->left(end);
            // This drops the head together with its four-byte blank line.
            buffer->remove(0, end + 4);
            requests_.push_back(Parse(head));
            const RecordedRequest& request = requests_.back();
            if (onRequest) onRequest(request);

            // The copy is taken after onRequest, so a callback that calls setOutcome changes the
            // answer to this very request.
            const PaymentOutcome o = outcome_;
            int status = 200;
            std::string body;
            // The method is checked before the target, so a POST to a valid path gets 405 and a
            // GET to a wrong path gets 404. The scripted outcome and its httpStatus apply only to
            // a valid GET.
            if (request.method != "GET") {
                status = 405;
                body = ErrorXml(
                    "The requested resource does not support http method '" + request.method + "'.",
                    nullptr);
            } else if (!request.valid) {
                status = 404;
                body =
                    ErrorXml("No HTTP resource was found that matches the request URI.", nullptr);
            } else {
                switch (o.kind) {
                    case PaymentOutcome::Kind::PosData:
                        body = PosDataXml(o);
                        break;
                    case PaymentOutcome::Kind::ExceptionMessage:
                        status = 500;
                        body = ErrorXml(o.message, &o.exceptionMessage);
                        break;
                    case PaymentOutcome::Kind::MessageOnly:
                        status = 400;
                        body = ErrorXml(o.message, nullptr);
                        break;
                    case PaymentOutcome::Kind::RawBody:
                        body = o.body;
                        break;
                    case PaymentOutcome::Kind::NoAnswer:
                        // The request stays recorded but gets no bytes back. `continue` moves on
                        // to the next buffered head.
                        continue;
                }
                // For example, a PosData outcome with httpStatus 500 sends the POSData body under
                // a 500 status.
                if (o.httpStatus != 0) status = o.httpStatus;
            }
            std::string coding;
            // Compression applies to the 404 and 405 error bodies too whenever the coding is
            // accepted.
            if (!o.contentEncoding.empty() && Accepts(request, o.contentEncoding)) {
                if (const auto packed = Compress(body, o.contentEncoding)) {
                    body = *packed;
                    coding = o.contentEncoding;
                }
            }
            const QByteArray response = Response(status, body, coding);
            if (o.delayMs > 0) {
                // The QPointer turns null if the socket is deleted, through disconnect or close(),
                // before the timer fires, so the write is skipped. Using the socket as the timer's
                // context also cancels the timer when the socket is destroyed.
                QPointer<QTcpSocket> guarded(socket);
                QTimer::singleShot(o.delayMs, socket, [guarded, response] {
                    if (guarded) guarded->write(response);
                });
            } else {
                socket->write(response);
            }
        }
    });
}

}  // namespace kalmar1::paysim
