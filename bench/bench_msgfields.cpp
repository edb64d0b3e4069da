// Parse and write speed of the named-field text, against an XML parser on the same content,
// and the cost of appending to a growing list.
#include "bench/BenchTime.h"
#include "utility/NVMsgFields.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Seconds;

// Six captions mixing CJK text, full-width punctuation and an apostrophe; Control picks one by i %
// 6, so each run of six controls uses every kind.
const char* const kCaptions[] = {"客户名称",       "订单编号",      "合计金额（元）",
                                 "备注：按月汇总", "Quilvane 报表", "It's a label"};

// Fields are mostly integers and short strings built from i; every seventh control (i = 0, 7, 14,
// …) also gets a Memo with CRLF breaks, so the parser meets multi-line values too.
TNVMsgFields Control(int i) {
    TNVMsgFields c;
    c.AppendField("Name", "Label" + std::to_string(i));
    c.AppendField("Left", i % 180);
    c.AppendField("Top", i % 20);
    c.AppendField("Width", 30);
    c.AppendField("Height", 6);
    c.AppendField("Caption", std::string(kCaptions[i % 6]));
    c.AppendField("Font", "宋体;-2147483640;-12;0;");
    c.AppendField("FrameStyle", 5);
    c.AppendField("Expression", "[订单].[金额] * 1.17 + " + std::to_string(i));
    if (i % 7 == 0)
        c.AppendField("Memo", std::string("第一行\r\n第二行\r\n第三行"));
    return c;
}

TNVMsgFields Band(int controls, int seed) {
    TNVMsgFields props;
    props.AppendField("Height", 20 + seed % 10);
    props.AppendField("Visible", true);
    TNVMsgFields list;
    for (int i = 0; i < controls; ++i)
        list.AppendField(i % 5 == 0 ? "TKTEdit" : "TKTLabel", Control(seed * 100 + i));
    TNVMsgFields band;
    band.AppendField("BandPropertys", props);
    band.AppendField("Controls", list);
    return band;
}

// About 10 MB of report text: reports with bands and controls, and one long picture.
std::string ReportText() {
    TNVMsgFields root;
    std::string hex;
    // One million pseudo-random bytes become 2,000,000 hex digits, reserved up front so the string
    // is not regrown.
    hex.reserve(2'000'000);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 1'000'000; ++i) {
        // The unsigned product wraps modulo 2^32 and >> 24 keeps its top 8 bits, so v is 0..255;
        // its high and low nibbles pick the two digits.
        const unsigned v = (static_cast<unsigned>(i) * 2654435761u) >> 24;
        hex += digits[v >> 4];
        hex += digits[v & 15];
    }
    // The loop stops once the reports' own texts sum to 10,000,000 bytes; whatever root adds
    // around each report is not counted.
    size_t size = 0;
    for (int r = 0; size < 10'000'000; ++r) {
        TNVMsgFields report;
        TNVMsgFields property;
        property.AppendField("Caption", "销售报表" + std::to_string(r));
        property.AppendField("Description", std::string("按客户汇总的月度销售"));
        report.AppendField("ReportProperty", property);
        TNVMsgFields control;
        control.AppendField("TQVPageHeader", Band(10, r));
        control.AppendField("TQVDetail", Band(40, r + 1));
        control.AppendField("TQVPageFooter", Band(6, r + 2));
        // Only the first report carries the picture, so the long hex value appears once in the
        // whole text.
        if (r == 0) {
            TNVMsgFields picture;
            picture.AppendField("Name", "Logo");
            picture.AppendField("ImageDetail", hex);
            control.AppendField("TKTImage", picture);
        }
        report.AppendField("ReportControl", control);
        size += report.GetMsgFieldsStr().size();
        root.AppendField("Report", report);
    }
    return root.GetMsgFieldsStr();
}

// Only &, < and > are escaped, which is enough for element text; quotes pass through unchanged.
void AppendXmlEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
            break;
        }
    }
}

