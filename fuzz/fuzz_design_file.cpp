// Report files (.qvx) imported by the designer's document from disk, as the import command
// reads them: any bytes are refused with a message or imported, never more.
#include "designer/QVReport.h"
#include "platform/ErrorChannel.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string g_path;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    char name[] = "/tmp/fuzz_design_file_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        abort();
    close(fd);
    g_path = name;
    atexit([] { unlink(g_path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    {
        TQVReport report;
        report.SetDetail(true);
        report.Relayout();
        if (report.ImportFromFile(g_path))
            report.GetReportStruct();
    }
    ErrorChannel::clear();
    return 0;
}
