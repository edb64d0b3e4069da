#include "utility/NVReportFile.h"

#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {
const char* const kSource = "NVReportFile";
}

bool TNVReportFile::SaveToFile(const std::string& fileName) {
    try {
        const std::string stars(58, '*');
        TStrings header = {"//" + stars, "//",
                           "//",         "//     Quilvane 报表",
                           "//",         "//         版本1.0",
                           "//",         "//         " + DateTimeToStr(Now()),
                           "//",         "//" + stars};
        const int errorsBefore = NVGetErrorCount();
        TNVMsgFields file;
        file.AppendFieldEx("Name", Name, std::string(DefaultName));
        file.AppendFieldEx("Caption", Caption, std::string(DefaultCaption));
        file.AppendFieldEx("Description", Description, std::string());
        // The report tree is parsed where it lies and written from there, never copied.
        const bool withReport = Report.GetFieldCount() > 0;
        // A report text that does not parse would be written cut short: write nothing.
        if (NVGetErrorCount() > errorsBefore)
            return false;
        return file.SaveToFile(fileName, &header, "ReportStruct", withReport ? &Report : nullptr);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TNVReportFile::LoadFromFile(const std::string& fileName) {
    try {
        const int errorsBefore = NVGetErrorCount();
        // The whole tree is parsed here, each field counted before it is kept, in a budget of
        // the load's own with the limits of Option.ini; a text that does not parse has recorded
        // where. A file larger than a report's text may be, or than the memory budget, is refused
        // before it is read.
        RunBudget budget;
        budget.SetLimitsFromSettings(IniFile(OptionIniPath()));
        const int64_t budgetBytes = std::min<int64_t>(budget.MemoryMB(), INT64_MAX >> 20) << 20;
        TNVMsgFields file;
        if (!file.LoadFromFile(fileName, std::min(budgetBytes, QVLimits::MaxReportTextBytes)))
            return false;
        // The report's text made again from its fields is about as long as the file's.
        const size_t fileBytes = file.TextBytes();
        budget.StartLoad();
        if (!file.AnalyzeWithin(budget)) {
            NVError(budget.MemoryMessage(), kSource, __LINE__);
            return false;
        }
        const int fields = file.GetFieldCount();
        if (NVGetErrorCount() > errorsBefore)
            return false;
        if (fields == 0) {
            NVError("文件\"" + fileName + "\"不是报表文件", kSource, __LINE__);
            return false;
        }
        TNVMsgField* report = file.FindByFieldName("ReportStruct");
        Name = file.FieldAsStringEx("Name", DefaultName);
        Caption = file.FieldAsStringEx("Caption", DefaultCaption);
        Description = file.FieldAsStringEx("Description", std::string());
        // Taken, not copied: the file's fields go with it.
        if (report && report->GetHasChildField())
            Report.AssignTaken(*report->GetChildFields(), fileBytes);
        else
            Report = TNVMsgFields();
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}
