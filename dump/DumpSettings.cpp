/*
 * Picks the decimal separator for the dump files in a fixed order: a forced comma, then the
 * environment value when it is exactly "," or ".", then the locale's point when it is one byte,
 * and "." otherwise. LoadDumpSettings reads the two inputs through Qt and passes them to
 * ChooseDecimalSeparator.
 */
#include "dump/DumpSettings.h"

#include <QLocale>
#include <QString>

namespace kalmar1::dump {

std::string ChooseDecimalSeparator(bool forceComma, std::string_view environmentValue,
                                   std::string_view localeSeparator) {
    if (forceComma) return ",";
    if (environmentValue == "," || environmentValue == ".") return std::string(environmentValue);
    if (localeSeparator.size() == 1) return std::string(localeSeparator);
    return ".";
}

DumpSettings LoadDumpSettings(bool forceComma) {
    const QByteArray environment = qgetenv(kDecimalSeparatorVariable);
    // Qt reads LC_ALL, LC_NUMERIC and LANG itself and needs no generated system locale.
    const QString point = QLocale::system().decimalPoint();
    std::string locale;
    // Only a single UTF-16 unit below 0x100 fits in one char; any other point leaves `locale`
    // empty, which falls back to ".".
    if (point.size() == 1 && point.at(0).unicode() < 0x100) {
        locale = std::string(1, static_cast<char>(point.at(0).unicode()));
    }
    DumpSettings settings;
    settings.decimalSeparator =
        ChooseDecimalSeparator(forceComma, environment.toStdString(), locale);
    return settings;
}

}  // namespace kalmar1::dump
