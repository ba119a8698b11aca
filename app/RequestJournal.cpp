/*
 * Keeps an append-only text journal of each request's steps, one line per event: a millisecond
 * stamp, an event word, then blank-separated key=value fields including the id. The constructor
 * reads the rotated ".1" file and then the current one, and replays the text three times through
 * ForEachEvent. The replays find requests accepted but not closed by outcome or settled, pending
 * results not followed by delivered (the latest per channel), and whether each channel's last
 * request had its result given. Each writer method appends one line through append. accepted hands
 * out the id after lastId_ and is the only caller of rotateIfLarge.
 */
#include "app/RequestJournal.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/AcceptedRequest.h"
#include "app/RequestFiles.h"
#include "platform/Clock.h"
#include "platform/SafeFiles.h"
#include "protocol/Numbers.h"

namespace kalmar1::app {

namespace {

// The journal's words for how an interrupted request turned out.
const char* SettledWord(InterruptedOutcome state) {
    switch (state) {
        case InterruptedOutcome::Completed:
            return "completed";
        case InterruptedOutcome::LeftOpen:
            return "open";
        case InterruptedOutcome::NotPrinted:
            return "not-printed";
        case InterruptedOutcome::Unknown:
            break;
    }
    return "unknown";
}

// The value of "key=" in a line's fields; empty when absent.
std::string Field(const std::string& line, const std::string& key) {
    // The leading blank keeps " id=" from matching inside a key such as "paid="; the value runs to
    // the next blank, so Field("... outcome id=7 result=0", "result") gives "0", and a value
    // containing blanks is cut at its first one.
    const std::string tag = " " + key + "=";
    const std::size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    const std::size_t from = at + tag.size();
    const std::size_t end = line.find(' ', from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The event word: the third blank-separated field, after date and time.
std::string Event(const std::string& line) {
    // Matches the stamp that append writes, whose date and time are two blank-separated fields
    // before the event word.
    std::istringstream in(line);
    std::string date, time, event;
    in >> date >> time >> event;
    return event;
}

// A document number as the journal writes it: without the blanks the register pads it with.
std::string Number(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    // An empty or all-blank number becomes "unknown"; "  0042 " becomes "0042". Only spaces are
    // trimmed.
    if (from == std::string::npos) return "unknown";
    const std::size_t to = text.find_last_not_of(' ');
    return text.substr(from, to - from + 1);
}

// A line's id: a plain positive number of at most 15 digits, else 0 (the line is skipped).
std::int64_t Id(const std::string& line) {
    const auto id = protocol::WholeNumber(Field(line, "id"), protocol::kJournalIdRules, 15);
    // A zero or negative id also maps to 0, the value ForEachEvent treats as no id.
    return id && *id > 0 ? *id : 0;
}

// A line's channel; 0 (no channel) when the field is missing or damaged.
int Channel(const std::string& line) {
    return static_cast<int>(
        protocol::WholeNumber(Field(line, "channel"), protocol::kJournalRules, 1).value_or(0));
}

// An outcome line's result. A missing or damaged code reads as an outcome the host must check,
// never as a success.
RunResult ResultOf(const std::string& line) {
    const auto code = protocol::WholeNumber(Field(line, "result"), protocol::kJournalRules, 4);
    const std::optional<RunResult> result =
        code ? RunResultOfHostCode(static_cast<int>(*code)) : std::nullopt;
    // Codes that RunResultOfHostCode does not map fall back to OutcomeUnknown as well.
    return result.value_or(RunResult::OutcomeUnknown);
}

// Calls `event(id, word, line)` for every line of a journal text with a valid id, in order.
template <typename OnEvent>
void ForEachEvent(const std::string& journalText, OnEvent event) {
    std::istringstream in(journalText);
    std::string line;
    while (std::getline(in, line)) {
        // Lines written by append end in CR LF, and getline removes only the LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::int64_t id = Id(line);
        // Lines without a valid id, such as a line cut short before its id field, are passed over.
        if (id > 0) event(id, Event(line), line);
    }
}

}  // namespace

std::string JournalDocumentNumber(const std::string& text) {
    return Number(text);
}

// Four numbers joined by colons: device, inode, modification time in nanoseconds, size;
// ParseJournalIdentity reads the same shape back.
std::string JournalIdentity(const std::optional<platform::FileIdentity>& identity) {
    if (!identity) return "none";
    return std::to_string(identity->device) + ":" + std::to_string(identity->inode) + ":" +
           std::to_string(identity->modifiedNs) + ":" + std::to_string(identity->size);
}

std::optional<platform::FileIdentity> ParseJournalIdentity(const std::string& text) {
    platform::FileIdentity id;
    char tail = 0;
    unsigned long long device = 0, inode = 0;
    long long modified = 0, size = 0;
    // The trailing %c turns any extra character into a fifth match, so only exactly four numbers
    // with nothing after return 4; "none" matches nothing and gives nullopt, while "3:99:1200:12"
    // is accepted.
    if (std::sscanf(text.c_str(), "%llu:%llu:%lld:%lld%c", &device, &inode, &modified, &size,
                    &tail) != 4) {
        return std::nullopt;
    }
    id.device = device;
    id.inode = inode;
    id.modifiedNs = modified;
    id.size = size;
    return id;
}

std::vector<InterruptedRequest> InterruptedRequests(const std::string& journalText,
                                                    std::int64_t* lastId) {
    std::map<std::int64_t, InterruptedRequest> open;
    std::int64_t highest = 0;
    ForEachEvent(journalText,
                 [&](std::int64_t id, const std::string& event, const std::string& line) {
                     // Every valid id counts, closed ones included, so the next accepted id is
                     // above every valid id read.
                     highest = std::max(highest, id);
                     if (event == "accepted") {
                         InterruptedRequest r;
                         r.id = id;
                         r.channel = Channel(line);
                         // An id accepted again starts its record afresh; events for ids never
                         // accepted are ignored.
                         open[id] = r;
                     } else if (event == "register") {
                         const std::string number = Field(line, "document");
                         // A blank document, written as "unknown", does not overwrite a number
                         // already known; a later register line replaces an earlier one.
                         if (auto it = open.find(id); it != open.end() && number != "unknown") {
                             it->second.documentBefore = number;
                         }
                     } else if (event == "told") {
                         if (auto it = open.find(id); it != open.end()) it->second.told = true;
                     } else if (event == "first") {
                         if (auto it = open.find(id); it != open.end())
                             it->second.commandSent = true;
                     } else if (event == "payment-asked") {
                         if (auto it = open.find(id); it != open.end())
                             it->second.paymentAsked = true;
                     } else if (event == "payment-answered") {
                         if (auto it = open.find(id); it != open.end())
                             it->second.paymentAnswered = true;
                     } else if (event == "sale-closed") {
                         if (auto it = open.find(id); it != open.end()) {
                             it->second.saleClosedDocument = Field(line, "document");
                         }
                     } else if (event == "outcome" || event == "settled") {
                         // Either word closes the request, so settled lets an interrupted request
                         // end without an outcome line.
                         open.erase(id);
                     }
                 });
    if (lastId) *lastId = highest;
    std::vector<InterruptedRequest> result;
    for (const auto& [id, r] : open) result.push_back(r);
    return result;
}

std::vector<UndeliveredResult> UndeliveredResults(const std::string& journalText) {
    std::map<std::int64_t, UndeliveredResult> waiting;
    // Identities noted at acceptance, kept as text and parsed only for ids whose outcome is still
    // pending.
    std::map<std::int64_t, std::pair<std::string, std::string>> files;  // start, dati
    ForEachEvent(journalText,
                 [&](std::int64_t id, const std::string& event, const std::string& line) {
                     if (event == "accepted") {
                         files[id] = {Field(line, "start"), Field(line, "dati")};
                     } else if (event == "outcome" && Field(line, "delivery") == "pending") {
                         // Reached only for outcome lines marked delivery=pending; outcome always
                         // writes that mark, and a later delivered line for the id removes the
                         // entry.
                         const int channel = Channel(line);
                         // A missing or out-of-range channel drops the result.
                         if (channel >= 1 && channel <= 4) {
                             UndeliveredResult r;
                             r.id = id;
                             r.channel = channel;
                             r.result = ResultOf(line);
                             if (auto it = files.find(id); it != files.end()) {
                                 r.start = ParseJournalIdentity(it->second.first);
                                 r.dati = ParseJournalIdentity(it->second.second);
                             }
                             waiting[id] = r;
                         }
                     } else if (event == "delivered") {
                         waiting.erase(id);
                     }
                 });
    // Only the latest of a channel: an older one was overtaken by a later request.
    std::map<int, UndeliveredResult> latest;
    // The map runs in id order, so the highest id of a channel wins: pending ids 5 and 9 on
    // channel 2 leave only 9.
    for (const auto& [id, r] : waiting) latest[r.channel] = r;
    std::vector<UndeliveredResult> result;
    for (const auto& [channel, r] : latest) result.push_back(r);
    return result;
}

std::array<bool, 4> LastResultsGiven(const std::string& journalText) {
    std::array<bool, 4> given{};
    std::map<std::int64_t, int> channelOf;
    ForEachEvent(
        journalText, [&](std::int64_t id, const std::string& event, const std::string& line) {
            if (event == "accepted") {
                const int channel = Channel(line);
                if (channel < 1 || channel > 4) return;
                channelOf[id] = channel;
                // Each new request on a channel clears its flag until that request is ended.
                given[static_cast<std::size_t>(channel - 1)] = false;
            } else if (const auto it = channelOf.find(id); it != channelOf.end()) {
                // A journal of before deliveries were noted ends a request with its outcome.
                const bool ended =
                    event == "delivered" || (event == "outcome" && Field(line, "delivery").empty());
                // Ids never accepted on channel 1 to 4 are not in channelOf, so their events never
                // reach this point.
                if (ended) given[static_cast<std::size_t>(it->second - 1)] = true;
            }
        });
    return given;
}

RequestJournal::RequestJournal(std::string path, const platform::Clock& clock)
    : path_(std::move(path)), clock_(clock) {
    // The rotated file comes first, so lines stay in time order and ids continue across the
    // rotation; a missing file reads as empty.
    std::string text = ReadWholeFile(path_ + ".1") + ReadWholeFile(path_);
    interrupted_ = InterruptedRequests(text, &lastId_);
    undelivered_ = UndeliveredResults(text);
    lastResultsGiven_ = LastResultsGiven(text);
}

bool RequestJournal::append(const std::string& line, bool flush) {
    const platform::DateTime t = clock_.localNow();
    char stamp[32];
    // Produces "YYYY-MM-DD HH:MM:SS.mmm ", two blank-separated fields that Event skips as date and
    // time.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
    platform::WritingFile file;
    platform::WriteOptions options;
    options.io = io_;
    // The file is opened, written and closed for each line; a failed step skips the later ones,
    // but close still runs and the first failure is the one kept.
    platform::FileResult r = file.open(path_, platform::WritingFile::Kind::Append, options);
    if (r) r = file.write(stamp + line + "\r\n");
    // With `flush` the line is synced before close; register and first lines skip this step.
    if (r && flush) r = file.sync();
    const platform::FileResult closed = file.close();
    if (r) r = closed;
    lastError_ = r ? std::string() : r.error;
    return r.ok;
}

void RequestJournal::rotateIfLarge() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    // A size that cannot be read, as with a missing file, leaves the journal where it is.
    if (ec || static_cast<std::int64_t>(size) < kSizeLimit) return;
    // The rename replaces any earlier ".1", so at most one rotated file is kept; a failed rename
    // is ignored and the journal keeps growing.
    std::filesystem::rename(path_, path_ + ".1", ec);
}

std::int64_t RequestJournal::accepted(const AcceptedRequest& request) {
    // Only between requests: an open request's lines stay in one file.
    rotateIfLarge();
    // With lastId_ at 41 the new request gets 42, written as "accepted id=42 channel=3 ...".
    const std::int64_t id = lastId_ + 1;
    // start is the identity carried by the request, while dati is taken from the command file at
    // this moment; an absent identity is written as "none".
    append("accepted id=" + std::to_string(id) + " channel=" + std::to_string(request.channel) +
               " start=" + JournalIdentity(request.start) +
               " dati=" + JournalIdentity(platform::IdentifyFile(request.commandFile)) +
               (request.test ? " test=1" : ""),
           true);
    // A line cut short may still be there: its id is never used again.
    lastId_ = id;
    // 0 tells the caller the accepted line failed, though lastId_ has already moved past that id.
    return lastError_.empty() ? id : 0;
}

bool RequestJournal::registerState(std::int64_t id, const std::string& documentNumber,
                                   int receiptState) {
    // Written without a sync, so a crash can lose this line while later synced lines survive.
    return append("register id=" + std::to_string(id) + " document=" + Number(documentNumber) +
                      " receipt=" + std::to_string(receiptState),
                  false);
}

bool RequestJournal::firstCommand(std::int64_t id, const std::string& command) {
    return append("first id=" + std::to_string(id) + " command=" + command, false);
}

bool RequestJournal::paymentAsked(std::int64_t id) {
    return append("payment-asked id=" + std::to_string(id), true);
}

bool RequestJournal::paymentAnswered(std::int64_t id, int result) {
    return append("payment-answered id=" + std::to_string(id) + " result=" + std::to_string(result),
                  true);
}

bool RequestJournal::saleClosed(std::int64_t id, const std::string& documentNumber) {
    return append("sale-closed id=" + std::to_string(id) + " document=" + Number(documentNumber),
                  true);
}

bool RequestJournal::outcome(std::int64_t id, RunResult result, const std::string& documentNumber,
                             int channel) {
    // The numeric host code is stored for ResultOf to read back, and delivery=pending keeps the
    // result in UndeliveredResults until delivered is appended.
    return append("outcome id=" + std::to_string(id) + " result=" +
                      std::to_string(HostCode(result)) + " document=" + Number(documentNumber) +
                      " channel=" + std::to_string(channel) + " delivery=pending",
                  true);
}

bool RequestJournal::delivered(std::int64_t id) {
    return append("delivered id=" + std::to_string(id), true);
}

bool RequestJournal::told(std::int64_t id) {
    return append("told id=" + std::to_string(id), true);
}

bool RequestJournal::settled(std::int64_t id, InterruptedOutcome state,
                             const std::string& documentNumber) {
    // A settled line closes the id in InterruptedRequests just as an outcome line does.
    return append("settled id=" + std::to_string(id) + " state=" + SettledWord(state) +
                      " document=" + Number(documentNumber),
                  true);
}

}  // namespace kalmar1::app
