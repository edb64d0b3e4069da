// The settings file and the connection string: text kept as written, atomic writes, the mode
// of new files, the settings location, and quoting that survives a round trip.
#include "platform/IniFile.h"
#include "platform/AsciiText.h"
#include "platform/ConnectionString.h"
#include "platform/LegacyText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Makes a fresh folder under /tmp for one test and removes it with everything inside when the test
// ends, so tests never see each other's files.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X's in place, so the pattern must be a writable array, not a string
        // literal.
        char pattern[] = "/tmp/qvini-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    // File("") gives the folder itself with a trailing slash. The tests use it to list the folder
    // or to open the folder as if it were a file.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Binary mode keeps the bytes as written, so expectations about line endings compare what is
// really on disk.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the permission bits are compared; -1 means the path could not be stat'ed.
int ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Sets an environment variable for a scope.
class EnvVar {
public:
    // A null value unsets the variable for the scope. The old value is copied before setenv,
    // because the pointer getenv returned need not stay valid afterwards.
    EnvVar(const char* name, const std::string* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Objects for the same name must end in reverse order of creation, as nested scopes ensure, so
    // each one restores what the object before it had set.
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

TEST(IniFileTest, WritesThroughKeepingTextCommentsAndOrder) {
    TempDir dir;
    const std::string path = dir.File("Option.ini");
    {
        // The file is written with CRLF endings and a leading comment. After the writes it is
        // expected with LF endings, the comment and blank line kept, and every existing key still
        // in its place.
        std::ofstream out(path);
        out << "; settings\r\n[Setting]\r\nConnectionString=Driver=QSQLITE;Database=a.db\r\n\r\n[Driver "
               "Catalog]\r\n"
               "默认=lib/a.so\r\n";
    }
    IniFile ini(path);
    // Section and key names match without regard to ASCII case.
    EXPECT_EQ(ini.ReadString("setting", "CONNECTIONSTRING", "x"), "Driver=QSQLITE;Database=a.db");
    ini.WriteString("Setting", "ConnectionString", "Driver=QPSQL;Host=h");
    // A new key goes after the existing keys of its section.
    ini.WriteString("Driver Catalog", "报表驱动", "驱动/报表.so");
    // A new section goes at the end of the file, and the value's surrounding spaces are not kept.
    ini.WriteString("New", "K", " padded ");
    EXPECT_EQ(ReadAll(path),
              "; settings\n[Setting]\nConnectionString=Driver=QPSQL;Host=h\n\n[Driver Catalog]\n"
              "默认=lib/a.so\n报表驱动=驱动/报表.so\n[New]\nK=padded\n");

    IniFile again(path);
    EXPECT_EQ(again.ReadSection("driver catalog"), (std::vector<std::string>{"默认", "报表驱动"}));
    EXPECT_EQ(again.ReadString("Driver Catalog", "报表驱动", ""), "驱动/报表.so");
    EXPECT_TRUE(again.ValueExists("DRIVER CATALOG", "默认"));
    // Each change goes to disk at once, as the fresh IniFile objects below show. Deleting matches
    // names without case, as reading does.
    again.DeleteKey("Driver Catalog", "默认");
    again.EraseSection("new");
    EXPECT_EQ(IniFile(path).ReadSectionValues("Driver Catalog"),
              (std::vector<std::pair<std::string, std::string>>{{"报表驱动", "驱动/报表.so"}}));
    EXPECT_FALSE(IniFile(path).SectionExists("New"));
}

TEST(IniFileTest, LegacyFileIsReadAsGb18030) {
    TempDir dir;
    const std::string path = dir.File("old.ini");
    // The bytes on disk are GB18030, not UTF-8, yet the section and key given in UTF-8 must still
    // be found.
    std::ofstream(path, std::ios::binary) << LegacyText::ToGb18030("[驱动]\n名称=报表\n");
    EXPECT_EQ(IniFile(path).ReadString("驱动", "名称", ""), "报表");
}

TEST(IniFileTest, NewFilesAreForTheUserAloneAndExistingModesStay) {
    TempDir dir;
    // Neither folder exists yet. The write must make both folders with mode 0700 and the file with
    // 0600.
    const std::string fresh = dir.File("sub/folder/Option.ini");
    IniFile(fresh).WriteString("Setting", "ConnectionString", "Password=secret");
    EXPECT_EQ(ModeOf(fresh), 0600);
    EXPECT_EQ(ModeOf(dir.File("sub")), 0700);

    const std::string shared = dir.File("shared.ini");
    std::ofstream(shared) << "[A]\nk=1\n";
    chmod(shared.c_str(), 0644);
    IniFile(shared).WriteString("A", "k", "2");
    EXPECT_EQ(ModeOf(shared), 0644);
    // No temporary file is left beside it.
    int files = 0;
    // The listing is not recursive, so sub is skipped as a folder and only shared.ini counts.
    for (const auto& entry : fs::directory_iterator(dir.File("")))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(IniFileTest, APasswordMakesTheFileTheUsersAloneOrIsRefusedInAnotherUsersFile) {
    TempDir dir;
    const std::string path = dir.File("Option.ini");
    std::ofstream(path) << "[Setting]\nConnectionString=Driver=QPSQL;User ID=a\n";
    chmod(path.c_str(), 0644);
    IniFile ini(path);
    ini.WriteString("Setting", "Other", "1");
    EXPECT_EQ(ModeOf(path), 0644); // no password: the mode stays
    // Each secret starts from a 0644 file, so each must tighten the mode by itself. The second
    // uses the pwd key with a single-quoted value that holds a semicolon.
    for (const char* secret : {"Driver=QPSQL;Password=pw", "Driver=QODBC;pwd='x;y'"}) {
        chmod(path.c_str(), 0644);
        EXPECT_TRUE(IniFile::HoldsPassword(secret));
        ini.WriteString("Setting", "ConnectionString", secret);
        EXPECT_EQ(ModeOf(path), 0600) << secret;
    }
    // A Password key with an empty value counts as no password.
    EXPECT_FALSE(IniFile::HoldsPassword("Driver=QPSQL;Password="));
    EXPECT_FALSE(IniFile::OwnedByOther(path));

    // Another user's file (made so by root, or simply one that is not ours): a password is refused
    // with the reason, the file keeps its content; a value without one is written as before.
    const std::string foreign = dir.File("foreign.ini");
    std::ofstream(foreign) << "[Setting]\nConnectionString=Driver=QPSQL\n";
    // Without root the test ends here; the checks made above still count.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0); // nobody
    EXPECT_TRUE(IniFile::OwnedByOther(foreign));
    IniFile other(foreign);
    // ADD_FAILURE is reached only if the write does not throw.
    try {
        other.WriteString("Setting", "ConnectionString", "Driver=QPSQL;Password=pw");
        ADD_FAILURE() << "a password was written into another user's file";
    } catch (const EIniFileError& e) {
        EXPECT_NE(std::string(e.what()).find("属于其他用户"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(foreign), "[Setting]\nConnectionString=Driver=QPSQL\n");
    // In the same foreign file, a value without a password still goes through.
    other.WriteString("Setting", "ConnectionString", "Driver=QPSQL;Host=h");
    EXPECT_EQ(IniFile(foreign).ReadString("Setting", "ConnectionString", ""), "Driver=QPSQL;Host=h");
}

TEST(IniFileTest, ALinkKeepsPointingAtItsTargetWhichIsReplaced) {
    TempDir dir;
    fs::create_directories(dir.File("real"));
    const std::string target = dir.File("real/settings.ini");
    std::ofstream(target) << "[Setting]\nConnectionString=Driver=QPSQL;Password=old\n";
    chmod(target.c_str(), 0644);
    const std::string link = dir.File("Option.ini");
    // The relative target resolves against the link's folder, not the working directory, and chain
    // reaches the target through two links.
    fs::create_symlink("real/settings.ini", link); // relative, as users make them
    const std::string chain = dir.File("chain.ini");
    fs::create_symlink(link, chain);

    // Writing through the chain replaces the file at the end of both links. The password in the
    // value takes it from 0644 to 0600.
    IniFile(chain).WriteString("Setting", "ConnectionString", "Driver=QPSQL;Password=new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_EQ(ReadAll(target), "[Setting]\nConnectionString=Driver=QPSQL;Password=new\n");
    EXPECT_EQ(ModeOf(target), 0600);
    // The temporary file was made beside the target and is gone.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.File("real")))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    // A link that leads nowhere is refused, and stays as it was.
    const std::string dangling = dir.File("dangling.ini");
    // missing does not exist. The write is expected to throw rather than leave a regular file
    // where the link was.
    fs::create_symlink("missing/none.ini", dangling);
    EXPECT_THROW(IniFile(dangling).WriteString("Setting", "k", "v"), EIniFileError);
    EXPECT_TRUE(fs::is_symlink(dangling));
}

TEST(IniFileTest, RefusedWritesChangeNothing) {
    TempDir dir;
    const std::string path = dir.File("Option.ini");
    // The file does not exist before this first write creates it.
    IniFile ini(path);
    ini.WriteString("Setting", "ConnectionString", "old");
    const std::string before = ReadAll(path);
    // Each case would change the file's structure if written as is. The cases are: a line break in
    // the value, which would start a new section; = or a carriage return in a key; ] in a section
    // name; an empty section or blank key; and a value of bytes that are not valid UTF-8.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Setting", "ConnectionString", "x\n[Driver Catalog]\nevil=/tmp/evil.so"},
        {"Setting", "Key=With", "v"},
        {"Setting", "Line\rBreak", "v"},
        {"Sec]tion", "k", "v"},
        {"", "k", "v"},
        {"Setting", "  ", "v"},
        {"Setting", "k", "\xff\xfe"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileError) << c.key;
        // The file is compared after every case, so a refused write that still touched it is
        // caught at that case.
        EXPECT_EQ(ReadAll(path), before);
    }
    EXPECT_EQ(ini.ReadString("Setting", "ConnectionString", ""), "old");

    // A folder that cannot be made: the error names the file, memory keeps the old value.
    IniFile blocked("/dev/null/quilvane/Option.ini");
    try {
        blocked.WriteString("Setting", "ConnectionString", "new");
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/null/quilvane/Option.ini"), std::string::npos);
    }
    // The default comes back, so the failed write left no new value in memory either.
    EXPECT_EQ(blocked.ReadString("Setting", "ConnectionString", "none"), "none");
}

// A file that cannot be read to its end is an error, not a shorter file that a write would then
// put in place of the whole; a long file is read to its last line.
TEST(IniFileTest, AFailedReadIsAnErrorNotAShorterFile) {
    TempDir dir;
    try {
        // Opening the folder succeeds but reading it fails, and the constructor must throw with
        // the read-error message.
        IniFile unreadable(dir.File("")); // a folder opens, but reading it fails
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_NE(std::string(e.what()).find("不能读取配置文件"), std::string::npos) << e.what();
    }
    const std::string path = dir.File("Long.ini");
    {
        std::ofstream out(path);
        out << "[Setting]\n";
        // A read that stopped before the end would lose the last of the 5000 keys, so the count
        // and the last key are both checked.
        for (int i = 0; i < 5000; ++i)
            out << "Key" << i << "=value " << i << "\n";
    }
    IniFile ini(path);
    EXPECT_EQ(ini.ReadSection("Setting").size(), 5000u);
    EXPECT_EQ(ini.ReadString("Setting", "Key4999", ""), "value 4999");
}

TEST(IniFileTest, OptionIniLocationAndFirstStart) {
    TempDir dir;
    const std::string config = dir.File("config"), data = dir.File("data"), home = dir.File("home");
    {
        // With QUILVANE_CONFIG and XDG_CONFIG_HOME unset, the path falls back to
        // HOME/.config/quilvane.
        EnvVar a("QUILVANE_CONFIG", nullptr), b("XDG_CONFIG_HOME", nullptr), c("HOME", &home);
        EXPECT_EQ(OptionIniPath(), home + "/.config/quilvane/Option.ini");
        const std::string relative = "relative/dir";
        EnvVar d("XDG_CONFIG_HOME", &relative); // not absolute: ignored
        EXPECT_EQ(OptionIniPath(), home + "/.config/quilvane/Option.ini");
    }
    // Outside the inner scope all three variables are back to their old values, then set afresh.
    // An absolute XDG_CONFIG_HOME now chooses the config folder, and XDG_DATA_HOME chooses where
    // the database goes.
    EnvVar a("QUILVANE_CONFIG", nullptr), b("XDG_CONFIG_HOME", &config), c("XDG_DATA_HOME", &data);
    const std::string path = config + "/quilvane/Option.ini";
    EXPECT_EQ(OptionIniPath(), path);
    // EnsureOptionIni makes the file with mode 0600. Its connection string uses QSQLITE with a
    // database in the data folder, and that folder is made too.
    EXPECT_EQ(EnsureOptionIni(), path);
    EXPECT_EQ(ModeOf(path), 0600);
    const ConnectionString cs =
        ConnectionString::Parse(IniFile(path).ReadString("Setting", "ConnectionString", ""));
    // Get matches keys without case, so driver finds Driver.
    EXPECT_EQ(cs.Get("driver"), "QSQLITE");
    EXPECT_EQ(cs.Get("Database"), data + "/quilvane/reports.db");
    EXPECT_TRUE(fs::is_directory(data + "/quilvane"));

    IniFile(path).WriteString("Setting", "ConnectionString", "Driver=QPSQL");
    EnsureOptionIni(); // an existing file is left alone
    EXPECT_EQ(IniFile(path).ReadString("Setting", "ConnectionString", ""), "Driver=QPSQL");

    const std::string explicitPath = dir.File("elsewhere.ini");
    // QUILVANE_CONFIG names the file directly and wins over XDG_CONFIG_HOME, which is still set
    // from above.
    EnvVar d("QUILVANE_CONFIG", &explicitPath);
    EXPECT_EQ(OptionIniPath(), explicitPath);
}

// Whitespace around keys and values is trimmed and a trailing semicolon is allowed. Inside double
// quotes an inner quote is doubled, and single quotes keep semicolons. A pair with no = or no key
// is dropped. A later key differing only in case replaces the value but keeps the first spelling,
// so Key=1;key=2 gives Key with 2.
TEST(ConnectionStringTest, ParsesQuotedValuesAndRoundTrips) {
    const struct {
        const char* text;
        std::vector<std::pair<std::string, std::string>> items;
    } cases[] = {
        {"Driver=QSQLITE;Database=/path/reports.db",
         {{"Driver", "QSQLITE"}, {"Database", "/path/reports.db"}}},
        {" Driver = QPSQL ; Host=127.0.0.1;Port=5432;User ID=report;",
         {{"Driver", "QPSQL"}, {"Host", "127.0.0.1"}, {"Port", "5432"}, {"User ID", "report"}}},
        {"Password=\"a;b\"\"c\";Database='x;y'", {{"Password", "a;b\"c"}, {"Database", "x;y"}}},
        {"novalue;=empty;Key=1;key=2", {{"Key", "2"}}},
        {"Database=报表.db", {{"Database", "报表.db"}}},
    };
    for (const auto& c : cases) {
        const ConnectionString cs = ConnectionString::Parse(c.text);
        EXPECT_EQ(cs.Items(), c.items) << c.text;
        // The text from ToString, parsed again, must give the same pairs.
        EXPECT_EQ(ConnectionString::Parse(cs.ToString()).Items(), c.items) << cs.ToString();
    }
    ConnectionString cs;
    // Leading and trailing spaces, quotes and a semicolon make ToString wrap the value in double
    // quotes with the inner double quote doubled. The plain value 报表.db is written bare.
    cs.Set("Password", " p'w;\" ");
    cs.Set("Database", "报表.db");
    EXPECT_EQ(cs.ToString(), "Password=\" p'w;\"\" \";Database=报表.db");
    EXPECT_EQ(ConnectionString::Parse(cs.ToString()).Get("PASSWORD"), " p'w;\" ");
    // An empty value removes the key, whatever case it was set with.
    cs.Set("password", "");
    EXPECT_FALSE(cs.Has("Password"));
}

} // namespace

// The keyed lookup against the plain rule it replaced: a list searched from the front with
// ASCII letters matched without case. The keys put together what folding must keep apart
// (brackets and braces, accented letters, bytes beyond ASCII) and what it must join.
TEST(ConnectionStringTest, KeyedLookupAgreesWithThePlainRule) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    // The first match in list order wins and an empty value erases it. A new key with an empty
    // value adds nothing.
    auto plainSet = [](Items& items, const std::string& key, const std::string& value) {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (SameAsciiText(it->first, key)) {
                if (value.empty())
                    items.erase(it);
                else
                    it->second = value;
                return;
            }
        }
        if (!value.empty())
            items.emplace_back(key, value);
    };
    const std::vector<std::string> keys = {"Key", "KEY", "key", "User ID",  "user id",  "[a]",  "{a}", "@",
                                           "`",   "Z",   "z",   "\xc3\x89", "\xc3\xa9", "数据", "a_b", "A_B"};
    Items plain;
    ConnectionString keyed;
    std::string text;
    // A fixed seed makes the 400 steps the same on every run.
    unsigned seed = 7;
    for (int step = 0; step < 400; ++step) {
        // The seed advances by a fixed multiply-and-add, wrapping modulo 2^32 as unsigned
        // arithmetic does.
        seed = seed * 1103515245u + 12345u;
        const std::string& key = keys[(seed >> 8) % keys.size()];
        // About one step in four removes the key.
        const std::string value = (seed >> 4) % 4 == 0 ? std::string() : "v" + std::to_string(step);
        plainSet(plain, key, value);
        keyed.Set(key, value);
        // Empty values are written as key= followed by a semicolon, so parsing the whole text must
        // remove keys the way Set did.
        text += key + "=" + value + ";";
        // ASSERT stops at the first step where the lists differ, so later steps do not report the
        // same difference again.
        ASSERT_EQ(keyed.Items(), plain) << "step " << step;
        for (const std::string& probe : keys) {
            std::string expected;
            // The plain list holds at most one key per case-folded name, so the last match is also
            // the only one.
            for (const auto& [k, v] : plain)
                if (SameAsciiText(k, probe))
                    expected = v;
            EXPECT_EQ(keyed.Get(probe), expected) << probe;
            // Has must be true exactly when a value was found, since empty values are never
            // stored.
            EXPECT_EQ(keyed.Has(probe), !expected.empty()) << probe;
        }
    }
    // The same steps as one text: pairs with an empty value remove their key there as well.
    EXPECT_EQ(ConnectionString::Parse(text).Items(), plain);
}
