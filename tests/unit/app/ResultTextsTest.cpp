/*
 * Checks the text helpers that turn each run result into a host code, a status line and an error
 * message, and the helpers that build the lines returned to the host from a register's answers.
 * One table test takes every result through HostCode, RunResultOfHostCode, ResultTextsFor and
 * IsLinkFailure, so each result needs a row there. The other tests feed sample answers and numbers
 * into the line builders and compare the exact strings, blanks included.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "app/ResultTexts.h"
#include "app/RunResult.h"

namespace kalmar1::app {
namespace {

TEST(ResultTexts, ResultTable) {
    struct Row {
        RunResult result;
        int code;
        const char* status;
        const char* err;
        bool linkFailure;
    } rows[] = {
        {RunResult::Completed, 0, "TUTTO OK", "", false},
        {RunResult::KeyInPosition, -1, "",
         "E042: Chiave Ecr in posizione; spostare in R e riavviare l'esecuzione", false},
        {RunResult::ReceiptLeftOpen, -2, "SCONTRINO APERTO",
         "E503: Scontrino aperto, chiudere e riavviare l'esecuzione", false},
        {RunResult::NoAnswer, -4, "TIMEOUT SCADUTO",
         "E504: Nessun messaggio ricevuto: controllare connessione con l'Ecr", true},
        {RunResult::RegisterRefused, -5, "ERR. IMPREVISTO ECR",
         "E507: Trasmissione interrotta: probabile comando errato", false},
        {RunResult::NoConnection, -20, "ERRORE FATALE DI COMUNICAZIONE TRAMITE SOCKET",
         "E-20: Errore generico sull'Ecr; correggere e riavviare l'esecuzione", true},
        {RunResult::CommandFileMissing, -100, "ERR. IMPREVISTO ECR",
         "E-100: Errore generico sull'Ecr; correggere e riavviare l'esecuzione", false},
        {RunResult::PaymentNoReply, -200, "E601: Trasmissione POS interrotta: timeout ricevuto",
         "E601: Trasmissione POS interrotta: timeout ricevuto", false},
        {RunResult::PaymentServiceError, -201, "E602:  Ricevuto errore dal servizio",
         "E602:  Ricevuto errore dal servizio", false},
        {RunResult::PaymentRefused, -202, "E603: TRANSAZIONE ANNULLATA  DAL TERMINALE POS",
         "E603: TRANSAZIONE ANNULLATA  DAL TERMINALE POS", false},
        {RunResult::PaymentUnreachable, -203,
         "E604: A connection with the server could not be established",
         "E604: A connection with the server could not be established", false},
        {RunResult::OutputNotWritten, -30, "SR_OUT NON SCRITTO",
         "E508: Scontrino stampato ma SR_OUT non scritto: non ristampare lo scontrino", false},
        {RunResult::Interrupted, -32, "ESECUZIONE INTERROTTA",
         "E509: Esecuzione interrotta: verificare l'ultimo documento sull'Ecr prima di ristampare",
         false},
        {RunResult::OutcomeUnknown, -33, "ESITO INCERTO",
         "E510: Esito incerto: verificare l'ultimo documento sull'Ecr prima di ristampare", false},
        {RunResult::JournalUnwritable, -34, "REGISTRO RICHIESTE NON SCRIVIBILE",
         "E511: Registro richieste non scrivibile: richiesta non eseguita, nulla stampato", false},
        {RunResult::NeverAccepted, -35, "RICHIESTA NON ESEGUITA",
         "E512: Richiesta trovata all'avvio e non eseguita: nulla stampato, ripetere l'invio",
         false},
        {RunResult::PaymentUncertain, -36, "PAGAMENTO POS INCERTO",
         "E605: Esecuzione interrotta durante il pagamento POS: verificare sul terminale se la "
         "carta e' stata addebitata",
         false},
        {RunResult::WorkFileNotWritten, -37, "FILE DI LAVORO NON SCRITTO",
         "E513: File di lavoro non scrivibile (disco pieno o cartella protetta): richiesta non "
         "eseguita, nulla stampato",
         false},
        {RunResult::ReadingNotSaved, -38, "LETTURA NON SALVATA",
         "E514: Lettura Ecr non salvata su file: nessun azzeramento eseguito, nulla stampato",
         false},
    };
    // Matching the row count to kAllRunResults makes a result added without a row fail here. The
    // count alone would not catch a row listed twice while another is missing.
    ASSERT_EQ(std::size(rows), kAllRunResults.size());
    for (const auto& r : rows) {
        const RunResultTexts t = ResultTextsFor(r.result);
        // Both directions are checked, so the mapping has to be one to one. If two results shared
        // a code, RunResultOfHostCode could give back only one of them.
        EXPECT_EQ(HostCode(r.result), r.code) << r.code;
        EXPECT_EQ(RunResultOfHostCode(r.code), r.result) << r.code;
        // Statuses are compared exactly, including the doubled blanks inside some texts and the
        // empty status of KeyInPosition.
        EXPECT_EQ(t.status, r.status) << r.code;
        EXPECT_EQ(t.errMessage, r.err) << r.code;
        // Only NoAnswer and NoConnection are link failures in this table; every other result must
        // report false.
        EXPECT_EQ(IsLinkFailure(r.result), r.linkFailure) << r.code;
    }
    // A number that no result has, from a damaged journal line: the caller decides.
    for (const int code : {-3, 1, 92, -32768}) EXPECT_EQ(RunResultOfHostCode(code), std::nullopt);
}

TEST(ResultTexts, GenericMessagePadding) {
    // The number is zero-padded to three digits, so 5 gives E005 and 12 gives E012, while 123
    // already fills the width. Only the six-character prefix is pinned here.
    EXPECT_EQ(GenericErrorMessage(5).substr(0, 6), "E005: ");
    EXPECT_EQ(GenericErrorMessage(12).substr(0, 6), "E012: ");
    EXPECT_EQ(GenericErrorMessage(7).substr(0, 6), "E007: ");
    EXPECT_EQ(GenericErrorMessage(123).substr(0, 6), "E123: ");
}

TEST(ResultTexts, RegisterErrors) {
    struct Row {
        int number;
        bool ignored;
        const char* prefix;
    } rows[] = {
        {0, true, ""},
        {31, true, ""},
        {807, true, ""},
        {103, false, "E103: Coperchio aperto: chiudere coperchio"},
        {64, false, "E103: Coperchio aperto: chiudere coperchio"},
        {60, false, "E104: Fine carta scontrino, sostituire il rotolo"},
        {104, false, "E104: Fine carta scontrino, sostituire il rotolo"},
        {105, false, "E105: Fine carta giornale, sostituire il rotolo"},
        {106, false, "E106: Fine carta scontrino + giornale, sostituire i rotoli"},
        {42, false, "E042: Chiave Ecr in posizione"},
        {7, false, "E007: Errore generico sull'Ecr"},
    };
    for (const auto& r : rows) {
        // Rows 0, 31 and 807 must come back ignored. Two register numbers can share a text: 64
        // gives the same message as 103, and 60 the same as 104.
        const EcrErrorAction a = EcrErrorActionFor(r.number);
        EXPECT_EQ(a.ignored, r.ignored) << r.number;
        // rfind(prefix, 0) returns 0 only when the message begins with the prefix, so text after
        // it is allowed. An empty prefix always matches, so for the ignored rows only the flag is
        // really checked.
        EXPECT_EQ(a.errMessage.rfind(r.prefix, 0), 0u) << r.number << " " << a.errMessage;
    }
}

TEST(ResultTexts, OutLinesFromTheDateAnswer) {
    // Four-digit year: no blank in positions 2..11, so the date is cut to two year digits and
    // the time stands at 13.
    const std::string longYear = "d13/12/2026 14:25:07A";
    // The receipt number "   7" loses its blanks and is zero-padded to four digits, giving N.0007.
    // With false as the second argument no closure number is added.
    EXPECT_EQ(OutDateLine(longYear, false, "   7", ""), "DATE,13/12/26  SCONTR. N.0007,E,A1;");
    EXPECT_EQ(OutTimeLine(longYear), "TIME,CASS. 1 14:25 CASSA   1 ,E,A1;");
    // Two-digit year: the date is what stands before the blank, the time stands at 11.
    const std::string shortYear = "d13/12/26 14:25:07A";
    EXPECT_EQ(OutDateLine(shortYear, false, "7", ""), "DATE,13/12/26  SCONTR. N.0007,E,A1;");
    EXPECT_EQ(OutTimeLine(shortYear), "TIME,CASS. 1 14:25 CASSA   1 ,E,A1;");
    // A short or empty answer gives short fields, never a crash.
    EXPECT_EQ(OutTimeLine(""), "TIME,CASS. 1  CASSA   1 ,E,A1;");
    // An empty receipt number still gives four zeros.
    EXPECT_EQ(OutDateLine("", false, "", ""), "DATE,  SCONTR. N.0000,E,A1;");
}

TEST(ResultTexts, RtDateLineCarriesTheNextClosure) {
    // With the flag true, the fourth argument 41 is raised by one to 0042 and placed before the
    // receipt number. An empty one gives 0001, so empty counts as zero.
    EXPECT_EQ(OutDateLine("d13/12/26 14:25:07A", true, "   7", "41"),
              "DATE,13/12/26  SCONTR. N. 0042-0007,E,A1;");
    EXPECT_EQ(OutDateLine("d13/12/26 14:25:07A", true, "0", ""),
              "DATE,13/12/26  SCONTR. N. 0001-0000,E,A1;");
}

TEST(ResultTexts, VersionAndSerialLines) {
    EXPECT_EQ(OutVersionLine(2, 2, 21), "Versione 2.2.0.21");
    EXPECT_EQ(OutSerialLine("72MU1012345"), "MATR,72MU1012345;");
    const auto lines = MatrLines("80E12345678", true, "v.1.2", 2, 2, 21);
    ASSERT_EQ(lines.size(), 5u);
    // The status line reads "Stato: RT" when the flag is true and "Stato :MF" when it is false,
    // with the colon in a different place. lines[0] is not checked.
    EXPECT_EQ(lines[1], "Stato: RT");
    // The DriverType line ends in a blank, and the comparison is exact.
    EXPECT_EQ(lines[2], "DriverType: RCH LAN ");
    EXPECT_EQ(lines[3], "Version: 2.2.21");
    EXPECT_EQ(lines[4], "FW: v.1.2");
    EXPECT_EQ(MatrLines("x", false, "", 1, 0, 1)[1], "Stato :MF");
}

TEST(ResultTexts, SerialFromModelAnswer) {
    struct Row {
        const char* name;
        const char* answer;
        const char* serial;  // nullptr: none
    } rows[] = {
        {"plain 14 characters", "m 80E12345678A", "80E12345678"},
        {"U1 variant", "m U1 72123456A", "72MU1123456"},
        {"no m", "x 80E12345678A", nullptr},
        {"too short", "m 80E123A", nullptr},
        {"too long", "m 80E12345678XYZ", nullptr},
        {"m too late for 11 characters", "abcdefm 123456", nullptr},
    };
    // An 11-character serial is taken after the m and a blank. Too few or too many characters
    // before the last letter give none, and so does an m that stands too near the end. The U1 row
    // shows the serial is rebuilt rather than copied: "U1 72123456" becomes 72MU1123456.
    for (const auto& r : rows) {
        const auto s = SerialFromModelAnswer(r.answer);
        if (r.serial == nullptr) {
            EXPECT_FALSE(s) << r.name;
        } else {
            // ASSERT_TRUE ends the test before *s is dereferenced when no serial came back.
            ASSERT_TRUE(s) << r.name;
            EXPECT_EQ(*s, r.serial) << r.name;
        }
    }
}

}  // namespace
}  // namespace kalmar1::app
