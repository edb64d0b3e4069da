/*
 * Keeps a settings file in memory as sections of lines, and writes every change back to disk at
 * once. The constructor reads and decodes the file. Parse splits it into an unnamed leading
 * section and named sections, whose lines are either a key with a value or text kept as written.
 * The read methods search that list with SameAsciiText. WriteString, DeleteKey and EraseSection
 * change the list and then call UpdateFile, which serializes the list into a temporary file beside
 * the target and renames it over; if that throws, the previous list is put back, so memory and
 * file stay alike. The free functions at the end find the file's path and create the file with a
 * default connection string.
 */
#include "platform/IniFile.h"

#include "platform/AsciiText.h"
#include "platform/ConnectionString.h"
#include "platform/LegacyText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Every write failure leaves through this exception, its message naming the path the caller was
// given (FPath), not a resolved link target.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw EIniFileError("不能写入配置文件 " + path + ": " + what);
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Makes a folder and its missing parents, new ones for the user alone.
void MakeFolders(const std::string& path, const std::string& forFile) {
    std::string sofar;
    size_t pos = 0;
    // Each pass takes the path up to the next slash, so "/a/b" makes "/a" then "/a/b". The search
    // starts one past the last slash, which skips a leading one, and folders that already exist
    // are accepted through EEXIST.
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        sofar = path.substr(0, pos);
        if (sofar.empty())
            continue;
        if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            Fail(forFile, std::string("cannot create ") + sofar + ": " + strerror(errno));
    }
}

std::string FolderOf(const std::string& path) {
    // Examples: "/a/b" gives "/a", "/x" gives "/", and "x" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a settings value is a connection string with a password in it.
bool ValueHoldsPassword(const std::string& value) {
    // The connection string's key lookup ignores ASCII case, so "pwd=x" counts too. A value with
    // no such key, such as a plain number, gives false.
    const ConnectionString cs = ConnectionString::Parse(value);
    return !cs.Get("Password").empty() || !cs.Get("PWD").empty();
}

// The file a write replaces: the target of a symbolic link (followed to the end), else the path
// itself. The link stays a link, and the file it names gets the new content.
std::string WriteTarget(const std::string& path) {
    // lstat looks at the link itself; a path that does not exist yet, or is not a link, is written
    // as given.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    // realpath follows every link in the chain, and fails when the final target does not exist.
    if (!realpath(path.c_str(), resolved))
        Fail(path, std::string("the symbolic link does not lead to a file: ") + strerror(errno));
    return resolved;
}

// $NAME when it is an absolute path, else $HOME followed by the fallback.
std::string XdgFolder(const char* name, const char* fallback) {
    // A relative or empty value is treated as unset; without a usable HOME, the fallback goes
    // under /tmp.
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + fallback;
}

} // namespace

// A file that cannot be opened, such as one not made yet, leaves nothing read; the first write
// then creates it.
IniFile::IniFile(std::string path) : FPath(std::move(path)) {
    std::ifstream in(FPath, std::ios::binary);
    if (!in)
        return;
    // A read that fails part way is an error, never a shorter file: a write after it would
    // replace the file with what little was read.
    std::string content;
    char buffer[16384];
    // The condition also keeps the last short block: read reports failure on it, but gcount still
    // holds its byte count.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        content.append(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad())
        throw EIniFileError("不能读取配置文件 " + FPath + ": " + strerror(errno));
    Parse(LegacyText::DecodeInput(content));
}

void IniFile::Parse(const std::string& content) {
    // Parse always starts with the unnamed section at index 0, for the lines before the first
    // header.
    FSections.clear();
    FSections.push_back(Section{});
    size_t pos = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3; // a byte-order mark
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string trimmed = LegacyText::Trim(line);
        // A header needs only a leading '[' and some ']'. The name is what lies between '[' and
        // the first ']', trimmed, and anything after ']' is dropped, so "[Db] ; note" becomes
        // section "Db".
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
            FSections.push_back(Section{LegacyText::Trim(trimmed.substr(1, trimmed.find(']') - 1)), {}});
            continue;
        }
        const size_t eq = trimmed.find('=');
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || eq == std::string::npos ||
            eq == 0) {
            // Blank lines, comments, and lines with no '=' or starting with it keep their
            // untrimmed text and an empty key, which marks them as not a setting so Serialize
            // writes them back unchanged.
            FSections.back().lines.push_back(Line{std::string(), line});
            continue;
        }
        // Key and value are trimmed, so " a = 1 " is written back as "a=1"; duplicate keys are all
        // kept.
        FSections.back().lines.push_back(
            Line{LegacyText::Trim(trimmed.substr(0, eq)), LegacyText::Trim(trimmed.substr(eq + 1))});
    }
}

