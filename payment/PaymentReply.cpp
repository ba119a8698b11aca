/*
 * Turns the service's XML body into a PaymentReply. It parses the body with QDomDocument and
 * branches on the root element's tag name. For each known child it copies the text, converted to
 * Windows-1252, into the matching field.
 */
#include "payment/PaymentReply.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include "platform/Windows1252.h"

namespace kalmar1::payment {

namespace {

std::string Text(const QString& s) {
    return platform::ToWindows1252(s);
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
    return platform::ToWindows1252(QStringView(text.data(), static_cast<qsizetype>(text.size())));
}

PaymentReply ReadPaymentReply(const std::string& body) {
    PaymentReply r;
    QDomDocument doc;
    // A body that fails to parse returns r as built: every flag false and every field empty.
    if (!doc.setContent(QByteArray(body.data(), static_cast<qsizetype>(body.size())))) return r;
    const QDomElement root = doc.documentElement();
    std::string ignored;
    // For an Error root only the presence of Message and ExceptionMessage is recorded; their texts
    // go into `ignored` and are dropped.
    if (root.tagName() == QLatin1String("Error")) {
        r.hasErrorMessage = Child(root, "Message", ignored);
        r.hasExceptionMessage = Child(root, "ExceptionMessage", ignored);
        return r;
    }
    // Any other root tag yields the same empty reply as a parse failure.
    if (root.tagName() != QLatin1String("NativeMethods.POSData")) return r;
    // Only TransactionResult and DataTrs record whether they were present; any other missing field
    // just stays empty.
    r.hasTransactionResult = Child(root, "TransactionResult", r.transactionResult);
    Child(root, "TerminalId", r.terminalId);
    Child(root, "AcquirerId", r.acquirerId);
    Child(root, "TransactionType", r.transactionType);
    Child(root, "KODescription", r.refusalText);
    Child(root, "CardType", r.cardType);
    Child(root, "STAN", r.stan);
    Child(root, "PAN", r.pan);
    Child(root, "AuthorizationCode", r.authorizationCode);
    Child(root, "OperationNumber", r.operationNumber);
    r.hasTransactionDate = Child(root, "DataTrs", r.transactionDate);
    return r;
}

}  // namespace kalmar1::payment
