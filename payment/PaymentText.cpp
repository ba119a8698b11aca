/*
 * Builds every text of a card payment without I/O. It parses the command file's first line into a
 * PaymentLine and turns amount texts into whole numbers through protocol::ReadNumber. It encodes
 * the path segment, assembles the request URL and masks card numbers in fields and raw replies. It
 * lays out the receipt lines and their register commands, the SR_OUT payment block and the reply
 * log names. The receipt and the SR_OUT block share TerminalDetailLines for one field order, and
 * both pass service text through Printable.
 */
#include "payment/PaymentText.h"

#include <cstdio>
#include <limits>

#include "protocol/Commands.h"
#include "protocol/Numbers.h"

namespace kalmar1::payment {

namespace {

namespace ecr = protocol::ecr;

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// This is a plain ASCII case-insensitive scan. An empty needle, or one longer than the haystack,
// gives npos.
std::size_t FindNoCase(const std::string& haystack, const std::string& needle) {
    if (needle.empty() || needle.size() > haystack.size()) return std::string::npos;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && Upper(haystack[i + k]) == Upper(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Service texts go into register commands and result lines: a control byte there would break
// a frame or start a new line.
char Printable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 || u == 0x7F) ? ' ' : c;
}

}  // namespace

bool GetPaymentField(const std::string& line, const std::string& key, std::string& value) {
    value.clear();
    const std::size_t at = FindNoCase(line, key);
    if (at == std::string::npos) return false;
    // The value starts two bytes past the match, clamped to the line end. For example,
    // "PAGA,V1500;" with key ",V" matches at 4, reads from 6 to 10 and gives "1500".
    const std::size_t from = at + 2 > line.size() ? line.size() : at + 2;
    std::size_t to = line.find_first_of(",;", from);
    if (to == std::string::npos) to = line.size();
    value = line.substr(from, to - from);
    return true;
}

PaymentLine ParsePaymentLine(const std::string& firstLine) {
    PaymentLine p;
    // A trimmed line of four bytes or fewer, such as "PAGA" alone, is not a payment line.
    if (Trim(firstLine).size() <= 4) return p;
    // Only the first five bytes are searched, so one leading byte before "PAGA" is allowed. Size
    // is at least 5 here, since the trimmed text exceeds 4.
    if (FindNoCase(firstLine.substr(0, 5), "PAGA") == std::string::npos) return p;
    p.isPayment = true;
    p.hasSegment = GetPaymentField(firstLine, ",:", p.segment);
    p.hasAmount = GetPaymentField(firstLine, ",V", p.amount);
    p.hasExtra = GetPaymentField(firstLine, ",P", p.extra);
    return p;
}

namespace {

// A number read by the one reader, rounded to whole units (halves to even).
NumberError WholeNumberOf(const protocol::NumberText& n, std::int32_t& out) {
    std::int64_t whole = 0;
    bool tooBig = false;
    for (const char c : n.whole) {
        // Digits accumulate until the value passes 1e11 and then stop, so a long digit run cannot
        // wrap the int64 and reports Overflow instead.
        if (!tooBig) whole = whole * 10 + (c - '0');
        if (whole > 100'000'000'000LL) tooBig = true;
    }
    if (tooBig) return NumberError::Overflow;
    const int firstDecimal = n.fraction.empty() ? -1 : n.fraction[0] - '0';
    const bool restNonZero =
        n.fraction.size() > 1 && n.fraction.find_first_not_of('0', 1) != std::string::npos;
    // Halves round to even: 2.5 stays 2, 3.5 becomes 4, and 2.51 or 2.6 become 3. The sign is
    // applied afterwards, so -3.5 gives -4.
    if (firstDecimal > 5 || (firstDecimal == 5 && (restNonZero || whole % 2 == 1))) ++whole;
    if (n.negative) whole = -whole;
    if (whole < std::numeric_limits<std::int32_t>::min() ||
        whole > std::numeric_limits<std::int32_t>::max()) {
        return NumberError::Overflow;
    }
    out = static_cast<std::int32_t>(whole);
    return NumberError::None;
}

}  // namespace

NumberError ToWholeNumber(const std::string& text, std::int32_t& out) {
    const protocol::NumberText n = protocol::ReadNumber(text, protocol::kValueRules);
    // When the text is not a plain number, `out` is left untouched.
    if (!n.plain()) return NumberError::NotANumber;
    return WholeNumberOf(n, out);
}

NumberError LeadingWholeNumber(const std::string& text, std::int32_t& out) {
    const protocol::NumberText n = protocol::ReadNumber(text, protocol::kValueRules);
    // A text with no leading digits, such as "abc", reads as 0 with no error.
    if (!n.hasDigits()) {
        out = 0;
        return NumberError::None;
    }
    return WholeNumberOf(n, out);
}

bool EncodePathSegment(const std::string& value, std::string& encoded) {
    encoded.clear();
    // Every byte of "." and ".." is unreserved, so without this check they would pass through
    // unencoded.
    if (value == "." || value == "..") return false;
    static const char* hex = "0123456789ABCDEF";
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            // Each other byte becomes "%" plus two uppercase hex digits of its unsigned value: "/"
            // gives "%2F", a blank gives "%20", and byte 0xE9 gives "%E9".
            encoded += hex[u >> 4];
            encoded += hex[u & 0x0F];
        }
    }
    return true;
}

