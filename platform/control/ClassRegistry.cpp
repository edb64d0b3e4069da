/*
 * Keeps a text file of class registrations, each a bracketed class identifier followed by ProgID,
 * Library and optional Description lines, and makes objects from the libraries it names. Register,
 * RegisterLibrary and Unregister read the whole file under a lock shared across processes, edit
 * the list in memory, and write it back through a temporary file renamed over the old one. Find
 * reads the file that RegistrationFile chooses and resolves a relative library path against that
 * file's folder. CreateInstance loads each library once per process and calls the factory it
 * exports. The mutex guards the chosen file name and the table of loaded libraries.
 */
#include "platform/ClassRegistry.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/InputFile.h"
#include "platform/Limits.h"

namespace fs = std::filesystem;

namespace ClassRegistry {
namespace {

// Held only while the explicit file name or the loaded table is read or changed, never while a
// file is read or written.
std::mutex mutex;
std::string explicitFile;
std::map<std::string, void*> loaded; // library path -> handle, never closed

// A line of blanks alone gives an empty string, which ReadEntries then skips.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string ProgramFolder() {
    std::error_code ec;
    // If the link cannot be read, the current folder stands in for the program's folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

bool WriteEntries(const std::string& file, const std::vector<Entry>& entries, std::string& error) {
    std::ostringstream out;
    for (const Entry& e : entries) {
        out << '[' << e.ClassId << "]\nProgID=" << e.ProgId << "\nLibrary=" << e.Library << '\n';
        if (!e.Description.empty())
            out << "Description=" << e.Description << '\n';
        out << '\n';
    }
    // The temporary file sits beside the target, so the rename stays on one file system and
    // readers see either the old file or the new one whole.
    const std::string tmp = file + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = "cannot write the registration file " + file;
            return false;
        }
        f << out.str();
        if (!f.flush()) {
            error = "cannot write the registration file " + file;
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        error = "cannot replace the registration file " + file + ": " + ec.message();
        return false;
    }
    return true;
}

// Two libraries may register into one file at once (a parallel build): one writer at a time.
class FileLock {
public:
    // A lock on a separate ".lock" file blocks until other writers finish; if that file cannot be
    // opened, the code goes on without a lock.
    explicit FileLock(const std::string& file)
        : fd_(::open((file + ".lock").c_str(), O_CREAT | O_RDWR, 0644)) {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

} // namespace

void SetRegistrationFile(const std::string& path) {
    std::lock_guard lock(mutex);
    explicitFile = path;
}

// The explicit name set by SetRegistrationFile comes first, then a non-empty QUILVANE_CLASSES
// value, then the file beside the program.
std::string RegistrationFile() {
    {
        std::lock_guard lock(mutex);
        if (!explicitFile.empty())
            return explicitFile;
    }
    if (const char* env = std::getenv("QUILVANE_CLASSES"); env && *env)
        return env;
    return (fs::path(ProgramFolder()) / "quilvane-classes.ini").string();
}

std::vector<Entry> ReadEntries(const std::string& file) {
    std::string error;
    return ReadEntries(file, error);
}

std::vector<Entry> ReadEntries(const std::string& file, std::string& error) {
    std::vector<Entry> entries;
    // Read as every settings file is: a named pipe, a device or a file past the limit is refused
    // before a byte is read. A file that is not there holds no entry.
    InputFile input;
    std::vector<std::uint8_t> bytes;
    error.clear();
    if (!input.Open(file, QVLimits::MaxSettingsFileBytes, "控件注册文件", error) ||
        !input.ReadAll(bytes, error)) {
        // When Unopened reports that nothing was opened, the error is dropped, so a registration
        // into a new file starts from an empty list.
        if (input.Unopened())
            error.clear();
        return entries;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // A section line starts a new entry: "[ {abc} ]" gives the ClassId "{abc}". Key lines
        // before the first section are ignored, and a repeated key keeps its last value.
        if (line.front() == '[' && line.back() == ']') {
            entries.push_back({Trim(line.substr(1, line.size() - 2)), {}, {}});
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos || entries.empty())
            continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (key == "ProgID")
            entries.back().ProgId = value;
        else if (key == "Library")
            entries.back().Library = value;
        else if (key == "Description")
            entries.back().Description = value;
    }
    return entries;
}

bool Register(const std::string& file, const Entry& entry, std::string& error) {
    if (entry.ClassId.empty() || entry.Library.empty()) {
        error = "a class needs an identifier and a library";
        return false;
    }
    // The lock covers the read, the edit and the write together, so two libraries registering at
    // once cannot drop each other's entries.
    FileLock lock(file);
    std::vector<Entry> entries = ReadEntries(file, error);
    // On a read error the file is left alone rather than overwritten with a shorter list.
    if (!error.empty())
        return false;
    bool replaced = false;
    // Every entry with this ClassId is replaced, so duplicates already in the file all take the
    // new values.
    for (Entry& e : entries)
        if (e.ClassId == entry.ClassId) {
            e = entry;
            replaced = true;
        }
    if (!replaced)
        entries.push_back(entry);
    return WriteEntries(file, entries, error);
}

bool RegisterLibrary(const std::string& file, const void* symbol, const std::vector<Entry>& classes,
                     std::string& error) {
    Dl_info info{};
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) {
        error = "cannot find the library to register";
        return false;
    }
    // dladdr names the loaded library that holds symbol. For /opt/q/libx.so registered into
    // /opt/q/classes.ini, only "libx.so" is stored, and Find joins it back onto the file's folder.
    fs::path library = fs::absolute(info.dli_fname);
    if (library.parent_path() == fs::absolute(file).parent_path())
        library = library.filename(); // beside the registration file: relocatable
    // Each class takes the lock and rewrites the file on its own, so a failure part way leaves the
    // earlier classes registered.
    for (Entry entry : classes) {
        entry.Library = library.string();
        if (!Register(file, entry, error))
            return false;
    }
    return true;
}

bool Unregister(const std::string& file, const std::string& classId, std::string& error) {
    FileLock lock(file);
    std::vector<Entry> entries = ReadEntries(file, error);
    if (!error.empty())
        return false;
    // An identifier that is not present still rewrites the file, with the same entries.
    std::erase_if(entries, [&](const Entry& e) { return e.ClassId == classId; });
    return WriteEntries(file, entries, error);
}

bool Find(const std::string& classOrProgId, Entry& entry, std::string& error) {
    const std::string file = RegistrationFile();
    const std::vector<Entry> entries = ReadEntries(file, error);
    if (!error.empty())
        return false;
    for (const Entry& e : entries)
        if (e.ClassId == classOrProgId || (!e.ProgId.empty() && e.ProgId == classOrProgId)) {
            entry = e;
            if (fs::path(entry.Library).is_relative())
                entry.Library = (fs::path(file).parent_path() / entry.Library).lexically_normal().string();
            return true;
        }
    error = "class not registered: " + classOrProgId + " (" + file + ")";
    return false;
}

void* CreateInstance(const std::string& classOrProgId, const char* interfaceId, std::string& error) {
    Entry entry;
    if (!Find(classOrProgId, entry, error))
        return nullptr;
    void* handle = nullptr;
    {
        // The mutex is held through dlopen, so two threads asking for one library do not both load
        // it and add it twice.
        std::lock_guard lock(mutex);
        auto it = loaded.find(entry.Library);
        if (it != loaded.end()) {
            handle = it->second;
        } else {
            handle = dlopen(entry.Library.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = dlerror();
                error = "cannot load " + entry.Library + ": " + (why ? why : "unknown reason");
                return nullptr;
            }
            loaded.emplace(entry.Library, handle);
        }
    }
    auto factory = reinterpret_cast<QVCreateInstanceFn>(dlsym(handle, QVCreateInstanceName));
    if (!factory) {
        error = entry.Library + " exports no " + QVCreateInstanceName;
        return nullptr;
    }
    // A null interface identifier reaches the factory as an empty string.
    void* object = factory(entry.ClassId.c_str(), interfaceId ? interfaceId : "");
    if (!object)
        error = "the library of " + classOrProgId + " made no object for the interface " +
                (interfaceId ? interfaceId : "");
    return object;
}

} // namespace ClassRegistry
