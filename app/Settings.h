#pragma once

// Where every setting of the program lives, and the three settings files in the program's
// folder. Each setting's file, line, caption, default and rules are in the settings table
// (SettingsTable.h); reading and writing the files go through it.

#include <array>
#include <string>
#include <vector>

#include "ecrlink/LinkSettings.h"
#include "payment/PaymentRecord.h"

namespace kalmar1::app {

inline constexpr int kChannelCount = 4;

// The entries of "T.Out Conn. in Sec." and "Controllo scontrino:".
inline const std::array<const char*, 7> kTimeoutEntries = {
    "10 sec.", "20 sec.", "30 sec.", "40 sec.", "50 sec.", "60 sec.", "90 sec."};
inline const std::array<const char*, 3> kPolicyEntries = {
    "Invia anche se aperto", "Chiudi scontrino se aperto e invia", "Termina invio se aperto"};

struct Settings {
    // KMCHKCOM.TXT: "Abilita / disabilita COM1" .. "COM4".
    std::array<bool, kChannelCount> channelEnabled{true, true, true, true};

    // KMCHKSCO.TXT, in line order.
    int openReceiptPolicy = 2;             // 1 "Controllo scontrino:"
    bool compZor = false;                  // 4 "Compatibilità con versioni ZOR"
    bool inputNonFiscal = true;            // 8 "Input Non Fiscale" / "Input Fiscale"
    bool forceRegKey = false;              // 10 "Forza stato chiave REG su scontrino"
    bool invertDiscountsOnReturn = false;  // 11 "Abilita Inversione Sconti su Reso"
    bool printArticleCode = false;         // 12 "Stampa Codice Articolo"
    bool disableTotalsRead = false;        // 13 "Disabil. lett. Totali a fine scontrino"
    bool noCloseButton = false;            // 14 "No Chiusura tasto X  alto a destra"
    bool fastMode = true;                  // 15 "Notifica (Fast)" / "Timer    (Slow)"
    bool xonXoff = false;                  // 16 "Abilita Conversione Xon-Xoff"
    // 18 "Log Pagamento POS", 19 the payment service address, 20 "Disab. Stampa Ricevuta Pag.".
    payment::PaymentSettings payment;

    // What the register link reads: line 3 "Abilita Trace di Comunicazione", 5 the ECR address,
    // 6 the connection time-out, 7 "Porta", 9 "Keep Alive", 17 "DieBold", and
    // "Compatib. Protocollo  RCH ONDA", which is not stored (on at every start).
    ecrlink::LinkSettings link;

    // KMTIMER1.TXT: the value shown in the timer field, and the polling interval in force
    // (a value the field refuses to store still sets it). The trigger arms its timer from here.
    std::string timerText = "1";
    int pollingIntervalMs = 1000;

    int connectionTimeoutSeconds() const { return link.connectionTimeoutSeconds(); }
};

// The fields of a settings file: a field ends at a comma or a line end, blanks around it are
// ignored, a field in double quotes is taken without them (a comma inside the quotes stays).
std::vector<std::string> ReadSettingFields(const std::string& content);

// Applying a file's fields to the settings. `valid` tells whether an ECR address may be used.
void ApplyChannelFile(const std::vector<std::string>& fields, Settings& s);
void ApplyOptionsFile(const std::vector<std::string>& fields, Settings& s,
                      bool (*validAddress)(const std::string&));
// No KMCHKSCO.TXT: the open-receipt policy takes its default, everything else stays.
void ApplyMissingOptionsFile(Settings& s);
// KMTIMER1.TXT: sets the interval and the shown value after the corrections.
void ApplyTimerFile(const std::vector<std::string>& fields, Settings& s);

// The files' contents as written (CR LF line ends).
std::string FormatChannelFile(const Settings& s);
std::string FormatOptionsFile(const Settings& s, bool (*validAddress)(const std::string&));
std::string FormatTimerFile(const Settings& s);

// The one rule for a timer value, wherever it comes from (KMTIMER1.TXT, the timer field,
// the control command): below 100 it is seconds, from 100 milliseconds; above 60 seconds or
// 60000 ms it is cut, and below the floor it is raised to it, so that the idle driver never
// polls in a busy loop.
inline constexpr int kMinPollingIntervalMs = 100;

// The interval a timer value text gives, and the text shown for it after the corrections.
// Nothing usable (empty, zero or less): 1000 ms and "1".
struct TimerValue {
    int intervalMs = 1000;
    std::string shown = "1";
};
TimerValue CorrectTimerValue(const std::string& text);

// A value entered in the timer field ("Set timer"). `text` is what the field then shows and
// KMTIMER1.TXT receives: the corrected seconds, or milliseconds as entered (the interval is
// cut all the same). Zero or less gives 1000 ms and stores nothing; zero is "Valore non
// ammesso".
struct TimerEntry {
    int intervalMs = 1000;
    std::string text;
    bool store = false;
    bool notAllowed = false;
};
TimerEntry EnteredTimerValue(const std::string& text);

// A number written the shortest way ("0.5", "60", "250").
std::string FormatNumber(double v);

}  // namespace kalmar1::app
