#include "app/RequestJournal.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/AcceptedRequest.h"
#include "app/RequestFiles.h"
#include "platform/Clock.h"
#include "platform/SafeFiles.h"

namespace kalmar1::app {

namespace {

// The value of "key=" in a line's fields; empty when absent.
std::string Field(const std::string& line, const std::string& key) {
    const std::string tag = " " + key + "=";
    const std::size_t at = line.find(tag);
    if (at == std::string::npos) return {};
    const std::size_t from = at + tag.size();
    const std::size_t end = line.find(' ', from);
    return line.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The event word: the third blank-separated field, after date and time.
std::string Event(const std::string& line) {
    std::istringstream in(line);
    std::string date, time, event;
    in >> date >> time >> event;
    return event;
}

// A document number as the journal writes it: without the blanks the register pads it with.
std::string Number(const std::string& text) {
    const std::size_t from = text.find_first_not_of(' ');
    if (from == std::string::npos) return "unknown";
    const std::size_t to = text.find_last_not_of(' ');
    return text.substr(from, to - from + 1);
}

}  // namespace

std::string JournalDocumentNumber(const std::string& text) {
    return Number(text);
}

std::string JournalIdentity(const std::optional<platform::FileIdentity>& identity) {
    if (!identity) return "none";
    return std::to_string(identity->device) + ":" + std::to_string(identity->inode) + ":" +
           std::to_string(identity->modifiedNs) + ":" + std::to_string(identity->size);
}

std::vector<InterruptedRequest> InterruptedRequests(const std::string& journalText, long* lastId) {
    std::map<long, InterruptedRequest> open;
    long highest = 0;
    std::istringstream in(journalText);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string idText = Field(line, "id");
        if (idText.empty()) continue;
        const long id = std::strtol(idText.c_str(), nullptr, 10);
        if (id <= 0) continue;
        highest = std::max(highest, id);
        const std::string event = Event(line);
        if (event == "accepted") {
            InterruptedRequest r;
            r.id = id;
            r.channel = std::atoi(Field(line, "channel").c_str());
            open[id] = r;
        } else if (event == "register") {
            const std::string number = Field(line, "document");
            if (auto it = open.find(id); it != open.end() && number != "unknown") {
                it->second.documentBefore = number;
            }
        } else if (event == "told") {
            if (auto it = open.find(id); it != open.end()) it->second.told = true;
        } else if (event == "first") {
            if (auto it = open.find(id); it != open.end()) it->second.commandSent = true;
        } else if (event == "payment-asked") {
            if (auto it = open.find(id); it != open.end()) it->second.paymentAsked = true;
        } else if (event == "payment-answered") {
            if (auto it = open.find(id); it != open.end()) it->second.paymentAnswered = true;
        } else if (event == "sale-closed") {
            if (auto it = open.find(id); it != open.end()) {
                it->second.saleClosedDocument = Field(line, "document");
            }
        } else if (event == "outcome" || event == "settled") {
            open.erase(id);
        }
    }
    if (lastId) *lastId = highest;
    std::vector<InterruptedRequest> result;
    for (const auto& [id, r] : open) result.push_back(r);
    return result;
}

RequestJournal::RequestJournal(std::string path, const platform::Clock& clock)
    : path_(std::move(path)), clock_(clock) {
    std::string text = ReadWholeFile(path_ + ".1") + ReadWholeFile(path_);
    interrupted_ = InterruptedRequests(text, &lastId_);
}

void RequestJournal::append(const std::string& line, bool flush) {
    const platform::DateTime t = clock_.localNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond);
    platform::WritingFile file;
    platform::FileResult r = file.open(path_, platform::WritingFile::Kind::Append);
    if (r) r = file.write(stamp + line + "\r\n");
    if (r && flush) r = file.sync();
    const platform::FileResult closed = file.close();
    if (r) r = closed;
    lastError_ = r ? std::string() : r.error;
}

void RequestJournal::rotateIfLarge() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec || static_cast<std::int64_t>(size) < kSizeLimit) return;
    std::filesystem::rename(path_, path_ + ".1", ec);
}

long RequestJournal::accepted(const AcceptedRequest& request) {
    // Only between requests: an open request's lines stay in one file.
    rotateIfLarge();
    const long id = ++lastId_;
    append("accepted id=" + std::to_string(id) + " channel=" + std::to_string(request.channel) +
               " start=" + JournalIdentity(request.start) +
               " dati=" + JournalIdentity(platform::IdentifyFile(request.commandFile)) +
               (request.test ? " test=1" : ""),
           true);
    return id;
}

void RequestJournal::registerState(long id, const std::string& documentNumber, int receiptState) {
    append("register id=" + std::to_string(id) + " document=" + Number(documentNumber) +
               " receipt=" + std::to_string(receiptState),
           false);
}

void RequestJournal::firstCommand(long id, const std::string& command) {
    append("first id=" + std::to_string(id) + " command=" + command, false);
}

void RequestJournal::paymentAsked(long id) {
    append("payment-asked id=" + std::to_string(id), true);
}

void RequestJournal::paymentAnswered(long id, int result) {
    append("payment-answered id=" + std::to_string(id) + " result=" + std::to_string(result), true);
}

void RequestJournal::saleClosed(long id, const std::string& documentNumber) {
    append("sale-closed id=" + std::to_string(id) + " document=" + Number(documentNumber), true);
}

void RequestJournal::outcome(long id, int result, const std::string& documentNumber) {
    append("outcome id=" + std::to_string(id) + " result=" + std::to_string(result) +
               " document=" + Number(documentNumber),
           true);
}

void RequestJournal::told(long id) {
    append("told id=" + std::to_string(id), true);
}

void RequestJournal::settled(long id, const std::string& state, const std::string& documentNumber) {
    append("settled id=" + std::to_string(id) + " state=" + state +
               " document=" + Number(documentNumber),
           true);
}

}  // namespace kalmar1::app
