/*
 * Tests the text helpers of the card payment step: reading a payment command line, strict and
 * leading number conversion, URL building with encoded path segments, PAN masking, the receipt
 * amount, the printed receipt, the nineteen-line block and the names of the reply log. The receipt
 * tests start from one approved PosPaymentRecord built by Approved and change fields for the
 * refused forms. PrintLines wraps the expected texts in the commands that open a print, print each
 * line and close it. Service texts must arrive altered so that they cannot end a printed line or
 * add register commands.
 */
#include <gtest/gtest.h>

#include "payment/PaymentText.h"

namespace kalmar1::payment {
namespace {

// A null segment, amount or extra means that field must be reported absent; fields are checked
// only for lines read as payments.
struct LineCase {
    const char* name;
    const char* line;
    bool isPayment;
    const char* segment;  // nullptr: absent
    const char* amount;
    const char* extra;
};

class PaymentLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PaymentLineTest, ReadsTheFieldsOfTheFirstLine) {
    const LineCase& c = GetParam();
    const PaymentLine p = ParsePaymentLine(c.line);
    EXPECT_EQ(p.isPayment, c.isPayment);
    if (!c.isPayment) return;
    EXPECT_EQ(p.hasSegment, c.segment != nullptr);
    if (c.segment != nullptr) {
        EXPECT_EQ(p.segment, c.segment);
    }
    EXPECT_EQ(p.hasAmount, c.amount != nullptr);
    if (c.amount != nullptr) {
        EXPECT_EQ(p.amount, c.amount);
    }
    EXPECT_EQ(p.hasExtra, c.extra != nullptr);
    if (c.extra != nullptr) {
        EXPECT_EQ(p.extra, c.extra);
    }
}

// The keyword must be the first four characters after leading blanks and must be followed by more
// text. Fields are found by their first character, colon for segment, V for amount and P for
// extra, in any order and case. A value runs to the next comma or semicolon with blanks kept, so
// "V12 ," gives "12 ".
INSTANTIATE_TEST_SUITE_P(
    Lines, PaymentLineTest,
    ::testing::Values(
        LineCase{"AllFields", "PAGA,:3,V1250,P2;", true, "3", "1250", "2"},
        LineCase{"FieldsInAnyOrderAnyCase", "paga,p0,v1250,:AB", true, "AB", "1250", "0"},
        LineCase{"KeywordAfterABlank", " PAGA,V5,P0", true, nullptr, "5", "0"},
        LineCase{"NoFields", "PAGA;", true, nullptr, nullptr, nullptr},
        LineCase{"ValueEndsAtComma", "PAGA,V12 ,P3;x", true, nullptr, "12 ", "3"},
        LineCase{"FourCharacters", "PAGA", false, nullptr, nullptr, nullptr},
        LineCase{"FourCharactersInBlanks", "  PAGA  ", false, nullptr, nullptr, nullptr},
        LineCase{"KeywordTooLate", "SALEPAGA,V1,P1", false, nullptr, nullptr, nullptr},
        LineCase{"OtherKeyword", "SALE,N1,P100;", false, nullptr, nullptr, nullptr},
        LineCase{"Empty", "", false, nullptr, nullptr, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

struct NumberCase {
    const char* name;
    const char* text;
    NumberError error;
    std::int32_t value;
};

class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, ConvertsStrictly) {
    const NumberCase& c = GetParam();
    // -7 is a sentinel: a successful conversion must overwrite it.
    std::int32_t v = -7;
    EXPECT_EQ(ToWholeNumber(c.text, v), c.error);
    if (c.error == NumberError::None) {
        EXPECT_EQ(v, c.value);
    }
}

// Decimals round half to even, so 12.5 gives 12 and 13.5 gives 14, while 12.51 goes up to 13.
// Blanks around the value are allowed, but any other character, an empty text or a lone sign is
// NotANumber, and anything past 2147483647 is Overflow.
INSTANTIATE_TEST_SUITE_P(
    Amounts, WholeNumberTest,
    ::testing::Values(NumberCase{"Plain", "1250", NumberError::None, 1250},
                      NumberCase{"Blanks", " 1250 ", NumberError::None, 1250},
                      NumberCase{"Negative", "-5", NumberError::None, -5},
                      NumberCase{"HalfToEvenDown", "12.5", NumberError::None, 12},
                      NumberCase{"HalfToEvenUp", "13.5", NumberError::None, 14},
                      NumberCase{"AboveHalf", "12.51", NumberError::None, 13},
                      NumberCase{"Largest", "2147483647", NumberError::None, 2147483647},
                      NumberCase{"TooLarge", "2147483648", NumberError::Overflow, 0},
                      NumberCase{"FarTooLarge", "99999999999999999999", NumberError::Overflow, 0},
                      NumberCase{"Letters", "abc", NumberError::NotANumber, 0},
                      NumberCase{"TrailingLetter", "12a", NumberError::NotANumber, 0},
                      NumberCase{"EmptyValue", "", NumberError::NotANumber, 0},
                      NumberCase{"SignOnly", "-", NumberError::NotANumber, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// Unlike ToWholeNumber, text not starting with a number gives 0 without an error, and a leading
// number is read up to the first other character and rounded, so "1.6" gives 2 and "3xyz" gives 3;
// only a number too large for 32 bits is an error.
TEST(LeadingWholeNumberTest, TakesTheNumberAtTheStartAndZeroWithoutOne) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"2", 2}, {"1.6", 2}, {"3xyz", 3}, {"abc", 0}, {"", 0}, {" 4", 4}, {"5.", 5}, {".", 0}};
    for (const auto& [text, expected] : cases) {
        std::int32_t v = -7;
        EXPECT_EQ(LeadingWholeNumber(text, v), NumberError::None) << text;
        EXPECT_EQ(v, expected) << text;
    }
    std::int32_t v = 0;
    EXPECT_EQ(LeadingWholeNumber("99999999999", v), NumberError::Overflow);
}

// Letters, digits and "-_.~" pass as they are; any other byte, including "/", "?", "#", "%" itself
// and bytes above 127, becomes %XX in uppercase hex, so the value stays one segment. The dot-only
// segments "." and ".." are refused, while "..." passes.
TEST(PathSegmentTest, OrdinaryValuesPassAndEverythingElseStaysInOneSegment) {
    const std::pair<std::string, std::string> cases[] = {
        {"3", "3"},       {"AbZ-09_.~", "AbZ-09_.~"}, {"a/b", "a%2Fb"}, {"x?y#z", "x%3Fy%23z"},
        {"%2F", "%252F"}, {"a b", "a%20b"},           {"\xE9", "%E9"},  {"...", "..."},
        {"", ""}};
    for (const auto& [value, expected] : cases) {
        std::string encoded;
        EXPECT_TRUE(EncodePathSegment(value, encoded)) << value;
        EXPECT_EQ(encoded, expected) << value;
    }
    std::string encoded;
    EXPECT_FALSE(EncodePathSegment(".", encoded));
    EXPECT_FALSE(EncodePathSegment("..", encoded));
}

// The segment text is inserted with its slashes as given, then the amount; the extra is appended
// only when non-zero, and negative values keep their sign.
TEST(PaymentUrlTest, AppendsTheExtraSegmentOnlyWhenNotZero) {
    const std::string base = kDefaultServiceAddress;
    EXPECT_EQ(PaymentUrl(base, "/0/", 1250, 0),
              "http://127.0.0.1:80/WebTabardWS/api/Payment/0/1250");
    EXPECT_EQ(PaymentUrl(base, "/3/", 1250, 2),
              "http://127.0.0.1:80/WebTabardWS/api/Payment/3/1250/2");
    EXPECT_EQ(PaymentUrl(base, "/3/", -1250, -2),
              "http://127.0.0.1:80/WebTabardWS/api/Payment/3/-1250/-2");
}

// Digits between the first six and the last four become stars, while blanks and existing stars
// stay where they are. A PAN of ten digits or fewer is left whole; eleven digits mask only the
// seventh.
TEST(MaskPanTest, ShowsAtMostTheFirstSixAndTheLastFourDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"4111111111111111", "411111******1111"},
        {"411111******1111", "411111******1111"},
        {"************1234", "************1234"},
        {"1234567890", "1234567890"},
        {"12345678901", "123456*8901"},
        {"4111 1111 1111 1111", "4111 11** **** 1111"},
        {"", ""}};
    for (const auto& [pan, expected] : cases) EXPECT_EQ(MaskPan(pan), expected) << pan;
}

// Each PAN element, whatever its prefix or attributes, is masked by its own digits, and the given
// number is masked wherever else it appears. The word PAN, an empty element, other digit runs such
// as the STAN and text that is not XML are left unchanged.
TEST(MaskPanTest, MasksEveryPanElementAndEveryEchoOfTheNumberInTheReply) {
    const std::string reply =
        "<NativeMethods.POSData><KODescription>card 4111111111111111 ok, PAN checked"
        "</KODescription><PAN>4111111111111111</PAN><a:PAN x=\"1\">5500000000000004</a:PAN>"
        "<PAN/><STAN>000123456789</STAN></NativeMethods.POSData>";
    EXPECT_EQ(MaskPanInReply(reply, "4111111111111111"),
              "<NativeMethods.POSData><KODescription>card 411111******1111 ok, PAN checked"
              "</KODescription><PAN>411111******1111</PAN><a:PAN x=\"1\">550000******0004</a:PAN>"
              "<PAN/><STAN>000123456789</STAN></NativeMethods.POSData>");
    EXPECT_EQ(MaskPanInReply("not xml at all", ""), "not xml at all");
}

// The amount in cents is written as euros with a comma and two decimals and padded on the left to
// fifteen characters; empty or non-numeric text counts as zero.
TEST(ReceiptAmountTest, EurosWithADecimalCommaRightAlignedInFifteen) {
    const std::pair<std::string, std::string> cases[] = {
        {"1250", "          12,50"},       {"5", "           0,05"},
        {"", "           0,00"},           {"-1250", "         -12,50"},
        {"2147483647", "    21474836,47"}, {"abc", "           0,00"}};
    for (const auto& [importo, expected] : cases) {
        const std::string text = ReceiptAmountText(importo);
        EXPECT_EQ(text, expected) << importo;
        EXPECT_EQ(text.size(), 15u);
    }
}

// Builds an approved record, with both the outcome and the transaction result at "00".
PosPaymentRecord Approved(const char* cardType) {
    PosPaymentRecord r;
    r.command = "PAGA";
    r.amountCents = "1250";
    r.outcome = "00";
    r.date = "20250305140709";
    r.terminalId = "12345678";
    r.acquirerId = "ACQ1";
    r.transactionType = "SALE";
    r.transactionResult = "00";
    r.refusalText = "OK";
    r.cardType = cardType;
    r.stan = "000123";
    r.pan = "4111111111111111";
    r.authorizationCode = "A1B2C3";
    r.operationNumber = "0042";
    r.transactionDate = "20250305140709";
    return r;
}

// "=o" opens the print, each text becomes a line command ending in ")", and "=c" closes it, so a
// command list holds two more entries than its texts.
std::vector<std::string> PrintLines(const std::vector<std::string>& texts) {
    std::vector<std::string> c{"=o"};
    for (const auto& t : texts) c.push_back("=\"/(" + t + ")");
    c.push_back("=c");
    return c;
}

// In the approved form KODescription appears twice, the PAN is masked and the amount is converted
// from cents.
const std::vector<std::string> kApprovedTexts = {
    "* ACQUISTO CON POS *",
    "COMANDO : PAGA",
    "KODescription : OK",
    "TerminalId : 12345678",
    "AcquirerId : ACQ1",
    "TransactionType : SALE",
    "TransactionResult : 00",
    "KODescription : OK",
    "CardType : 1",
    "STAN : 000123",
    " PAN : 411111******1111",
    "AuthorizationCode : A1B2C3",
    "OperationNumber : 0042",
    "DataTrs : 20250305140709",
    "IMPORTO EUR           12,50",
    "-----COPIA------.CLIENTE-----",
};

TEST(PaymentReceiptTest, ApprovedFormWithoutSignature) {
    EXPECT_EQ(PaymentReceiptCommands(Approved("1")), PrintLines(kApprovedTexts));
}

// The texts plus the open and close commands give kApprovedTexts.size() + 2, so that count for "
// 2" means no signature lines were added.
TEST(PaymentReceiptTest, ApprovedFormWithSignatureForCardTypeTwo) {
    std::vector<std::string> texts = kApprovedTexts;
    texts[8] = "CardType : 2";
    texts.push_back("C/M  SIGNATURE      FIRMA");
    texts.push_back("------------------------------");
    EXPECT_EQ(PaymentReceiptCommands(Approved("2")), PrintLines(texts));
    // Only exactly "2" asks for a signature.
    EXPECT_EQ(PaymentReceiptCommands(Approved(" 2")).size(), kApprovedTexts.size() + 2);
}

// Any result other than exactly "00" uses the refused form: the result, two error description
// lines, the refusal text and the terminal, with no amount or card fields. A record holding only
// the command and an error text prints the same form with empty values.
TEST(PaymentReceiptTest, RefusedFormForAnyResultOtherThanExactlyZeroZero) {
    PosPaymentRecord r = Approved("2");
    r.transactionResult = r.outcome = "05";
    r.refusalText = "RIFIUTATA";
    const std::vector<std::string> refused = {
        "* ACQUISTO CON POS *", "COMANDO : PAGA",      "ESITO : 05",
        "DESCR. ERR       : ",  "DESCR. ERR AGGI. : ", "KODescription : RIFIUTATA",
        "TerminalId : 12345678"};
    EXPECT_EQ(PaymentReceiptCommands(r), PrintLines(refused));

    PosPaymentRecord down;
    down.command = "PAGA";
    down.errorText = kCannotConnectText;
    EXPECT_EQ(
        PaymentReceiptCommands(down),
        PrintLines({"* ACQUISTO CON POS *", "COMANDO : PAGA", "ESITO : ",
                    "DESCR. ERR       : A connection with the server could not be established",
                    "DESCR. ERR AGGI. : ", "KODescription : ", "TerminalId : "}));
}

// A record without a command yields neither a receipt nor a block.
TEST(PaymentReceiptTest, NothingWithoutAPaymentLine) {
    EXPECT_TRUE(PaymentReceiptCommands(PosPaymentRecord{}).empty());
    EXPECT_TRUE(PaymentBlockLines(PosPaymentRecord{}).empty());
}

TEST(PaymentReceiptTest, ServiceTextCannotEndAPrintedLineOrAddAFrame) {
    PosPaymentRecord r = Approved("1");
    r.transactionResult = r.outcome = "05";
    r.refusalText = "bad)/$999\x02\r\n";
    const std::vector<std::string> c = PaymentReceiptCommands(r);
    EXPECT_EQ(c[6], "=\"/(KODescription : bad]/$999   )");
}

// The block starts with a blank line, shows the amount in cents as written along with the record
// date, and always lists every field. CR and LF in service text become blanks, so the command
// inside the refusal text stays part of its line.
TEST(PaymentBlockTest, NineteenLinesWithTheAmountAsWritten) {
    PosPaymentRecord r = Approved("2");
    r.refusalText = "line\r\nGTOT,V999;";
    const std::vector<std::string> expected = {" ",
                                               "* ACQUISTO CON POS *",
                                               "COMANDO : PAGA",
                                               "ESITO : 00",
                                               "IMPORTO EUR 1250",
                                               "DATA  : 20250305140709",
                                               "DESCR. ERR       : ",
                                               "DESCR. ERR AGGI. : ",
                                               "TerminalId : 12345678",
                                               "AcquirerId : ACQ1",
                                               "TransactionType : SALE",
                                               "TransactionResult : 00",
                                               "KODescription : line  GTOT,V999;",
                                               "CardType : 2",
                                               "STAN : 000123",
                                               " PAN : 411111******1111",
                                               "AuthorizationCode : A1B2C3",
                                               "OperationNumber : 0042",
                                               "DataTrs : 20250305140709"};
    EXPECT_EQ(PaymentBlockLines(r), expected);
}

// The folder name carries the year and month and the file name the full timestamp and the terminal
// id; "/", "\" and ":" in the id become "_", while dots stay.
TEST(ReplyLogNameTest, DatedFolderAndFileNamedAfterTheTerminal) {
    const platform::DateTime t{2025, 3, 5, 14, 7, 9, 0};
    EXPECT_EQ(ReplyLogFolderName(t), "LOG-PAGAME-202503");
    EXPECT_EQ(ReplyLogFileName(t, "12345678"), "POSDATA-20250305140709-12345678.txt");
    EXPECT_EQ(ReplyLogFileName(t, ""), "POSDATA-20250305140709-.txt");
    EXPECT_EQ(ReplyLogFileName(t, "../../x\\y:z"), "POSDATA-20250305140709-.._.._x_y_z.txt");
}

}  // namespace
}  // namespace kalmar1::payment
