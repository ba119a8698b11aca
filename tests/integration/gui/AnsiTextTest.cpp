/*
 * Checks that FromAnsi and ToAnsi convert in both directions between Windows single-byte text and
 * QString for plain text, an accented letter, a byte from the 0x80 block and curly quotes. A
 * character with no single-byte form comes out as '?'.
 */
#include <gtest/gtest.h>

#include "app/gui/AnsiText.h"

namespace kalmar1::gui {
namespace {

TEST(AnsiText, WindowsBytesBothWays) {
    struct Row {
        const char* name;
        std::string bytes;
        QString text;
    } rows[] = {
        {"plain", "IP OK", QStringLiteral("IP OK")},
        {"accented letter", "Compatibilit\xE0", QString::fromUtf8("Compatibilità")},
        {"euro sign from the 0x80 block", "\x80 10", QString::fromUtf8("€ 10")},
        {"curly quote", "\x93x\x94", QString::fromUtf8("“x”")},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(FromAnsi(r.bytes), r.text) << r.name;
        EXPECT_EQ(ToAnsi(r.text), r.bytes) << r.name;
    }
    EXPECT_EQ(ToAnsi(QString::fromUtf8("ok ✓")), "ok ?");
}

}  // namespace
}  // namespace kalmar1::gui
