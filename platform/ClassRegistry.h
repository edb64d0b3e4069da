// Creation of controls by class identifier. Each control library exports one C factory,
// QVCreateInstance; a registration file beside the program maps class identifiers and ProgIDs
// to libraries. A library is loaded on first use and stays loaded for the life of the process,
// since the objects it made may live until then.
//
// The registration file is a small INI text, one section per class:
//     [{8E4C0A52-3D61-4B7A-9A0B-6C1E2F705A11}]
//     ProgID=QVPrint.QVPrintX
//     Library=libqvprint.so
//     Description=QVPrintX Control
// A relative library path is relative to the folder of the registration file.
#pragma once

#include "platform/Export.h"

#include <cstring>
#include <string>
#include <vector>

// The factory every control library exports: a new object of the class that implements the
// interface, with one reference counted for the caller; null for an unknown class or interface.
extern "C" {
typedef void* (*QVCreateInstanceFn)(const char* classId, const char* interfaceId);
}
inline constexpr const char* QVCreateInstanceName = "QVCreateInstance";

namespace ClassRegistry {

struct Entry {
    std::string ClassId;
    std::string ProgId;
    std::string Library;
    std::string Description = {}; // what the class is, for people reading the file
};

// The file used: the one set here, else $QUILVANE_CLASSES, else "quilvane-classes.ini" in the
// program's folder. An empty path restores the default.
QV_EXPORT void SetRegistrationFile(const std::string& path);
QV_EXPORT std::string RegistrationFile();

// The entries of a registration file, in file order; empty when it cannot be read. The file is read
// as a settings file (platform/InputFile.h): one that is not a regular file or is larger than
// QVLimits::MaxSettingsFileBytes is refused at once, with the reason in error (empty for a file
// that is not there, which holds no entry).
QV_EXPORT std::vector<Entry> ReadEntries(const std::string& file);
QV_EXPORT std::vector<Entry> ReadEntries(const std::string& file, std::string& error);
// Adds or replaces (by class id) one entry in a registration file, creating the file.
QV_EXPORT bool Register(const std::string& file, const Entry& entry, std::string& error);
QV_EXPORT bool Unregister(const std::string& file, const std::string& classId, std::string& error);
// Registers the classes of the library that holds `symbol` (any function of it); each entry's
// Library is set to that library, named relative to the file when it lies beside it.
QV_EXPORT bool RegisterLibrary(const std::string& file, const void* symbol, const std::vector<Entry>& classes,
                               std::string& error);

// The entry of a class id or ProgID in the registration file in use.
QV_EXPORT bool Find(const std::string& classOrProgId, Entry& entry, std::string& error);

// A new object of the class (by class id or ProgID) asked for one of its interfaces, with one
// reference for the caller; null with the reason in error.
QV_EXPORT void* CreateInstance(const std::string& classOrProgId, const char* interfaceId, std::string& error);

// For a library's factory: a new Impl with one reference for the caller, when Interface is the
// interface asked for; else null.
template <class Interface, class Impl> void* MakeAs(const char* interfaceId) {
    if (std::strcmp(interfaceId, Interface::InterfaceId) != 0)
        return nullptr;
    Interface* object = new Impl;
    object->AddRef();
    return object;
}

template <class Interface> Interface* Create(const std::string& classOrProgId, std::string& error) {
    return static_cast<Interface*>(CreateInstance(classOrProgId, Interface::InterfaceId, error));
}

} // namespace ClassRegistry
