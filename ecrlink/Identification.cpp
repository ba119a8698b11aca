#include "ecrlink/EcrLink.h"
#include "ecrlink/QueryAnswers.h"
#include "protocol/Commands.h"
#include "protocol/Frames.h"

namespace kalmar1::ecrlink {

namespace ecr = protocol::ecr;
using protocol::NextSequenceLetter;

bool EcrLink::IdentifyEcr() {
    info_.identificationInProgress = true;
    bool identified = false;
    if (connection_.ResetReStartConnection(settings_.connectionTimeoutSeconds())) {
        if (settings_.trace) trace_.open();
        bool synchronised = true;
        char answerLetter = 0;
        if (settings_.onda) {
            // The register's letter is not asked: the current one stands for it.
            const char current = state_.sequenceLetter;
            answerLetter = current >= 'A' && current <= 'Z' ? current : '@';
        } else {
            bool advance = true;
            synchronised = exchange_.SendEcrCommand(ecr::kSequenceQuery, 2, advance) == 1;
            answerLetter = state_.answerLetter;
        }
        if (synchronised) {
            state_.sequenceLetter = NextSequenceLetter(answerLetter);
            bool advance = true;
            identified = exchange_.SendEcrCommand(ecr::kModelQuery, 3, advance) == 1;
        }
        ApplyModelAnswer(info_, state_.answerPayload);
        if (identified) {
            const std::string model = state_.answerPayload;
            bool advance = true;
            if (exchange_.SendEcrCommand(ecr::kInformationQuery, 1, advance) == 1 &&
                ReturnsEnabledFor(state_.answerPayload, model)) {
                info_.EcrReturnsEnabled = true;
                events_.returnsEnabledFound();
            }
            advance = true;
            if (exchange_.SendEcrCommand(ecr::kFirmwareQuery, 0, advance) == 1 &&
                FirmwareFromAnswer(state_.answerPayload, info_.firmware)) {
                info_.EcrFirmwareVersioned = true;
            }
            events_.onRegisterIdentified(model, 0);
        }
    }
    info_.identificationInProgress = false;
    connection_.CloseSocketConnection();
    trace_.close();
    return identified;
}

std::string EcrLink::readTotal(const char* command, const char* prefix) {
    bool advance = true;
    if (exchange_.SendEcrCommand(command, 0, advance) != 1) return {};
    return TotalValue(state_.answerPayload, prefix, decimalSeparator_);
}

std::string EcrLink::ReadGrandTotalLine() {
    return "GTOT,V" + readTotal(ecr::kDailyTotalQuery, "1+") + ";";
}

std::string EcrLink::ReadGrtoLine() {
    return "GRTO,V" + readTotal(ecr::kGrandTotalQuery, "8+") + ";";
}

std::string EcrLink::ReadQuery7Value() {
    return readTotal(ecr::kClosureNumberQuery, "7+");
}

std::string EcrLink::ReadStatusNumber() const {
    return StatusNumberText(state_.answerPayload);
}

std::string EcrLink::ReadEcrDateLine(bool compact) {
    bool advance = true;
    if (exchange_.SendEcrCommand(ecr::kDateTimeQuery, 0, advance) != 1) return {};
    return EcrDateText(state_.answerPayload, compact);
}

}  // namespace kalmar1::ecrlink
