#include <gtest/gtest.h>

#include "protocol/Commands.h"

namespace kalmar1::protocol::ecr {
namespace {

// The forms that no conversion case reaches, and the optional modifiers left out.
TEST(EcrCommands, Forms) {
    EXPECT_EQ(Sale(std::string("3"), std::string("2.5"), std::string("2"), std::nullopt),
              "=R3/$2.5/*2");
    EXPECT_EQ(Sale(std::string("3"), std::nullopt, std::nullopt, std::string("X")), "=R3/(X)");
    EXPECT_EQ(Tender("1", std::nullopt, std::nullopt), "=T1");
    EXPECT_EQ(ItemSurcharge(std::nullopt, std::nullopt), "=V");
    EXPECT_EQ(ItemSurcharge(std::string("2"), std::string("T")), "=V+/*2/(T)");
    EXPECT_EQ(Withdrawal(std::nullopt), "=p");
    EXPECT_EQ(EmptyTextLine(), "=\"/()");
    EXPECT_EQ(BlankLine(), "=\"/( )");
    EXPECT_EQ(JournalByDate("010124", "310124"), ":=C451/$1/&010124/[310124");
    EXPECT_EQ(DataFunction("508"), "=C508");
    EXPECT_EQ(DataFunctionWithParameter("501"), "=C501//$1");
    EXPECT_EQ(PrintModeOneTestReceipt(), ">U/$1/");
    EXPECT_EQ(InformationQuery(), "<</?i/*3");
    EXPECT_EQ(InvoiceHeaderLine(5, ""), "=A/$5/()");
    EXPECT_EQ(Clear(), "=K");
    EXPECT_EQ(Void(), "=k");  // the case of the letter is the command
}

}  // namespace
}  // namespace kalmar1::protocol::ecr
