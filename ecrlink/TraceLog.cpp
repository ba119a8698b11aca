/*
 * Builds trace stamps and names from a local clock reading, opens a fresh trace file for each run,
 * routes lines to that file or to the keep-alive trace, and removes old month folders. TraceLog
 * holds the LinkSettings and Clock by reference, so both must outlive it, and it reads them again
 * on every call. Lines reach the trace file only after open() has succeeded. The keep-alive trace
 * does not depend on that file: it is opened and closed again for each line. The month folders
 * that open() makes and the ones PruneTraceFolders looks for share the TRACE_YYYYMM format.
 */
#include "ecrlink/TraceLog.h"

#include <cstdio>
#include <filesystem>

#include "ecrlink/LinkSettings.h"

namespace kalmar1::ecrlink {

namespace {

namespace fs = std::filesystem;
using Kind = platform::WritingFile::Kind;

// More files of one second than this means something is wrong; the trace is then skipped.
constexpr int kMaxFilesPerSecond = 1000;

// Pads with zeros to at least `width` digits and never cuts: Digits(7, 2) gives "07", Digits(123,
// 2) gives "123".
std::string Digits(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

// The month of a "TRACE_YYYYMM" name as a count of months, or -1.
int MonthIndex(const std::string& name) {
    // Exactly twelve characters, "TRACE_" and six digits; longer names such as trace file names
    // are rejected here.
    if (name.size() != 12 || name.compare(0, 6, "TRACE_") != 0) return -1;
    int value = 0;
    for (std::size_t i = 6; i < 12; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        value = value * 10 + (name[i] - '0');
    }
    const int month = value % 100;
    if (month < 1 || month > 12) return -1;
    // Year times 12 plus the zero-based month, so neighbouring months differ by one even across a
    // year end: 100012 gives 12011 and 100101 gives 12012.
    return (value / 100) * 12 + month - 1;
}

}  // namespace

std::string FormatTraceTimestamp(const platform::DateTime& local) {
    return Digits(local.year, 4) + Digits(local.month, 2) + Digits(local.day, 2) + "_" +
           Digits(local.hour, 2) + Digits(local.minute, 2) + Digits(local.second, 2) + "." +
           Digits(local.millisecond, 3) + " <--> ";
}

std::string TraceMonthFolderName(const platform::DateTime& local) {
    return "TRACE_" + Digits(local.year, 4) + Digits(local.month, 2);
}

std::string TraceFileName(const platform::DateTime& local, int number) {
    return "TRACE_" + Digits(local.year, 4) + Digits(local.month, 2) + Digits(local.day, 2) + "_" +
           Digits(local.hour, 2) + Digits(local.minute, 2) + Digits(local.second, 2) +
           (number > 1 ? "_" + std::to_string(number) : std::string()) + ".TXT";
}

int PruneTraceFolders(const std::string& dataFolder, const platform::DateTime& now,
                      int keepMonths) {
    // With a keep count of 0 or less nothing is removed and nothing is listed.
    if (keepMonths <= 0) return 0;
    // Uses the same month count as MonthIndex, so `current - month` is the age in months.
    const int current = now.year * 12 + now.month - 1;
    int removed = 0;
    std::error_code ec;
    // A listing error ends the loop quietly, and the folders removed so far are still counted.
    for (fs::directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const int month = MonthIndex(it->path().filename().string());
        // A folder exactly keepMonths old stays. With keepMonths 3, a folder three months back has
        // difference 3 and is kept, and one four months back is removed.
        if (month < 0 || current - month <= keepMonths) continue;
        std::error_code kind;
        // is_directory follows a link, so a link to a folder passes that test; the is_symlink test
        // is what skips it. A failed status check also skips the entry.
        if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
        std::error_code gone;
        fs::remove_all(it->path(), gone);  // links inside are removed, never followed
        // Counted only when the whole removal reported no error.
        if (!gone) ++removed;
    }
    return removed;
}

std::string TraceLog::FormatTraceTimestamp() const {
    return ecrlink::FormatTraceTimestamp(clock_.localNow());
}

bool TraceLog::open() {
    // Closing first makes a second open() start a new file instead of keeping the old one.
    close();
    const platform::DateTime now = clock_.localNow();
    const std::string data = settings_.dataFolder;
    const std::string month = data + "/" + TraceMonthFolderName(now);
    // When MakeFolder does not report success, the trace goes straight into the data folder.
    const bool inMonth = platform::MakeFolder(month).ok;
    platform::WriteOptions options;
    // A month folder may not be a link; only the data folder used as a fallback may be one.
    options.folderMayBeLink = !inMonth;
    const std::string folder = inMonth ? month : data;
    // Number 1 has no suffix and 2 onward get "_n", so runs in the same second take the next free
    // number in turn.
    for (int number = 1; number <= kMaxFilesPerSecond; ++number) {
        const std::string path = folder + "/" + TraceFileName(now, number);
        const platform::FileResult r = file_.open(path, Kind::CreateNew, options);
        if (r) {
            path_ = path;
            return true;
        }
        // Only a name that already exists moves on to the next number; any other failure cause
        // stops the search at once.
        if (r.cause != EEXIST) break;
    }
    // Cleared so that path() shows no file after a failed open.
    path_.clear();
    return false;
}

void TraceLog::close() {
    if (file_.isOpen()) file_.close();
}

// Needs both the option and an open file; writeIfOpen below ignores the option.
bool TraceLog::writing() const {
    return settings_.trace && file_.isOpen();
}

bool TraceLog::writingKeepAlive() const {
    return settings_.trace && settings_.keepAlive && keepAliveRun_;
}

void TraceLog::write(const std::string& line) {
    if (writing()) file_.write(line + "\r\n");
}

void TraceLog::writeIfOpen(const std::string& line) {
    if (file_.isOpen()) file_.write(line + "\r\n");
}

void TraceLog::TraceKeepAliveError(const std::string& line) {
    if (!writingKeepAlive()) return;
    const std::string path = settings_.dataFolder + "/" + kKeepAliveTraceName;
    platform::WritingFile file;
    if (!file.open(path, Kind::Append)) return;
    // A limit of 0 or less turns rotation off, and the file keeps growing.
    if (settings_.keepAliveTraceLimitBytes > 0 &&
        file.size() >= settings_.keepAliveTraceLimitBytes) {
        file.close();
        // A rename moves the name itself: a link at ".1" is replaced, never followed.
        if (std::rename(path.c_str(), (path + ".1").c_str()) != 0) return;
        if (!file.open(path, Kind::Append)) return;
    }
    file.write(line + "\r\n");
    file.close();
}

int TraceLog::PruneOldTraceFolders() const {
    return PruneTraceFolders(settings_.dataFolder, clock_.localNow(), settings_.traceKeepMonths);
}

}  // namespace kalmar1::ecrlink
