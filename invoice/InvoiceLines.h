#pragma once

// The printed lines of an invoice body, as text lines of the command language. `width` is
// the printed line width W; amount lines are laid out in a body of W - 2 characters with the
// amount right-aligned, followed by a blank and the VAT letter (or a blank).

#include <string>
#include <string_view>

namespace kalmar1::invoice {

// W - 2, never below 0.
int BodyWidth(int width);

// Label, blanks, amount: exactly `bodyWidth` characters. A label too long for the amount
// beside it is cut; an amount wider than the body alone is kept whole.
std::string AmountBody(std::string_view label, std::string_view amount, int bodyWidth);

// "PRNT,:" + W blanks + ";"
std::string BlankLine(int width);
// "PRNT,:" + W - 4 blanks + "EURO;"
std::string ColumnHeaderLine(int width);
// "PRNT,:" + body + " " + mark + ";" (an empty mark gives "PRNT,:" + body + " ;")
std::string AmountLine(std::string_view label, std::string_view amount, int width,
                       std::string_view mark = {});
// "PRNT,:" + body + ",H1;" (printed double height)
std::string TotalLine(std::string_view label, std::string_view amount, int width);
// "PRNT,:" + quantity + "    X    " + unit price
std::string QuantityLine(std::string_view quantity, std::string_view unitPrice);
// "PRNT,:OPERATORE N. " + two characters
std::string OperatorLine(std::string_view twoDigits);
// "PRNT,:FATTURA Num. " + number + ",H1;"
std::string TitleLine(std::string_view invoiceNumber);
// "PRNT,:DD-MM-YYYY   hh:mm;"
std::string DateTimeLine(int day, int month, int year, int hour, int minute);
// "PRNT,:" + text + " ;"
std::string HeaderLine(std::string_view text);
// "PRNT,:" + text, the rest of the line as it was
std::string PrintedText(std::string_view text);
// "PRNT,: --- Intestazione Cliente ---;"
std::string CustomerHeaderTitleLine();
// "CLFS;"
std::string CloseLine();

}  // namespace kalmar1::invoice
