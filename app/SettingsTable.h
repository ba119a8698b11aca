#pragma once

// The settings table: every setting once, with the file and line that hold it, its caption,
// its default, how a stored value is read and written, its bounds and the window's control
// for it. The settings files, the window, the control socket, the tests and the benchmarks
// all go through it; app::Settings is only where the values live.

#include <span>
#include <string>

namespace kalmar1::app {

struct Settings;

enum class StoredIn {
    Channels,  // KMCHKCOM.TXT, one character of its one value per channel
    Options,   // KMCHKSCO.TXT, one line each
    Timer,     // KMTIMER1.TXT
    Nowhere,   // set at every start (from the command line)
};

// How a stored value becomes the setting.
enum class Reading {
    Exact,     // on only for the `on` text ("1", "F")
    Positive,  // on for a number above 0 at the start of the value
    Column,    // channel `line`: on for '1' at that position; a value shorter than 4: all on
    Number,    // a number within [low, high]; see `plainNumber` and `outside`
    Address,   // a dotted IPv4 address; anything else means none
    Url,       // an empty value keeps the setting
    Interval,  // the polling interval rule (CorrectTimerValue)
    Ignored,   // reserved: read and ignored
};

// What a number out of its bounds, or no number where a plain one is needed, reads as.
enum class OutOfBounds { Keep, Default, Low };

enum class Writing {
    OnOff,             // the `on` or `off` text
    Number,            // a value out of its bounds is written as the default
    BlankThenNumber,   // the same, after one blank
    Address,           // an empty or invalid address is written as one blank
    OmittedWhenEmpty,  // the text, or no line at all when it is empty
    Default,           // always the default
    Column,            // '1' or '0' at its position
    Text,              // the text as held
};

// The window's control for a setting, by object name.
enum class Control {
    None,
    CheckBox,    // checked: on
    RadioPair,   // `objectName` on, `offObjectName` off
    ModeRadios,  // a radio pair that switches through the driver's action, not the value
    List,        // the list position is the number; entries `entries`
    Field,       // a line field: the text as typed, or a number by the reading rule
    TimerField,  // the timer field with its "Set timer" button
};

// Where the window shows it.
enum class Panel { Channels, Network, Options, Scan, Invoice };

struct Setting {
    const char* name;  // a short name for tests, logs and the control socket
    StoredIn file;
    int line;                 // from 1; for Channels the channel
    const char* caption;      // of the control; of its "on" button for a radio pair
    const char* defaultText;  // as the file holds it
    Reading reading;
    Writing writing;
    const char* on = "1";
    const char* off = "0";
    int low = 0;
    int high = 0;
    bool plainNumber = false;  // a Number must be all number, not only start with one
    OutOfBounds outside = OutOfBounds::Keep;
    Control control = Control::None;
    Panel panel = Panel::Options;
    const char* objectName = "";
    const char* offObjectName = "";
    const char* offCaption = "";
    std::span<const char* const> entries = {};
    // Where the value lives: exactly one is set.
    bool& (*flag)(Settings&) = nullptr;
    int& (*number)(Settings&) = nullptr;
    std::string& (*text)(Settings&) = nullptr;

    bool flagIn(const Settings& s) const;
    int numberIn(const Settings& s) const;
    const std::string& textIn(const Settings& s) const;

    // The default as a value: for a flag the default text is the `on` text, for a number its
    // digits.
    bool defaultFlag() const;
    int defaultNumber() const;

    // Applies a stored value; `validAddress` judges an address.
    void read(const std::string& value, Settings& s,
              bool (*validAddress)(const std::string&)) const;
    // The value as stored; empty with `omitted` true when the line is left out.
    std::string write(const Settings& s, bool (*validAddress)(const std::string&),
                      bool* omitted = nullptr) const;
    // A number as typed in a field or given on the control socket, by the reading rule, or
    // nothing when the rule keeps the value.
    bool readNumber(const std::string& value, int& number) const;
    // The list position shown for a number: out of bounds, the default.
    int shownIndex(const Settings& s) const;
};

// Every setting, KMCHKSCO.TXT's in line order.
std::span<const Setting> SettingsTable();
// The setting called `name`, or null.
const Setting* FindSetting(const std::string& name);

// A value of a settings file without the blanks and tabs around it.
std::string TrimSettingValue(const std::string& value);

}  // namespace kalmar1::app
