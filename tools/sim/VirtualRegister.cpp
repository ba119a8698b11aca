/*
 * Serves a simulated register to TCP clients on the loopback address. Bytes from each client are
 * cut into STX…ETX frames and queued per connection, then checked and executed through
 * RegisterCore. Each answer goes out as ACK plus an answer frame, on timers scaled by the
 * configured time scale. Scripted faults, tried in the order added against a running command index
 * and the command text, can replace the normal answer with a NAK, silence, a closed connection, an
 * error answer, an extra delay, a pending answer with a later notice, a lone ACK or a bad
 * checksum. A connection's busy flag holds its queue while a timed answer is outstanding; the
 * timer that finishes the answer clears it and calls processNext.
 */
#include "tools/sim/VirtualRegister.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <deque>

#include "protocol/Frames.h"
#include "tools/sim/Command.h"
#include "tools/sim/DumpText.h"

namespace kalmar1::sim {

using protocol::ACK;
using protocol::ETX;
using protocol::NAK;
using protocol::STX;

// One client. A QObject so that its timers die with it.
class VirtualRegister::Connection : public QObject {
public:
    // Parented to the server, so destroying the server also destroys every connection and, through
    // it, its socket.
    explicit Connection(QObject* parent) : QObject(parent) {}
    QTcpSocket* socket = nullptr;
    std::string buffer;
    std::deque<std::string> queue;
    // True while an answer is scheduled on a timer; processNext takes no new frame until it is
    // cleared.
    bool busy = false;
    // The frame that a lone NAK from the driver makes the register send again; when empty, nothing
    // is resent.
    std::string lastAnswerFrame;

    void write(std::string_view bytes) {
        if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) return;
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket->flush();
    }
    // The ACK and the answer frame in one write.
    void writeAcked(std::string_view frame) {
        // Reuses the member so repeated answers need no new allocation: assign shrinks the content
        // to the single ACK byte but keeps the capacity.
        acked.assign(1, ACK);
        acked.append(frame);
        write(acked);
    }
    // Runs `f` after `ms` milliseconds, at once when `ms` is 0.
    template <typename F>
    void after(int ms, F f) {
        // With no delay the callback runs inside the caller, before the caller's next statement.
        if (ms <= 0) {
            f();
        } else {
            // The connection is the timer's context, so the callback is dropped if the connection
            // is deleted first; this keeps the references the callbacks capture valid.
            QTimer::singleShot(ms, Qt::PreciseTimer, this, std::move(f));
        }
    }

private:
    std::string acked;  // kept for its capacity
};

namespace {

// The most a frame can be: anything longer without its ETX is garbage.
constexpr std::size_t kMaxPending = 4096;

}  // namespace

VirtualRegister::VirtualRegister(SimOptions options) : core_(std::move(options)) {}

VirtualRegister::~VirtualRegister() {
    // Cuts every socket signal first, so tearing down the server, with its child connections and
    // sockets, runs no handler into a half-destroyed object.
    for (Connection* c : connections_) {
        if (c->socket != nullptr) QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
    }
    connections_.clear();
    server_.reset();
}

bool VirtualRegister::listen(quint16 port) {
    server_ = std::make_unique<QTcpServer>();
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(),
                     [this] { onNewConnection(); });
    if (!server_->listen(QHostAddress::LocalHost, port)) return false;
    // Records the port actually bound, so a request for port 0 yields the chosen one;
    // setRefuseConnections needs it to listen again on the same port.
    port_ = server_->serverPort();
    refusing_ = false;
    return true;
}

void VirtualRegister::close() {
    dropConnections();
    if (server_) server_->close();
}

void VirtualRegister::addFault(const Fault& fault) {
    // left starts at the fault's times and drops by one per match, so times 2 acts on two frames
    // and a times of 0 never acts.
    faults_.push_back({fault, fault.times});
}

void VirtualRegister::clearFaults() {
    faults_.clear();
}

void VirtualRegister::setRefuseConnections(bool refuse) {
    if (!server_ || refuse == refusing_) return;
    refusing_ = refuse;
    if (refuse) {
        // Stops accepting only; connections already open stay up.
        server_->close();
    } else {
        server_->listen(QHostAddress::LocalHost, port_);
    }
}

