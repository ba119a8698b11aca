/*
 * Defines the settings table and the per-setting code that turns a file's text into a field of
 * Settings and back. Each entry carries its file and line, its default text, and a Reading and a
 * Writing kind. read and write switch on those kinds and reach the value through the flag, number
 * or text function the entry sets; each returns a reference into Settings. Entries are kept in
 * channel order and in KMCHKSCO.TXT line order, because the formatters write them in table order.
 * FindSetting scans the table by name.
 */
#include "app/SettingsTable.h"

#include <array>
#include <string_view>

#include "app/Settings.h"
#include "protocol/Numbers.h"

namespace kalmar1::app {

namespace {

// A channel's switch in KMCHKCOM.TXT.
constexpr Setting Channel(int channel, const char* name, const char* caption,
                          const char* objectName, bool& (*flag)(Settings&)) {
    // The channel number doubles as `line`. The Column reading uses it as the character position,
    // and the default "1" is `on`.
    return {.name = name,
            .file = StoredIn::Channels,
            .line = channel,
            .caption = caption,
            .defaultText = "1",
            .reading = Reading::Column,
            .writing = Writing::Column,
            .control = Control::CheckBox,
            .panel = Panel::Channels,
            .objectName = objectName,
            .flag = flag};
}

// An option of KMCHKSCO.TXT shown as a check box.
constexpr Setting Option(const char* name, int line, const char* caption, Reading reading,
                         const char* objectName, bool& (*flag)(Settings&),
                         Panel panel = Panel::Options) {
    // A check-box option defaults to "0", which is off against `on` "1", and writes "1" or "0".
    // The reading kind is a parameter because some lines take exactly "1" and others any positive
    // number.
    return {.name = name,
            .file = StoredIn::Options,
            .line = line,
            .caption = caption,
            .defaultText = "0",
            .reading = reading,
            .writing = Writing::OnOff,
            .control = Control::CheckBox,
            .panel = panel,
            .objectName = objectName,
            .flag = flag};
}

const Setting kTable[] = {
    Channel(1, "com1", "Abilita / disabilita COM1", "chkCOM1",
            [](Settings& s) -> bool& { return s.channelEnabled[0]; }),
    Channel(2, "com2", "Abilita / disabilita COM2", "chkCOM2",
            [](Settings& s) -> bool& { return s.channelEnabled[1]; }),
    Channel(3, "com3", "Abilita / disabilita COM3", "chkCOM3",
            [](Settings& s) -> bool& { return s.channelEnabled[2]; }),
    Channel(4, "com4", "Abilita / disabilita COM4", "chkCOM4",
            [](Settings& s) -> bool& { return s.channelEnabled[3]; }),
    {.name = "policy",
     .file = StoredIn::Options,
     .line = 1,
     .caption = "Controllo scontrino:",
     .defaultText = "2",
     .reading = Reading::Number,
     .writing = Writing::Number,
     .low = 0,
     .high = 2,
     .outside = OutOfBounds::Low,
     .control = Control::List,
     .objectName = "cboControlloScontrino",
     .entries = kPolicyEntries,
     .number = [](Settings& s) -> int& { return s.openReceiptPolicy; }},
    {.name = "reserved",
     .file = StoredIn::Options,
     .line = 2,
     .caption = "",
     .defaultText = "1",
     .reading = Reading::Ignored,
     .writing = Writing::Default},
    Option("trace", 3, "Abilita Trace di Comunicazione", Reading::Exact, "chbTrace",
           [](Settings& s) -> bool& { return s.link.trace; }),
    Option("zor", 4, "Compatibilità con versioni ZOR", Reading::Exact, "chbCompZOR",
           [](Settings& s) -> bool& { return s.compZor; }),
    {.name = "address",
     .file = StoredIn::Options,
     .line = 5,
     .caption = "Ind. IP Stampante Fiscale",
     .defaultText = " ",
     .reading = Reading::Address,
     .writing = Writing::Address,
     .control = Control::Field,
     .panel = Panel::Network,
     .objectName = "txtRemoteIP",
     .text = [](Settings& s) -> std::string& { return s.link.remoteIp; }},
    {.name = "timeout",
     .file = StoredIn::Options,
     .line = 6,
     .caption = "T.Out Conn. in Sec.",
     .defaultText = " 1",
     .reading = Reading::Number,
     .writing = Writing::BlankThenNumber,
     .low = 0,
     .high = static_cast<int>(kTimeoutEntries.size()) - 1,
     .plainNumber = true,
     .outside = OutOfBounds::Keep,
     .control = Control::List,
     .panel = Panel::Network,
     .objectName = "cboToutConn",
     .entries = kTimeoutEntries,
     .number = [](Settings& s) -> int& { return s.link.connectionTimeoutIndex; }},
    {.name = "port",
     .file = StoredIn::Options,
     .line = 7,
     .caption = "Porta",
     .defaultText = "23",
     .reading = Reading::Number,
     .writing = Writing::Number,
     .low = 0,
     .high = 65535,
     .plainNumber = true,
     .outside = OutOfBounds::Default,
     .control = Control::Field,
     .panel = Panel::Network,
     .objectName = "txtRemotePort",
     .number = [](Settings& s) -> int& { return s.link.remotePort; }},
    {.name = "input",
     .file = StoredIn::Options,
     .line = 8,
     .caption = "Input Non Fiscale",
     .defaultText = "1",
     .reading = Reading::Exact,
     .writing = Writing::OnOff,
     .control = Control::RadioPair,
     .panel = Panel::Invoice,
     .objectName = "OptNonFiscal",
     .offObjectName = "OptFiscal",
     .offCaption = "Input Fiscale",
     .flag = [](Settings& s) -> bool& { return s.inputNonFiscal; }},
    Option(
        "keepalive", 9, "Keep Alive   -->", Reading::Exact, "chbKeepAlive",
        [](Settings& s) -> bool& { return s.link.keepAlive; }, Panel::Scan),
    Option("regkey", 10, "Forza stato chiave REG su scontrino", Reading::Exact, "chbForzaChiaveREG",
           [](Settings& s) -> bool& { return s.forceRegKey; }),
    Option("inversion", 11, "Abilita Inversione Sconti su Reso", Reading::Exact,
           "chbInversioneScontiSuReso",
           [](Settings& s) -> bool& { return s.invertDiscountsOnReturn; }),
    Option("code", 12, "Stampa Codice Articolo", Reading::Exact, "chbPrintCode",
           [](Settings& s) -> bool& { return s.printArticleCode; }),
    Option("nototals", 13, "Disabil. lett. Totali a fine scontrino", Reading::Positive,
           "chbNoLetturaTotali", [](Settings& s) -> bool& { return s.disableTotalsRead; }),
    Option("noclose", 14, "No Chiusura tasto X  alto a destra", Reading::Positive, "chkNoChiusuraX",
           [](Settings& s) -> bool& { return s.noCloseButton; }),
    {.name = "mode",
     .file = StoredIn::Options,
     .line = 15,
     .caption = "Notifica (Fast)",
     .defaultText = "F",
     .reading = Reading::Exact,
     .writing = Writing::OnOff,
     .on = "F",
     .off = "S",
     .control = Control::ModeRadios,
     .panel = Panel::Scan,
     .objectName = "OptionFAST",
     .offObjectName = "OptionSLOW",
     .offCaption = "Timer    (Slow)",
     .flag = [](Settings& s) -> bool& { return s.fastMode; }},
    Option("xonxoff", 16, "Abilita Conversione Xon-Xoff", Reading::Positive, "chbConvXonXoff",
           [](Settings& s) -> bool& { return s.xonXoff; }),
    Option("diebold", 17, "DieBold", Reading::Positive, "chbNewCRC",
           [](Settings& s) -> bool& { return s.link.dieBold; }),
    Option("paymentlog", 18, "Log Pagamento POS", Reading::Positive, "chbLogPagamentoPOS",
           [](Settings& s) -> bool& { return s.payment.logPayments; }),
    {.name = "payment",
     .file = StoredIn::Options,
     .line = 19,
     .caption = "",
     .defaultText = payment::kDefaultServiceAddress,
     .reading = Reading::Url,
     .writing = Writing::OmittedWhenEmpty,
     .text = [](Settings& s) -> std::string& { return s.payment.serviceAddress; }},
    Option("noreceipt", 20, "Disab. Stampa Ricevuta Pag.", Reading::Positive, "chbNoRicevutaPag",
           [](Settings& s) -> bool& { return s.payment.noPaymentReceipt; }),
    {.name = "onda",
     .file = StoredIn::Nowhere,
     .line = 0,
     .caption = "Compatib. Protocollo  RCH ONDA",
     .defaultText = "1",
     .reading = Reading::Exact,
     .writing = Writing::OnOff,
     .control = Control::CheckBox,
     .panel = Panel::Scan,
     .objectName = "chbProtONDA",
     .flag = [](Settings& s) -> bool& { return s.link.onda; }},
    {.name = "timer",
     .file = StoredIn::Timer,
     .line = 1,
     .caption = "Set timer",
     .defaultText = "1",
     .reading = Reading::Interval,
     .writing = Writing::Text,
     .control = Control::TimerField,
     .panel = Panel::Scan,
     .objectName = "txtTimer",
     .text = [](Settings& s) -> std::string& { return s.timerText; }},
};

}  // namespace

// The accessors take the settings to write through; reading through them changes nothing.
bool Setting::flagIn(const Settings& s) const {
    // This entry must have `flag` set; calling it on a number or text entry goes through a null
    // function pointer.
    return flag(const_cast<Settings&>(s));
}
int Setting::numberIn(const Settings& s) const {
    return number(const_cast<Settings&>(s));
}
const std::string& Setting::textIn(const Settings& s) const {
    return text(const_cast<Settings&>(s));
}

bool Setting::defaultFlag() const {
    // For mode, "F" equals `on` "F", so the default is fast. For an Option, "0" against "1" is
    // off.
    return std::string_view(defaultText) == on;
}
int Setting::defaultNumber() const {
    // The number at the start of the default text, truncated: policy "2" gives 2, port "23" gives
    // 23.
    return static_cast<int>(protocol::LeadingNumber(defaultText));
}

bool Setting::readNumber(const std::string& value, int& n) const {
    // With plainNumber, a value that only starts with a number is not taken. It falls to the
    // out-of-bounds rule: port gets its default, timeout keeps its value.
    if (plainNumber && !protocol::IsPlainNumber(value)) {
        if (outside == OutOfBounds::Keep) return false;
        n = outside == OutOfBounds::Low ? low : defaultNumber();
        return true;
    }
    const double v = protocol::LeadingNumber(value);
    // The bounds are checked on the double before truncation. For policy, "1.7" passes and becomes
    // 1, while "2.5" is above 2 and reads as low, 0.
    if (v >= low && v <= high) {
        n = static_cast<int>(v);
        return true;
    }
    // Keep returns false, so read leaves the field as it is. Default and Low return true with the
    // replacement in `n`.
    if (outside == OutOfBounds::Keep) return false;
    n = outside == OutOfBounds::Low ? low : defaultNumber();
    return true;
}

void Setting::read(const std::string& value, Settings& s,
                   bool (*validAddress)(const std::string&)) const {
    switch (reading) {
        case Reading::Exact:
            // For mode, only "F" after trimming means fast; "f" or an empty line means slow.
            flag(s) = TrimSettingValue(value) == on;
            break;
        case Reading::Positive:
            // An empty value or "0" is off; "2" is on.
            flag(s) = protocol::LeadingNumber(value) > 0;
            break;
        case Reading::Column:
            // A value of four or more characters is read by position at line-1, so COM3 reads
            // value[2]. Anything shorter turns the channel on.
            flag(s) = value.size() < 4 || value[static_cast<std::size_t>(line - 1)] == '1';
            break;
        case Reading::Number: {
            int n = 0;
            if (readNumber(value, n)) number(s) = n;
            break;
        }
        case Reading::Address:
            // Address entries need a non-null validAddress. ApplyChannelFile and the timer
            // functions pass null but reach no Address entry. An invalid address is held as empty.
            text(s) = validAddress(value) ? value : std::string();
            break;
        case Reading::Url:
            // An empty line leaves the service address already held, such as its default.
            if (!value.empty()) text(s) = value;
            break;
        case Reading::Interval: {
            const TimerValue t = CorrectTimerValue(value);
            // The interval goes straight into pollingIntervalMs, which no accessor reaches; only
            // the shown text goes through `text`.
            s.pollingIntervalMs = t.intervalMs;
            text(s) = t.shown;
            break;
        }
        case Reading::Ignored:
            break;
    }
}

std::string Setting::write(const Settings& s, bool (*validAddress)(const std::string&),
                           bool* omitted) const {
    // omitted ends up true only for OmittedWhenEmpty with an empty text.
    if (omitted != nullptr) *omitted = false;
    switch (writing) {
        case Writing::OnOff:
            return flagIn(s) ? on : off;
        case Writing::Number:
        case Writing::BlankThenNumber: {
            const int n = numberIn(s);
            // A held number out of bounds writes the default: a port of 70000 writes "23". For
            // timeout, index 3 writes " 3".
            const std::string digits = std::to_string(n >= low && n <= high ? n : defaultNumber());
            return writing == Writing::BlankThenNumber ? " " + digits : digits;
        }
        case Writing::Address: {
            const std::string& a = textIn(s);
            // An empty or invalid address is written as one blank, the same as the default text.
            return a.empty() || !validAddress(a) ? std::string(" ") : a;
        }
        case Writing::OmittedWhenEmpty:
            if (omitted != nullptr) *omitted = textIn(s).empty();
            return textIn(s);
        case Writing::Default:
            return defaultText;
        case Writing::Column:
            // Exactly one character per channel; FormatChannelFile joins them in table order.
            return flagIn(s) ? "1" : "0";
        case Writing::Text:
            return textIn(s);
    }
    return {};
}

int Setting::shownIndex(const Settings& s) const {
    const int n = numberIn(s);
    // For policy, a held 5 shows list position 2.
    return n >= low && n <= high ? n : defaultNumber();
}

std::span<const Setting> SettingsTable() {
    // The span covers the whole static array, so the pointers FindSetting returns stay valid for
    // the program's life.
    return kTable;
}

std::string TrimSettingValue(const std::string& value) {
    // Only blanks and tabs are removed; an all-blank value gives an empty string.
    const auto b = value.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = value.find_last_not_of(" \t");
    return value.substr(b, e - b + 1);
}

const Setting* FindSetting(const std::string& name) {
    // The names in the table are distinct, so the first match is the only one. The settings files
    // look up "policy" and "timer", both present.
    for (const Setting& s : kTable) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

}  // namespace kalmar1::app
