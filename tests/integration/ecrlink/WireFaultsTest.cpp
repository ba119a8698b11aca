// Byte streams the virtual register never produces but a network or a damaged register can: an
// answer frame cut in two by the network, and a continuation that cannot be an answer frame.
// A scripted peer on a loopback port answers each frame it receives with the next entry of its
// script, written in pieces.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>

#include "tests/integration/ecrlink/LinkRig.h"

namespace kalmar1::ecrlink::testing {
namespace {

class ScriptedPeer {
public:
    // Each reply is written as its pieces, `gapMs` apart.
    explicit ScriptedPeer(std::deque<std::vector<std::string>> script, int gapMs)
        : script_(std::move(script)), gapMs_(gapMs) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;
    int frames = 0;

private:
    void onData(QTcpSocket* s) {
        const QByteArray bytes = s->readAll();
        if (!bytes.contains(ETX) || script_.empty()) return;
        ++frames;
        const std::vector<std::string> pieces = script_.front();
        script_.pop_front();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            QTimer::singleShot(static_cast<int>(i) * gapMs_, s, [s, piece = pieces[i]] {
                s->write(piece.data(), static_cast<qint64>(piece.size()));
                s->flush();
            });
        }
    }

    QTcpServer server_;
    std::deque<std::vector<std::string>> script_;
    int gapMs_;
};

// Slower than the other tests, so that the scripted pieces land inside the continuation wait
// (1250 ms, here 125 ms) even on a busy machine.
constexpr double kWireScale = 0.1;

TEST(WireFaults, AnswerFrameCutInTwoByTheNetwork) {
    Rig rig({}, kWireScale);
    const std::string frame = rig.answerFrame("O 0000000", 'A');
    const std::size_t half = frame.size() / 2;
    ScriptedPeer peer({{std::string(1, ACK) + frame.substr(0, half), frame.substr(half)}}, 10);
    rig.settings.remotePort = peer.port();
    ASSERT_TRUE(rig.connect());
    const ExchangeResult r = rig.send("=K");
    EXPECT_EQ(r.kind, Reply::Answered);
    EXPECT_EQ(r.payload, "O 0000000A");
    EXPECT_EQ(peer.connections, 1);
}

TEST(WireFaults, ContinuationWithoutFrameStartIsRepairedByReconnecting) {
    Rig rig({}, kWireScale);
    rig.settings.trace = true;
    ScriptedPeer peer({{std::string(1, ACK) + "junk", std::string("more") + ETX}}, 10);
    rig.settings.remotePort = peer.port();
    ASSERT_TRUE(rig.link.trace().open());
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.send("=K").kind,
              Reply::NoAnswer);  // reconnected, then waited in vain for an answer
    EXPECT_EQ(peer.connections, 2);
    EXPECT_EQ(peer.frames, 1);
    const auto lines = rig.traceLines();
    EXPECT_EQ(CountContaining(lines, kStamp + " <- Invalid procedure call or argument - 5"), 1);
    EXPECT_EQ(CountContaining(lines, kStamp + " <------- more\x03"), 1);
}

// A register gone wrong that answers a frame with an endless stream of bytes holding no frame
// end. It streams as fast as the driver reads, up to `limit` bytes, and notes the most the
// driver's receive buffer held whenever it writes.
class StreamingPeer {
public:
    StreamingPeer(const LinkState& watched, qint64 limit) : watched_(watched), limit_(limit) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (!streaming_) {
                        streaming_ = true;
                        more(s);
                    }
                });
                QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, s] { more(s); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    qint64 sent = 0;
    std::size_t largestBuffer = 0;

private:
    void more(QTcpSocket* s) {
        largestBuffer = std::max(largestBuffer, watched_.receiveBuffer.size());
        if (sent >= limit_ || s->bytesToWrite() > 0) return;
        const QByteArray chunk(256 * 1024, 'x');
        s->write(chunk);
        sent += chunk.size();
    }

    QTcpServer server_;
    const LinkState& watched_;
    const qint64 limit_;
    bool streaming_ = false;
};

TEST(WireFaults, StreamWithoutFrameEndKeepsTheReceiveBufferBounded) {
    Rig rig({}, kWireScale);
    // Enough to fill the buffer many times over; the waits end it long before on most machines.
    StreamingPeer peer(rig.link.state(), 256LL * 1024 * 1024);
    rig.settings.remotePort = peer.port();
    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(rig.send("=K").kind,
              Reply::NoAnswer);  // no answer: the host gets the link's error, as for silence
    EXPECT_GT(peer.sent, static_cast<qint64>(4 * kMaxReceiveBytes)) << "the stream was too short";
    EXPECT_LE(peer.largestBuffer, kMaxReceiveBytes);
    EXPECT_LE(rig.link.state().receiveBuffer.size(), kMaxReceiveBytes);
    EXPECT_LE(rig.link.state().receiveBuffer.capacity(), 2 * kMaxReceiveBytes)
        << "the buffer's storage grew past its cap at some moment";
}

}  // namespace
}  // namespace kalmar1::ecrlink::testing
