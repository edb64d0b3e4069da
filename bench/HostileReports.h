// Report texts of the shapes a hostile report takes (many controls in one band, deep nesting,
// many columns), built at any size for the benchmarks that measure growth.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// Shapes within every limit whose product of sizes stalls or exhausts a run unless the run's
// budgets stop it. Each takes the sizes it is measured at; rows come from the bench's data.

// `labels` labels in every detail row (990,000 rows at 20 labels: objects near their limit).
inline std::string LabelsEveryRow(int labels) {
    std::string controls;
    for (int i = 0; i < labels; ++i)
        controls += Label(i, (i % 18) * 10);
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// Filler rows under a detail band of `edits` fields: a page tall enough for 10,000 filler rows.
inline std::string FillerRowsWideBand(int edits) {
    std::string controls;
    for (int i = 0; i < edits; ++i)
        controls += Edit("E" + std::to_string(i), "[n]", false, 1);
    return "<ReportProperty=<PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='210000'/><PapeSize_cy='10000000'/>"
           "<PapeGap_Left='0'/><PapeGap_Right='0'/><PapeGap_Top='0'/><PapeGap_Bottom='0'/>/>"
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=" +
           Band("TQVDetail", "<Height='1'/><FillBlankRows='true'/>", controls) + "/>";
}

// The bytes of a bitmap of `width` x `height` pixels at `bits` a pixel, of the given compression
// (0 none, 1 RLE8), colour table (0xRRGGBB each) and pixel data, whatever the data holds: when it
// is less than the lines need, the header declares more than the data holds.
inline std::string BmpBytes(int width, int height, int bits, unsigned compression,
                            const std::vector<unsigned>& colours, const std::string& data) {
    const unsigned offset = 54 + 4 * unsigned(colours.size());
    std::string bytes = "BM";
    auto put = [&bytes](unsigned value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
    };
    for (const auto& [value, size] :
         std::vector<std::pair<unsigned, int>>{{offset + unsigned(data.size()), 4},
                                               {0, 4},
                                               {offset, 4},
                                               {40, 4},
                                               {unsigned(width), 4},
                                               {unsigned(height), 4},
                                               {1, 2},
                                               {unsigned(bits), 2},
                                               {compression, 4},
                                               {unsigned(data.size()), 4},
                                               {2835, 4},
                                               {2835, 4},
                                               {unsigned(colours.size()), 4},
                                               {0, 4}})
        put(value, size);
    for (const unsigned colour : colours)
        put(colour & 0xFFFFFF, 4);
    return bytes + data;
}

inline std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        hex[2 * i] = digits[c >> 4];
        hex[2 * i + 1] = digits[c & 15];
    }
    return hex;
}

// The hex text of a bitmap of 8 bits a pixel (see BmpBytes).
inline std::string Bitmap8Hex(int width, int height, unsigned compression,
                              const std::vector<unsigned>& colours, const std::string& data) {
    return HexOf(BmpBytes(width, height, 8, compression, colours, data));
}

// The hex text of an RLE8 bitmap of width x height pixels that only ends (60 bytes): every
// pixel takes the first colour, `colour` (0xRRGGBB).
inline std::string EmptyRle8Hex(int width, int height, unsigned colour = 0x336699) {
    return Bitmap8Hex(width, height, 1, {colour}, std::string("\0\1", 2));
}

