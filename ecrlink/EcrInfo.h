#pragma once

#include <string>

namespace kalmar1::ecrlink {

// What the identification learnt about the register; read by the conversion, the dumps and the
// identification record. Values stay until the next identification changes them.
struct EcrInfo {
    bool EcrModelGroupA = false;
    bool EcrModelGroupB = false;     // set, never cleared, by an identification
    bool EcrReturnsEnabled = false;  // RT kind: document references enabled
    bool EcrFirmwareVersioned = false;
    std::string firmware;  // five characters after "v. " of the firmware answer
    bool identificationInProgress = false;
};

}  // namespace kalmar1::ecrlink