void VirtualRegister::dropConnections() {
    // Iterates a copy, because disconnectFromHost can emit disconnected at once, and its handler
    // removes the connection from connections_ during the loop.
    const std::list<Connection*> all = connections_;
    for (Connection* c : all) {
        if (c->socket != nullptr) c->socket->disconnectFromHost();
    }
}

void VirtualRegister::onNewConnection() {
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        auto* c = new Connection(server_.get());
        // Owned by its connection, so deleteLater on the connection also deletes the socket.
        socket->setParent(c);
        // Disables Nagle's algorithm so single bytes such as an ACK or NAK leave at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c->socket = socket;
        connections_.push_back(c);
        ++connectionsAccepted_;
        QObject::connect(socket, &QTcpSocket::readyRead, c, [this, c] { onData(*c); });
        QObject::connect(socket, &QTcpSocket::disconnected, c, [this, c] { forget(c); });
    }
}

void VirtualRegister::forget(Connection* c) {
    connections_.remove(c);
    if (c->socket != nullptr) QObject::disconnect(c->socket, nullptr, nullptr, nullptr);
    // Deferred, because forget runs inside the socket's own disconnected signal.
    c->deleteLater();
}

void VirtualRegister::onData(Connection& c) {
    char chunk[4096];
    qint64 n = 0;
    // Reads until a read returns less than a full chunk, so all available bytes reach the buffer.
    do {
        n = c.socket->read(chunk, sizeof chunk);
        if (n > 0) c.buffer.append(chunk, static_cast<std::size_t>(n));
    } while (n == static_cast<qint64>(sizeof chunk));
    // Only the first four entries are searched; the trailing 0 is not a mark.
    static constexpr char kMarks[] = {STX, ETX, ACK, NAK, 0};
    while (!c.buffer.empty()) {
        const auto mark = c.buffer.find_first_of(std::string_view(kMarks, 4));
        if (mark == std::string::npos) {
            // Noise with no mark at all is kept up to kMaxPending bytes, then discarded without a
            // NAK.
            if (c.buffer.size() > kMaxPending) c.buffer.clear();
            break;
        }
        const char m = c.buffer[mark];
        // A byte from the driver is consumed along with any noise before it; a NAK resends the
        // last answer and an ACK does nothing else.
        if (m == NAK || m == ACK) {
            c.buffer.erase(0, mark + 1);
            // The driver refused our answer (bad checksum on its side): say it again.
            if (m == NAK && !c.lastAnswerFrame.empty()) c.write(c.lastAnswerFrame);
            continue;
        }
        // An ETX ahead of any STX: everything up to it is dropped and answered with NAK.
        if (m == ETX) {
            // The end of a frame whose start was lost.
            c.buffer.erase(0, mark + 1);
            c.write(std::string(1, NAK));
            continue;
        }
        // STX: the frame runs to the first ETX; a second STX before it cuts the first short.
        const auto etx = c.buffer.find(ETX, mark);
        // Example: a buffer of STX, AB, STX, CD, ETX gives nextStx 3 before etx 6. The first three
        // bytes are dropped with a NAK, and the next pass takes STX, CD, ETX as a frame.
        const auto nextStx = c.buffer.find(STX, mark + 1);
        if (nextStx != std::string::npos && (etx == std::string::npos || nextStx < etx)) {
            c.buffer.erase(0, nextStx);
            c.write(std::string(1, NAK));
            continue;
        }
        if (etx == std::string::npos) {
            // An unfinished frame longer than kMaxPending is thrown away with a NAK. A shorter one
            // waits for more bytes, with the noise before its STX trimmed.
            if (c.buffer.size() - mark > kMaxPending) {
                c.buffer.clear();
                c.write(std::string(1, NAK));
            }
            if (mark > 0) c.buffer.erase(0, mark);
            break;
        }
        c.queue.push_back(c.buffer.substr(mark, etx - mark + 1));
        c.buffer.erase(0, etx + 1);
    }
    processNext(c);
}

void VirtualRegister::processNext(Connection& c) {
    // Stops as soon as a frame's answer sets busy; frames answered without delay, or with no
    // answer, are handled one after another here.
    while (!c.busy && !c.queue.empty()) {
        const std::string frame = std::move(c.queue.front());
        c.queue.pop_front();
        handleFrame(c, frame);
    }
}

