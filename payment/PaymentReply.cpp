#include "payment/PaymentReply.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <array>

namespace kalmar1::payment {

namespace {

// The characters Windows-1252 places at 0x80..0x9F; 0 marks the five unused positions.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string Text(const QString& s) {
    return ToAnsi(s.toStdU16String());
}

// The first child element of that name; the reply's fields are looked up by their plain
// names, as the service writes them.
bool Child(const QDomElement& parent, const char* name, std::string& text) {
    const QDomElement e = parent.firstChildElement(QString::fromLatin1(name));
    if (e.isNull()) return false;
    text = Text(e.text());
    return true;
}

}  // namespace

std::string ToAnsi(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = '?';
        for (std::size_t i = 0; i < kHighControls.size(); ++i) {
            if (kHighControls[i] != 0 && kHighControls[i] == c) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

PaymentReply ReadPaymentReply(const std::string& body) {
    PaymentReply r;
    QDomDocument doc;
    if (!doc.setContent(QByteArray(body.data(), static_cast<qsizetype>(body.size())))) return r;
    const QDomElement root = doc.documentElement();
    std::string ignored;
    if (root.tagName() == QLatin1String("Error")) {
        r.hasErrorMessage = Child(root, "Message", ignored);
        r.hasExceptionMessage = Child(root, "ExceptionMessage", ignored);
        return r;
    }
    if (root.tagName() != QLatin1String("NativeMethods.POSData")) return r;
    r.hasTransactionResult = Child(root, "TransactionResult", r.TransactionResult);
    Child(root, "TerminalId", r.TerminalId);
    Child(root, "AcquirerId", r.AcquirerId);
    Child(root, "TransactionType", r.TransactionType);
    Child(root, "KODescription", r.KODescription);
    Child(root, "CardType", r.CardType);
    Child(root, "STAN", r.STAN);
    Child(root, "PAN", r.PAN);
    Child(root, "AuthorizationCode", r.AuthorizationCode);
    Child(root, "OperationNumber", r.OperationNumber);
    r.hasDataTrs = Child(root, "DataTrs", r.DataTrs);
    return r;
}

}  // namespace kalmar1::payment
