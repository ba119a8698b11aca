#pragma once

// KMCHKSCO.TXT for a test or a benchmark, written the way the driver writes it: through the
// settings table, every setting at its default except the ones named.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/Settings.h"
#include "app/SettingsTable.h"
#include "ecrlink/Connection.h"

namespace kalmar1::testing {

// A value as the file would hold it, by the setting's name in the table ("policy", "address",
// "port", "mode", ...); it is read by that setting's own rule.
using SettingValue = std::pair<const char*, std::string>;

inline std::string OptionsFile(std::initializer_list<SettingValue> values) {
    app::Settings s;
    for (const auto& [name, value] : values) {
        const app::Setting* setting = app::FindSetting(name);
        if (setting == nullptr || setting->file != app::StoredIn::Options)
            throw std::invalid_argument(std::string("no such option: ") + name);
        setting->read(value, s, &ecrlink::ValidateIPAddress);
    }
    return app::FormatOptionsFile(s, &ecrlink::ValidateIPAddress);
}

}  // namespace kalmar1::testing
