#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kalmar1::ecrlink {

enum class LinkButton { ResetConnection, ValidateIp };

inline constexpr const char* kResetButtonCaption = "Reset Connessione";
inline constexpr const char* kValidateButtonCaption = "Valida IP";

// Whether the register can be reached, as the link finds out at every attempt. The connection
// indicator is no such word: the link closes its connection after every run, and a closed
// connection is no failure.
class LinkWatcher {
public:
    virtual ~LinkWatcher() = default;
    // A connection to the register was made.
    virtual void linkMade() {}
    // No connection could be made, or the one made broke; `cause` says why, as the log tells it.
    virtual void linkLost(const std::string& cause) { (void)cause; }
};

// What the link hands to the program. Status line texts go through platform::MessageSink.
class LinkEvents : public LinkWatcher {
public:
    // The register reported error `number` in an "E" answer (the program writes SR_ERR).
    virtual void onRegisterError(int number) = 0;
    // The connection indicator: green after a connect, red after a close.
    virtual void connectionIndicator(bool connected) { (void)connected; }
    // The register is of the RT kind: clear "Abilita Inversione Sconti su Reso" and hide it.
    virtual void returnsEnabledFound() {}
    // A caption of the network frame's buttons changes.
    virtual void buttonCaption(LinkButton button, const std::string& caption) {
        (void)button;
        (void)caption;
    }
};

}  // namespace kalmar1::ecrlink
