#pragma once

// What asking the register who it is came to.

#include <string>
#include <variant>

namespace kalmar1::ecrlink {

// The register answered the model query; its answer carries the model and the serial number.
struct Identified {
    std::string modelAnswer;
};
// The register could not be identified, and why.
struct NotIdentified {
    std::string cause;
};
using Identification = std::variant<Identified, NotIdentified>;

inline const Identified* IdentifiedIn(const Identification& identification) {
    return std::get_if<Identified>(&identification);
}

}  // namespace kalmar1::ecrlink
