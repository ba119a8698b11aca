/*
 * Tests reading the payment service's XML reply into a PaymentReply and building the HTTP request
 * sent to it. The reply cases show which nodes are taken: direct children of a
 * NativeMethods.POSData root fill the fields and their flags, the first element of a repeated name
 * wins, and text is kept untrimmed. An Error root sets only the two message flags, and any other
 * input leaves every flag false. The request test fixes the header order, the redirect policy and
 * the absence of a transfer timeout, and, where Qt has SSL, the TLS minimum.
 */
#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QUrl>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

#include "payment/Pagame.h"
#include "payment/PaymentReply.h"

namespace kalmar1::payment {
namespace {

// A default namespace on the root does not stop the match; KODescription fills refusalText and
// DataTrs fills transactionDate.
TEST(PaymentReplyTest, ReadsEveryFieldOfAPosDataReply) {
    const PaymentReply r = ReadPaymentReply(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<NativeMethods.POSData xmlns=\"http://example.invalid/ws\">"
        "<TransactionResult>00</TransactionResult><TerminalId>12345678</TerminalId>"
        "<AcquirerId>A</AcquirerId><TransactionType>T</TransactionType>"
        "<KODescription>K</KODescription><CardType>2</CardType><STAN>S</STAN>"
        "<PAN>P</PAN><AuthorizationCode>AC</AuthorizationCode>"
        "<OperationNumber>ON</OperationNumber><DataTrs>D</DataTrs>"
        "<TransactionResult>99</TransactionResult></NativeMethods.POSData>");
    EXPECT_TRUE(r.hasTransactionResult);
    EXPECT_EQ(r.transactionResult, "00");  // the first element of a name counts
    EXPECT_EQ(r.terminalId, "12345678");
    EXPECT_EQ(r.acquirerId, "A");
    EXPECT_EQ(r.transactionType, "T");
    EXPECT_EQ(r.refusalText, "K");
    EXPECT_EQ(r.cardType, "2");
    EXPECT_EQ(r.stan, "S");
    EXPECT_EQ(r.pan, "P");
    EXPECT_EQ(r.authorizationCode, "AC");
    EXPECT_EQ(r.operationNumber, "ON");
    EXPECT_TRUE(r.hasTransactionDate);
    EXPECT_EQ(r.transactionDate, "D");
    EXPECT_FALSE(r.hasErrorMessage);
    EXPECT_FALSE(r.hasExceptionMessage);
}

// One reply body with the flags and result text expected; the result is empty whenever no result
// node was taken.
struct ReplyCase {
    const char* name;
    const char* body;
    bool hasTransactionResult;
    const char* transactionResult;
    bool hasErrorMessage;
    bool hasExceptionMessage;
};

class ReplyShapeTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyShapeTest, FindsTheNodesThePaymentStepLooksFor) {
    const ReplyCase& c = GetParam();
    const PaymentReply r = ReadPaymentReply(c.body);
    EXPECT_EQ(r.hasTransactionResult, c.hasTransactionResult);
    EXPECT_EQ(r.transactionResult, c.transactionResult);
    EXPECT_EQ(r.hasErrorMessage, c.hasErrorMessage);
    EXPECT_EQ(r.hasExceptionMessage, c.hasExceptionMessage);
}

// NestedTooDeep shows that only direct children of the root count, and ResultUnderAnotherRoot that
// the root's name is checked.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyShapeTest,
    ::testing::Values(
        ReplyCase{"ResultKeptAsSent",
                  "<NativeMethods.POSData><TransactionResult> 00 </TransactionResult>"
                  "</NativeMethods.POSData>",
                  true, " 00 ", false, false},
        ReplyCase{"EmptyResult",
                  "<NativeMethods.POSData><TransactionResult/></NativeMethods.POSData>", true, "",
                  false, false},
        ReplyCase{"NoResult", "<NativeMethods.POSData><PAN>1</PAN></NativeMethods.POSData>", false,
                  "", false, false},
        ReplyCase{"ErrorWithException",
                  "<Error><Message>m</Message><ExceptionMessage>e</ExceptionMessage></Error>",
                  false, "", true, true},
        ReplyCase{"ErrorMessageOnly", "<Error><Message>m</Message></Error>", false, "", true,
                  false},
        ReplyCase{"ResultUnderAnotherRoot",
                  "<Other><TransactionResult>00</TransactionResult></Other>", false, "", false,
                  false},
        ReplyCase{"NestedTooDeep",
                  "<NativeMethods.POSData><X><TransactionResult>00</TransactionResult></X>"
                  "</NativeMethods.POSData>",
                  false, "", false, false},
        ReplyCase{"NotXml", "<html><body>Bad gateway", false, "", false, false},
        ReplyCase{"Empty", "", false, "", false, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Texts in the reply are converted from UTF-8 to the program's single-byte code page, and a
// character that page lacks is expected as "?".
TEST(PaymentReplyTest, TextsArriveInTheProgramsCodePage) {
    const PaymentReply r = ReadPaymentReply(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><NativeMethods.POSData>"
        "<KODescription>\xE2\x82\xAC perch\xC3\xA9 \xE4\xB8\xAD</KODescription>"
        "</NativeMethods.POSData>");
    EXPECT_EQ(r.refusalText, "\x80 perch\xE9 ?");
}

// A plain http URL gets exactly four raw headers, in this order.
TEST(PaymentRequestTest, HeadersInOrderAndTlsOnlyFromVersionOnePointTwo) {
    const QNetworkRequest plain = BuildPaymentRequest(QUrl("http://127.0.0.1/x"));
    const QList<QByteArray> names = plain.rawHeaderList();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names[0], "Accept");
    EXPECT_EQ(names[1], "Accept-Encoding");
    EXPECT_EQ(names[2], "Accept-Language");
    EXPECT_EQ(names[3], "Connection");
    // Redirects that lower security are not followed, and a transfer timeout of 0 means the
    // request sets none.
    EXPECT_EQ(plain.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              QNetworkRequest::NoLessSafeRedirectPolicy);
    EXPECT_EQ(plain.transferTimeout(), 0);
#if QT_CONFIG(ssl)
    // An https URL raises the protocol to TLS 1.2 or later but leaves peer verification as the
    // default configuration has it.
    const QNetworkRequest secure = BuildPaymentRequest(QUrl("https://pos.example.invalid/x"));
    EXPECT_EQ(secure.sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_EQ(secure.sslConfiguration().peerVerifyMode(),
              QSslConfiguration::defaultConfiguration().peerVerifyMode());
#endif
}

}  // namespace
}  // namespace kalmar1::payment
