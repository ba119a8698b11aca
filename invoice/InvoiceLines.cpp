/*
 * Builds the printed lines of the invoice body as command-language text. Each line starts with the
 * print keyword and the text field, and the amount lines share BodyWidth and AmountBody so that
 * labels, amounts and VAT marks line up in one right-hand column.
 */
#include "invoice/InvoiceLines.h"

#include <algorithm>
#include <cstdio>

#include "conversion/Keywords.h"

namespace kalmar1::invoice {
namespace {

namespace keys = conversion::keys;

// Every line written here is a printed text.
std::string PrintedTextStart() {
    return std::string(keys::KeywordOf(keys::kPrint)) + std::string(keys::kFieldText);
}

// The double-height field, closing a line.
std::string DoubleHeightEnd() {
    return std::string(keys::kFieldH) + "1;";
}

// Pads to two digits with a leading zero: 7 gives "07", while 123 stays "123".
std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

int BodyWidth(int width) {
    // Leaves two columns free for the blank and the VAT letter that AmountLine adds after the
    // body.
    return std::max(width - 2, 0);
}

std::string AmountBody(std::string_view label, std::string_view amount, int bodyWidth) {
    const std::size_t body = static_cast<std::size_t>(std::max(bodyWidth, 0));
    // Room is zero when the amount fills the body. With a body of 30 and the amount "12,50", room
    // is 25, so the label "CAFFE" is followed by 20 blanks.
    const std::size_t room = amount.size() < body ? body - amount.size() : 0;
    if (label.size() > room) label = label.substr(0, room);
    std::string text(label);
    // When room is 0 the label has been cut to nothing, so the text is the amount alone and may be
    // longer than bodyWidth.
    text.append(room - label.size(), ' ');
    text += amount;
    return text;
}

std::string BlankLine(int width) {
    return PrintedTextStart() + std::string(static_cast<std::size_t>(std::max(width, 0)), ' ') +
           ";";
}

std::string ColumnHeaderLine(int width) {
    // W - 4 blanks plus the four letters of EURO fill exactly W characters: 28 blanks for W = 32.
    return PrintedTextStart() + std::string(static_cast<std::size_t>(std::max(width - 4, 0)), ' ') +
           "EURO;";
}

std::string AmountLine(std::string_view label, std::string_view amount, int width,
                       std::string_view mark) {
    // The body, a blank and a one-letter mark make W characters before the ";": 30 + 1 + 1 = 32.
    return PrintedTextStart() + AmountBody(label, amount, BodyWidth(width)) + " " +
           std::string(mark) + ";";
}

std::string TotalLine(std::string_view label, std::string_view amount, int width) {
    return PrintedTextStart() + AmountBody(label, amount, BodyWidth(width)) + DoubleHeightEnd();
}

std::string QuantityLine(std::string_view quantity, std::string_view unitPrice) {
    return PrintedTextStart() + std::string(quantity) + "    X    " + std::string(unitPrice);
}

std::string OperatorLine(std::string_view twoDigits) {
    return PrintedTextStart() + "OPERATORE N. " + std::string(twoDigits);
}

std::string TitleLine(std::string_view invoiceNumber) {
    return PrintedTextStart() + "FATTURA Num. " + std::string(invoiceNumber) + DoubleHeightEnd();
}

std::string DateTimeLine(int day, int month, int year, int hour, int minute) {
    char year4[16];
    // Pads to four digits, so year 5 prints as 0005.
    std::snprintf(year4, sizeof year4, "%04d", year);
    return PrintedTextStart() + TwoDigits(day) + "-" + TwoDigits(month) + "-" + year4 + "   " +
           TwoDigits(hour) + ":" + TwoDigits(minute) + ";";
}

std::string HeaderLine(std::string_view text) {
    return PrintedTextStart() + std::string(text) + " ;";
}

std::string PrintedText(std::string_view text) {
    return PrintedTextStart() + std::string(text);
}

std::string CustomerHeaderTitleLine() {
    return PrintedTextStart() + " --- Intestazione Cliente ---;";
}

std::string CloseLine() {
    return std::string(keys::kInvoiceClose) + ";";
}

}  // namespace kalmar1::invoice
