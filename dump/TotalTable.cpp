/*
 * Looks up a total's register description and data code by its two-digit index in a fixed table.
 * The lookup scans the rows in order and upper-cases the description on each hit. The indices are
 * not contiguous (01 to 09, then 84 for "Totale 10"), and several indices share one data code. An
 * index missing from the table gets a marked placeholder name instead.
 */
#include "dump/TotalTable.h"

namespace kalmar1::dump {

namespace {

// One table row. All three fields point to string literals, which are compared and copied as text.
struct Entry {
    const char* index;
    const char* description;
    const char* dataCode;
};

// Descriptions as the register names its totals; written in upper case. The trailing blanks of
// "Totale Ricevute ", "Maggiorazione 2 " and "Maggiorazione 3 " belong to the names.
constexpr Entry kTotals[] = {
    {"01", "Totale 1", "124"},
    {"02", "Totale 2", "124"},
    {"03", "Totale 3", "124"},
    {"04", "Totale 4", "124"},
    {"05", "Totale 5", "124"},
    {"06", "Totale 6", "124"},
    {"07", "Totale 7", "124"},
    {"08", "Totale 8", "124"},
    {"09", "Totale 9", "124"},
    {"84", "Totale 10", "124"},
    {"10", "Entrate 1", "133"},
    {"11", "Entrate 2", "133"},
    {"12", "Entrate 3", "133"},
    {"13", "Entrate 4", "133"},
    {"14", "Entrate 5", "133"},
    {"15", "Prelievi 1", "135"},
    {"16", "Prelievi 2", "135"},
    {"17", "Prelievi 3", "135"},
    {"18", "Sconto %1", "145"},
    {"19", "Sconto %2", "145"},
    {"20", "Sconto %3", "145"},
    {"21", "Deduzione 1", "146"},
    {"22", "Deduzione 2", "146"},
    {"23", "Deduzione 3", "146"},
    {"24", "Maggiorazione 1", "148"},
    {"25", "Valuta 1", "149"},
    {"26", "Valuta 2", "149"},
    {"27", "Valuta 3", "149"},
    {"34", "Deposito 1", "137"},
    {"35", "Addebito 1", "139"},
    {"36", "Storni", "12"},
    {"37", "Reso Merce", "11"},
    {"38", "Annullo", "12"},
    {"39", "Annullo Scontrino", "12"},
    {"40", "Totale Vendite", "19"},
    {"41", "Vendite Nette", "19"},
    {"42", "Totale in Cassa", "52"},
    {"44", "Somma dei totali in cassa", "52"},
    {"45", "Totale Generale", "51"},
    {"47", "Totale Fatture", "15"},
    {"48", "Totale Ricevute ", "16"},
    {"74", "Totale Crediti", "28"},
    {"77", "Maggiorazione %1", "147"},
    {"78", "Maggiorazione %2", "147"},
    {"79", "Maggiorazione %3", "147"},
    {"80", "Maggiorazione 2 ", "148"},
    {"81", "Maggiorazione 3 ", "148"},
    {"85", "Deposito 2", "137"},
    {"86", "Deposito 3", "137"},
    {"87", "Addebito 2", "139"},
    {"88", "Addebito 3", "139"},
};

// Upper case for ASCII only: bytes outside a to z, accented or 8-bit ones included, stay as they
// are. For example, "Sconto %1" becomes "SCONTO %1".
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

TotalName TotalNameByIndex(std::string_view index) {
    for (const Entry& e : kTotals) {
        // The comparison is exact, so "7" or " 07" does not match "07". The first matching row
        // wins.
        if (index == e.index) return {Upper(e.description), e.dataCode};
    }
    return {"?? " + std::string(index) + " ??", ""};
}

}  // namespace kalmar1::dump
