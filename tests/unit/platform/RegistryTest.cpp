/*
 * Tests how registry values are read from a text store. LookupStoreValue parses store text given
 * as a string, and IsValidKeyPath checks key syntax. The RegistryStoreTest fixture points
 * XDG_CONFIG_HOME at a temporary folder, so RegistryStorePath, GetCustomDataDir and
 * QueryRegistryValue read a registry.ini that the test writes there. Every lookup that fails must
 * leave its output string as it was.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "platform/Registry.h"

namespace kalmar1::platform {
namespace {

const std::string kKey = "SOFTWARE\\Orn Engineering\\ORNKALMAR1";

// The store opens with a UTF-8 byte-order mark and a ';' comment, mixes CRLF, LF and lone CR line
// ends, and ends with a second section whose value must not be found under kKey. Dword values are
// hexadecimal returned as decimal text: 0000002a gives 42 and ffffffff gives 4294967295, while
// 12xz and the nine-digit 123456789 are refused.
const char kStore[] =
    "\xEF\xBB\xBF; settings of this user\r\n"
    "[SOFTWARE\\Orn Engineering\\ORNKALMAR1]\r\n"
    "CustomPathDataDir=/srv/kalmar1\r\n"
    "One=dword:00000001\r\n"
    "Answer = dword:0000002a\n"
    "Max=dword:ffffffff\n"
    "Short=dword:7\r"
    "BadDword=dword:12xz\r"
    "LongDword=dword:123456789\n"
    "Binary=hex:01,02,03\n"
    "Expand=hex(2):41,00\n"
    "Quoted=\"  blanks kept  \"\n"
    "Empty=\n"
    "Twice=first\n"
    "Twice=second\n"
    "# a comment line=not a value\n"
    "[SOFTWARE\\Other]\n"
    "Elsewhere=x\n";

TEST(RegistryLookup, ValuesOfTheStoreText) {
    struct Case {
        const char* name;
        std::string key;
        std::string value;
        bool found;
        std::string text;
    };
    // Key and value names match without regard to case, a repeated value takes its last line,
    // hex-typed values are found with empty text, and a quoted string keeps its inner blanks.
    const Case cases[] = {
        {"string", kKey, "CustomPathDataDir", true, "/srv/kalmar1"},
        {"dword 1", kKey, "One", true, "1"},
        {"dword 2a, blanks around =", kKey, "Answer", true, "42"},
        {"dword all ones", kKey, "Max", true, "4294967295"},
        {"dword short, CR line end", kKey, "Short", true, "7"},
        {"dword bad digits", kKey, "BadDword", false, "unchanged"},
        {"dword nine digits", kKey, "LongDword", false, "unchanged"},
        {"binary type", kKey, "Binary", true, ""},
        {"other hex type", kKey, "Expand", true, ""},
        {"quoted string", kKey, "Quoted", true, "  blanks kept  "},
        {"empty string", kKey, "Empty", true, ""},
        {"last line wins", kKey, "Twice", true, "second"},
        {"names without case", "software\\orn engineering\\ornkalmar1", "customPATHdatadir", true,
         "/srv/kalmar1"},
        {"value of another key", kKey, "Elsewhere", false, "unchanged"},
        {"missing value", kKey, "Nothing", false, "unchanged"},
        {"missing key", "SOFTWARE\\Nobody", "One", false, "unchanged"},
        {"comment is no value", kKey, "# a comment line", false, "unchanged"},
    };
    for (const Case& c : cases) {
        std::string text = "unchanged";
        EXPECT_EQ(LookupStoreValue(kStore, c.key, c.value, text), c.found) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A valid path is one or more backslash-separated names with no leading, trailing or doubled
// backslash.
TEST(RegistryLookup, KeyPathRules) {
    struct Case {
        const char* path;
        bool valid;
    };
    const Case cases[] = {
        {"SOFTWARE\\Orn Engineering\\ORNKALMAR1", true},
        {"SOFTWARE", true},
        {"\\SOFTWARE\\Orn", false},
        {"SOFTWARE\\Orn\\", false},
        {"SOFTWARE\\\\Orn", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidKeyPath(c.path), c.valid) << c.path;
}

// The store file of a user whose XDG configuration folder is a temporary folder.
class RegistryStoreTest : public ::testing::Test {
protected:
    // Whether the variable was set is kept apart from its value, so TearDown can tell unset from
    // empty and restore it exactly. The kalmar1 folder is made here because writeStore opens a
    // file inside it without creating folders.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        hadSaved = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ASSERT_TRUE(QDir(config.path()).mkpath("kalmar1"));
    }
    void TearDown() override {
        if (hadSaved) {
            qputenv("XDG_CONFIG_HOME", saved);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }
    // Opening write-only replaces any earlier store, so each case sees only the text written for
    // it.
    void writeStore(const std::string& text) {
        QFile f(config.filePath("kalmar1/registry.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    void writeCustomPath(const std::string& path) {
        writeStore("[SOFTWARE\\Orn Engineering\\ORNKALMAR1]\r\nCustomPathDataDir=" + path + "\r\n");
    }

    QTemporaryDir config;
    QTemporaryDir data;
    QByteArray saved;
    bool hadSaved = false;
};

TEST_F(RegistryStoreTest, StoreFileUnderTheXdgFolder) {
    EXPECT_EQ(RegistryStorePath(), config.filePath("kalmar1/registry.ini").toStdString());
}

TEST_F(RegistryStoreTest, CustomDataDir) {
    const std::string dir = data.path().toStdString();
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    };
    // A final slash or backslash is dropped; a missing folder, a file or an empty value gives an
    // empty result.
    const Case cases[] = {
        {"existing folder", dir, dir},
        {"final backslash dropped", dir + "\\", dir},
        {"final slash dropped", dir + "/", dir},
        {"missing folder", dir + "/missing", ""},
        {"a file is no folder", config.filePath("kalmar1/registry.ini").toStdString(), ""},
        {"empty value", "", ""},
    };
    for (const Case& c : cases) {
        writeCustomPath(c.stored);
        EXPECT_EQ(GetCustomDataDir(), c.expected) << c.name;
    }
}

// At first no store file exists. After one is written, a root other than kCurrentUserRoot is still
// refused and leaves the output unchanged.
TEST_F(RegistryStoreTest, NoStoreOrOtherRootReadsNothing) {
    std::string value = "unchanged";
    EXPECT_FALSE(QueryRegistryValue(kCurrentUserRoot, kKey, "CustomPathDataDir", value));
    EXPECT_EQ(GetCustomDataDir(), "");

    writeCustomPath(data.path().toStdString());
    EXPECT_FALSE(QueryRegistryValue(0x80000002u, kKey, "CustomPathDataDir", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(QueryRegistryValue(kCurrentUserRoot, kKey, "CustomPathDataDir", value));
    EXPECT_EQ(value, data.path().toStdString());
}

TEST_F(RegistryStoreTest, InvalidKeyPathIsRefusedEvenWhenTheStoreHasIt) {
    // The store holds sections under the three invalid names, yet each query is refused, so key
    // validity is checked whatever the store contains.
    writeStore("[\\SOFTWARE\\X]\nV=1\n[SOFTWARE\\X\\]\nV=1\n[SOFTWARE\\\\X]\nV=1\n");
    for (const char* key : {"\\SOFTWARE\\X", "SOFTWARE\\X\\", "SOFTWARE\\\\X"}) {
        std::string value = "unchanged";
        EXPECT_FALSE(QueryRegistryValue(kCurrentUserRoot, key, "V", value)) << key;
        EXPECT_EQ(value, "unchanged") << key;
    }
}

}  // namespace
}  // namespace kalmar1::platform
