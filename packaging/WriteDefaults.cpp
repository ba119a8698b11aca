// Writes the settings file and the VAT table that a new till starts from, exactly as the
// driver writes them with every setting at its default, so that the shipped files can never
// disagree with the program.
#include <cstdio>
#include <string>

#include "app/RequestFiles.h"
#include "app/Settings.h"
#include "ecrlink/Connection.h"
#include "invoice/VatTable.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kalmar1-write-defaults FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const kalmar1::app::Settings defaults;
    const bool ok =
        kalmar1::app::WriteWholeFile(
            folder + "/KMCHKSCO.TXT",
            kalmar1::app::FormatOptionsFile(defaults, &kalmar1::ecrlink::ValidateIPAddress)) &&
        kalmar1::invoice::SaveVatTable(folder + "/" + kalmar1::invoice::kVatTableFileName,
                                       kalmar1::invoice::kDefaultVatTable);
    if (!ok) std::fprintf(stderr, "kalmar1-write-defaults: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
