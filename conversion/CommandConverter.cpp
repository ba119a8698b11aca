#include "conversion/CommandConverter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "conversion/DecimalText.h"
#include "conversion/EcrCommands.h"
#include "conversion/KeySequence.h"
#include "conversion/Keywords.h"
#include "conversion/TextLine.h"
#include "platform/SafeFiles.h"

namespace kalmar1::conversion {
namespace {

namespace fs = std::filesystem;
using ecr::Opt;

bool ContainsKey(std::string_view upperLine, std::string_view key) {
    return upperLine.find(key) != std::string_view::npos;
}

// The four-character windows of a line, hashed into a bit set, so that most of the fifty
// key tests of a line are answered without searching it.
class Windows {
public:
    void Index(std::string_view line) {
        bits_.fill(0);
        for (std::size_t i = 0; i + 4 <= line.size(); ++i) Set(Hash(line.substr(i, 4)));
    }
    bool MayHold(std::string_view key) const {
        if (key.size() < 4) return true;
        const unsigned h = Hash(key.substr(0, 4));
        return (bits_[h / 64] >> (h % 64)) & 1U;
    }

private:
    static unsigned Hash(std::string_view w) {
        std::uint32_t v = 0;
        std::memcpy(&v, w.data(), 4);
        return (v * 2654435761U) >> 22;  // the top 10 bits
    }
    void Set(unsigned h) { bits_[h / 64] |= std::uint64_t{1} << (h % 64); }
    std::array<std::uint64_t, 16> bits_{};
};

bool StartsWith(std::string_view upperLine, std::string_view key) {
    return upperLine.substr(0, key.size()) == key;
}

bool AllDigits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// ddmmyy with day at most 31 and month at most 12.
bool ValidDate(const Opt& d) {
    if (!d || d->size() != 6 || !AllDigits(*d)) return false;
    return std::stoi(d->substr(0, 2)) <= 31 && std::stoi(d->substr(2, 2)) <= 12;
}

// hhmm with hour at most 23 and minute at most 59.
bool ValidTime(const Opt& t) {
    if (!t || t->size() != 4 || !AllDigits(*t)) return false;
    return std::stoi(t->substr(0, 2)) <= 23 && std::stoi(t->substr(2, 2)) <= 59;
}

// The part of a code between "[" and "]" when those are present.
std::string CodeInBrackets(std::string code) {
    const std::size_t open = code.find('[');
    if (open != std::string::npos) code.erase(0, open + 1);
    const std::size_t close = code.find(']');
    if (close != std::string::npos) code.erase(close);
    return code;
}

std::string Mid(std::string_view s, std::size_t start1, std::size_t count) {
    if (start1 == 0 || start1 > s.size()) return {};
    return std::string(s.substr(start1 - 1, count));
}

std::string Right(std::string_view s, std::size_t count) {
    return std::string(s.size() <= count ? s : s.substr(s.size() - count));
}

// Whole value of a field for the small tables (tenders, kinds); out of range reads as -1.
long WholeValue(std::string_view text) {
    const double v = LeadingValue(text);
    return v > 1e9 ? -1 : static_cast<long>(v);
}

// Rounds half to even, as the tender kinds of a CRED line are read.
long RoundHalfEven(double v) {
    if (v > 1e9) return -1;
    const double floor = static_cast<double>(static_cast<long>(v));
    const double diff = v - floor;
    long r = static_cast<long>(floor);
    if (diff > 0.5 || (diff == 0.5 && r % 2 != 0)) ++r;
    return r;
}

bool IsWholeNumber(std::string_view text, long value) {
    return IsNumericText(text) && LeadingValue(text) == static_cast<double>(value);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in) return lines;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i == data.size() || data[i] == '\r' || data[i] == '\n') {
            if (i > start) lines.emplace_back(data, start, i - start);
            if (i + 1 < data.size() && data[i] == '\r' && data[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }
    return lines;
}

enum class Outcome { Continue, Finished, Failed };

const std::string kNoKeywordWarning = "Riga ignorata, nessuna parola chiave: ";
const std::string kCodeLeftOutWarning =
    "Codice non stampato, dati troppo lunghi o non ammessi per un comando: ";

void WarnLine(ConversionServices& services, bool tracing, const std::string& text) {
    services.warning(text);
    if (tracing) services.trace(" --> " + text);
}

// A line of an invoice holds a keyword of the language or the invoice's own DATE; its text
// (which inside an invoice runs to ",H" on a PRNT line) does not count.
bool InvoiceLineHasKeyword(const std::string& line) {
    std::string view = UpperCase1252(line);
    std::string text;
    const std::size_t at = line.find(keys::kFieldText);
    if (at != std::string::npos && GetField(false, text, line, keys::kFieldText, true)) {
        std::fill_n(view.begin() + static_cast<std::ptrdiff_t>(at + 2),
                    std::min(text.size(), view.size() - at - 2), ' ');
    }
    if (ContainsKey(view, keys::kInvoiceDate)) return true;
    for (std::string_view key : keys::kEveryKeyword) {
        if (ContainsKey(view, key)) return true;
    }
    return false;
}

// One conversion: the per-file state of the line loop.
class Converter {
public:
    Converter(const ConversionSetup& setup, ConversionState& state, ConversionServices& services,
              std::vector<std::string>& commands, std::ostream& copy)
        : setup_(setup),
          ecr_(setup.ecr),
          opt_(setup.options),
          state_(state),
          services_(services),
          commands_(commands),
          copy_(copy) {}

    std::string taxCode;
    bool invoiceConverted = false;  // the invoice converter wrote these lines
    bool tracing = false;
    bool readFailed = false;  // a READ line's file could not be saved

    // One warning line for the log, and for the trace when it is on.
    void Warn(const std::string& text) { WarnLine(services_, tracing, text); }

    void Emit(const std::string& command) {
        if (state_.pendingReturnItem.held) FlushHeldItem();
        copy_ << command << "\r\n";
        commands_.push_back(command);
    }

    // False when an NDCR or DELD line is invalid. `handledElsewhere`: the line belongs to
    // another step of the run, so a missing keyword is no fault of the host's.
    bool ConvertLine(const std::string& raw, bool handledElsewhere = false) {
        const std::string line = Normalise(raw);
        up_ = KeyView(line);
        windows_.Index(up_);
        const bool skipped = cashOnly_ && !ContainsNoCase(raw, keys::kCash);
        heldThisLine_ = false;
        PendingReturnItem& held = state_.pendingReturnItem;
        if (held.held &&
            !(Has(keys::kCoupon) && !held.couponTaken && !skipped && !inReturnDocument_)) {
            FlushHeldItem();
        }
        current_.clear();
        if (skipped) return true;

        bool ok = true;
        keywordSeen_ = false;
        raw_ = &raw;
        const Outcome service = ServiceGroup(raw, KeyView(raw));
        if (service == Outcome::Continue) {
            line_ = &line;
            ok = NormalisedLine();
        }
        // A typing error in a keyword would silently drop the line from the receipt.
        if (service == Outcome::Continue && !handledElsewhere && !AnyKeyword()) {
            Warn(kNoKeywordWarning + raw);
        }
        if (ok && !current_.empty()) Emit(current_);
        if (!heldThisLine_ && held.held) FlushHeldItem();
        return ok;
    }

    // After the last line.
    void Finish() {
        FlushHeldItem();
        if (!state_.InInvoiceBlock) {
            const bool any = !deferred_.empty();
            for (const std::string& c : deferred_) Emit(c);
            deferred_.clear();
            if ((ecr_.EcrModelGroupA || ecr_.EcrModelGroupB) && any) {
                Emit(ecr::CloseNonFiscal());
            }
        }
    }

private:
    // Key tests note the keywords (field keys aside) they find.
    bool Has(std::string_view key) const {
        const bool found = windows_.MayHold(key) && ContainsKey(up_, key);
        if (found && key.front() != ',') keywordSeen_ = true;
        return found;
    }

    // A key, or for TEND, ADDI and DISP also the keyword written alone ("TEND;"): these three
    // have a meaning with every field absent (tender 5, a surcharge without amount, a blank
    // display line). Other keywords alone stay unmatched, as they would act on nothing.
    bool HasOrAlone(std::string_view key) const {
        if (Has(key)) return true;
        const std::string_view word = key.substr(0, key.size() - 1);
        const bool alone = up_.size() == word.size() + 1 &&
                           up_.compare(0, word.size(), word) == 0 && up_.back() == ';';
        if (alone) keywordSeen_ = true;
        return alone;
    }

    // Whether the line holds any keyword; tests them all only when the line's own tests found
    // none (some are skipped, in a return document for one).
    bool AnyKeyword() const {
        if (keywordSeen_) return true;
        for (std::string_view key : keys::kEveryKeyword) {
            if (Has(key)) return true;
        }
        return false;
    }

    // The line upper-cased for the keyword tests, with the value of its text field blanked
    // out: a keyword inside a printed text ("Pagamento bancomat") is text, not a command.
    std::string KeyView(const std::string& line) const {
        std::string view = UpperCase1252(line);
        std::string text;
        const std::size_t at = line.find(keys::kFieldText);
        if (at != std::string::npos &&
            GetField(false, text, line, keys::kFieldText, state_.InInvoiceBlock)) {
            std::fill_n(view.begin() + static_cast<std::ptrdiff_t>(at + 2), text.size(), ' ');
        }
        return view;
    }

    std::string Normalise(const std::string& raw) const {
        if (ecr_.EcrModelGroupA && FindNoCase(raw, keys::kInvoiceOpen) == 0) {
            return NormalizeTextLine(raw, kMaxInvoiceOpenText);
        }
        if (ContainsNoCase(raw, keys::kPrint)) return NormalizeTextLine(raw, kMaxLineText);
        return NormalizeCommandLine(raw, kMaxLineText);
    }

    Opt Field(std::string_view key) const { return FieldOf(*line_, key); }

    Opt FieldOf(std::string_view line, std::string_view key) const {
        std::string value;
        if (!GetField(false, value, line, key)) return std::nullopt;
        return value;
    }

    // The service keys work on the line as written. Finished when the line is done.
    Outcome ServiceGroup(const std::string& raw, const std::string& upRaw) {
        if (ContainsKey(upRaw, keys::kJournalReprint)) {
            Emit(ecr::Clear());
            Emit(ecr::KeyZ());
            Emit(ecr::JournalReprintFunction());
            Emit(ecr::KeyRegister());
            Emit(ecr::Clear());
            return Outcome::Finished;
        }
        if (ContainsKey(upRaw, keys::kRead)) {
            Read(raw);
            return Outcome::Finished;
        }
        if (ContainsKey(upRaw, keys::kPassThrough)) {
            const std::size_t colon = raw.find(':');
            if (colon != std::string::npos && colon >= 5) {
                std::string command = raw.substr(colon + 1);
                if (!command.empty() && command.back() == ';') command.pop_back();
                current_ = command;
            }
            return Outcome::Finished;
        }
        if (ContainsKey(upRaw, keys::kReadDate)) {
            current_ = ecr::ReadDateMarker();  // the transmission reads the date here
            return Outcome::Finished;
        }
        if (ContainsKey(upRaw, keys::kSetDate)) {
            keywordSeen_ = true;
            current_ = ecr::InvalidDateLine();
            const Opt d = FieldOf(raw, keys::kFieldD);
            const Opt t = FieldOf(raw, keys::kFieldT);
            if (ValidDate(d) && ValidTime(t)) {
                Emit(ecr::KeyManager());
                Emit(ecr::SetDateTime(*d, *t + "00"));
                Emit(ecr::Clear());
                current_ = ecr::KeyRegister();
                return Outcome::Finished;
            }
        }
        if (ContainsKey(upRaw, keys::kJournalByDate)) {
            keywordSeen_ = true;
            current_ = ecr::InvalidDateLine();
            const Opt d = FieldOf(raw, keys::kFieldD);
            const Opt f = FieldOf(raw, keys::kFieldF);
            if (ValidDate(d) && ValidDate(f)) {
                Emit(ecr::KeyZ());
                Emit(ecr::JournalByDate(*d, *f));
                Emit(ecr::Clear());
                current_ = ecr::KeyRegister();
                return Outcome::Finished;
            }
        }
        return Outcome::Continue;
    }

    void Read(const std::string& raw) {
        const Opt n = FieldOf(raw, keys::kFieldN);
        int kind = 0;
        if (n) {
            const std::size_t start = n->find_first_not_of(' ');
            const std::string trimmed = start == std::string::npos ? "" : n->substr(start);
            for (int k = 1; k <= 7; ++k) {
                if (IsWholeNumber(trimmed, k)) kind = k;
            }
        }
        if (kind == 0) return;
        std::string ignored;
        const bool zero = GetField(false, ignored, raw, keys::kFieldZ);
        if (!services_.runRead(kind, zero,
                               GetDumpFileName(raw, setup_.dataFolder, setup_.channel))) {
            readFailed = true;
        }
    }

    bool NormalisedLine() {
        if (Has(keys::kRegisterKey)) current_ = ecr::KeyRegister();
        if (Has(keys::kOpen)) {
            Emit(ecr::OpenDrawerFunction());
            Emit(ecr::CloseNonFiscal());
            return true;
        }
        if (Has(keys::kOpenNonFiscal)) {
            if (!state_.InInvoiceBlock) {
                const bool any = !deferred_.empty();
                for (const std::string& c : deferred_) Emit(c);
                deferred_.clear();
                if (any && ecr_.EcrModelGroupA) Emit(ecr::CloseNonFiscal());
            }
            current_ = ecr::OpenNonFiscal();
            inNonFiscal_ = true;
        }
        if (Has(keys::kCloseNonFiscal)) {
            if (!state_.InInvoiceBlock) {
                for (const std::string& c : deferred_) Emit(c);
                deferred_.clear();
            }
            current_ = opt_.chbCompZOR ? ecr::OpenNonFiscal() : ecr::CloseNonFiscal();
            inNonFiscal_ = false;
        }
        if (Has(keys::kReturnDocument) && ecr_.EcrReturnsEnabled) {
            const Outcome o = ReturnDocument();
            if (o == Outcome::Failed) return false;
            if (o == Outcome::Finished) return true;
        }
        if (Has(keys::kVoidDocument)) return VoidDocument();
        MainChain();
        return true;
    }

    // /[closure/]number from the eight characters of an N field.
    static std::string Numbers(const std::string& n) {
        return ecr::DocumentNumbers(CanonicalNumber(n.substr(0, 4)), CanonicalNumber(n.substr(4)));
    }

    static std::string ShortForm(const std::string& eleven) {
        return eleven.substr(0, 2) + Mid(eleven, 6, 6);
    }

    static std::string WidenedForm(const std::string& eight) {
        return ecr::ReferenceDevice(eight.substr(0, 2) + "MU1" + Mid(eight, 3, 6));
    }

    std::string OwnShortForm() const {
        return setup_.matricola.substr(0, 2) + Mid(setup_.matricola, 6, 6);
    }

    // POS, VR or ND as /!1../!3; false for any other reference.
    bool AppendReferenceKind(const std::string& ref) {
        if (ref == "POS") {
            current_ += ecr::ReferenceKind('1');
        } else if (ref == "VR") {
            current_ += ecr::ReferenceKind('2');
        } else if (ref == "ND") {
            current_ += ecr::ReferenceKind('3');
        } else {
            return false;
        }
        inReturnDocument_ = true;
        referenceGiven_ = true;
        return true;
    }

    Outcome ReturnDocument() {
        referenceGiven_ = false;
        const Opt d = Field(keys::kFieldD);
        if (!d || d->empty()) return Outcome::Failed;
        current_ = ecr::ReturnDocument(*d);
        const Opt n = Field(keys::kFieldN);
        const Opt ref = Field(keys::kFieldReference);
        if (n && n->size() == 8) {
            current_ += Numbers(*n);
            if (!ref) return Outcome::Continue;
            if (ref->size() == 11) {
                if (ecr_.EcrFirmwareVersioned) current_ += ecr::ReferenceKind('0');
                // Short form against short form: the whole number never equals one.
                const std::string own =
                    ecr_.EcrModelGroupB ? Right(setup_.matricola, 8) : OwnShortForm();
                if (own != ShortForm(*ref)) current_ += ecr::ReferenceDevice(*ref);
            } else if (ref->size() == 8 && ecr_.EcrModelGroupB) {
                if (ecr_.EcrFirmwareVersioned) current_ += ecr::ReferenceKind('0');
                if (OwnShortForm() != *ref) current_ += WidenedForm(*ref);
            } else {
                return Outcome::Failed;
            }
            inReturnDocument_ = true;
            referenceGiven_ = true;
            return Outcome::Continue;
        }
        if (ecr_.EcrFirmwareVersioned && ref) {
            if (!AppendReferenceKind(*ref)) return Outcome::Failed;
        } else {
            inReturnDocument_ = false;
        }
        return Outcome::Finished;
    }

    bool VoidDocument() {
        referenceGiven_ = false;
        const Opt d = Field(keys::kFieldD);
        if (!d || d->empty()) return false;
        current_ = ecr::VoidDocument(*d);
        const Opt n = Field(keys::kFieldN);
        const Opt ref = Field(keys::kFieldReference);
        if (n) {
            if (n->size() != 8) return false;
            current_ += Numbers(*n);
            if (!ref) {
                cashOnly_ = true;
                referenceGiven_ = true;
            } else if (ref->size() == 11) {
                if (ecr_.EcrFirmwareVersioned) current_ += ecr::ReferenceKind('0');
                const std::string own = ref->find("U1") == std::string::npos
                                            ? OwnShortForm()
                                            : Right(setup_.matricola, 8);
                if (own != ShortForm(*ref)) {
                    current_ += ecr::ReferenceDevice(*ref);
                } else {
                    cashOnly_ = true;
                    referenceGiven_ = true;
                }
            } else if (ref->size() == 8 && ecr_.EcrModelGroupB) {
                if (ecr_.EcrFirmwareVersioned) current_ += ecr::ReferenceKind('0');
                if (OwnShortForm() != *ref) current_ += WidenedForm(*ref);
            } else {
                return false;
            }
        } else if (ecr_.EcrFirmwareVersioned && ref) {
            if (!AppendReferenceKind(*ref)) return false;
        }
        return true;
    }

    void MainChain() {
        InvoiceBlock();
        if (Has(keys::kXKey)) current_ = ecr::KeyX();
        if (Has(keys::kZKey)) current_ = ecr::KeyZ();
        if (Has(keys::kManagerKey)) current_ = ecr::KeyManager();
        ItemModifiers();
        if (Has(keys::kSubtotal)) current_ = ecr::Subtotal();
        if (Has(keys::kClear)) current_ = ecr::Clear();
        if (Has(keys::kOperator)) {
            Emit(ecr::Operator(""));
            current_ = ecr::Operator(Field(keys::kFieldC).value_or(""));
        }
        if (Has(keys::kSale)) Sale();
        if (Has(keys::kPlu)) Plu();
        Adjustments();
        if (Has(keys::kCourtesyLine)) CourtesyLine();
        if (Has(keys::kPrint)) Print();
        if (Has(keys::kFunction)) Function();
        if (HasOrAlone(keys::kDisplay)) Display();
        if (Has(keys::kLottery)) Lottery();
        if (Has(keys::kCashier) && !opt_.chbProtONDA) {
            current_ = ecr::Cashier(Field(keys::kFieldC).value_or(""));
        }
        Payments();
        if (Has(keys::kEuroRecovery)) {
            Emit(ecr::OpenNonFiscal());
            if (const Opt v = Field(keys::kFieldV)) Emit(ecr::TextLine("RECUP. EURO " + *v));
            current_ = ecr::CloseNonFiscal();
        }
        if (Has(keys::kQrCode)) Code(ecr::kQrCodeType);
        if (Has(keys::kBarcode)) Barcode();
    }

    void PrintOrDefer(const std::string& command) {
        if (inNonFiscal_) {
            current_ = command;
        } else {
            deferred_.push_back(command);
        }
    }

    void InvoiceBlock() {
        const bool inlineHeader = ecr_.EcrModelGroupA && !ecr_.EcrModelGroupB;
        if (Has(keys::kInvoiceOpen)) {
            if (!inlineHeader) {
                if (const Opt v = Field(keys::kFieldV)) {
                    state_.InInvoiceBlock = true;
                    // Whether V is a number is seen on V as written: normalisation has made
                    // digits of it. After the invoice converter the register gets the total
                    // the invoice prints, in the same whole cents.
                    const Opt written = FieldOf(*raw_, keys::kFieldV);
                    const bool numeric = written && IsNumericText(*written);
                    std::string amount = *v;
                    if (invoiceConverted || (numeric && LeadingValue(*v) == 0) ||
                        (!numeric && opt_.OptFiscal)) {
                        amount = std::to_string(services_.invoiceTotal());
                    }
                    current_ = ecr::InvoiceStartWithTotal(amount);
                }
            } else {
                state_.InInvoiceBlock = true;
                const std::string_view fields[] = {keys::kFieldText, keys::kFieldHeader2,
                                                   keys::kFieldHeader3, keys::kFieldReference,
                                                   keys::kFieldHeader5};
                int number = 1;
                for (std::string_view key : fields) {
                    std::string text = Field(key).value_or("");
                    if (text.size() > 20) text.resize(20);
                    Emit(ecr::InvoiceHeaderLine(number++, text));
                }
                Emit(ecr::InvoiceStart());
            }
        }
        if (Has(keys::kInvoiceClose) && state_.InInvoiceBlock) {
            state_.InInvoiceBlock = false;
            if (!inlineHeader) current_ = ecr::CloseNonFiscal();
        }
    }

    void ItemModifiers() {
        if (ecr_.EcrFirmwareVersioned) {
            if (Has(keys::kFieldS1)) {
                pluSuffix_ = ecr::VariantModifier("2");
            } else if (Has(keys::kFieldS3)) {
                pluSuffix_ = ecr::VariantModifier("1");
                // The variant replaces the item just sent: take it (and its code line) back
                // from the list; the copy file keeps them.
                if (!commands_.empty()) commands_.pop_back();
                if (opt_.chbPrintCode && !commands_.empty()) commands_.pop_back();
            } else if (Has(keys::kFieldS2)) {
                pluSuffix_ = ecr::VariantModifier("3");
            } else if (Has(keys::kFieldS)) {
                sFlag_ = true;
            }
        } else if (Has(keys::kFieldS)) {
            sFlag_ = true;
            if (ecr_.EcrModelGroupB) Emit(ecr::SubtotalLower());
        }
    }

    // Steps shared by SALE and PLUD: the item is sold and, outside a return document, a
    // return item is announced with =r.
    void StartItem() {
        itemSold_ = true;
        if (!inReturnDocument_) {
            std::string ignored;
            state_.returnItem = (Has(keys::kSale) || Has(keys::kPlu)) &&
                                GetField(false, ignored, *line_, keys::kFieldR);
            if (state_.returnItem) Emit(ecr::ReturnNextItem());
        }
    }

    bool Inverting() const { return opt_.chbInversioneScontiSuReso && state_.returnItem; }

    // Department, price and quantity of the =R form.
    void SaleBody(PendingReturnItem& item) {
        const Opt n = Field(keys::kFieldN);
        const Opt p = Field(keys::kFieldP);
        const Opt q = Field(keys::kFieldQ);
        item.head = ecr::SaleHead(n);
        item.totalAmountForm = false;
        item.price = p.value_or("");
        item.quantity = q.value_or("1");
        item.quantityPart = q ? ecr::QuantityModifier(*q) : "";
        current_ = item.head;
        if (p && !Inverting()) current_ += ecr::PriceModifier(*p);
        current_ += item.quantityPart;
    }

    // Holds the item built in `item` back (inversion on, return item) or lets it go on.
    void HoldIfReturned(PendingReturnItem& item) {
        if (!opt_.chbInversioneScontiSuReso) return;
        if (state_.returnItem) {
            item.held = true;
            state_.pendingReturnItem = item;
            heldThisLine_ = true;
            current_.clear();
        } else {
            FlushHeldItem();
        }
    }

    void Sale() {
        StartItem();
        PendingReturnItem item;
        SaleBody(item);
        HoldIfReturned(item);
    }

    void Plu() {
        StartItem();
        PendingReturnItem item;
        if (ecr_.EcrModelGroupB && sFlag_ && ecr_.EcrFirmwareVersioned) {
            const Opt n = Field(keys::kFieldN);
            const Opt p = Field(keys::kFieldP);
            const Opt q = Field(keys::kFieldQ);
            sFlag_ = false;
            item.head = ecr::TotalAmountSaleHead(n);
            item.totalAmountForm = true;
            item.quantity = q && IsNumericText(*q) ? *q : "1";
            item.price = p.value_or("");
            current_ = item.head;
            if (p && !Inverting()) {
                current_ += ecr::PriceModifier(MultiplyNumbers(*p, item.quantity));
            }
        } else {
            SaleBody(item);
        }
        if (const Opt text = Field(keys::kFieldText)) {
            item.rest = ecr::TextModifier(*text);
            current_ += item.rest;
        }
        HoldIfReturned(item);
        if (!pluSuffix_.empty()) {
            // A held item takes its variant with it rather than sending the suffix alone.
            if (heldThisLine_) {
                state_.pendingReturnItem.rest += pluSuffix_;
            } else {
                current_ += pluSuffix_;
            }
            pluSuffix_.clear();
        }
        const Opt c = Field(keys::kFieldC);
        if (opt_.chbPrintCode && c) {
            const std::string codeLine = ecr::TextLine(CodeInBrackets(*c));
            if (heldThisLine_) {
                state_.pendingReturnItem.codeLine = codeLine;
            } else {
                if (!current_.empty()) Emit(current_);
                current_ = codeLine;
            }
        }
    }

    // Sends the held return item: at its price, or with a coupon at its net refund as one
    // line (the amount less the coupon, never below 0), then its code line.
    void FlushHeldItem() {
        if (!state_.pendingReturnItem.held) return;
        const PendingReturnItem item = std::move(state_.pendingReturnItem);
        state_.pendingReturnItem = PendingReturnItem{};
        const bool couponInPrice = item.couponTaken && !item.coupon.empty() && !item.price.empty();
        std::string command = item.head;
        if (!item.price.empty()) {
            const std::string amount = item.totalAmountForm || couponInPrice
                                           ? MultiplyNumbers(item.price, item.quantity)
                                           : item.price;
            command += ecr::PriceModifier(
                couponInPrice ? SubtractNumbersAtLeastZero(amount, item.coupon) : amount);
        }
        if (!couponInPrice) command += item.quantityPart;
        command += item.rest;
        Emit(command);
        if (!item.codeLine.empty()) Emit(item.codeLine);
        if (item.couponTaken && !couponInPrice) Emit(item.couponCommand);
    }

    void Adjustments() {
        if (inReturnDocument_) return;
        const auto text = [this] { return Field(keys::kFieldText); };
        if (Has(keys::kItemPercentDiscount)) {
            current_ = ecr::PercentDiscount(Field(keys::kFieldPercent), text());
        }
        if (Has(keys::kItemPercentSurcharge)) {
            current_ = ecr::PercentSurcharge(Field(keys::kFieldPercent), text());
        }
        if (Has(keys::kSubtotalSurcharge)) {
            Emit(ecr::Subtotal());
            current_ = ecr::AmountSurcharge(Field(keys::kFieldV), text());
        }
        if (HasOrAlone(keys::kItemSurcharge)) {
            current_ = ecr::ItemSurcharge(Field(keys::kFieldV), text());
        }
        if (Has(keys::kSubtotalPercentDiscount)) {
            Emit(ecr::Subtotal());
            current_ = ecr::PercentDiscount(Field(keys::kFieldPercent), text());
        }
        if (Has(keys::kSubtotalPercentSurcharge)) {
            Emit(ecr::Subtotal());
            current_ = ecr::PercentSurcharge(Field(keys::kFieldPercent), text());
        }
        if (Has(keys::kCoupon)) {
            const Opt v = Field(keys::kFieldV);
            current_ = ecr::AmountDiscount(v, text());
            PendingReturnItem& held = state_.pendingReturnItem;
            if (opt_.chbInversioneScontiSuReso && state_.returnItem && held.held &&
                !held.couponTaken) {
                held.couponTaken = true;
                held.coupon = v.value_or("");
                held.couponCommand = current_;
                current_.clear();
            }
            state_.returnItem = false;
        }
        if (Has(keys::kSubtotalDiscount)) {
            if (!(ecr_.EcrModelGroupA && state_.InInvoiceBlock)) Emit(ecr::Subtotal());
            current_ = ecr::AmountDiscount(Field(keys::kFieldV), text());
        }
    }

    void CourtesyLine() {
        const Opt text = Field(keys::kFieldText);
        const std::string command = ecr::TextLine(text && !text->empty() ? *text : "   ");
        if (!state_.InInvoiceBlock) {
            deferred_.push_back(command);
        } else if (ecr_.EcrModelGroupA) {
            current_ = command;
        }
    }

    void Print() {
        std::string text;
        if (!GetField(false, text, *line_, keys::kFieldText, state_.InInvoiceBlock)) return;
        if (text.empty() || text == taxCode) {
            Emit(ecr::BlankLine());
            if (!taxCode.empty()) current_ = ecr::CustomerTaxCode(taxCode);
        } else {
            // A text as long as a tax code is kept from being read as one.
            if (text.size() == 16 || text.size() == 11) text += ' ';
            current_ = ecr::TextLine(text);
            if (!itemSold_) current_ += ecr::HeaderLineMarker();
            // Header text before the first item is dropped when the receipt carries a tax code.
            if (!taxCode.empty() && !inNonFiscal_ && !itemSold_) current_.clear();
        }
        const Opt h = Field(keys::kFieldH);
        if (h && IsWholeNumber(*h, 1) && !current_.empty()) {
            current_ += ecr::DoubleHeightModifier();
        }
    }

    void Function() {
        const Opt n = Field(keys::kFieldN);
        if (!n) return;
        if (*n == "1") {
            current_ = ecr::Function("10");
        } else if (*n == "2") {
            current_ = ecr::DataFunctionWithParameter("501");
        } else if (*n == "3") {
            current_ = ecr::DataFunctionWithParameter("503");
        } else if (*n == "6") {
            current_ = ecr::DataFunctionWithParameter("502");
        } else if (*n == "25") {
            current_ = ecr::Void();
        } else if (*n == "39") {
            // Marks the customer tax code; read by the first pass.
        } else if (IsNumericText(*n) && LeadingValue(*n) >= 10) {
            current_ = ecr::Function(*n);
        }
    }

    void Display() {
        const Opt n = Field(keys::kFieldN);
        Opt displayLine;
        if (n && IsNumericText(*n)) {
            displayLine =
                std::to_string(std::min<long>(WholeValue(*n) < 0 ? 2 : WholeValue(*n), 2));
        }
        const Opt text = Field(keys::kFieldText);
        current_ = ecr::Display(displayLine, text ? *text : " ");
    }

    void Lottery() {
        if (!ecr_.EcrFirmwareVersioned) return;
        const Opt c = Field(keys::kFieldC);
        if (c && !referenceGiven_) current_ = ecr::LotteryCode(CodeInBrackets(*c));
    }

    void Payments() {
        const auto v = [this] { return Field(keys::kFieldV); };
        const auto text = [this] { return Field(keys::kFieldText); };
        if (Has(keys::kChange)) {
            Emit(ecr::Subtotal());
            current_ = ecr::Change(Field(keys::kFieldH));
        }
        if (Has(keys::kCash) || StartsWith(up_, keys::kTenderCash)) {
            current_ = ecr::Tender("1", v(), text());
        }
        if (Has(keys::kCheque) || StartsWith(up_, keys::kTenderCheque)) {
            current_ = ecr::Tender("3", v(), std::nullopt);
        }
        if (Has(keys::kCredit)) Credit();
        if (Has(keys::kCard) || StartsWith(up_, keys::kTenderCard)) {
            current_ = ecr::Tender("5", v(), text());
        }
        if (Has(keys::kTicket)) Ticket();
        if (HasOrAlone(keys::kTender)) Tender();
        if (Has(keys::kBank)) current_ = ecr::Tender("4", v(), text());
        if (Has(keys::kWithdrawal)) {
            Emit(ecr::Withdrawal(v()));
            MovementTender();
        }
        if (Has(keys::kDeposit)) {
            Emit(ecr::Deposit(v()));
            MovementTender();
        }
    }

    void Credit() {
        const Opt v = Field(keys::kFieldV);
        Opt text = Field(keys::kFieldText);
        if (!ecr_.EcrFirmwareVersioned) {
            current_ = ecr::Tender("2", v, text);
            return;
        }
        std::string tender = "2";
        if (const Opt t = Field(keys::kFieldT)) {
            struct Kind {
                long t;
                const char* tender;
                const char* text;
            };
            static constexpr Kind kKinds[] = {{2, "7", "NON RISC. SERVIZI"},
                                              {3, "9", "NON RISC. DCR SSN"},
                                              {4, "8", "NON RISC. FATTURE"},
                                              {5, "10", "SCONTO A PAGARE"},
                                              {6, "11", "BUONO CORRISPETTIVO"}};
            const long kind = RoundHalfEven(LeadingValue(*t));
            creditText_ = "NON RIS. BENI";
            for (const Kind& k : kKinds) {
                if (k.t == kind) {
                    tender = k.tender;
                    creditText_ = k.text;
                }
            }
        }
        if (!text) text = creditText_;
        current_ = ecr::Tender(tender, v, text);
    }

    void Ticket() {
        const Opt q = Field(keys::kFieldQ);
        const std::string count = q && IsNumericText(*q) ? CanonicalNumber(*q) : "0";
        Opt amount;
        std::string countPart;
        if (const Opt v = Field(keys::kFieldV); v && IsNumericText(*v)) {
            amount = count != "0" ? MultiplyNumbers(*v, count) : *v;
            if (count != "0") countPart = ecr::VariantModifier(count);
        }
        current_ = ecr::Tender("6", amount, std::nullopt);
        current_ += countPart;
        if (const Opt text = Field(keys::kFieldText)) current_ += ecr::TextModifier(*text);
    }

    void Tender() {
        std::string n = Field(keys::kFieldN).value_or("5");
        const double value = LeadingValue(n);
        const double limit = ecr_.EcrFirmwareVersioned ? 30 : 10;
        if (value > limit) n = ecr_.EcrFirmwareVersioned ? "30" : "10";
        std::string tender = n;
        if (n == "1") {
            tender = "1";
        } else if (n == "2") {
            tender = "3";
        } else if (n == "3") {
            tender = "5";
        } else if (n == "4") {
            tender = "4";
        }
        current_ = ecr::Tender(tender, Field(keys::kFieldV), Field(keys::kFieldText));
    }

    // The tender command that follows a withdrawal or a deposit.
    void MovementTender() {
        const Opt t = Field(keys::kFieldT);
        if (!t) return;
        if (LeadingValue(*t) < 4) {
            if (*t == "1") {
                current_ = ecr::Tender("1", std::nullopt, std::nullopt);
            } else if (*t == "2") {
                current_ = ecr::Tender("3", std::nullopt, std::nullopt);
            } else if (*t == "3") {
                current_ = ecr::Tender("5", std::nullopt, std::nullopt);
            }
        } else {
            current_ = ecr::Tender("5", std::nullopt, std::nullopt);
        }
    }

    void Barcode() {
        const Opt t = Field(keys::kFieldT);
        if (!t || !IsNumericText(*t)) return;
        const double value = LeadingValue(*t);
        std::string type;
        if (value == 1) {
            type = "2";
        } else if (value == 2) {
            type = "3";
        } else if (value == 3) {
            type = "4";
        } else if (value == 4 || value == 11 || value == 12) {
            type = "8";
        } else if (value == 5) {
            type = ecr_.EcrModelGroupA ? "5" : "0";
        } else if (value == 6) {
            type = "1";
        } else if (value == 15) {
            type = "11";
        } else {
            return;
        }
        Code(type);
    }

    // A code's data is not text: it goes to the register exactly as the host wrote it, and
    // whole or not at all, since a code printed cut is a wrong code.
    void Code(std::string_view type) {
        if (!Field(keys::kFieldText)) return;
        std::string data;
        GetField(false, data, *raw_, keys::kFieldText);
        if (!ecr::FitsBarcodeCommand(type, data)) {
            Warn(kCodeLeftOutWarning + *raw_);
            return;
        }
        PrintOrDefer(ecr::Barcode(type, data));
    }

    const ConversionSetup& setup_;
    const EcrFlags& ecr_;
    const ConversionOptions& opt_;
    ConversionState& state_;
    ConversionServices& services_;
    std::vector<std::string>& commands_;
    std::ostream& copy_;

    const std::string* line_ = nullptr;  // the normalised line
    const std::string* raw_ = nullptr;   // the line as the host wrote it
    mutable bool keywordSeen_ = false;   // a keyword of the line was found
    std::string up_;                     // the same, upper-cased, for the key tests
    Windows windows_;
    std::string current_;
    std::vector<std::string> deferred_;
    bool itemSold_ = false;
    bool inNonFiscal_ = false;
    bool inReturnDocument_ = false;
    bool referenceGiven_ = false;
    bool cashOnly_ = false;
    bool sFlag_ = false;
    bool heldThisLine_ = false;
    std::string pluSuffix_;
    std::string creditText_;
};

// The customer tax code: the text of a PRNT line of 16 or 11 characters that a later
// FUNC,N39 line confirms.
std::string FindTaxCode(const std::vector<std::string>& lines) {
    std::string candidate;
    for (const std::string& line : lines) {
        if (line.size() < 4) continue;
        if (ContainsNoCase(line, keys::kPrint)) {
            std::string text;
            if (GetField(false, text, line, keys::kFieldText) &&
                (text.size() == 16 || text.size() == 11)) {
                candidate = text;
            }
        } else if (ContainsNoCase(line, keys::kTaxCodeMark) && !candidate.empty()) {
            return candidate;
        }
    }
    return {};
}

}  // namespace

std::string GetDumpFileName(std::string_view line, const std::string& dataFolder, int channel) {
    std::string name;
    GetField(false, name, line, keys::kFieldText);
    // A quoted name loses its quotes before the folder and extension are added, so that
    // "dump" becomes dump.00n rather than a name with a quote inside.
    if (!name.empty() && name.front() == '"') name.erase(0, 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    const std::string extension = ".00" + std::to_string(channel);
    std::string path;
    if (name.find_first_not_of(' ') == std::string::npos) {
        path = dataFolder + "/DataReceived.txt";
    } else if (name.find_first_of("\\/") != std::string::npos) {
        path = name;
        for (char& c : path) {
            if (c == '\\') c = '/';
        }
        if (path.find('.') == std::string::npos) path += extension;
    } else if (name.find('.') != std::string::npos) {
        path = dataFolder + "/" + name;
    } else {
        path = dataFolder + "/" + name + extension;
    }
    return path;
}

int ConvertCommandFile(std::string& inputPath, std::vector<std::string>& commands,
                       const ConversionSetup& setup, ConversionState& state,
                       ConversionServices& services) {
    state.pendingReturnItem = PendingReturnItem{};
    const ConversionOptions& opt = setup.options;
    if (opt.chbConvXonXoff) {
        const std::string translated = setup.programFolder + "/tempSL.txt";
        if (!ConvertXonXoffFile(inputPath, translated)) return kConversionFailed;
        inputPath = translated;
    }
    std::error_code ec;
    if (!fs::exists(inputPath, ec)) {
        services.message("Il file " + inputPath + " non esiste");
        return kConversionDone;
    }
    const bool tracing = opt.chbTrace && opt.traceFileOpen;
    if (tracing) services.trace(" ------------ File SR_Dati ------------ ");
    std::vector<std::string> lines = ReadLines(inputPath);
    if (tracing) {
        for (const std::string& line : lines) services.trace(" - " + line);
        services.trace(" -------------------------------------- ");
    }
    if (lines.empty()) {
        services.message("Il file " + inputPath + " non contiene dati");
        return kConversionDone;
    }
    const std::string taxCode = FindTaxCode(lines);

    const EcrFlags& flags = setup.ecr;
    bool invoiceConverted = false;
    if (opt.OptFiscal && (!flags.EcrModelGroupA || flags.EcrModelGroupB) &&
        ContainsNoCase(lines.front(), keys::kInvoiceOpen)) {
        for (const std::string& line : lines) {
            if (!InvoiceLineHasKeyword(line)) WarnLine(services, tracing, kNoKeywordWarning + line);
        }
        std::vector<std::string> invoice;
        if (!services.convertInvoice(lines, invoice)) return kConversionDone;
        lines = std::move(invoice);
        invoiceConverted = true;
    }

    const std::string copyPath = setup.dataFolder + "/RCH.txt";
    fs::remove(copyPath, ec);
    // The copy is put in place whole once the conversion ends, replacing (never following) a
    // link planted under its name.
    std::ostringstream copy;
    Converter converter(setup, state, services, commands, copy);
    converter.taxCode = taxCode;
    converter.invoiceConverted = invoiceConverted;
    converter.tracing = tracing;
    if (flags.EcrModelGroupB && flags.EcrFirmwareVersioned) converter.Emit(ecr::PrintModeOne());
    converter.Emit(ecr::Clear());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool paymentLine = i == 0 && setup.firstLineIsPayment && !invoiceConverted;
        if (!converter.ConvertLine(lines[i], paymentLine)) {
            platform::ReplaceFile(copyPath, copy.str());
            state.lastCommandCopyFile = copyPath;
            return kConversionFailed;
        }
    }
    converter.Finish();
    const bool written = platform::ReplaceFile(copyPath, copy.str()).ok;
    state.lastCommandCopyFile = copyPath;
    // A reading the host asked for and did not get is not a success.
    return written && !converter.readFailed ? kConversionDone : kConversionFailed;
}

}  // namespace kalmar1::conversion