VirtualRegister::ActiveFault* VirtualRegister::matchFault(int index, const std::string& command) {
    for (auto& f : faults_) {
        if (f.left <= 0) continue;
        if (f.fault.index != 0 && f.fault.index != index) continue;
        if (!f.fault.command.empty()) {
            const bool hit = f.fault.commandIsPrefix ? command.starts_with(f.fault.command)
                                                     : command == f.fault.command;
            if (!hit) continue;
        }
        return &f;
    }
    return nullptr;
}

void VirtualRegister::handleFrame(Connection& c, const std::string& frame) {
    // Checked with the configured checksum digit order; a bad frame gets a NAK and counts neither
    // as received nor as a command.
    const auto request = CheckRequestFrame(frame, options().dieBold);
    if (!request) {
        c.write(std::string(1, NAK));
        return;
    }
    ++framesReceived_;
    // A frame with the previous good frame's letter and command keeps the same commandIndex_.
    // Frames X, X again, then Y get indexes 1, 1, 2, so a fault keyed to index 1 can also catch
    // the repeat.
    const bool retransmission = hasPreviousFrame_ && request->letter == previousLetter_ &&
                                request->command == previousCommand_;
    if (!retransmission) ++commandIndex_;
    hasPreviousFrame_ = true;
    previousLetter_ = request->letter;
    previousCommand_ = request->command;

    const int processing = processingFor(request->command);
    ActiveFault* active = matchFault(commandIndex_, request->command);
    if (active == nullptr) {
        respond(c, core_.execute(request->command, request->letter), false, false, 0, processing);
        return;
    }
    // The count is spent before the fault acts, for every kind.
    --active->left;
    const Fault fault = active->fault;
    switch (fault.kind) {
        // Nak, Silence and CloseConnection answer without executing the command; Silence writes
        // nothing at all.
        case Fault::Kind::Nak:
            c.write(std::string(1, NAK));
            return;
        case Fault::Kind::Silence:
            return;
        case Fault::Kind::CloseConnection:
            // Frames waiting behind this one are discarded along with the connection.
            c.queue.clear();
            c.socket->disconnectFromHost();
            return;
        case Fault::Kind::ErrorAnswer: {
            // The command is not executed. With completionAfterMs of 0 or more, a success notice
            // follows, timed from the processing time plus that value.
            core_.noteError(fault.errorNumber);
            RegisterCore::Answer a;
            a.data = core_.errorAnswer(fault.errorNumber);
            a.letter = request->letter;
            respond(c, std::move(a), false, false, 0, processing);
            if (fault.completionAfterMs >= 0) {
                completionNotice(c, request->letter, processing + fault.completionAfterMs);
            }
            return;
        }
        case Fault::Kind::Delay:
            respond(c, core_.execute(request->command, request->letter), false, false,
                    fault.delayMs, processing);
            return;
        case Fault::Kind::Pending:
            // The answer is marked pending, and a success notice follows after the processing time
            // plus delayMs.
            respond(c, core_.execute(request->command, request->letter), true, false, 0,
                    processing);
            completionNotice(c, request->letter, processing + fault.delayMs);
            return;
        case Fault::Kind::AckWithoutAnswer: {
            const auto a = core_.execute(request->command, request->letter);
            // Only stored, so that the driver's NAK brings the answer frame that never followed
            // the ACK; busy is not set, so later frames are handled at once.
            c.lastAnswerFrame = answerFrame(a.data, a.letter);
            c.write(std::string(1, ACK));
            return;
        }
        case Fault::Kind::BadChecksumOnce:
            // Only this write carries the bad checksum; lastAnswerFrame keeps the good one, so a
            // resend after NAK is correct.
            respond(c, core_.execute(request->command, request->letter), false, true, 0,
                    processing);
            return;
    }
}

std::string VirtualRegister::answerFrame(const std::string& data, char letter) const {
    // Table dumps are long; every other answer is short.
    if (data.size() > protocol::kMaxCommandLength) {
        return LongAnswerFrame(data, letter, options().dieBold);
    }
    auto frame = protocol::BuildFrame(data, letter, options().dieBold);
    // A frame that BuildFrame refuses becomes empty, so only the ACK is written.
    return frame ? std::move(*frame) : std::string();
}

