// What kalmar1-submit --json makes of the result files: SR_OUT line by line, the payment block,
// and the meaning of a result for the host.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tools/submit/HostResult.h"

namespace kalmar1::submit {
namespace {

// Seven CRLF-ended lines. The first case expects the DATE line's "0001-0002" to split into closure
// "0001" and document "0002", and the GTOT line's "V1740" to give gtot "1740".
const std::string kRtOut =
    "TIME,CASS. 1 11:49 CASSA   1 ,E,A1;\r\n"
    "DATE,13/12/26  SCONTR. N. 0001-0002,E,A1;\r\n"
    "Versione 1.0.0.1\r\n"
    "MATR,96MP1013579;\r\n"
    "GTOT,V1740;\r\n"
    "GRTO,V1740;\r\n"
    "NAZF,V0;\r\n";
// The block opens with a line holding only a space and then has "label : value" lines. Labels such
// as "DESCR. ERR" have empty values, and " PAN" has a leading space. The next test expects all of
// them keyed by label, with the empty values kept as empty strings.
const std::string kPaymentBlock =
    " \r\n* ACQUISTO CON POS *\r\nCOMANDO : PAGA\r\nESITO : 00\r\nIMPORTO EUR 1250\r\n"
    "DATA  : 20250305140709\r\nDESCR. ERR       : \r\nDESCR. ERR AGGI. : \r\n"
    "TerminalId : 12345678\r\nAcquirerId : 00000001\r\nTransactionType : SALE\r\n"
    "TransactionResult : 00\r\nKODescription : \r\nCardType : 1\r\nSTAN : 000123\r\n"
    " PAN : ************1234\r\nAuthorizationCode : A1B2C3\r\nOperationNumber : 0042\r\n"
    "DataTrs : 20250305140709\r\n";

// The JSON text is read back through QJsonDocument so that expectations compare typed values. If
// the text were not valid JSON, the object would be empty and every lookup would come back
// undefined, so the expectations would fail rather than crash.
QJsonObject Json(const HostResult& r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(ResultJson(r))).object();
}

TEST(ParseOut, ClosingLines) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> closure, document, gtot;
        std::size_t lines;
    };
    // The MF case has "SCONTR. N.0042" with no dash, so there is no closure and the whole number
    // is the document; it also has no GTOT line, so gtot is absent. The third case mixes LF, a
    // lone CR and an unterminated last line, and still counts three lines.
    const Case cases[] = {
        {"RT register", kRtOut, "0001", "0002", "1740", 7},
        {"MF register, totals off",
         "TIME,CASS. 1 09:05 CASSA   1 ,E,A1;\r\nDATE,01/02/25  SCONTR. N.0042,E,A1;\r\n"
         "Versione 1.0.0.1\r\nMATR,72MP0000001;\r\n",
         std::nullopt, "0042", std::nullopt, 4},
        {"LF and CR line ends", "DATE,01/02/25  SCONTR. N. 0003-0042,E,A1;\nGTOT,V5;\rNAZF,V2;",
         "0003", "0042", "5", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = ParseOut(c.bytes);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->closure, c.closure);
        EXPECT_EQ(out->document, c.document);
        EXPECT_EQ(out->gtot, c.gtot);
        EXPECT_EQ(out->lines.size(), c.lines);
        EXPECT_FALSE(out->payment);
    }
    // Empty input gives no result at all, not an empty one.
    EXPECT_FALSE(ParseOut(""));
}

TEST(ParseOut, PaymentBlockByItsLabels) {
    const auto out = ParseOut(kRtOut + kPaymentBlock);
    ASSERT_TRUE(out && out->payment);
    const auto& p = *out->payment;
    // The block carries each label once, so the map has exactly as many entries as
    // PaymentLabels().
    EXPECT_EQ(p.size(), PaymentLabels().size());
    EXPECT_EQ(p.at("IMPORTO EUR"), "1250");
    EXPECT_EQ(p.at("PAN"), "************1234");
    EXPECT_EQ(p.at("DATA"), "20250305140709");
    EXPECT_EQ(p.at("DESCR. ERR"), "");
    EXPECT_EQ(p.at("TerminalId"), "12345678");
    EXPECT_EQ(out->nazf, "0") << "the lines before the block stay closing lines";
}