// `count` pictures embedded in the report header, each an RLE8 bitmap at the pixel limit.
inline std::string LargePictures(int count) {
    const std::string hex = EmptyRle8Hex(8192, 4096);
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 8) * 20) +
                    "'/><Top='" + std::to_string((i / 8) * 20) +
                    "'/><Width='20'/><Height='20'/><Stretch='true'/><PictureType='1'/><ImageDetail='" + hex +
                    "'/>/>";
    return Report(Band("TQVReportHeader", "<Height='200'/>", controls) +
                  Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// The bytes of an uncompressed BMP of width x height pixels at `bits` a pixel, with a table of
// `colours` entries (the first `colour`, the rest black) and `dataBytes` bytes of pixel data, each
// `fill`.
inline std::string UncompressedBmp(int width, int height, int bits, int colours, size_t dataBytes,
                                   unsigned colour = 0x336699, char fill = 0) {
    std::vector<unsigned> table(size_t(std::max(colours, 0)), 0);
    if (!table.empty())
        table[0] = colour;
    return BmpBytes(width, height, bits, 0, table, std::string(dataBytes, fill));
}

// A picture of 8 bits and 2 colours (`colour` and black) that declares `width` x `height` pixels,
// uncompressed, and holds 16 bytes of their data: 78 bytes, its lines all but missing.
inline std::string TruncatedBmp(int width = 8192, int height = 4096, unsigned colour = 0x336699) {
    return UncompressedBmp(width, height, 8, 2, 16, colour, '\1');
}
inline std::string TruncatedPictureHex(int width, int height, unsigned colour = 0x336699) {
    return HexOf(TruncatedBmp(width, height, colour));
}

// `count` truncated pictures of 8,192 x 4,096 pixels (see TruncatedPictureHex), each of a colour
// of its own, stretched over boxes of 5 x 5 mm, 40 side by side: a thousand show in the top
// 125 mm of the report header.
inline std::string TruncatedPictures(int count) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 40) * 5) +
                    "'/><Top='" + std::to_string((i / 40) * 5 % 125) +
                    "'/><Width='5'/><Height='5'/><Stretch='true'/><PictureType='1'/><ImageDetail='" +
                    TruncatedPictureHex(8192, 4096, unsigned(i) * 2654435761u) + "'/>/>";
    return Report(Band("TQVReportHeader", "<Height='130'/>", controls));
}

// `count` embedded pictures of the given bytes in the report header, in boxes of 20 mm: the text
// made in place, so that making it holds no copy of it beside the text itself.
inline std::string EmbeddedPictures(int count, const std::string& bytes) {
    const std::string hex = HexOf(bytes);
    const std::string shell = Report(Band("TQVReportHeader", "<Height='200'/>", "\x01") +
                                     Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
    const size_t at = shell.find('\x01');
    std::string text;
    text.reserve(shell.size() + size_t(count) * (hex.size() + 160));
    text.append(shell, 0, at);
    for (int i = 0; i < count; ++i) {
        text += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 8) * 20) +
                "'/><Top='" + std::to_string((i / 8) % 10 * 20) +
                "'/><Width='20'/><Height='20'/><Stretch='true'/><PictureType='1'/><ImageDetail='";
        text += hex;
        text += "'/>/>";
    }
    text.append(shell, at + 1);
    return text;
}

// `count` one-bit pictures of 8,192 x 4,096 pixels with a one-colour table and all their data
// (4 MB each, 8 MB of report text).
inline std::string OneBitPictures(int count) {
    return EmbeddedPictures(count, UncompressedBmp(8192, 4096, 1, 1, size_t(8192 / 8) * 4096));
}

// A data-bound picture of the field "pic" in a detail row, in a box of 20 mm.
inline std::string DataBoundPicture() {
    return Report(Band("TQVDetail", "<Height='22'/>",
                       "<TKTDBImage=<Name='P'/><Left='0'/><Top='0'/><Width='20'/><Height='20'/>"
                       "<Stretch='true'/><Field='[pic]'/>/>"));
}

// One field of a long text joined to the row's number in every row.
inline std::string LongTextEveryRow(int spaces) {
    return Report(
        Band("TQVDetail", "<Height='5'/>", Edit("E", "Space(" + std::to_string(spaces) + ") & [n]")));
}

// One field whose date picture is `count` letters "c", each written as 19 bytes.
inline std::string DatePictureOfMany(int count) {
    return Report(Band("TQVDetail", "<Height='5'/>",
                       Edit("E", "Len(FormatDate(String(" + std::to_string(count) + ", \"c\"), 45000.5))")));
}

// One field searching `length` letters "a" for `needle` of them and a "b": each place the needle
// is tried matches all but its last byte.
inline std::string RepeatedNeedle(int length, int needle) {
    return Report(Band("TQVDetail", "<Height='5'/>",
                       Edit("E", "InStr(1, String(" + std::to_string(length) + ", \"a\"), String(" +
                                     std::to_string(needle) + ", \"a\") & \"b\", 1)")));
}

