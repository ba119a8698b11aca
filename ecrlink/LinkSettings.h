#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kalmar1::ecrlink {

// The entries of the connection time-out list, positions 0 to 6.
inline constexpr std::array<int, 7> kConnectionTimeoutSeconds = {10, 20, 30, 40, 50, 60, 90};

// The settings the link reads. The program embeds this struct in its own settings and hands it
// to the link by reference, so a changed option takes effect at the next exchange.
struct LinkSettings {
    std::string remoteIp;            // "Ind. IP Stampante Fiscale"; empty: never connect
    int remotePort = 23;             // "Porta"
    int connectionTimeoutIndex = 1;  // "Timeout in sec. di attesa Connessione", "20 sec."
    bool trace = false;              // "Abilita Trace di Comunicazione"
    bool keepAlive = false;          // "Keep Alive   -->"
    bool dieBold = false;            // "DieBold": checksum digits low first
    bool onda = true;                // "Compatib. Protocollo  RCH ONDA"; on at every start
    std::string dataFolder;          // where the trace folders and the keep-alive trace go
    // Trace month folders more than this many months old are removed at start-up (0: kept).
    int traceKeepMonths = 6;
    // TRACE_KEEPALIVE.TXT of this size becomes TRACE_KEEPALIVE.TXT.1 (0: it grows unbounded).
    std::int64_t keepAliveTraceLimitBytes = 1 << 20;

    // The seconds of the selected time-out entry; an index outside the list counts as "20 sec.".
    int connectionTimeoutSeconds() const {
        if (connectionTimeoutIndex < 0 ||
            connectionTimeoutIndex >= static_cast<int>(kConnectionTimeoutSeconds.size())) {
            return kConnectionTimeoutSeconds[1];
        }
        return kConnectionTimeoutSeconds[static_cast<std::size_t>(connectionTimeoutIndex)];
    }
};

}  // namespace kalmar1::ecrlink
