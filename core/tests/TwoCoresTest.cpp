// Both builds of the core in one process, as in a host that holds the designer and the print
// control: each library must keep to its own core, its own globals and its own classes.
#include "core/tests/probe/CoreProbe.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

std::string Eval(const TCoreProbe* probe, const char* text) {
    char out[256];
    const bool ok = probe->Evaluate(text, out, sizeof out);
    return (ok ? "" : "failed: ") + std::string(out);
}

} // namespace

TEST(TwoCores, EachLibraryKeepsItsOwnCore) {
    const TCoreProbe* design = qvcoreprobe_design();
    const TCoreProbe* print = qvcoreprobe_print();
    EXPECT_STREQ(design->Flavour(), "design");
    EXPECT_STREQ(print->Flavour(), "print");

    design->SetRows(3);
    print->SetRows(5);
    EXPECT_EQ(Eval(design, "Sum([Amt])"), "6");
    EXPECT_EQ(Eval(print, "Sum([Amt])"), "15");
    EXPECT_EQ(Eval(print, "Len(").rfind("failed: ", 0), 0u);
    EXPECT_EQ(Eval(design, "Len(\"ab\")"), "2");
    EXPECT_EQ(Eval(design, "Max([Amt]) & \"-\" & Left(\"abc\", 2)"), "3-ab");
    EXPECT_EQ(Eval(print, "Max([Amt]) & \"-\" & Left(\"abc\", 2)"), "5-ab");
}

TEST(TwoCores, CoreSymbolsStayInsideTheirLibrary) {
    for (const void* entry : {reinterpret_cast<const void*>(&qvcoreprobe_design),
                              reinterpret_cast<const void*>(&qvcoreprobe_print)}) {
        Dl_info info{};
        ASSERT_NE(dladdr(entry, &info), 0);
        void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr) << info.dli_fname;
        // The report's constructor, the core's flavour and the expression manager's constructor.
        for (const char* symbol :
             {"_ZN9TKTReportC1Ev", "_Z13QVCoreFlavourv", "_ZN13TQVExpManagerC1EP9TKTReport"})
            EXPECT_EQ(dlsym(library, symbol), nullptr) << info.dli_fname << " exports " << symbol;
        dlclose(library);
    }
}
