// Links planted under the names the driver writes in its program and data folders, each leading
// to a file outside them: the outside file never changes. A whole file replaces the link; a
// folder that is a link is refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <functional>

#include "app/Driver.h"
#include "app/RequestFiles.h"
#include "app/StationView.h"
#include "conversion/CommandConverter.h"
#include "conversion/KeySequence.h"
#include "invoice/VatTable.h"
#include "payment/ReplyLog.h"
#include "platform/Clock.h"
#include "platform/DataMutex.h"
#include "platform/EventPump.h"
#include "platform/MessageSink.h"
#include "tests/support/NullDataMutex.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingMessageSink.h"

namespace kalmar1 {
namespace {

namespace fs = std::filesystem;
using app::ReadWholeFile;
using app::WriteWholeFile;

// Each test gets a fresh temporary root holding a program folder, a data folder and an outside
// folder with one file, precious.txt. Every check compares against that file's fixed content.
class PlantedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        testing::EnsureQtApp();
        clock.setTimeScale(0.001);
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        program = root + "/program";
        data = root + "/data";
        outsideFolder = root + "/outside";
        outside = outsideFolder + "/precious.txt";
        // The outside folder must exist before its file is written, and the program and data
        // folders before anything is planted in them.
        for (const auto& f : {program, data, outsideFolder}) fs::create_directories(f);
        ASSERT_TRUE(WriteWholeFile(outside, "precious\n"));
    }
    // std::filesystem::create_symlink throws if the path already exists, so every name must be
    // planted before any code under test creates it.
    void plant(const std::string& path) { fs::create_symlink(outside, path); }
    // Checks two things: the content, and that the outside folder still holds exactly one entry. A
    // write that followed a link would change the content, and a write that created a sibling
    // beside the target would add a second entry, so either one fails here.
    void expectOutsideUnchanged(const std::string& what) {
        EXPECT_EQ(ReadWholeFile(outside), "precious\n") << what;
        EXPECT_EQ(std::distance(fs::directory_iterator(outsideFolder), fs::directory_iterator()), 1)
            << what;
    }

    QTemporaryDir dir;
    std::string root, program, data, outsideFolder, outside;
    platform::Clock clock;
};

// Each row gives a target path, an action that writes it and the expected content. A null content
// checks only that a real file replaced the planted link.
TEST_F(PlantedLinks, CommandCopiesVatTableAndPaymentLogReplaceTheLink) {
    const platform::DateTime march{2025, 3, 5, 14, 7, 9, 0};
    const std::string logFolder = data + "/LOG-PAGAME-202503";
    struct Row {
        const char* name;
        std::string path;
        std::function<bool()> write;
        const char* content;
    } rows[] = {
        {"command copy", data + "/RCH.txt",
         [&] {
             // The converter's input file; the row expects the single SUBT; line to come out in
             // RCH.txt as the two lines =K and =S.
             WriteWholeFile(data + "/SR_DATI.001", "SUBT;\r\n");
             conversion::ConversionSetup setup;
             setup.dataFolder = data;
             setup.programFolder = program;
             conversion::ConversionState state;
             conversion::ConversionServices services;
             std::vector<std::string> commands;
             std::string input = data + "/SR_DATI.001";
             // Default-built setup state and services except for the two folders; the row counts
             // as written only if the result is Done.
             return conversion::ConvertCommandFile(input, commands, setup, state, services) ==
                    conversion::ConversionResult::Done;
         },
         "=K\r\n=S\r\n"},
        {"key-sequence translation", program + "/tempSL.txt",
         [&] {
             // No content is expected for this row, so it checks only that a regular file replaced
             // the link at tempSL.txt.
             WriteWholeFile(data + "/SR_DATI.002", "100H1R\r\n");
             return conversion::ConvertXonXoffFile(data + "/SR_DATI.002",
                                                   program + "/tempSL.txt") ==
                    conversion::ConversionResult::Done;
         },
         nullptr},
        {"VAT table", program + "/KMVALIVA.txt",
         [&] {
             // Writes the default table; the row's expected text lists its values one per CRLF
             // line.
             return invoice::SaveVatTable(program + "/KMVALIVA.txt", invoice::kDefaultVatTable);
         },
         "400\r\n1000\r\n2200\r\n3600\r\n0\r\n"},
        {"payment reply log", logFolder + "/POSDATA-20250305140709-12345678.txt",
         [&] {
             // The log folder is created as a real folder first, so the only link the write meets
             // is the planted file; a linked folder is covered by the next test.
             fs::create_directories(logFolder);
             payment::LogFailure failure;
             // The file name in the row's path joins the date-time stamp 20250305140709 from the
             // march value with the id 12345678.
             return payment::WriteReplyLog(data, march, "12345678", "<Reply/>", failure);
         },
         "<Reply/>\r\n"},
    };
    for (const auto& r : rows) {
        // Creates the parent folder before planting. For the payment row this pre-creates the log
        // folder, so the write action's own create_directories call finds it already there.
        fs::create_directories(fs::path(r.path).parent_path());
        plant(r.path);
        EXPECT_TRUE(r.write()) << r.name;
        expectOutsideUnchanged(r.name);
        // is_symlink looks at the path itself, while is_regular_file follows links. Together they
        // mean a real file now sits under the name rather than a link to one.
        EXPECT_FALSE(fs::is_symlink(r.path)) << r.name;
        EXPECT_TRUE(fs::is_regular_file(r.path)) << r.name;
        if (r.content) {
            EXPECT_EQ(ReadWholeFile(r.path), r.content) << r.name;
        }
    }
}

