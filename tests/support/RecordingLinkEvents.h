#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ecrlink/LinkEvents.h"

namespace kalmar1::ecrlink {

// Keeps every event.
class RecordingLinkEvents : public LinkEvents {
public:
    void onRegisterError(int number) override { ecrErrors.push_back(number); }
    void connectionIndicator(bool connected) override { indicator.push_back(connected); }
    // What the link said of the register, in order: "made", or the cause of a loss.
    void linkMade() override { link.emplace_back("made"); }
    void linkLost(const std::string& cause) override { link.push_back("lost: " + cause); }
    void returnsEnabledFound() override { ++returnsFound; }
    void buttonCaption(LinkButton button, const std::string& caption) override {
        captions.emplace_back(button, caption);
    }

    std::vector<int> ecrErrors;
    std::vector<bool> indicator;
    std::vector<std::string> link;
    int returnsFound = 0;
    std::vector<std::pair<LinkButton, std::string>> captions;
};

}  // namespace kalmar1::ecrlink
