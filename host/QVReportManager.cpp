#include "host/QVReportManager.h"

#include "host/QVProgramFolder.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/LegacyText.h"
#include "platform/RunBudget.h"
#include "platform/UiService.h"
#include "utility/NVFieldString.h"
#include "utility/NVReportFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <exception>
#include <utility>
#include <vector>

namespace {

const char* const kSource = "QVReportManager";
const char* const kDriverFile = "Inteface/ADO/libQuilvaneI.so";

// Reads a report file to import; false with what is wrong recorded, each message naming the
// file, and a text that does not parse told as the file's damage rather than in the parser's
// terms (which quote the text itself).
bool LoadReportFile(TNVReportFile& file, const std::string& fileName) {
    std::vector<ErrorRecord> records;
    {
        ErrorChannel::Scope load;
        if (file.LoadFromFile(fileName))
            return true;
        records = load.take();
    }
    bool damageTold = false;
    for (const ErrorRecord& r : records) {
        const bool damage = r.source == kNVFieldStringSource;
        if (damage && std::exchange(damageTold, true))
            continue;
        std::string text = damage ? "文件已损坏或不完整，不是有效的报表文件" : r.message;
        if (text.find(fileName) == std::string::npos)
            text = "不能导入报表文件“" + fileName + "”：" + text;
        NVError(text, kSource, __LINE__);
    }
    if (records.empty())
        NVError("不能导入报表文件“" + fileName + "”", kSource, __LINE__);
    return false;
}

} // namespace

_QVReportItem::_QVReportItem(TQVHostSeams& seams) : Data(std::make_unique<_QVReportXch>()), FSeams(seams) {
    FSeams.AddRow(*this);
}

