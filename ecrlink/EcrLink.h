#pragma once

// The link to the register as the program sees it: one object that owns the link's state, the
// traces, the connection and the exchange, and offers the routines the run, the identification,
// the dumps and the keep-alive call. Everything runs on the main thread; every wait services
// events through the event pump.

#include <string>

#include "ecrlink/CommandSender.h"
#include "ecrlink/Connection.h"
#include "ecrlink/EcrInfo.h"
#include "ecrlink/Exchange.h"
#include "ecrlink/Identification.h"
#include "ecrlink/LinkEvents.h"
#include "ecrlink/LinkSettings.h"
#include "ecrlink/LinkState.h"
#include "ecrlink/TraceLog.h"

namespace kalmar1::platform {
class DataMutex;
class EventPump;
class MessageSink;
}  // namespace kalmar1::platform

namespace kalmar1::ecrlink {

class EcrLink : public CommandSender {
public:
    // `settings` is read at every use, so option changes take effect at once. The clock is the
    // pump's. A QCoreApplication must exist.
    EcrLink(LinkSettings& settings, platform::EventPump& pump, platform::DataMutex& mutex,
            platform::MessageSink& messages, LinkEvents& events);
    EcrLink(const EcrLink&) = delete;
    EcrLink& operator=(const EcrLink&) = delete;

    // --- exchange (CommandSender) ---
    // One command and what it came to; see Exchange::Send.
    ExchangeResult Send(const std::string& command, Wait wait = Wait::Completion) override {
        return exchange_.Send(command, wait);
    }
    // The receipt state and key letter the register last reported.
    int receiptState() const { return state_.receiptState; }
    void setReceiptState(int value) { state_.receiptState = value; }
    const std::string& keyLetter() const { return state_.keyLetter; }
    // Raw access for the data dumps (EcrLinkRaw.cpp).
    bool SendFrameNoWait(const std::string& command) override;
    bool SendRawBytes(const std::string& bytes) override;
    int WaitRawReply(std::int64_t timeoutMs, std::string& reply) override;
    std::int64_t continuationWaitMs() const override;

    // --- connection ---
    bool ResetReStartConnection(int maxSecTout) {
        return connection_.ResetReStartConnection(maxSecTout);
    }
    void OpenSocketConnection(bool showClosingCaption) {
        connection_.OpenSocketConnection(showClosingCaption);
    }
    bool CloseSocketConnection() { return connection_.CloseSocketConnection(); }
    int socketState() const { return connection_.socketState(); }
    // The two buttons of the network frame; usable headless.
    bool ResetConnectionAction() { return connection_.ResetConnectionAction(); }
    bool ValidateIpAction() { return connection_.ValidateIpAction(); }

    // --- keep-alive ---
    // One keep-alive: connect, "<</?s", close. True when the register answered, or when the run
    // was skipped because the trace option is off. `count` is the running keep-alive count.
    bool RunKeepAlive(long count);

    // --- identification and state queries ---
    // Synchronises the sequence letter, reads model, features and firmware and sets the model
    // flags. The model answer when identified, else why not.
    Identification IdentifyEcr();
    std::string ReadGrandTotalLine();           // "GTOT,V" value ";"
    std::string ReadGrtoLine();                 // "GRTO,V" value ";"
    std::string ReadQuery7Value();              // the value alone
    std::string ReadEcrDateLine(bool compact);  // empty when the query fails

    // --- state ---
    LinkState& state() { return state_; }
    const LinkState& state() const { return state_; }
    EcrInfo& ecrInfo() { return info_; }
    const EcrInfo& ecrInfo() const { return info_; }
    TraceLog& trace() { return trace_; }
    Exchange& exchange() { return exchange_; }
    LinkSettings& settings() { return settings_; }

    // The decimal separator of the regional settings, used by the totals readers.
    void setDecimalSeparator(char separator) { decimalSeparator_ = separator; }

private:
    std::string readTotal(const char* command, const char* prefix);

    LinkSettings& settings_;
    platform::EventPump& pump_;
    platform::MessageSink& messages_;
    LinkEvents& events_;
    LinkState state_;
    EcrInfo info_;
    TraceLog trace_;
    Connection connection_;
    Exchange exchange_;
    char decimalSeparator_;
};

// The keep-alive count after one more keep-alive: it starts again at 0 past 30000.
long NextKeepAliveCount(long count);

}  // namespace kalmar1::ecrlink
