// A settings file of sections and key=value lines. Text is UTF-8 and kept as it is (Chinese
// keys and values included); a file that is not valid UTF-8 is read as legacy GB18030 text.
// Section and key names match without regard to ASCII letter case, as settings files always
// have. Every write goes to disk at once and atomically (a temporary file renamed over the old
// one; a symbolic link keeps pointing at its target, which is the file replaced); a new file is
// created with mode 0600, since settings can hold a password. A file that holds a connection
// string with a password is written with mode 0600, and refused when it belongs to another user.
#pragma once

#include "platform/Export.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// A write that failed, with a message naming the file.
class QV_EXPORT EIniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QV_EXPORT IniFile {
public:
    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit IniFile(std::string path);

    const std::string& FileName() const { return FPath; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    // The keys of a section in file order, and the key=value pairs.
    std::vector<std::string> ReadSection(const std::string& section) const;
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;

    // These change the file on disk before they return; they throw EIniFileError when it cannot
    // be written (the file keeps its old content) or when a name or value would break the
    // file's lines (a line break, a key with "=", a section name with "]").
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void DeleteKey(const std::string& section, const std::string& key);
    void EraseSection(const std::string& section);
    // Writes the file as it stands (creates an empty one where there is none).
    void UpdateFile();
    // Whether a value is a connection string with a password in it.
    static bool HoldsPassword(const std::string& value);
    // Whether the file (a link's target) exists and belongs to another user: no password may be
    // written into it.
    static bool OwnedByOther(const std::string& path);

private:
    struct Line {
        std::string key;  // empty for comments and blank lines
        std::string text; // the value, or the whole line for comments
    };
    struct Section {
        std::string name; // empty for lines before the first section
        std::vector<Line> lines;
    };

    const Section* Find(const std::string& section) const;
    Section* Find(const std::string& section);
    void Parse(const std::string& content);
    std::string Serialize() const;

    std::string FPath;
    std::vector<Section> FSections;
};

// Where the program's settings live: $QUILVANE_CONFIG when set, else
// $XDG_CONFIG_HOME/quilvane/Option.ini, else ~/.config/quilvane/Option.ini.
QV_EXPORT std::string OptionIniPath();
// The settings file, created on first use with a connection string for the embedded database
// $XDG_DATA_HOME/quilvane/reports.db (~/.local/share/...), so the program works at once. An
// existing file is left alone. Returns the path; throws EIniFileError when it cannot be made.
QV_EXPORT std::string EnsureOptionIni();

// The section and key of the data driver's connection string.
inline constexpr const char* kIniSettingSection = "Setting";
inline constexpr const char* kIniConnectionStringKey = "ConnectionString";
// A value of section "Setting" as a positive whole number; the fallback when it is missing, not a
// whole number or not above zero.
QV_EXPORT long long ReadPositiveSetting(const IniFile& ini, const char* key, long long fallback);