// The same tree as XML: one element per field.
void AppendXml(std::string& out, TNVMsgFields& list) {
    // A field with children becomes an element wrapping their elements, otherwise an element
    // holding its escaped value; field names are used as tag names unchanged.
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        TNVMsgField* field = list.GetFields(i);
        out += '<' + field->GetFieldName() + '>';
        if (field->GetHasChildField())
            AppendXml(out, *field->GetChildFields());
        else
            AppendXmlEscaped(out, field->GetFieldValue());
        out += "</" + field->GetFieldName() + '>';
    }
}

template <class F> double Best(int runs, F f) {
    // The result is the smallest time f returns; with runs 0 it stays 1e30.
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, f());
    return best;
}

} // namespace

int main() {
    const std::string text = ReportText();
    std::string xml = "<root>";
    {
        TNVMsgFields tree(text);
        AppendXml(xml, tree);
    }
    xml += "</root>";
    const double mb = static_cast<double>(text.size()) / 1e6;
    const double xmlMb = static_cast<double>(xml.size()) / 1e6;

    // Best of interleaved runs, so both parsers meet the same machine load.
    size_t fields = 0;
    double ours = 1e30, peer = 1e30;
    // Nine rounds alternate the parsers and each keeps its fastest time; fields sums the counts so
    // the parsed result is used.
    for (int run = 0; run < 9; ++run) {
        {
            const auto t0 = Clock::now();
            TNVMsgFields parsed(text);
            fields += static_cast<size_t>(parsed.GetFieldCount());
            ours = std::min(ours, Seconds(t0));
        }
        {
            // The document is built before t0 and timing stops before it is destroyed, so only
            // load_buffer is timed.
            pugi::xml_document doc;
            const auto t0 = Clock::now();
            const pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
            peer = std::min(peer, Seconds(t0));
            if (!result)
                std::fprintf(stderr, "XML parse failed: %s\n", result.description());
        }
    }
    TNVMsgFields tree(text);
    tree.GetFieldCount();
    const double write = Best(5, [&] {
        TNVMsgField* first = tree.GetFields(0);
        first->SetFieldName(first->GetFieldName()); // drops the cached text, keeps the content
        // Timing starts after the rename, so only GetMsgFieldsStr is measured.
        const auto t0 = Clock::now();
        const std::string out = tree.GetMsgFieldsStr();
        const auto t1 = Clock::now();
        return Seconds(t0, t1);
    });

    std::printf("msgfields_text_mb: %.2f\n", mb);
    std::printf("msgfields_parse_mb_per_s: %.1f\n", mb / ours);
    std::printf("pugixml_parse_mb_per_s: %.1f\n", xmlMb / peer);
    // A ratio above 1 means TNVMsgFields took longer than pugixml on the same content, even though
    // the two texts differ in size.
    std::printf("msgfields_parse_ratio_vs_pugixml: %.3f\n", ours / peer);
    std::printf("msgfields_serialise_mb_per_s: %.1f\n", mb / write);

    // Appending stays linear: the mean time of the last 1,000 of 100,000 appends over that of
    // the first 1,000; the median of five lists.
    std::vector<double> growths;
    for (int run = 0; run < 5; ++run) {
        TNVMsgFields list;
        constexpr int count = 100'000, window = 1'000;
        Clock::time_point block = Clock::now();
        double first = 0;
        for (int i = 0; i < count; ++i) {
            // first covers appends 0 to 999; block is reset after append 98,999, so Seconds(block)
            // at the end covers the last 1,000 appends (99,000 to 99,999).
            list.AppendField("Field", i);
            if (i == window - 1)
                first = Seconds(block);
            if (i == count - window - 1)
                block = Clock::now();
        }
        growths.push_back(Seconds(block) / first);
    }
    std::sort(growths.begin(), growths.end());
    // With five sorted ratios the median is index 2; a value near 1 means the last appends cost
    // about as much as the first.
    const double growth = growths[growths.size() / 2];
    std::printf("msgfields_append_growth: %.3f\n", growth);
    return 0;
}