_QVReportItem::~_QVReportItem() {
    // Each window clears its pointer here as it goes.
    if (TQVReportWindow* designer = Designer) {
        Designer = nullptr;
        designer->Release();
    }
    if (TQVPrintWindow* printer = Printer) {
        Printer = nullptr;
        printer->Release();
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
    // The windows first: their controls may still hold rows the driver handed out.
    FreeAll();
    FreeDriver();
}

std::string TQVReportManager::DefaultDriverPath() {
    return QVProgramFolder() + kDriverFile;
}

void TQVReportManager::FreeDriver() {
    // A driver that was called may have made a connection and queries that live as long as the
    // process: it is never unloaded. Only a library that was never called goes.
    if (FDriver && !FDriverUsed)
        dlclose(FDriver);
    FDriver = nullptr;
    FDriverUsed = false;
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
    FDriverUsed = true;
    return reinterpret_cast<F>(address);
}

template <class F> F TQVReportManager::Optional(const char* symbol) {
    void* address = FDriver ? dlsym(FDriver, symbol) : nullptr;
    if (address)
        FDriverUsed = true;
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
    FListed = false;
    try {
        // Every item goes, and with it every open window, unsaved changes and all.
        FSeams->ClearRows();
        FreeAll();
        // A driver that can read a report by its ID lists without the texts: the host then holds
        // what the list shows, however large the reports.
        auto enumList = Optional<QVReadReportFunc>("QVReadReport")
                            ? Optional<QVEnumReportFunc>("QVEnumReportList")
                            : nullptr;
        auto enumReport = enumList ? enumList : Lookup<QVEnumReportFunc>("QVEnumReport", "QVEnumReport");
        if (!enumReport)
            return false;
        int n = 0;
        const int errorsBefore = NVGetErrorCount();
        if (enumReport(nullptr, 0, -1, &n) == 0 || n < 0) {
            // A catalogue without its table yet fails without a message: it holds no report.
            FListed = NVGetErrorCount() == errorsBefore;
            return false;
        }
        std::vector<_QVReportXch> reports(static_cast<size_t>(n));
        if (enumReport(reports.data(), n, 0, &n) == 0)
            return false;
        for (int i = 0; i < n && i < static_cast<int>(reports.size()); ++i) {
            auto* item = new _QVReportItem(*FSeams);
            item->TextInCatalogue = item->TextReadable = enumList != nullptr;
            item->Data->Assign(reports[static_cast<size_t>(i)]);
            item->Stored = *item->Data;
            Add(item);
            item->Refresh();
        }
        FListed = true;
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

void _QVReportItem::LetTextGo() {
    if (!TextReadable || TextInCatalogue || Designer || Printer || !InCatalogue() ||
        Data->ReportStruct != Stored.ReportStruct)
        return;
    std::string().swap(Data->ReportStruct);
    std::string().swap(Stored.ReportStruct);
    TextInCatalogue = true;
}

bool TQVReportManager::NewReport() {
    auto* item = new _QVReportItem(*FSeams);
    Add(item);
    return OpenDesigner(item);
}

bool TQVReportManager::ReadText(_QVReportItem* item) {
    if (!item->TextInCatalogue)
        return true;
    auto read = Lookup<QVReadReportFunc>("QVReadReport", "QVReadReport");
    if (!read)
        return false;
    _QVReportXch report;
    report.ID = item->Data->ID;
    const int found = read(&report);
    if (found == 2)
        NVError("报表“" + item->Data->Caption + "”已被其他程序删除", kSource, __LINE__);
    if (found != 1)
        return false;
    // The text read is what a save compares with; the names stay as listed, so that a change of
    // them by another program since is still met by the save.
    item->Stored.ReportStruct = report.ReportStruct;
    item->Data->ReportStruct = std::move(report.ReportStruct);
    item->TextInCatalogue = false;
    return true;
}

template <class W, class Make> bool TQVReportManager::OpenWindow(_QVReportItem* item, W*& window, Make make) {
    if (!window) {
        if (!ReadText(item))
            return false;
        W* made = make();
        window = made;
        if (made && !made->Loaded()) {
            // Bound to a report it does not hold: a save from it would replace the stored one.
            window = nullptr;
            made->Release();
            return false;
        }
    }
    if (window)
        window->BringToFront();
    return window != nullptr;
}

bool TQVReportManager::OpenDesigner(_QVReportItem* item) {
    OpenWindow(item, item->Designer, [&] { return FSeams->CreateDesigner(*item); });
    return true;
}

bool TQVReportManager::EnsureName(_QVReportItem* item) {
    if (!LegacyText::Trim(item->Data->Name).empty())
        return true;
    std::string name;
    if (!uiService().InputBox("保存报表", "报表还没有名称，请输入报表名称：", name))
        return false;
    name = LegacyText::Trim(name);
    if (name.empty()) {
        NVError("报表名称不能为空，报表没有保存", kSource, __LINE__);
        return false;
    }
    item->Data->Name = name;
    return true;
}

bool TQVReportManager::SaveReport(_QVReportItem* item) {
    // Never an empty text over the stored one.
    if (!ReadText(item))
        return false;
    auto save = Lookup<QVSaveReportFunc>("QVSaveReport", "QVSaveReport");
    if (!save || !EnsureName(item))
        return false;
    // A driver without the checked save saves as drivers always have.
    auto checked =
        FDriver ? reinterpret_cast<QVSaveReportCheckedFunc>(dlsym(FDriver, "QVSaveReportChecked")) : nullptr;
    int result = checked ? checked(item->Data.get(), &item->Stored) : save(item->Data.get());
    if (result == 2) {
        const int answer =
            uiService().MessageBox("报表“" + item->Data->Caption +
                                       "”在打开之后已被其他程序修改或删除。\n"
                                       "选“是”用这里的内容覆盖它，选“否”另存为新报表，选“取消”不保存。",
                                   "保存报表", UiService::mbYesNoCancel, UiService::iconWarning);
        if (answer == UiService::idNo)
            item->Data->ID = -1; // a new report under a new identifier; the other stays as it is
        else if (answer != UiService::idYes)
            return false;
        // Overwriting a deleted report stores it under a new identifier.
        result = save(item->Data.get());
    }
    if (result != 1)
        return false;
    item->Stored = *item->Data;
    item->Refresh();
    return true;
}

bool TQVReportManager::PreviewReport(_QVReportItem* item) {
    if (OpenWindow(item, item->Printer, [&] { return FSeams->CreatePrinter(*item); }))
        item->Printer->Preview();
    return true;
}

bool TQVReportManager::PrintReport(_QVReportItem* item) {
    if (OpenWindow(item, item->Printer, [&] { return FSeams->CreatePrinter(*item); }))
        item->Printer->Print();
    return true;
}

bool TQVReportManager::DeleteReport(_QVReportItem* item) {
    auto remove = Lookup<QVDeleteReportFunc>("QVDeleteReport", "QVDeleteReport");
    if (!remove || remove(item->Data.get()) == 0)
        return false;
    DiscardReport(item);
    return true;
}

void TQVReportManager::DiscardReport(_QVReportItem* item) {
    Remove(item);
    delete item;
}

bool TQVReportManager::ExportReportFile(_QVReportItem* item, const std::string& fileName) {
    try {
        if (!ReadText(item))
            return false;
        TNVReportFile file;
        file.Name = item->Data->Name;
        file.Caption = item->Data->Caption;
        file.Description = item->Data->Description;
        // The tree built where the stored text lies, as a load builds it: not copied first.
        RunBudget budget;
        budget.SetLimitsFromSettings(IniFile(OptionIniPath()));
        budget.StartLoad();
        const int errors = NVGetErrorCount();
        if (!file.Report.AnalyzeTextWithin(item->Data->ReportStruct, budget)) {
            NVError(budget.MemoryMessage(), kSource, __LINE__);
            return false;
        }
        // A text that does not parse (its reader recorded where) would be written cut short.
        if (NVGetErrorCount() > errors)
            return false;
        return file.SaveToFile(fileName);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TQVReportManager::ImportReportFile(const std::string& fileName) {
    try {
        // Built aside: a file refused at any point adds nothing to the list.
        auto data = std::make_unique<_QVReportXch>();
        {
            TNVReportFile file;
            if (!LoadReportFile(file, fileName))
                return false;
            data->Name = std::move(file.Name);
            data->Caption = std::move(file.Caption);
            data->Description = std::move(file.Description);
            data->ReportStruct = file.Report.TakeMsgFieldsStr();
        }
        auto item = std::make_unique<_QVReportItem>(*FSeams);
        item->Data = std::move(data);
        Add(item.get());
        item.release()->Refresh();
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TQVReportManager::QuerySaveAll() {
    std::vector<_QVReportItem*> declined;
    for (int i = 0; i < Count(); ++i) {
        _QVReportItem* item = Get(i);
        if (TQVReportWindow* designer = item->Designer) {
            if (!designer->QuerySave())
                return false;
        } else if (!item->InCatalogue()) {
            // Imported and never opened: its record is all there is of it.
            const int answer = AskSave(item->Data->Caption);
            if (answer == UiService::idCancel || (answer == UiService::idYes && !SaveReport(item)))
                return false;
        }
        if (!item->InCatalogue())
            declined.push_back(item);
    }
    // Declined and never stored: nothing of it stays to be asked about again, once the action
    // goes ahead (a later report's cancel keeps every one).
    for (_QVReportItem* item : declined)
        DiscardReport(item);
    return true;
}

int TQVReportManager::AskSave(const std::string& caption) {
    const std::string question = caption.empty() ? std::string("新建的报表还没有保存，是否保存？")
                                                 : "报表“" + caption + "”已经修改，是否保存？";
    const int answer =
        uiService().MessageBox(question, "保存报表", UiService::mbYesNoCancel, UiService::iconQuestion);
    return answer == UiService::idYes || answer == UiService::idNo ? answer : UiService::idCancel;
}

bool TQVReportManager::AnyBusy() const {
    for (int i = 0; i < Count(); ++i) {
        const _QVReportItem* item = Get(i);
        if ((item->Designer && item->Designer->Busy()) || (item->Printer && item->Printer->Busy()))
            return true;
    }
    return false;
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
