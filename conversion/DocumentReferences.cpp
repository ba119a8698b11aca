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

// A register number's short form: its first 2 characters and its characters 6 to 11.
std::string ShortForm(std::string_view number) {
    return std::string(number.substr(0, 2)) + Mid(number, 6, 6);
}

std::string WidenedForm(const std::string& eight) {
    return ecr::ReferenceDevice(eight.substr(0, 2) + "MU1" + Mid(eight, 3, 6));
}

// POS, VR or ND as /!1../!3; false for any other reference.
bool AppendReferenceKind(ConversionRun& run, const std::string& ref) {
    struct Kind {
        std::string_view reference;
        char kind;
    };
    static constexpr Kind kKinds[] = {{"POS", '1'}, {"VR", '2'}, {"ND", '3'}};
    for (const Kind& k : kKinds) {
        if (ref == k.reference) {
            run.command += ecr::ReferenceKind(k.kind);
            run.document.inReturnDocument = true;
            run.document.referenceGiven = true;
            return true;
        }
    }
    return false;
}

// Clears the reference given and starts the command with the document's date; false when the
// line has no date.
bool OpenReference(ConversionRun& run, std::string (*command)(std::string_view date)) {
    run.document.referenceGiven = false;
    const FieldValue d = run.line.Field(keys::kFieldD);
    if (!d || d->empty()) return false;
    run.command = command(*d);
    return true;
}

enum class Issuer { ThisRegister, OtherRegister, Invalid };

// The register that issued a document given by its numbers, from the ">" field: an 11-character
// number, or on group B registers its 8-character short form. Another register's number is
// appended; this register's own is not. Against an 11-character number this register counts by
// its last eight characters when `ownByLastEight`, else by its own short form.
Issuer AppendIssuer(ConversionRun& run, const std::string& ref, bool ownByLastEight) {
    const EcrFlags& flags = run.ecr;
    const bool longForm = ref.size() == 11;
    if (!longForm && !(ref.size() == 8 && flags.modelGroupB)) return Issuer::Invalid;
    if (flags.firmwareVersioned) run.command += ecr::ReferenceKind('0');
    if (longForm) {
        const std::string own =
            ownByLastEight ? Right(run.setup.serialNumber, 8) : ShortForm(run.setup.serialNumber);
        if (own == ShortForm(ref)) return Issuer::ThisRegister;
        run.command += ecr::ReferenceDevice(ref);
    } else {
        if (ShortForm(run.setup.serialNumber) == ref) return Issuer::ThisRegister;
        run.command += WidenedForm(ref);
    }
    return Issuer::OtherRegister;
}

}  // namespace

ReferenceOutcome ReturnDocumentLine(ConversionRun& run) {
    if (!OpenReference(run, ecr::ReturnDocument)) return ReferenceOutcome::Invalid;
    DocumentProgress& document = run.document;
    const FieldValue n = run.line.Field(keys::kFieldN);
    const FieldValue ref = run.line.Field(keys::kFieldReference);
    if (n && n->size() == 8) {
        run.command += Numbers(*n);
        if (!ref) return ReferenceOutcome::Continue;
        // Off group B this register counts by its short form, as a whole number never equals
        // a short one.
        if (AppendIssuer(run, *ref, run.ecr.modelGroupB) == Issuer::Invalid) {
            return ReferenceOutcome::Invalid;
        }
        document.inReturnDocument = true;
        document.referenceGiven = true;
        return ReferenceOutcome::Continue;
    }
    if (run.ecr.firmwareVersioned && ref) {
        if (!AppendReferenceKind(run, *ref)) return ReferenceOutcome::Invalid;
    } else {
        document.inReturnDocument = false;
    }
    return ReferenceOutcome::Finished;
}

ReferenceOutcome VoidDocumentLine(ConversionRun& run) {
    if (!OpenReference(run, ecr::VoidDocument)) return ReferenceOutcome::Invalid;
    DocumentProgress& document = run.document;
    const FieldValue n = run.line.Field(keys::kFieldN);
    const FieldValue ref = run.line.Field(keys::kFieldReference);
    if (n) {
        if (n->size() != 8) return ReferenceOutcome::Invalid;
        run.command += Numbers(*n);
        Issuer issuer = Issuer::ThisRegister;
        if (ref) {
            // A number of the widened kind ("U1" inside) counts by the last eight characters.
            issuer = AppendIssuer(run, *ref, ref->find("U1") != std::string::npos);
            if (issuer == Issuer::Invalid) return ReferenceOutcome::Invalid;
        }
        // A void of this register's own document leaves only the cash line to convert; a
        // short-form reference never marks it so.
        if (issuer == Issuer::ThisRegister && (!ref || ref->size() == 11)) {
            document.cashOnly = true;
            document.referenceGiven = true;
        }
    } else if (run.ecr.firmwareVersioned && ref) {
        if (!AppendReferenceKind(run, *ref)) return ReferenceOutcome::Invalid;
    }
    return ReferenceOutcome::Finished;
}

}  // namespace kalmar1::conversion