std::string IniFile::Serialize() const {
    std::string out;
    for (const Section& section : FSections) {
        if (&section != &FSections.front() || !section.name.empty())
            out += "[" + section.name + "]\n";
        for (const Line& line : section.lines)
            out += line.key.empty() ? line.text + "\n" : line.key + "=" + line.text + "\n";
    }
    return out;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
    // The search starts at 1 so the unnamed leading section is never returned; when names repeat,
    // the first one wins.
    for (size_t i = 1; i < FSections.size(); ++i)
        if (SameAsciiText(FSections[i].name, section))
            return &FSections[i];
    return nullptr;
}

IniFile::Section* IniFile::Find(const std::string& section) {
    // Shares the search with the const overload; the const is cast away only because this object
    // itself is non-const here.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->Find(section));
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    // Returns the first matching key of the first matching section; a missing section or key gives
    // defaultValue.
    if (const Section* s = Find(section))
        for (const Line& line : s->lines)
            if (!line.key.empty() && SameAsciiText(line.key, key))
                return line.text;
    return defaultValue;
}

bool IniFile::SectionExists(const std::string& section) const {
    return Find(section) != nullptr;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    for (const std::string& k : ReadSection(section))
        if (SameAsciiText(k, key))
            return true;
    return false;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const {
    std::vector<std::string> keys;
    for (const auto& pair : ReadSectionValues(section))
        keys.push_back(pair.first);
    return keys;
}

std::vector<std::pair<std::string, std::string>>
IniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> values;
    if (const Section* s = Find(section))
        for (const Line& line : s->lines)
            if (!line.key.empty())
                values.emplace_back(line.key, line.text);
    return values;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string k = LegacyText::Trim(key);
    // Rejects anything Parse would read back differently: a line break would split the line, ']'
    // would end the header early, '=' in a key would move the split, and a key starting with '[',
    // ';' or '#' would read as a header or a comment.
    if (HasLineBreak(section) || section.find(']') != std::string::npos || LegacyText::IsBlank(section) ||
        HasLineBreak(k) || k.empty() || k.find('=') != std::string::npos || k.front() == '[' ||
        k.front() == ';' || k.front() == '#' || HasLineBreak(value))
        Fail(FPath, "the name or value does not fit on one settings line");
    if (!LegacyText::IsValidUtf8(section) || !LegacyText::IsValidUtf8(k) || !LegacyText::IsValidUtf8(value))
        Fail(FPath, "the text is not UTF-8");
    // Snapshot for the rollback below, so a failed write leaves no change in memory that the file
    // does not hold.
    const std::vector<Section> before = FSections;
    Section* s = Find(section);
    if (!s) {
        // An object whose file could not be read has no sections; the unnamed one is added first
        // so that Find, which skips index 0, can reach the new section.
        if (FSections.empty())
            FSections.push_back(Section{});
        FSections.push_back(Section{LegacyText::Trim(section), {}});
        s = &FSections.back();
    }
    bool found = false;
    for (Line& line : s->lines) {
        if (!line.key.empty() && SameAsciiText(line.key, k)) {
            line.text = LegacyText::Trim(value);
            found = true;
            break;
        }
    }
    if (!found) {
        // After the last key, before trailing blank lines.
        size_t at = s->lines.size();
        // Example: lines [a=1, blank, blank] give at = 1, so the new key follows a=1 and the blank
        // lines still separate this section from the next header.
        while (at > 0 && s->lines[at - 1].key.empty() && LegacyText::IsBlank(s->lines[at - 1].text))
            --at;
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), Line{k, LegacyText::Trim(value)});
    }
    try {
        UpdateFile();
    } catch (...) {
        FSections = before;
        throw;
    }
}

void IniFile::DeleteKey(const std::string& section, const std::string& key) {
    // A missing section changes and writes nothing. Otherwise the file is rewritten even when no
    // key matched, and every matching line, duplicates included, is removed.
    Section* s = Find(section);
    if (!s)
        return;
    const std::vector<Section> before = FSections;
    std::erase_if(s->lines,
                  [&key](const Line& line) { return !line.key.empty() && SameAsciiText(line.key, key); });
    try {
        UpdateFile();
    } catch (...) {
        FSections = before;
        throw;
    }
}