std::string PaymentUrl(const std::string& address, const std::string& segment, std::int32_t amount,
                       std::int32_t extra) {
    // The pieces are joined with no separator, so the segment must carry its own slashes. Address
    // "…/Payment", segment "/ABC/", amount 1500 and extra 3 give "…/Payment/ABC/1500/3".
    std::string url = address + segment + std::to_string(amount);
    if (extra != 0) url += "/" + std::to_string(extra);
    return url;
}

std::string MaskPan(const std::string& pan) {
    std::size_t digits = 0;
    for (const char c : pan) digits += IsDigit(c) ? 1 : 0;
    // With ten digits or fewer, nothing lies between the first six and the last four.
    if (digits <= 10) return pan;
    std::string masked = pan;
    std::size_t seen = 0;
    for (char& c : masked) {
        if (!IsDigit(c)) continue;
        // Only digits are counted. For 16 digits, digit indexes 6 to 11 become "*":
        // "1234567890123456" gives "123456******3456", which has ten digits and so comes back
        // unchanged if masked again.
        if (seen >= 6 && seen < digits - 4) c = '*';
        ++seen;
    }
    return masked;
}

std::string MaskPanInReply(const std::string& reply, const std::string& pan) {
    std::string out = reply;
    // The content of every <PAN> element, with or without a namespace prefix.
    for (std::size_t at = out.find("PAN"); at != std::string::npos; at = out.find("PAN", at + 3)) {
        // A match counts as an element name only when it is preceded by "<" or a prefix colon and
        // followed by ">" or whitespace. It must also sit inside an opening tag that is not
        // self-closing.
        if (at == 0 || at + 3 >= out.size()) continue;
        const char before = out[at - 1];
        const char after = out[at + 3];
        if (before != '<' && before != ':') continue;
        if (after != '>' && !IsBlank(after) && after != '\r' && after != '\n') continue;
        const std::size_t open = out.rfind('<', at);
        if (open == std::string::npos || out.compare(open, 2, "</") == 0) continue;
        if (out.find('>', open) < at) continue;  // "PAN" in text, not in a tag
        const std::size_t close = out.find('>', at);
        if (close == std::string::npos || out[close - 1] == '/') continue;
        const std::size_t end = out.find('<', close + 1);
        // When no "<" follows the element, the search ends, since the content has no end.
        if (end == std::string::npos) break;
        const std::string content = out.substr(close + 1, end - close - 1);
        // MaskPan keeps the length, so replacing in place leaves later positions valid.
        out.replace(close + 1, content.size(), MaskPan(content));
    }
    const std::string masked = MaskPan(pan);
    // An empty or short pan masks to itself, so this pass never searches for an empty string.
    if (masked != pan) {
        for (std::size_t at = out.find(pan); at != std::string::npos;
             at = out.find(pan, at + masked.size())) {
            out.replace(at, pan.size(), masked);
        }
    }
    return out;
}

std::string ReceiptAmountText(const std::string& importo) {
    std::int32_t cents = 0;
    // A text with no leading number, or one that overflows, prints as 0. Using int64 lets the
    // smallest int32 be negated.
    if (LeadingWholeNumber(importo, cents) != NumberError::None) cents = 0;
    const std::int64_t v = cents;
    const std::int64_t a = v < 0 ? -v : v;
    std::string text =
        (v < 0 ? "-" : "") + std::to_string(a / 100) + "," + TwoDigits(static_cast<int>(a % 100));
    if (text.size() >= 15) return text.substr(0, 15);
    return std::string(15 - text.size(), ' ') + text;
}

