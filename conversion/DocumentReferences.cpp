#include "conversion/DocumentReferences.h"

#include "conversion/DecimalText.h"
#include "conversion/Keywords.h"
#include "protocol/Commands.h"

namespace kalmar1::conversion {

namespace ecr = protocol::ecr;
namespace {

std::string Mid(std::string_view s, std::size_t start1, std::size_t count) {
    if (start1 == 0 || start1 > s.size()) return {};
    return std::string(s.substr(start1 - 1, count));
}

std::string Right(std::string_view s, std::size_t count) {
    return std::string(s.size() <= count ? s : s.substr(s.size() - count));
}

// /[closure/]number from the eight characters of an N field.
std::string Numbers(const std::string& n) {
    return ecr::DocumentNumbers(CanonicalNumber(n.substr(0, 4)), CanonicalNumber(n.substr(4)));
}

std::string ShortForm(const std::string& eleven) {
    return eleven.substr(0, 2) + Mid(eleven, 6, 6);
}

std::string WidenedForm(const std::string& eight) {
    return ecr::ReferenceDevice(eight.substr(0, 2) + "MU1" + Mid(eight, 3, 6));
}

std::string OwnShortForm(const ConversionRun& run) {
    return run.setup.matricola.substr(0, 2) + Mid(run.setup.matricola, 6, 6);
}

// POS, VR or ND as /!1../!3; false for any other reference.
bool AppendReferenceKind(ConversionRun& run, const std::string& ref) {
    if (ref == "POS") {
        run.command += ecr::ReferenceKind('1');
    } else if (ref == "VR") {
        run.command += ecr::ReferenceKind('2');
    } else if (ref == "ND") {
        run.command += ecr::ReferenceKind('3');
    } else {
        return false;
    }
    run.document.inReturnDocument = true;
    run.document.referenceGiven = true;
    return true;
}

}  // namespace

ReferenceOutcome ReturnDocumentLine(ConversionRun& run) {
    const LineInput& line = run.line;
    const EcrFlags& flags = run.ecr;
    DocumentProgress& document = run.document;
    document.referenceGiven = false;
    const FieldValue d = line.Field(keys::kFieldD);
    if (!d || d->empty()) return ReferenceOutcome::Invalid;
    run.command = ecr::ReturnDocument(*d);
    const FieldValue n = line.Field(keys::kFieldN);
    const FieldValue ref = line.Field(keys::kFieldReference);
    if (n && n->size() == 8) {
        run.command += Numbers(*n);
        if (!ref) return ReferenceOutcome::Continue;
        if (ref->size() == 11) {
            if (flags.EcrFirmwareVersioned) run.command += ecr::ReferenceKind('0');
            // Short form against short form: the whole number never equals one.
            const std::string own =
                flags.EcrModelGroupB ? Right(run.setup.matricola, 8) : OwnShortForm(run);
            if (own != ShortForm(*ref)) run.command += ecr::ReferenceDevice(*ref);
        } else if (ref->size() == 8 && flags.EcrModelGroupB) {
            if (flags.EcrFirmwareVersioned) run.command += ecr::ReferenceKind('0');
            if (OwnShortForm(run) != *ref) run.command += WidenedForm(*ref);
        } else {
            return ReferenceOutcome::Invalid;
        }
        document.inReturnDocument = true;
        document.referenceGiven = true;
        return ReferenceOutcome::Continue;
    }
    if (flags.EcrFirmwareVersioned && ref) {
        if (!AppendReferenceKind(run, *ref)) return ReferenceOutcome::Invalid;
    } else {
        document.inReturnDocument = false;
    }
    return ReferenceOutcome::Finished;
}

ReferenceOutcome VoidDocumentLine(ConversionRun& run) {
    const LineInput& line = run.line;
    const EcrFlags& flags = run.ecr;
    DocumentProgress& document = run.document;
    document.referenceGiven = false;
    const FieldValue d = line.Field(keys::kFieldD);
    if (!d || d->empty()) return ReferenceOutcome::Invalid;
    run.command = ecr::VoidDocument(*d);
    const FieldValue n = line.Field(keys::kFieldN);
    const FieldValue ref = line.Field(keys::kFieldReference);
    if (n) {
        if (n->size() != 8) return ReferenceOutcome::Invalid;
        run.command += Numbers(*n);
        if (!ref) {
            document.cashOnly = true;
            document.referenceGiven = true;
        } else if (ref->size() == 11) {
            if (flags.EcrFirmwareVersioned) run.command += ecr::ReferenceKind('0');
            const std::string own = ref->find("U1") == std::string::npos
                                        ? OwnShortForm(run)
                                        : Right(run.setup.matricola, 8);
            if (own != ShortForm(*ref)) {
                run.command += ecr::ReferenceDevice(*ref);
            } else {
                document.cashOnly = true;
                document.referenceGiven = true;
            }
        } else if (ref->size() == 8 && flags.EcrModelGroupB) {
            if (flags.EcrFirmwareVersioned) run.command += ecr::ReferenceKind('0');
            if (OwnShortForm(run) != *ref) run.command += WidenedForm(*ref);
        } else {
            return ReferenceOutcome::Invalid;
        }
    } else if (flags.EcrFirmwareVersioned && ref) {
        if (!AppendReferenceKind(run, *ref)) return ReferenceOutcome::Invalid;
    }
    return ReferenceOutcome::Finished;
}

}  // namespace kalmar1::conversion
