// Report texts and the settings they leave in the model, read by the designer's document and by
// the print engine alike: both must come to the same values. Each text is read after Earlier.
#pragma once

#include <string>

#include "model/KTReport.h"

namespace qvtest {

// The settings a text leaves in the model, in one line.
inline std::string Settings(TKTReport& r) {
    const _QVObjectXch& s = r.ObjectSource;
    const _KTPapeSet& p = r.PapeSet;
    auto n = [](int v) { return std::to_string(v); };
    return "source " + s.Name + "/" + n(s.ID) + "/" + n(s.Type) + "/" + s.Description + "; paper " +
           p.PrinterName + "/" + p.PaperType + " " + n(p.PapeSize.cx) + "x" + n(p.PapeSize.cy) + " gaps " +
           n(p.PapeGap.Left) + "," + n(p.PapeGap.Top) + "," + n(p.PapeGap.Right) + "," + n(p.PapeGap.Bottom) +
           " cols " + n(p.Cols) + " layout " + n(p.Layout) + "; header " + n(r.GetPageHeaderType()) +
           " footer " + n(r.GetPageFooterType());
}

struct ReportPropertyCase {
    const char* name;
    std::string property; // what stands before "<ReportControl=": a "ReportProperty" or nothing
    std::string settings; // Settings after reading it
    std::string written;  // the "ReportProperty" a designer writes for those settings
};

// A report with every setting set: 297 × 420 mm, 10 mm margins, data source "sales".
inline const std::string kEarlierProperty =
    "<ReportProperty=<ObjectSource=<Name='sales'/><ID='7'/><Type='1'/><Description='月销售'/>/>"
    "<PapeSet=<PrinterName='P1'/><PaperType='A3'/><Cols='2'/><Layout='1'/><PapeSize_cx='297000'/>"
    "<PapeSize_cy='420000'/><PapeGap_Left='10000'/><PapeGap_Right='10000'/><PapeGap_Top='10000'/>"
    "<PapeGap_Bottom='10000'/>/><PageHeaderType='2'/><PageFooterType='1'/>/>";
inline const std::string kEarlierSettings =
    "source sales/7/1/月销售; paper P1/A3 297000x420000 gaps 10000,10000,10000,10000 cols 2 layout 1; "
    "header 2 footer 1";
inline const std::string kDefaultSettings =
    "source /-1/0/; paper /A4 210000x297000 gaps 25000,25000,25000,25000 cols 1 layout 0; header 0 footer 0";
inline const std::string kDefaultProperty = "<ReportProperty=<ObjectSource=/><PapeSet=/>/>";

inline const ReportPropertyCase kReportPropertyCases[] = {
    {"empty records, as default settings write them", kDefaultProperty, kDefaultSettings, kDefaultProperty},
    {"records missing", "<ReportProperty=<PageHeaderType='3'/>/>",
     "source /-1/0/; paper /A4 210000x297000 gaps 25000,25000,25000,25000 cols 1 layout 0; header 3 footer 0",
     "<ReportProperty=<ObjectSource=/><PapeSet=/><PageHeaderType='3'/>/>"},
    {"records holding a few values (the rest take defaults)",
     "<ReportProperty=<ObjectSource=<Name='select "
     "1'/><Type='3'/>/><PapeSet=<Cols='3'/><PapeGap_Right='25600'/>/>/>",
     "source select 1/-1/3/; paper /A4 210000x297000 gaps 25000,25000,25600,25000 cols 3 layout 0; header 0 "
     "footer 0",
     "<ReportProperty=<ObjectSource=<Name='select "
     "1'/><Type='3'/>/><PapeSet=<Cols='3'/><PapeGap_Right='25600'/>/>/>"},
    {"full records",
     "<ReportProperty=<ObjectSource=<Name='orders'/><ID='3'/><Type='2'/><Description='d'/>/>"
     "<PapeSet=<PrinterName='P2'/><PaperType='B5'/><Cols='4'/><Layout='1'/><PapeSize_cx='182000'/>"
     "<PapeSize_cy='257000'/><PapeGap_Left='1'/><PapeGap_Right='2'/><PapeGap_Top='3'/><PapeGap_Bottom='4'/>/>"
     "<PageHeaderType='1'/><PageFooterType='2'/>/>",
     "source orders/3/2/d; paper P2/B5 182000x257000 gaps 1,3,2,4 cols 4 layout 1; header 1 footer 2",
     "<ReportProperty=<ObjectSource=<Name='orders'/><ID='3'/><Type='2'/><Description='d'/>/>"
     "<PapeSet=<PrinterName='P2'/><PaperType='B5'/><Cols='4'/><Layout='1'/><PapeSize_cx='182000'/>"
     "<PapeSize_cy='257000'/><PapeGap_Left='1'/><PapeGap_Right='2'/><PapeGap_Top='3'/><PapeGap_Bottom='4'/>/>"
     "<PageHeaderType='1'/><PageFooterType='2'/>/>"},
    {"kinds that are not integers read as 0",
     "<ReportProperty=<ObjectSource=/><PapeSet=/><PageHeaderType='x'/>/>", kDefaultSettings,
     kDefaultProperty},
    // No settings in the text: the model keeps its own.
    {"no ReportProperty", "", kEarlierSettings, kEarlierProperty},
    {"empty ReportProperty", "<ReportProperty=/>", kEarlierSettings, kEarlierProperty},
};

} // namespace qvtest