void IniFile::EraseSection(const std::string& section) {
    const std::vector<Section> before = FSections;
    // Every section of that name goes except the unnamed first one, which the address comparison
    // keeps.
    const auto removed = std::erase_if(FSections, [this, &section](const Section& s) {
        return &s != &FSections.front() && SameAsciiText(s.name, section);
    });
    // Nothing removed means no write.
    if (removed == 0)
        return;
    try {
        UpdateFile();
    } catch (...) {
        FSections = before;
        throw;
    }
}

bool IniFile::HoldsPassword(const std::string& value) {
    return ValueHoldsPassword(value);
}

// stat follows links, so a link is judged by its target's owner; a missing file gives false.
bool IniFile::OwnedByOther(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_uid != geteuid();
}

void IniFile::UpdateFile() {
    const std::string target = WriteTarget(FPath);
    const std::string folder = FolderOf(target);
    MakeFolders(folder, FPath);
    // A password goes only into a file of the user's own, and makes it the user's alone: the
    // file is replaced, so another owner's file would become ours with their settings in it.
    struct stat st;
    // The stat result is kept for the owner check and for the mode copied below.
    const bool exists = stat(target.c_str(), &st) == 0;
    bool secret = false;
    for (const Section& section : FSections)
        for (const Line& line : section.lines)
            secret = secret || (!line.key.empty() && ValueHoldsPassword(line.text));
    if (secret && exists && st.st_uid != geteuid())
        Fail(FPath, "文件属于其他用户，不能在其中保存含密码的连接字符串（请用自己的 Option.ini，或设置 "
                    "QUILVANE_CONFIG）");
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data()); // mode 0600, in the target's folder so the rename is atomic
    if (fd < 0)
        Fail(FPath, strerror(errno));
    // An existing file keeps its mode unless it now holds a password; a new one stays 0600.
    if (exists && !secret)
        fchmod(fd, st.st_mode & 07777);
    const std::string content = Serialize();
    size_t written = 0;
    // write may take only part of the content, so the loop continues from where it stopped, and it
    // retries when a signal interrupts the call.
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = strerror(errno);
            close(fd);
            unlink(temp.c_str());
            Fail(FPath, why);
        }
        written += static_cast<size_t>(n);
    }
    // fsync runs before the rename, so the name never points at content still unwritten.
    if (fsync(fd) != 0 || close(fd) != 0) {
        const std::string why = strerror(errno);
        unlink(temp.c_str());
        Fail(FPath, why);
    }
    // Until this succeeds the old file is untouched; on failure the temporary file is removed.
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = strerror(errno);
        unlink(temp.c_str());
        Fail(FPath, why);
    }
}

// Examples: "250" gives 250; "0", "-3", "12abc" (2 of 5 characters used), empty text (stoll
// throws) and a number beyond long long's range all give fallback.
long long ReadPositiveSetting(const IniFile& ini, const char* key, long long fallback) {
    const std::string text = ini.ReadString(kIniSettingSection, key, std::string());
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (value > 0 && used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    return fallback;
}

std::string OptionIniPath() {
    // A non-empty QUILVANE_CONFIG is taken as the whole path, whether relative or not.
    const char* explicitPath = std::getenv("QUILVANE_CONFIG");
    if (explicitPath && explicitPath[0])
        return explicitPath;
    return XdgFolder("XDG_CONFIG_HOME", "/.config") + "/quilvane/Option.ini";
}

std::string EnsureOptionIni() {
    const std::string path = OptionIniPath();
    // An existing file is returned untouched, whatever it holds.
    if (access(path.c_str(), F_OK) == 0)
        return path;
    const std::string dataFolder = XdgFolder("XDG_DATA_HOME", "/.local/share") + "/quilvane";
    // The data folder is made here because the database path is written into the settings; the ini
    // file's own folder is made by UpdateFile.
    MakeFolders(dataFolder, path);
    ConnectionString connection;
    connection.Set("Driver", "QSQLITE");
    connection.Set("Database", dataFolder + "/reports.db");
    // The file does not exist yet, so this object starts empty and WriteString creates the file
    // with this one setting; a write failure throws out of this function.
    IniFile ini(path);
    ini.WriteString(kIniSettingSection, kIniConnectionStringKey, connection.ToString());
    return path;
}
