/*
 * Maps each RunResult through one constant table to its host code, its status text, how its SR_ERR
 * message is made, and whether it counts as a link failure. A static_assert keeps the rows in enum
 * order, so a lookup by result indexes the table directly. A lookup by host code scans the rows
 * instead.
 */
#include "app/RunResult.h"

#include "app/ResultTexts.h"

#include <cstddef>
#include <iterator>

namespace kalmar1::app {

namespace {

// How the SR_ERR message of a row is made.
enum class Message {
    None,      // no SR_ERR
    Own,       // the row's text
    Generic,   // GenericErrorMessage of the host code
    AsStatus,  // the status text is the message
};

// `text` is read only for Message::Own. `linkFailure` is true only in the NoAnswer and
// NoConnection rows.
struct Row {
    RunResult result;
    int code;
    const char* status;
    Message message;
    const char* text;
    bool linkFailure;
};

// The one table.
constexpr Row kRows[] = {
    {RunResult::Completed, 0, "TUTTO OK", Message::None, "", false},
    {RunResult::KeyInPosition, -1, "", Message::Own, kKeyInPositionMessage, false},
    {RunResult::ReceiptLeftOpen, -2, "SCONTRINO APERTO", Message::Own,
     "E503: Scontrino aperto, chiudere e riavviare l'esecuzione", false},
    {RunResult::NoAnswer, -4, "TIMEOUT SCADUTO", Message::Own,
     "E504: Nessun messaggio ricevuto: controllare connessione con l'Ecr", true},
    {RunResult::RegisterRefused, -5, "ERR. IMPREVISTO ECR", Message::Own,
     "E507: Trasmissione interrotta: probabile comando errato", false},
    {RunResult::NoConnection, -20, "ERRORE FATALE DI COMUNICAZIONE TRAMITE SOCKET",
     Message::Generic, "", true},
    {RunResult::CommandFileMissing, -100, "ERR. IMPREVISTO ECR", Message::Generic, "", false},
    {RunResult::PaymentNoReply, -200, "E601: Trasmissione POS interrotta: timeout ricevuto",
     Message::AsStatus, "", false},
    {RunResult::PaymentServiceError, -201, "E602:  Ricevuto errore dal servizio", Message::AsStatus,
     "", false},
    {RunResult::PaymentRefused, -202, "E603: TRANSAZIONE ANNULLATA  DAL TERMINALE POS",
     Message::AsStatus, "", false},
    {RunResult::PaymentUnreachable, -203,
     "E604: A connection with the server could not be established", Message::AsStatus, "", false},
    {RunResult::OutputNotWritten, -30, "SR_OUT NON SCRITTO", Message::Own,
     "E508: Scontrino stampato ma SR_OUT non scritto: non ristampare lo scontrino", false},
    {RunResult::Interrupted, -32, "ESECUZIONE INTERROTTA", Message::Own,
     "E509: Esecuzione interrotta: verificare l'ultimo documento sull'Ecr prima di ristampare",
     false},
    {RunResult::OutcomeUnknown, -33, "ESITO INCERTO", Message::Own,
     "E510: Esito incerto: verificare l'ultimo documento sull'Ecr prima di ristampare", false},
    {RunResult::JournalUnwritable, -34, "REGISTRO RICHIESTE NON SCRIVIBILE", Message::Own,
     "E511: Registro richieste non scrivibile: richiesta non eseguita, nulla stampato", false},
    {RunResult::NeverAccepted, -35, "RICHIESTA NON ESEGUITA", Message::Own,
     "E512: Richiesta trovata all'avvio e non eseguita: nulla stampato, ripetere l'invio", false},
    {RunResult::PaymentUncertain, -36, "PAGAMENTO POS INCERTO", Message::Own,
     "E605: Esecuzione interrotta durante il pagamento POS: verificare sul terminale se la carta "
     "e' stata addebitata",
     false},
    {RunResult::WorkFileNotWritten, -37, "FILE DI LAVORO NON SCRITTO", Message::Own,
     "E513: File di lavoro non scrivibile (disco pieno o cartella protetta): richiesta non "
     "eseguita, nulla stampato",
     false},
    {RunResult::ReadingNotSaved, -38, "LETTURA NON SALVATA", Message::Own,
     "E514: Lettura Ecr non salvata su file: nessun azzeramento eseguito, nulla stampato", false},
};
// The rows stand in the order of the enum, so that a result is its row's index.
constexpr bool RowsInOrder() {
    // Fails the build when a row is missing, extra or out of place. Each row must match both
    // kAllRunResults[i] and its own index i.
    if (std::size(kRows) != kAllRunResults.size()) return false;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        if (kRows[i].result != kAllRunResults[i] || static_cast<std::size_t>(kRows[i].result) != i)
            return false;
    }
    return true;
}
static_assert(RowsInOrder(), "one row per result, in the order of the enum");

const Row& RowOf(RunResult result) {
    // Indexes without a bounds check. This relies on the static_assert and on `result` being one
    // of the listed enumerators.
    return kRows[static_cast<std::size_t>(result)];
}

}  // namespace

int HostCode(RunResult result) {
    return RowOf(result).code;
}

std::optional<RunResult> RunResultOfHostCode(int code) {
    // Every code in the table is distinct, so at most one row matches. -34 gives
    // JournalUnwritable, while -3 or 7 give nothing.
    for (const Row& row : kRows) {
        if (row.code == code) return row.result;
    }
    return std::nullopt;
}

RunResultTexts ResultTextsFor(RunResult result) {
    const Row& row = RowOf(result);
    // For Generic rows the message is built from the row's code: NoConnection gives "E-20: "
    // followed by the generic text. AsStatus rows repeat the status, such as the E603 text for
    // PaymentRefused. Completed gets an empty message.
    switch (row.message) {
        case Message::None:
            return {row.status, ""};
        case Message::Own:
            return {row.status, row.text};
        case Message::Generic:
            return {row.status, GenericErrorMessage(row.code)};
        case Message::AsStatus:
            return {row.status, row.status};
    }
    // Reached only for a `message` value outside the enum. It gives the status with no SR_ERR
    // message.
    return {row.status, ""};
}

bool IsLinkFailure(RunResult result) {
    return RowOf(result).linkFailure;
}

}  // namespace kalmar1::app
