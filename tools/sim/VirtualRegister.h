#pragma once

// kalmar1::sim::VirtualRegister: a cash register on a loopback TCP port, speaking the register's
// side of the wire protocol. Tests use it in-process on their own Qt event loop: it never
// blocks, and every delay is a timer, so its handlers run inside the driver's waits.
//
// On the wire, for every frame received:
//   - a frame that is wrong in any part (header, length, letter, checksum in the configured
//     digit order) is answered with NAK;
//   - a good frame is answered with ACK and an answer frame (same shape as a request frame,
//     carrying the answer data and the sequence letter), in one write or in two;
//   - the same letter and command as the last executed command is answered again, not executed;
//   - a lone NAK from the driver makes the register repeat its last answer frame; a lone ACK is
//     ignored;
//   - frames that arrive while an answer is still being prepared wait their turn.
// Answer layouts are listed in QueryCommands.cpp and RegisterCore.h.

#include <QDateTime>
#include <QPointer>
#include <QTcpServer>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tools/sim/Options.h"
#include "tools/sim/RegisterCore.h"

namespace kalmar1::sim {

class VirtualRegister {
public:
    explicit VirtualRegister(SimOptions options = {});
    ~VirtualRegister();
    VirtualRegister(const VirtualRegister&) = delete;
    VirtualRegister& operator=(const VirtualRegister&) = delete;

    // Listens on 127.0.0.1:`port` (0 = a free port). False when the port cannot be bound.
    bool listen(quint16 port = 0);
    quint16 port() const { return port_; }
    // Stops listening and drops every connection.
    void close();

    // Faults act in the order they were added; the first one that matches a frame acts on it.
    void addFault(const Fault& fault);
    void clearFaults();
    // While set, the port is not listened on, so connections are refused.
    void setRefuseConnections(bool refuse);
    // Closes every open connection from the register's side.
    void dropConnections();

    // Executed commands in order (not the refused, duplicated or erroneous ones).
    const std::vector<std::string>& journal() const { return core_.journal(); }
    void setJournalSink(std::function<void(const std::string&)> sink) {
        core_.setJournalSink(std::move(sink));
    }
    // What the customer would see: the receipt roll so far.
    std::string paperRoll() const { return core_.paper().text(); }
    PaperRoll& paper() { return core_.paper(); }

    RegisterState& state() { return core_.state(); }
    const SimOptions& options() const { return core_.options(); }
    RegisterCore& core() { return core_; }
    void setClock(std::function<QDateTime()> clock) { core_.setClock(std::move(clock)); }

    // Good frames received so far, retransmissions included; and connections accepted.
    int framesReceived() const { return framesReceived_; }
    int connectionsAccepted() const { return connectionsAccepted_; }
    int openConnections() const { return static_cast<int>(connections_.size()); }

private:
    class Connection;
    struct ActiveFault {
        Fault fault;
        int left = 0;
    };

    void onNewConnection();
    void onData(Connection& c);
    void processNext(Connection& c);
    void handleFrame(Connection& c, const std::string& frame);
    void respond(Connection& c, RegisterCore::Answer a, bool pending, bool badChecksum,
                 int faultDelayMs, int processingMs);
    void bareDump(Connection& c, const std::string& text, int delayMs);
    void completionNotice(Connection& c, char letter, int delayMs);
    std::string answerFrame(const std::string& data, char letter) const;
    ActiveFault* matchFault(int index, const std::string& command);
    int scaled(int ms) const;
    int processingFor(const std::string& command) const;
    void forget(Connection* c);

    RegisterCore core_;
    std::unique_ptr<QTcpServer> server_;
    std::list<Connection*> connections_;
    std::vector<ActiveFault> faults_;
    quint16 port_ = 0;
    bool refusing_ = false;
    int framesReceived_ = 0;
    int connectionsAccepted_ = 0;
    int commandIndex_ = 0;
    bool hasPreviousFrame_ = false;
    char previousLetter_ = 0;
    std::string previousCommand_;
};

}  // namespace kalmar1::sim
