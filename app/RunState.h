#pragma once

// The state of the station run cycle: one instance, owned by the driver.

#include <array>
#include <string>

namespace kalmar1::app {

struct RunState {
    // The channel the cycle last worked on (0 = none): the scan's, the run's or the one just
    // identified. Written by the request cycle alone; not reset after a run or a scan.
    int currentChannel = 0;

    bool closing = false;

    // Channels switched off for the rest of the program's run because another channel was
    // identified first.
    std::array<bool, 4> channelLocked{false, false, false, false};
    // Not-yet-identified flags of the test receipt command.
    std::array<bool, 4> notYetIdentified{true, true, true, true};

    // The test request: the channel its files were written for (0 = none), whether the fixed
    // test receipt is to be sent, and whether the command may be used now.
    bool testReceiptPending = false;
    int testReceiptChannel = 0;
    bool testCommandEnabled = true;

    // Keep-alive cadence of idle scans.
    int keepAliveTick = 0;
    int keepAliveCount = 0;

    // The serial number shown in the "Matricola" field and written into SR_OUT.
    std::string shownSerial;

    // The register's document number after the last run ("" when it was not read).
    std::string lastDocument;
};

}  // namespace kalmar1::app