// Here the log folder itself is a directory link into the outside folder. The write must fail with
// failure number 76 and leave only precious.txt there.
TEST_F(PlantedLinks, PaymentLogFolderThatIsALinkIsRefused) {
    fs::create_directory_symlink(outsideFolder, data + "/LOG-PAGAME-202503");
    payment::LogFailure failure;
    EXPECT_FALSE(
        payment::WriteReplyLog(data, {2025, 3, 5, 14, 7, 9, 0}, "12345678", "<Reply/>", failure));
    EXPECT_EQ(failure.number, 76);
    expectOutsideUnchanged("payment log folder");
}

// Plants the four settings names and the driver log before the driver exists, then runs one start,
// log line and stop cycle over them.
TEST_F(PlantedLinks, SettingsFilesAndLogOfTheDriver) {
    const std::vector<std::string> settingsFiles{"KMCHKCOM.TXT", "KMCHKSCO.TXT", "KMTIMER1.TXT",
                                                 "KMVALIVA.txt"};
    for (const auto& f : settingsFiles) plant(program + "/" + f);
    // Unlike the settings files, this link is expected to survive, yet expectOutsideUnchanged
    // still holds. So the logged line must not reach the outside file through the link.
    plant(data + "/LOGFILE.TXT");

    platform::EventPump pump{clock};
    platform::NullDataMutex mutex;
    platform::RecordingMessageSink messages;
    app::StationView view;
    app::DriverOptions o;
    o.programDir = program;
    o.dataDirOverride = data;
    {
        app::Driver d(o, clock, pump, mutex, messages, view);
        ASSERT_TRUE(d.start());
        ::testing::internal::CaptureStderr();
        d.files().LogLine("Errore nella Kill di SR_OUT");
        ::testing::internal::GetCapturedStderr();
        // Stop is where the settings files get written, so the four planted settings links are
        // replaced during this call.
        d.stop();
    }
    expectOutsideUnchanged("settings");
    for (const auto& f : settingsFiles) {
        EXPECT_FALSE(fs::is_symlink(program + "/" + f)) << f;
        EXPECT_TRUE(fs::is_regular_file(program + "/" + f)) << f;
    }
    EXPECT_TRUE(fs::is_symlink(data + "/LOGFILE.TXT"));
}

}  // namespace
}  // namespace kalmar1