TEST(ResultJson, OutcomesAndWhatTheyMean) {
    struct Case {
        const char* name;
        Outcome outcome;
        std::string errLine;
        QJsonValue printed;
        const char* action;
    };
    // The expected "printed" is true when the receipt is known to be printed, false when it is
    // known not to be, and null when it is unknown. E503 maps to false with "operator", E508 to
    // true with "keep", and the other error numbers, including E103 and E017, to null with
    // "check".
    const Case cases[] = {
        {"done", Outcome::Done, "", true, "none"},
        {"open receipt", Outcome::Error,
         "E503: Scontrino aperto, chiudere e riavviare l'esecuzione", false, "operator"},
        {"printed without SR_OUT", Outcome::Error, "E508: Scontrino stampato", true, "keep"},
        {"cut short", Outcome::Error, "E509: Esecuzione interrotta", QJsonValue::Null, "check"},
        {"cover message left after the end", Outcome::Error,
         "E103: Coperchio aperto: chiudere coperchio", QJsonValue::Null, "check"},
        {"register's own number", Outcome::Error, "E017: Errore generico", QJsonValue::Null,
         "check"},
        {"dropped", Outcome::Dropped, "", QJsonValue::Null, "check"},
        {"still running", Outcome::Running, "no answer", QJsonValue::Null, "wait"},
        {"not submitted", Outcome::NotSubmitted, "a request is still pending", false, "fix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostResult r;
        r.outcome = c.outcome;
        r.errLine = c.errLine;
        const QJsonObject j = Json(r);
        EXPECT_EQ(j["printed"], c.printed);
        EXPECT_EQ(j["action"].toString().toStdString(), c.action);
        EXPECT_FALSE(j["advice"].toString().isEmpty());
        // "code" is filled only for Error, while "text" is filled for both Error and NotSubmitted.
        EXPECT_EQ(j["code"].isNull(), c.outcome != Outcome::Error);
        EXPECT_EQ(j["text"].isNull(),
                  c.outcome != Outcome::Error && c.outcome != Outcome::NotSubmitted);
    }
}

TEST(ResultJson, NumbersAndTexts) {
    HostResult r;
    r.outcome = Outcome::Done;
    r.outBytes = kRtOut + kPaymentBlock;
    const QJsonObject out = Json(r)["out"].toObject();
    // Totals become JSON numbers, but closure and document numbers stay strings so that their
    // leading zeros survive.
    EXPECT_EQ(out["gtot"], QJsonValue(1740));
    EXPECT_EQ(out["nazf"], QJsonValue(0));
    EXPECT_EQ(out["closure"], QJsonValue("0001")) << "document numbers keep their zeros";
    const QJsonObject p = out["payment"].toObject();
    EXPECT_EQ(p["amount"], QJsonValue(1250));
    EXPECT_EQ(p["approved"], QJsonValue(true));

    // A refused form: empty values, no amount; a total that is no number stays text; the
    // register's bytes are Windows-1252.
    r.outBytes =
        "MATR,96MP1013579;\r\nGTOT,V12,5;\r\nPRIMA RIGA \x80\r\n \r\nCOMANDO : PAGA\r\n"
        "IMPORTO EUR \r\nTransactionResult : \r\n";
    // In the refused form, "GTOT,V12,5" is not a whole number and stays the text "12,5". The byte
    // 0x80 is read as Windows-1252 and becomes "€" in the third line, at index 2.
    const QJsonObject refused = Json(r)["out"].toObject();
    EXPECT_EQ(refused["gtot"], QJsonValue("12,5"));
    EXPECT_EQ(refused["lines"].toArray()[2], QJsonValue(QString::fromUtf8("PRIMA RIGA €")));
    EXPECT_EQ(refused["payment"].toObject()["amount"], QJsonValue::Null);
    // The empty TransactionResult gives approved false; only the "00" of the earlier block gave
    // true.
    EXPECT_EQ(refused["payment"].toObject()["approved"], QJsonValue(false));
    EXPECT_EQ(refused["payment"].toObject()["COMANDO"], QJsonValue("PAGA"));
}

}  // namespace
}  // namespace kalmar1::submit
