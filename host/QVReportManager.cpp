#include "host/QVReportManager.h"

#include "platform/ErrorChannel.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <exception>
#include <vector>

namespace {

const char* const kSource = "QVReportManager";
const char* const kDriverFile = "Inteface/ADO/libQuilvaneI.so";

} // namespace

_QVReportItem::_QVReportItem(TQVHostSeams& seams) : Data(std::make_unique<_QVReportXch>()), FSeams(seams) {
    FSeams.AddRow(*this);
}

_QVReportItem::~_QVReportItem() {
    // Each window clears its pointer here as it goes.
    if (TQVReportWindow* designer = Designer) {
        Designer = nullptr;
        delete designer;
    }
    if (TQVPrintWindow* printer = Printer) {
        Printer = nullptr;
        delete printer;
    }
    FSeams.RemoveRow(*this);
}

void _QVReportItem::Refresh() {
    FSeams.UpdateRow(*this, Data->Caption, Data->Description);
    if (Designer)
        Designer->Refresh(*Data);
    if (Printer)
        Printer->Refresh(*Data);
}

TQVReportManager::TQVReportManager(TQVHostSeams* seams) : FSeams(seams ? seams : &FDefaultSeams) {}

TQVReportManager::~TQVReportManager() {
    FreeDriver();
    FreeAll();
}

std::string TQVReportManager::DefaultDriverPath() {
    std::string folder;
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        folder.assign(exe, static_cast<size_t>(n));
        folder.erase(folder.rfind('/') + 1);
    }
    return folder + kDriverFile;
}

void TQVReportManager::FreeDriver() {
    // A driver that made a database connection or handed out rows keeps itself loaded: their
    // code stays in place for as long as they may live.
    if (FDriver)
        dlclose(FDriver);
    FDriver = nullptr;
}

void TQVReportManager::LoadDriver(const std::string& path) {
    FDriverPath = path;
    if (access(path.c_str(), F_OK) != 0) {
        NVError("指定的接口文件" + path + "不存在", kSource, __LINE__);
        return;
    }
    FreeDriver();
    FDriver = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FDriver)
        NVError("不能加载" + path, kSource, __LINE__);
}

template <class F> F TQVReportManager::Lookup(const char* symbol, const char* shownName) {
    if (!FDriver) {
        NVError("没有指定接口文件", kSource, __LINE__);
        return nullptr;
    }
    void* address = dlsym(FDriver, symbol);
    if (!address) {
        NVError(std::string("非法的接口文件，不能从模块中获得") + shownName + "()函数", kSource, __LINE__);
        return nullptr;
    }
    return reinterpret_cast<F>(address);
}

bool TQVReportManager::InitializeDriver() {
    try {
        auto initialize = Lookup<QVInitializeFunc>("QVInitialize", "QVInitialize");
        if (!initialize)
            return false;
        if (initialize(FSeams->ApplicationWindow()) == 0)
            return true; // cancelled: the list stays as it is
        return EnumReports();
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TQVReportManager::EnumReports() {
    try {
        // Every item goes, and with it every open window, unsaved changes and all.
        FSeams->ClearRows();
        FreeAll();
        auto enumReport = Lookup<QVEnumReportFunc>("QVEnumReport", "QVEnumReport");
        if (!enumReport)
            return false;
        int n = 0;
        if (enumReport(nullptr, 0, -1, &n) == 0 || n < 0)
            return false;
        std::vector<_QVReportXch> reports(static_cast<size_t>(n));
        if (enumReport(reports.data(), n, 0, &n) == 0)
            return false;
        for (int i = 0; i < n && i < static_cast<int>(reports.size()); ++i) {
            auto* item = new _QVReportItem(*FSeams);
            item->Data->Assign(reports[static_cast<size_t>(i)]);
            Add(item);
            item->Refresh();
        }
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TQVReportManager::NewReport() {
    auto* item = new _QVReportItem(*FSeams);
    Add(item);
    return OpenDesigner(item);
}

bool TQVReportManager::OpenDesigner(_QVReportItem* item) {
    if (!item->Designer)
        item->Designer = FSeams->CreateDesigner(*item);
    if (item->Designer)
        item->Designer->BringToFront();
    return true;
}

bool TQVReportManager::SaveReport(_QVReportItem* item) {
    auto save = Lookup<QVSaveReportFunc>("QVSaveReport", "QVSaveReport");
    if (!save || save(item->Data.get()) == 0)
        return false;
    item->Refresh();
    return true;
}

bool TQVReportManager::PreviewReport(_QVReportItem* item) {
    if (!item->Printer)
        item->Printer = FSeams->CreatePrinter(*item);
    if (item->Printer) {
        item->Printer->BringToFront();
        item->Printer->Preview();
    }
    return true;
}

bool TQVReportManager::PrintReport(_QVReportItem* item) {
    if (!item->Printer)
        item->Printer = FSeams->CreatePrinter(*item);
    if (item->Printer) {
        item->Printer->BringToFront();
        item->Printer->Print();
    }
    return true;
}

bool TQVReportManager::DeleteReport(_QVReportItem* item) {
    auto remove = Lookup<QVDeleteReportFunc>("QVDeleteReport", "QVDeleteReport");
    if (!remove || remove(item->Data.get()) == 0)
        return false;
    Remove(item);
    delete item;
    return true;
}

bool TQVReportManager::SelectObject(_QVObjectXch* object) {
    auto select = Lookup<QVSelectObjectFunc>("QVSelectObject", "QVSelectObject");
    return select && select(object) != 0;
}

bool TQVReportManager::EnumFields(_QVObjectXch* object, _QVFieldXch* fields, int count, int start, int* out) {
    auto enumField = Lookup<QVEnumFieldFunc>("QVEnumField", "QVEnumField");
    return enumField && enumField(object, fields, count, start, out) != 0;
}

RowSource* TQVReportManager::GetRecordSet(_QVObjectXch* object) {
    auto getRecordSet = Lookup<QVGetRecordSetFunc>("QVGetRecordSet_ADO", "QVGetRecordSet");
    return getRecordSet ? getRecordSet(object) : nullptr;
}
