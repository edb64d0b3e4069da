// ---------------------------------------------------------------------------------------------
// SQLite's temporary files (sorts, materialized views, statement journals) written during a
// load are counted by a thin VFS over the default one, which this library makes the default:
// every connection opened after it loads goes through it. Files other than temporary ones are
// the default VFS's own files, untouched; a temporary file opened while a load steps counts its
// growth against that load's allowance and fails as a full disk past it.

#include "platform/qt/sqliteload/SqliteLoad.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace SqlReading {
namespace {

const char* const kCountingVfsName = "quilvane-temp-counting";

struct TempFile {
    sqlite3_file base; // this file's methods
    std::shared_ptr<TempAllowance>* allowance;
    std::int64_t size;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* gRealVfs = nullptr;

TempFile* AsTemp(sqlite3_file* f) {
    return reinterpret_cast<TempFile*>(f);
}

// Grows the file's counted size to end; false when the load's allowance would pass.
bool Grow(TempFile* f, std::int64_t end) {
    if (end <= f->size)
        return true;
    TempAllowance& a = **f->allowance;
    const std::int64_t growth = end - f->size;
    if (a.bytes.fetch_add(growth) + growth > a.limit) {
        a.bytes.fetch_sub(growth);
        a.exceeded = true;
        return false;
    }
    f->size = end;
    return true;
}

void Shrink(TempFile* f, std::int64_t end) {
    if (end >= f->size)
        return;
    (*f->allowance)->bytes.fetch_sub(f->size - end);
    f->size = end;
}

int TempClose(sqlite3_file* file) {
    TempFile* f = AsTemp(file);
    Shrink(f, 0);
    const int rc = f->real()->pMethods ? f->real()->pMethods->xClose(f->real()) : SQLITE_OK;
    delete f->allowance;
    f->allowance = nullptr;
    return rc;
}
int TempRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return AsTemp(f)->real()->pMethods->xRead(AsTemp(f)->real(), buffer, amount, offset);
}
int TempWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    TempFile* f = AsTemp(file);
    if (!Grow(f, offset + amount))
        return SQLITE_FULL;
    return f->real()->pMethods->xWrite(f->real(), buffer, amount, offset);
}
int TempTruncate(sqlite3_file* file, sqlite3_int64 size) {
    TempFile* f = AsTemp(file);
    if (!Grow(f, size))
        return SQLITE_FULL;
    const int rc = f->real()->pMethods->xTruncate(f->real(), size);
    if (rc == SQLITE_OK)
        Shrink(f, size);
    return rc;
}
int TempSync(sqlite3_file* f, int flags) {
    return AsTemp(f)->real()->pMethods->xSync(AsTemp(f)->real(), flags);
}
int TempFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return AsTemp(f)->real()->pMethods->xFileSize(AsTemp(f)->real(), size);
}
int TempLock(sqlite3_file* f, int level) {
    return AsTemp(f)->real()->pMethods->xLock(AsTemp(f)->real(), level);
}
int TempUnlock(sqlite3_file* f, int level) {
    return AsTemp(f)->real()->pMethods->xUnlock(AsTemp(f)->real(), level);
}
int TempCheckReservedLock(sqlite3_file* f, int* out) {
    return AsTemp(f)->real()->pMethods->xCheckReservedLock(AsTemp(f)->real(), out);
}
int TempFileControl(sqlite3_file* f, int op, void* arg) {
    // A size hint would extend the file beside the counted writes.
    if (op == SQLITE_FCNTL_SIZE_HINT)
        return SQLITE_NOTFOUND;
    return AsTemp(f)->real()->pMethods->xFileControl(AsTemp(f)->real(), op, arg);
}
int TempSectorSize(sqlite3_file* f) {
    return AsTemp(f)->real()->pMethods->xSectorSize(AsTemp(f)->real());
}
int TempDeviceCharacteristics(sqlite3_file* f) {
    return AsTemp(f)->real()->pMethods->xDeviceCharacteristics(AsTemp(f)->real());
}

// Version 1: no shared memory and no memory mapping, which temporary files never use.
const sqlite3_io_methods kTempMethods = {1,
                                         TempClose,
                                         TempRead,
                                         TempWrite,
                                         TempTruncate,
                                         TempSync,
                                         TempFileSize,
                                         TempLock,
                                         TempUnlock,
                                         TempCheckReservedLock,
                                         TempFileControl,
                                         TempSectorSize,
                                         TempDeviceCharacteristics,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};

int CountingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    constexpr int kTemporary =
        SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;
    if (!(flags & kTemporary) || !tCurrentTemp)
        return gRealVfs->xOpen(gRealVfs, name, file, flags, outFlags); // the default VFS's own file
    TempFile* f = AsTemp(file);
    f->base.pMethods = nullptr;
    f->allowance = nullptr;
    f->size = 0;
    const int rc = gRealVfs->xOpen(gRealVfs, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // A real file half opened is closed through its own methods; this one has none.
        if (f->real()->pMethods)
            f->real()->pMethods->xClose(f->real());
        return rc;
    }
    f->allowance = new std::shared_ptr<TempAllowance>(tCurrentTemp);
    f->base.pMethods = &kTempMethods;
    return SQLITE_OK;
}

} // namespace

thread_local std::shared_ptr<TempAllowance> tCurrentTemp;

sqlite3_vfs gCountingVfs;

// library does as it loads.
bool gHeapCounted = false;

namespace {

// Registers the counting VFS as the default, once.
bool RegisterCountingVfs() {
    static const bool registered = [] {
        gHeapCounted = sqlite3_config(SQLITE_CONFIG_MALLOC, &kHeapMethods) == SQLITE_OK;
        // One thread at a time works with SQLite in this process (the load's, after this one), so
        // SQLite takes no mutex at each call, and keeps no statistics of its memory: the load's
        // allowance counts it.
        sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (sqlite3_initialize() != SQLITE_OK)
            return false;
        gRealVfs = sqlite3_vfs_find(nullptr);
        if (!gRealVfs)
            return false;
        gCountingVfs = *gRealVfs;
        gCountingVfs.iVersion = std::min(gRealVfs->iVersion, 3);
        gCountingVfs.szOsFile =
            std::max<int>(gRealVfs->szOsFile, static_cast<int>(sizeof(TempFile)) + gRealVfs->szOsFile);
        gCountingVfs.pNext = nullptr;
        gCountingVfs.zName = kCountingVfsName;
        gCountingVfs.xOpen = CountingOpen;
        return sqlite3_vfs_register(&gCountingVfs, 1) == SQLITE_OK;
    }();
    return registered;
}

} // namespace

// Connections opened once this library is loaded go through the counting VFS.
const bool kCountingVfsRegistered = RegisterCountingVfs();

} // namespace SqlReading
