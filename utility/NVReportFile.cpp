#include "utility/NVReportFile.h"

#include "platform/DateTime.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"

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
        file.AppendFieldEx("ReportStruct", Report);
        // A report text that does not parse would be written cut short: write nothing.
        if (NVGetErrorCount() > errorsBefore)
            return false;
        return file.SaveToFile(fileName, &header);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}

bool TNVReportFile::LoadFromFile(const std::string& fileName) {
    try {
        const int errorsBefore = NVGetErrorCount();
        TNVMsgFields file;
        if (!file.LoadFromFile(fileName))
            return false;
        // The whole tree is parsed here, each field counted before it is kept, in a budget of
        // the load's own with the limits of Option.ini; a text that does not parse has recorded
        // where.
        RunBudget budget;
        budget.SetLimitsFromSettings(IniFile(OptionIniPath()));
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
        if (report && report->GetHasChildField())
            Report = *report->GetChildFields();
        else
            Report = TNVMsgFields();
        return true;
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, __LINE__);
        return false;
    }
}