// `edits` fields, each joining the next one's text twice: the texts double down the chain.
inline std::string DoublingChain(int edits) {
    std::string controls;
    for (int i = 0; i < edits; ++i) {
        const std::string next = "E" + std::to_string(i + 1);
        controls +=
            Edit("E" + std::to_string(i), i + 1 == edits ? "[n]" : next + ".Text & " + next + ".Text");
    }
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// `edits` fields, each reading the next one's text: the last one's text of `length` letters
// passes down the chain.
inline std::string ReadChain(int edits, int length) {
    std::string controls;
    for (int i = 0; i < edits; ++i)
        controls +=
            Edit("E" + std::to_string(i), i + 1 == edits ? "String(" + std::to_string(length) + ", \"a\")"
                                                         : "E" + std::to_string(i + 1) + ".Text");
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// One field of `length` characters, 200 mm wide, auto-sized or wrapped.
inline std::string TextAtTheLimit(int length, bool wordWrap) {
    return Report(Band("TQVDetail", "<Height='5'/>",
                       "<TKTEdit=<Name='E'/><Left='0'/><Top='0'/><Width='200'/><Height='5'/><Field='String(" +
                           std::to_string(length) + ", \"a\")'/>" +
                           (wordWrap ? "<WordWrap='true'/>" : "<AutoSize='true'/>") + "/>"));
}

// `edits` auto-sized fields in one band.
inline std::string AutoSizeGrowth(int edits) {
    std::string controls;
    for (int i = 0; i < edits; ++i)
        controls += Edit("E" + std::to_string(i), "[n]", true);
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// An aggregate over the page number in the detail, one row a page.
inline std::string PageAggregateEveryRow() {
    return Report(Band("TQVDetail", "<Height='5'/><ForceNewPage='1'/>", Edit("E", "Sum([n] + Page)", true)));
}

// `edits` page-footer aggregates over the page number.
inline std::string PageFooterAggregates(int edits) {
    std::string footer;
    for (int i = 0; i < edits; ++i)
        footer += Edit("F" + std::to_string(i), "Sum([n] + Page + " + std::to_string(i) + ")");
    return Report(Band("TQVPageFooter", "<Height='5'/>", footer) +
                  Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `levels` nested keep-together groups on a key that reads the page.
inline std::string KeepTogetherOnPage(int levels) {
    std::string groups;
    for (int i = 0; i < levels; ++i)
        groups += "<TQVGroup=<Field='[g] + Page * "
                  "0'/><KeepTogether='1'/><GroupHeader=<BandPropertys=<Height='1'/>/>"
                  "<Controls=" +
                  Label(i) + "/>/>/>";
    return Report(groups + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// One field whose expression is `[n] + [n] + ...` of about `bytes` characters.
inline std::string LongExpression(int bytes) {
    std::string expression = "[n]";
    while (int(expression.size()) < bytes)
        expression += " + [n]";
    return Report(Band("TQVDetail", "<Height='5'/>", Edit("E", expression)));
}

// `fields` fields in one detail band, each adding 1 to itself `terms` times ("1+1+..."): texts
// lexed into millions of tokens.
inline std::string LongTermFields(int fields, int terms) {
    std::string expression = "1";
    expression.reserve(size_t(terms) * 2);
    for (int i = 1; i < terms; ++i)
        expression += "+1";
    std::string controls;
    for (int i = 0; i < fields; ++i)
        controls += Edit("E" + std::to_string(i), expression);
    return Report(Band("TQVDetail", "<Height='5'/>", controls));
}

// A group whose key is `spaces` blanks and the row number mod 7, its key in the header: every
// row keeps a long key while the rows are sorted.
inline std::string LongGroupKeys(int spaces) {
    return Report("<TQVGroup=<Field='Space(" + std::to_string(spaces) +
                  ") & ([n] mod 7)'/><GroupHeader=<BandPropertys=<Height='5'/>/><Controls=" +
                  Edit("K", "[n] mod 7") + "/>/>/>" + Band("TQVDetail", "<Height='5'/>", Edit("E", "[n]")));
}

// `labels` auto-sized labels on one page, each in a font of its own: `fonts` "sizes" gives each
// the next of the 20,000 pixel sizes, then the next style; "families" a family name of its own
// (every unknown name stands for the default font); anything else one font for all.
inline std::string FontPerLabel(int labels, const std::string& fonts) {
    std::string controls;
    for (int i = 0; i < labels; ++i) {
        const std::string font = fonts == "families" ? "F" + std::to_string(i) + ";0;-12;0;"
                                 : fonts == "sizes"  ? "宋体;0;" + std::to_string(-(1 + i % 20000)) + ";" +
                                                          std::to_string((i / 20000) % 16) + ";"
                                                    : "宋体;0;-12;0;";
        controls += "<TKTLabel=<Name='L" + std::to_string(i) + "'/><Left='" + std::to_string(i % 180) +
                    "'/><Top='" + std::to_string(i % 200) +
                    "'/><Width='10'/><Height='5'/><Caption='Ab'/><AutoSize='true'/><Font='" + font + "'/>/>";
    }
    return Report(Band("TQVDetail", "<Height='250'/>", controls));
}

// An ordinary report to measure the budgets against: a page header and a page footer with the
// page numbers, three fields a row, a group on [g] with its key in the header and a count and a
// sum in the footer; `grouped` false leaves the detail alone.
inline std::string Ordinary(bool grouped) {
    const std::string detail = Band("TQVDetail", "<Height='5'/>",
                                    "<TKTEdit=<Name='n'/><Left='0'/><Top='0'/><Width='20'/><Height='5'/>"
                                    "<Field='[n]'/>/><TKTEdit=<Name='s'/><Left='30'/><Top='0'/><Width='40'/>"
                                    "<Height='5'/><Field='\"行 \" & [n]'/>/><TKTEdit=<Name='v'/><Left='80'/>"
                                    "<Top='0'/><Width='20'/><Height='5'/><Field='[n] * 3'/>/>");
    if (!grouped)
        return Report(detail);
    return Report(Band("TQVPageHeader", "<Height='10'/>", Label(0)) +
                  Band("TQVPageFooter", "<Height='10'/>",
                       Edit("pageno", "\"第 \" & Page & \" 页 共 \" & Pages & \" 页\"")) +
                  detail + "<TQVGroup=<Field='[g]'/><GroupHeader=<BandPropertys=<Height='6'/>/><Controls=" +
                  Edit("gk", "[g]") + "/>/><GroupFooter=<BandPropertys=<Height='6'/>/><Controls=" +
                  Edit("count", "Count()") + Edit("sum", "Sum([n])") + "/>/>/>");
}

// `fields` band properties of no known name, eight bytes each: the report text's parse keeps
// a field for each.
inline std::string UnknownFields(int fields) {
    std::string props;
    props.reserve(size_t(fields) * 8);
    for (int i = 0; i < fields; ++i)
        props += "<U=1/>\r\n";
    return Report(Band("TQVDetail", "<Height='5'/>" + props, ""));
}

// A page of `widthMM` x `heightMM` millimetres without margins holding `bands` in its report.
inline std::string BarePage(int widthMM, int heightMM, const std::string& bands) {
    return "<ReportProperty=<PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='" +
           std::to_string(widthMM * 1000) + "'/><PapeSize_cy='" + std::to_string(heightMM * 1000) +
           "'/><PapeGap_Left='0'/><PapeGap_Right='0'/><PapeGap_Top='0'/><PapeGap_Bottom='0'/>/>"
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=" +
           bands + "/>";
}

// A detail band 1 mm high of `labels` labels 1 mm high side by side, filling blank rows when
// asked, on a page 10,000 mm wide and `pageHeightMM` high: one row on the 10,000 mm page makes
// 9,999 rows of labels on one page; 9,999 rows on pages 5 mm high make the same objects over
// 2,000 pages.
inline std::string LabelRows(int labels, int pageHeightMM, bool fillBlankRows) {
    std::string controls;
    for (int i = 0; i < labels; ++i)
        controls += "<TKTLabel=<Name='L" + std::to_string(i) + "'/><Left='" + std::to_string(i * 20) +
                    "'/><Top='0'/><Width='20'/><Height='1'/><Caption='x'/>/>";
    return BarePage(10000, pageHeightMM,
                    Band("TQVDetail",
                         std::string("<Height='1'/>") + (fillBlankRows ? "<FillBlankRows='true'/>" : ""),
                         controls));
}

// `count` pictures at the pixel limit, each stretched over a box of 180 x 90 mm (the picture's
// own 8,192 x 4,096 pixels are about what a device of 1,200 dpi takes for that box).
inline std::string PicturesInLargeBoxes(int count) {
    const std::string hex = EmptyRle8Hex(8192, 4096);
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 2) * 190) +
                    "'/><Top='" + std::to_string((i / 2) * 95) +
                    "'/><Width='180'/><Height='90'/><Stretch='true'/><PictureType='1'/><ImageDetail='" + hex +
                    "'/>/>";
    const int height = (count + 1) / 2 * 95;
    return BarePage(400, height + 10,
                    Band("TQVReportHeader", "<Height='" + std::to_string(height) + "'/>", controls));
}

// `count` pictures of 1,024 x 1,024 pixels, each of a colour of its own, in boxes of 2 x 2 mm,
// 200 side by side on a page 400 mm wide and as high as they need.
inline std::string PicturesInSmallBoxes(int count) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls += "<TKTImage=<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string((i % 200) * 2) +
                    "'/><Top='" + std::to_string((i / 200) * 2) +
                    "'/><Width='2'/><Height='2'/><Stretch='true'/><PictureType='1'/><ImageDetail='" +
                    EmptyRle8Hex(1024, 1024, unsigned(i) * 2654435761u) + "'/>/>";
    const int height = (count + 199) / 200 * 2;
    return BarePage(400, height,
                    Band("TQVReportHeader", "<Height='" + std::to_string(height) + "'/>", controls));
}

// `edits` auto-sized fields spread down one detail band 10,000 mm high, six side by side at
// each millimetre: each field's text needs another height than its box, and every field below
// it moves.
inline std::string AutoSizeTallBand(int edits) {
    std::string controls;
    for (int i = 0; i < edits; ++i)
        controls += "<TKTEdit=<Name='E" + std::to_string(i) + "'/><Left='" + std::to_string((i % 6) * 30) +
                    "'/><Top='" + std::to_string(i / 6 % 9995) +
                    "'/><Width='25'/><Height='5'/><Field='[n]'/><AutoSize='true'/>/>";
    return Report(Band("TQVDetail", "<Height='10000'/>", controls));
}

// `lines` lines two units wide in `style` (2 dotted, 1 dashed, 0 solid), each 9,990 mm long, across
// a page 10,000 mm square, one above another in the top 200 mm: a view of the page's corner at
// 100 % (300 x 225 mm) crosses every one of them, and shows 295 mm of each.
inline std::string LongLines(int lines, int style = 2) {
    std::string controls;
    for (int i = 0; i < lines; ++i)
        controls += "<TKTLine=<Name='D" + std::to_string(i) + "'/><Left='5'/><Top='" +
                    std::to_string(i % 200) + "'/><Width='9990'/><Height='1'/><Bias='2'/><LineStyle='" +
                    std::to_string(style) + "'/><LineWidth='2'/>/>";
    return BarePage(10000, 10000, Band("TQVReportHeader", "<Height='9999'/>", controls));
}

// One field of `field` (an expression) in a box `widthMM` wide and 5 mm high, word-wrapped when
// asked, in `font` (font text).
inline std::string TextField(const std::string& field, int widthMM, bool wordWrap,
                             const std::string& font = "宋体;0;-12;0;") {
    return Report(Band("TQVDetail", "<Height='5'/>",
                       "<TKTEdit=<Name='E'/><Left='0'/><Top='0'/><Width='" + std::to_string(widthMM) +
                           "'/><Height='5'/><Field='" + field + "'/><Font='" + font + "'/>" +
                           (wordWrap ? "<WordWrap='true'/>" : "") + "/>"));
}

// A label 60 mm wide whose caption is `piece` repeated to about `bytes` bytes, in `font`.
inline std::string LongCaption(const std::string& piece, size_t bytes,
                               const std::string& font = "宋体;0;-12;0;") {
    std::string caption;
    caption.reserve(bytes + piece.size());
    while (caption.size() < bytes)
        caption += piece;
    return Report(Band("TQVDetail", "<Height='5'/>",
                       "<TKTLabel=<Name='L'/><Left='0'/><Top='0'/><Width='60'/><Height='5'/><Caption='" +
                           caption + "'/><Font='" + font + "'/>/>"));
}

// The texts that cost the shaper most, for a field's expression: "a" and `count` combining acute
// accents, "a" and zero-width spaces, "a" and tabs, `count` of é, of a Hebrew and of a Devanagari
// letter; and the piece of a caption whose directions alternate.
inline std::string CombiningMarks(int count) {
    return "\"a\" & String(" + std::to_string(count) + ", \"\xCC\x81\")";
}
inline std::string ZeroWidthSpaces(int count) {
    return "\"a\" & String(" + std::to_string(count) + ", \"\xE2\x80\x8B\")";
}
inline std::string Tabs(int count) {
    return "\"a\" & String(" + std::to_string(count) + ", Chr(9)) & \"a\"";
}
inline std::string Repeated(int count, const char* letter) {
    return "String(" + std::to_string(count) + ", \"" + letter + "\")";
}
constexpr const char* kLatinAccented = "\xC3\xA9";           // é
constexpr const char* kHebrew = "\xD7\x90";                  // א
constexpr const char* kDevanagari = "\xE0\xA4\x95";          // क
constexpr const char* kAlternating = "ab \xD7\x90\xD7\x91 "; // "ab אב "

} // namespace hostile
