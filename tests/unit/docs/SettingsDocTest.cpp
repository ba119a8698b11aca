// docs/settings.md shows the KMCHKSCO.TXT that a new till starts from; it must be the file the
// driver writes with every setting at its default.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/Settings.h"
#include "ecrlink/Connection.h"

namespace kalmar1::app {
namespace {

TEST(SettingsPage, ShowsTheDefaultFileTheDriverWrites) {
    std::ifstream in(std::string(KALMAR1_SOURCE_DIR) + "/docs/settings.md");
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    const std::string intro = "the ones to set):\n\n";
    const std::size_t from = text.find(intro);
    ASSERT_NE(from, std::string::npos) << "the default file is not shown";
    const std::size_t start = from + intro.size();
    const std::string block = text.substr(start, text.find("\n\n", start) - start);

    // The block is indented by four blanks; the file has CR LF line ends.
    std::string shown;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) shown += line.substr(4) + "\r\n";
    EXPECT_EQ(shown, FormatOptionsFile(Settings{}, &ecrlink::ValidateIPAddress));
}

}  // namespace
}  // namespace kalmar1::app
