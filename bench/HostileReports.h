// Report texts of the shapes a hostile report takes (many controls in one band, deep nesting,
// many columns), built at any size for the benchmarks that measure growth.
#pragma once

#include <string>

namespace hostile {

inline std::string Label(int index, int left = 0) {
    return "<TKTLabel=<Name='L" + std::to_string(index) + "'/><Left='" + std::to_string(left) +
           "'/><Top='0'/><Width='10'/><Height='5'/><Caption='x'/>/>";
}

inline std::string Edit(const std::string& name, const std::string& field, bool autoSize = false,
                        int height = 5) {
    return "<TKTEdit=<Name='" + name + "'/><Left='0'/><Top='0'/><Width='20'/><Height='" +
           std::to_string(height) + "'/><Field='" + field + "'/>" + (autoSize ? "<AutoSize='true'/>" : "") +
           "/>";
}

inline std::string Band(const std::string& cls, const std::string& props, const std::string& controls) {
    return "<" + cls + "=<BandPropertys=" + props + "/><Controls=" + controls + "/>/>";
}

inline std::string Paper(int cols, int layout, int widthMM = 210) {
    return "<PapeSet=<Cols='" + std::to_string(cols) + "'/><Layout='" + std::to_string(layout) +
           "'/><PapeSize_cx='" + std::to_string(widthMM * 1000) +
           "'/><PapeSize_cy='297000'/><PapeGap_Left='10000'/>"
           "<PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>/>";
}

inline std::string Report(const std::string& bands, const std::string& paper = Paper(1, 0)) {
    return "<ReportProperty=" + paper +
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=" + bands + "/>";
}

// A detail of one field over the rows and a report footer of `controls` labels.
inline std::string FooterControls(int controls) {
    std::string footer;
    for (int i = 0; i < controls; ++i)
        footer += Label(i, i % 180);
    return Report(Band("TQVReportFooter", "<Height='5'/>", footer) +
                  Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `levels` nested groups, each keeping its instance together, with a one-label header.
inline std::string KeepTogether(int levels) {
    std::string groups;
    for (int i = 0; i < levels; ++i)
        groups += "<TQVGroup=<Field='[g]'/><KeepTogether='1'/><GroupHeader=<BandPropertys=<Height='1'/>/>"
                  "<Controls=" +
                  Label(i) + "/>/>/>";
    return Report(groups + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `levels` nested keep-together groups whose rows arrive out of order at every level: level i
// moves row i + 1 behind the others of its run (true, -1, sorts before false), so each level
// reorders a run of all but i rows.
inline std::string KeepTogetherUnsorted(int levels) {
    std::string groups;
    for (int i = 0; i < levels; ++i)
        groups += "<TQVGroup=<Field='[n] <> " + std::to_string(i + 1) +
                  "'/><KeepTogether='1'/><GroupHeader=<BandPropertys=<Height='1'/>/><Controls=" + Label(i) +
                  "/>/>/>";
    return Report(groups + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `groups` groups, each with a header and a footer, as the designer loads them.
inline std::string ManyGroups(int groups) {
    std::string text;
    for (int i = 0; i < groups; ++i)
        text +=
            "<TQVGroup=<Field='[g]'/><GroupHeader=<BandPropertys=<Height='5'/>/><Controls=" + Label(2 * i) +
            "/>/><GroupFooter=<BandPropertys=<Height='5'/>/><Controls=" + Label(2 * i + 1) + "/>/>/>";
    return Report(text + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// Columns across a page wide enough for them (2 mm each), a new row after every detail row.
inline std::string ColumnsAcross(int cols) {
    return Report(Band("TQVDetail", "<Height='5'/><NewRowOrCol='2'/>", Edit("E", "[n]")),
                  Paper(cols, 1, 2 * cols + 20));
}

// `controls` empty labels in the detail band.
inline std::string EmptyLabels(int controls) {
    std::string labels;
    for (int i = 0; i < controls; ++i)
        labels += "<TKTLabel=<Name='L" + std::to_string(i) + "'/>/>";
    return Report(Band("TQVDetail", "<Height='5'/>", labels));
}

// A detail row whose auto-sized box sums an argument that reads the print date: every row's
// box computes it over all the rows.
inline std::string PrintDateAggregate() {
    return Report(Band("TQVDetail", "<Height='5'/>", Edit("E", "Sum([n] + Day(PrintDate))", true)));
}

// A detail field and a report footer of `boxes` auto-sized boxes that each sum an argument
// reading a property of that field: laid out, each box computes it over all the rows. The
// boxes are as high as their one line needs, so that none grows over the others.
inline std::string ControlAggregateBoxes(int boxes) {
    std::string footer;
    for (int i = 0; i < boxes; ++i)
        footer += Edit("S" + std::to_string(i), "Sum([n] + E.Width)", true, 4);
    return Report(Band("TQVReportFooter", "<Height='5'/>", footer) +
                  Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]", true)));
}

// One row a page, and a page footer that sums an argument reading the text of the row's
// field: painted, each page's footer computes it over all the rows.
inline std::string PagedControlAggregate() {
    return Report(Band("TQVPageFooter", "<Height='5'/>", Edit("F", "Sum([n] + Len(E.Text))")) +
                  Band("TQVDetail", "<Height='5'/><ForceNewPage='1'/>", Edit("E", "[n]", true)));
}

// `groups` groups whose headers hold one label and no band properties: each header is named
// by the designer, as none is given.
inline std::string UnnamedGroupHeaders(int groups) {
    std::string text;
    for (int i = 0; i < groups; ++i)
        text += "<TQVGroup=<Field='[g]'/><GroupHeader=<Controls=" + Label(i) + "/>/>/>";
    return Report(text + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `levels` nested groups on the row number whose headers are empty: every row is a run at
// every level, and no band shows one.
inline std::string NestedEmptyHeaders(int levels) {
    std::string groups;
    for (int i = 0; i < levels; ++i)
        groups += "<TQVGroup=<Field='[n]'/><GroupHeader=<BandPropertys=<Height='1'/>/><Controls=/>/>/>";
    return Report(groups + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `fields` auto-sized fields at one place in the detail band: the first that grows stretches
// all the others.
inline std::string GrowingAtOnePlace(int fields) {
    std::string controls;
    for (int i = 0; i < fields; ++i)
        controls += Edit("E" + std::to_string(i), "[n] & Chr(13) & [n]", true, 1);
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// A page header whose word-wrapped box holds a text of `chars` characters, one row a page: each
// page paints the same long text.
inline std::string WrappedHeaderText(int chars) {
    return Report(Band("TQVPageHeader", "<Height='20'/>",
                       "<TKTEdit=<Name='H'/><Left='0'/><Top='0'/><Width='60'/><Height='20'/><Field='String(" +
                           std::to_string(chars) + ", \"a\")'/><WordWrap='true'/>/>") +
                  Band("TQVDetail", "<Height='5'/><ForceNewPage='1'/>", Edit("E", "[n]")));
}

// One field whose expression adds the row number `terms` times.
inline std::string LongSum(int terms) {
    std::string field = "[n]";
    for (int i = 1; i < terms; ++i)
        field += " + [n]";
    return Report(Band("TQVDetail", "<Height='5'/>", Edit("E", field, true)));
}

} // namespace hostile