void VirtualRegister::respond(Connection& c, RegisterCore::Answer a, bool pending, bool badChecksum,
                              int faultDelayMs, int processingMs) {
    std::string& data = a.data;
    // For a pending answer, an answer of at least 9 bytes starting with O gets 1 at index 8; other
    // answers pass unchanged.
    if (pending && data.size() >= 9 && data[0] == 'O') data[8] = '1';
    std::string frame = answerFrame(data, a.letter);
    c.lastAnswerFrame = frame;
    if (badChecksum && frame.size() >= 3) {
        const bool dieBold = options().dieBold;
        // The two checksum digits sit just before the last byte. XOR with 0x5A always changes the
        // value, e.g. 0x3C becomes 0x66, which is written back in the configured digit order.
        const std::size_t at = frame.size() - 3;
        const unsigned wrong = protocol::HexPairValue(frame[at], frame[at + 1], dieBold) ^ 0x5A;
        frame.replace(at, 2, protocol::ByteToHex(static_cast<unsigned char>(wrong), dieBold));
    }
    const int before = scaled(faultDelayMs);
    const int work = scaled(processingMs);
    // Only table dumps hold line ends.
    if (options().bareDumpAnswer && data.find("\r\n") != std::string::npos) {
        bareDump(c, data, before + work);
        return;
    }
    if (!options().splitAckAndAnswer) {
        // With no delay, the ACK and the frame go out at once in one write, and busy never becomes
        // true.
        if (before + work > 0) c.busy = true;
        c.after(before + work, [this, &c, frame = std::move(frame)] {
            c.writeAcked(frame);
            c.busy = false;
            processNext(c);
        });
        return;
    }
    // ACK when the frame is taken (after a fault's delay), the answer when the work is done; a
    // short gap at least, so that the two leave in separate writes.
    c.busy = true;
    c.after(before, [&c] { c.write(std::string_view(&ACK, 1)); });
    // The frame waits at least 2 ms after the ACK: with no delays, the ACK goes at once and the
    // frame 2 ms later.
    c.after(before + std::max(work, 2), [this, &c, frame = std::move(frame)] {
        c.write(frame);
        c.busy = false;
        processNext(c);
    });
}

void VirtualRegister::bareDump(Connection& c, const std::string& text, int delayMs) {
    // The text plus a closing ETX, with no frame around it; this is also what a NAK resends.
    const std::string bare = text + ETX;
    c.lastAnswerFrame = bare;
    c.busy = true;
    c.after(delayMs, [&c] { c.write(std::string(1, ACK)); });
    // Three pieces cut inside lines, a short gap between them.
    const std::size_t third = bare.size() / 3;
    // Three pieces of size/3, size/3 and the rest: 10 bytes split 3, 3 and 4, sent at the delay
    // plus 2, 4 and 6 ms.
    const std::string pieces[] = {bare.substr(0, third), bare.substr(third, third),
                                  bare.substr(2 * third)};
    int at = delayMs;
    for (const std::string& piece : pieces) {
        at += 2;
        // Compares addresses to find the array's last element, whose write ends busy.
        const bool last = &piece == &pieces[2];
        c.after(at, [this, &c, piece, last] {
            c.write(piece);
            if (!last) return;
            c.busy = false;
            processNext(c);
        });
    }
}

void VirtualRegister::completionNotice(Connection& c, char letter, int delayMs) {
    // At least 1 ms, so the notice always follows the answer written on the same call path; busy
    // is not set, so other frames may be answered before it.
    c.after(std::max(scaled(delayMs), 1), [this, &c, letter] {
        // Built when the timer fires, with the request's letter, and becomes the frame a NAK
        // resends.
        const std::string frame = answerFrame(core_.okAnswer(false), letter);
        c.lastAnswerFrame = frame;
        c.write(frame);
    });
}

int VirtualRegister::scaled(int ms) const {
    if (ms <= 0) return 0;
    // Rounded to the nearest millisecond: 300 ms at scale 0.5 gives 150, while 3 ms at 0.1 rounds
    // to 0 and is raised to 1.
    const double v = std::llround(ms * options().timeScale);
    return v < 1 ? 1 : static_cast<int>(v);
}

int VirtualRegister::processingFor(const std::string& command) const {
    // The longest matching prefix overrides the default: with A at 50 and AB at 200, ABC takes
    // 200, AX takes 50 and Q the default.
    int ms = options().processingMs;
    std::size_t best = 0;
    for (const auto& [prefix, value] : options().processingMsByPrefix) {
        if (command.starts_with(prefix) && prefix.size() >= best) {
            best = prefix.size();
            ms = value;
        }
    }
    return ms;
}

}  // namespace kalmar1::sim