namespace {

// What the terminal reported, in the order both the payment receipt and SR_OUT show it.
std::vector<std::string> TerminalDetailLines(const PosPaymentRecord& r) {
    return {
        "TerminalId : " + r.terminalId,
        "AcquirerId : " + r.acquirerId,
        "TransactionType : " + r.transactionType,
        "TransactionResult : " + r.transactionResult,
        "KODescription : " + r.refusalText,
        "CardType : " + r.cardType,
        "STAN : " + r.stan,
        " PAN : " + MaskPan(r.pan),
        "AuthorizationCode : " + r.authorizationCode,
        "OperationNumber : " + r.operationNumber,
        "DataTrs : " + r.transactionDate,
    };
}

}  // namespace

std::vector<std::string> PaymentReceiptLines(const PosPaymentRecord& r) {
    if (r.command.empty()) return {};
    std::vector<std::string> lines{"* ACQUISTO CON POS *", "COMANDO : " + r.command};
    // Anything but exactly "00" prints the refused form, which carries no amount and no terminal
    // details beyond the id.
    if (r.transactionResult != "00") {
        lines.insert(lines.end(), {
                                      "ESITO : " + r.outcome,
                                      "DESCR. ERR       : " + r.errorText,
                                      "DESCR. ERR AGGI. : " + r.errorDetail,
                                      "KODescription : " + r.refusalText,
                                      "TerminalId : " + r.terminalId,
                                  });
        return lines;
    }
    // In the approved form, KODescription appears here and again among the detail lines.
    lines.push_back("KODescription : " + r.refusalText);
    const std::vector<std::string> details = TerminalDetailLines(r);
    lines.insert(lines.end(), details.begin(), details.end());
    lines.push_back("IMPORTO EUR " + ReceiptAmountText(r.amountCents));
    lines.push_back("-----COPIA------.CLIENTE-----");
    // CardType "2" adds a signature line and a 30-dash rule for signing.
    if (r.cardType == "2") {
        lines.push_back("C/M  SIGNATURE      FIRMA");
        lines.push_back(std::string(30, '-'));
    }
    return lines;
}

std::vector<std::string> PaymentReceiptCommands(const PosPaymentRecord& record) {
    const std::vector<std::string> lines = PaymentReceiptLines(record);
    if (lines.empty()) return {};
    // Commands come from the ecr helpers: open, one TextLine per receipt line, then close.
    std::vector<std::string> commands{ecr::OpenNonFiscal()};
    for (const std::string& line : lines) {
        std::string text = line;
        for (char& c : text) c = c == ')' ? ']' : Printable(c);
        commands.push_back(ecr::TextLine(text));
    }
    commands.push_back(ecr::CloseNonFiscal());
    return commands;
}

std::vector<std::string> PaymentBlockLines(const PosPaymentRecord& r) {
    // Unlike the receipt, the block shows the amount exactly as written in the payment line, in
    // cents.
    if (r.command.empty()) return {};
    std::vector<std::string> lines{
        " ",
        "* ACQUISTO CON POS *",
        "COMANDO : " + r.command,
        "ESITO : " + r.outcome,
        "IMPORTO EUR " + r.amountCents,
        "DATA  : " + r.date,
        "DESCR. ERR       : " + r.errorText,
        "DESCR. ERR AGGI. : " + r.errorDetail,
    };
    const std::vector<std::string> details = TerminalDetailLines(r);
    lines.insert(lines.end(), details.begin(), details.end());
    for (std::string& line : lines) {
        for (char& c : line) c = Printable(c);
    }
    return lines;
}

std::string ReplyLogFolderName(const platform::DateTime& now) {
    // The month is padded to two digits; the year is written as it is.
    return "LOG-PAGAME-" + std::to_string(now.year) + TwoDigits(now.month);
}

std::string ReplyLogFileName(const platform::DateTime& now, const std::string& terminalId) {
    std::string id = terminalId;
    // For example, "T 01/2" becomes "T_01_2", so no "/" or "\" survives into the file name.
    for (char& c : id) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) ||
                          c == '-' || c == '.' || c == '_';
        if (!keep) c = '_';
    }
    return "POSDATA-" + std::to_string(now.year) + TwoDigits(now.month) + TwoDigits(now.day) +
           TwoDigits(now.hour) + TwoDigits(now.minute) + TwoDigits(now.second) + "-" + id + ".txt";
}

}  // namespace kalmar1::payment
