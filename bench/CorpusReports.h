// Reports a user makes, in every script: rows of a number and one wrapped text of 300 to 1,000
// bytes, and a grand total, for the corpus test (every page of each exported without a message,
// its text, emoji and the grand total kept) and bench_corpus (each script's PDF time against
// ASCII's).
#pragma once

#include "platform/RowSource.h"
#include "platform/Variant.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// A script's text: the sentence repeated (from a place that moves with the row, so that no two
// neighbouring rows read alike) to the row's length, and a word of it every page shows (for Bengali
// and Tamil the row mark: their glyphs are drawn, but pdftotext reads little of them from the PDF
// Qt writes).
struct CorpusScript {
    const char* name;
    const char* sentence;
    const char* word;
};

inline const CorpusScript kScripts[] = {
    {"ascii", "The quarterly report lists every order shipped from the northern warehouse, with its amount. ",
     "warehouse"},
    {"chinese", "本季度报表列出北方仓库发出的每一笔订单——金额￥1,234.50（含税）…共计", "仓库"},
    {"traditional_chinese", "本季度報表列出北方倉庫發出的每一筆訂單，金額與日期（含稅）。", "倉庫"},
    {"french",
     "Le rapport trimestriel énumère chaque commande expédiée de l'entrepôt, reçue à côté du garçon. ",
     "rapport"},
    {"german",
     "Der Quartalsbericht führt jede Bestellung auf, die aus dem nördlichen Lager verschickt wurde. ",
     "Lager"},
    {"russian", "Квартальный отчёт перечисляет каждый заказ, отправленный со склада. ", "заказ"},
    {"ukrainian", "Квартальний звіт містить кожне замовлення, відправлене з північного складу. ", "звіт"},
    {"greek", "Η τριμηνιαία αναφορά απαριθμεί κάθε παραγγελία από την αποθήκη. ", "αναφορά"},
    {"japanese", "四半期報告書には、北倉庫から出荷されたすべての注文がカタカナとひらがなで記載されています。",
     "倉庫"},
    {"korean", "분기 보고서에는 북부 창고에서 발송된 모든 주문이 나열되어 있습니다. ", "창고"},
    {"vietnamese", "Báo cáo quý liệt kê mọi đơn hàng được gửi từ kho phía bắc, kèm số tiền. ", "kho"},
    {"turkish", "Üç aylık rapor, kuzey deposundan gönderilen her siparişi tutarıyla listeler. ", "rapor"},
    {"polish", "Raport kwartalny wymienia każde zamówienie wysłane z północnego magazynu. ", "Raport"},
    {"arabic", "يسرد التقرير الفصلي كل طلب تم شحنه من المستودع الشمالي. ", "التقرير"},
    {"hebrew", "הדוח הרבעוני מפרט כל הזמנה שנשלחה מהמחסן הצפוני, עם הסכום שלה. ", "הזמנה"},
    {"thai", "รายงานรายไตรมาสแสดงคำสั่งซื้อทุกรายการที่จัดส่งจากคลังสินค้าทางเหนือพร้อมจำนวนเงิน ", "รายงาน"},
    {"hindi", "त्रैमासिक रिपोर्ट में उत्तरी गोदाम से भेजे गए हर ऑर्डर और उसकी राशि की सूची है। ", "गोदाम"},
    {"tamil", "காலாண்டு அறிக்கை வடக்கு கிடங்கிலிருந்து அனுப்பப்பட்ட ஒவ்வொரு ஆர்டரையும் பட்டியலிடுகிறது. ", "#"},
    {"bengali", "ত্রৈমাসিক প্রতিবেদনে উত্তরের গুদাম থেকে পাঠানো প্রতিটি অর্ডার ও তার পরিমাণ তালিকাভুক্ত। ", "#"},
    {"georgian", "კვარტალური ანგარიში ჩამოთვლის ჩრდილოეთ საწყობიდან გაგზავნილ ყველა შეკვეთას. ", "ანგარიში"},
    {"armenian",
     "Եռամսյակային հաշվետվությունը թվարկում է հյուսիսային պահեստից ուղարկված յուրաքանչյուր պատվեր։ ",
     "պատվեր"},
    {"mixed", "Order 42 — 订单￥12.50, café, заказ, παραγγελία, 注文, 주문, طلب, הזמנה, คำสั่ง, आदेश … ",
     "Order"},
    {"emoji",
     "Order 📦 shipped 🚚 from the factory 🏭, paid 💰 👍 ✅ ⭐ ☕ 🎉 📈 "
     "✉ ☎ ⚠ ❤ 😀 😂 🙂 🔥 🌍 🍎 ⏰ 📅 "
     "🔧 🔒 💡 📎 ✏ 🎁 🏠 🚗 ⚽ 🎵 🌟 🤔 🤣. ",
     "factory"},
};

// The bytes of a row's text: 300 to 1,000, moving with the row.
inline size_t RowBytes(int row) {
    return 300 + size_t(row) * 379 % 701;
}

// Whole characters of the sentence, from one of its words (the start, or a character after a
// space: no text starts with a mark), until the text has RowBytes.
inline std::string Text(const CorpusScript& script, int row) {
    const std::string sentence = script.sentence;
    std::vector<size_t> words{0}, ends;
    for (size_t i = 0; i < sentence.size(); ++i) {
        if ((static_cast<unsigned char>(sentence[i]) & 0xC0) != 0x80)
            ends.push_back(i);
        if (i > 0 && sentence[i - 1] == ' ')
            words.push_back(i);
    }
    ends.push_back(sentence.size());
    std::string text = "#" + std::to_string(row) + " ";
    const size_t bytes = RowBytes(row);
    size_t at = words[size_t(row) % words.size()];
    for (size_t k = 0; text.size() < bytes; at = ends[k + 1] % sentence.size()) {
        k = size_t(std::lower_bound(ends.begin(), ends.end(), at) - ends.begin());
        text.append(sentence, at, ends[k + 1] - at);
    }
    return text;
}

// The grand total the report footer shows for rows 1..rows.
inline std::string GrandTotal(int rows) {
    return "Total " + std::to_string(int64_t(rows) * (rows + 1) / 2);
}

// A4, the number at the left and the text wrapped in a box of 150 mm that grows with it; the
// report footer sums the numbers. The fields are n and t.
inline std::string Report() {
    return "<ReportProperty=<PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='210000'/><PapeSize_cy='297000'/>"
           "<PapeGap_Left='10000'/><PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>/>"
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='5'/"
           ">/>"
           "<Controls=<TKTEdit=<Name='N'/><Left='0'/><Top='0'/><Width='20'/><Height='5'/><Field='[n]'/>/>"
           "<TKTEdit=<Name='T'/><Left='25'/><Top='0'/><Width='150'/><Height='5'/><Field='[t]'/>"
           "<AutoSize='true'/><WordWrap='true'/><Font='宋体;0;-12;0;'/>/>/>/>"
           "<TQVReportFooter=<BandPropertys=<Height='5'/>/>"
           "<Controls=<TKTEdit=<Name='S'/><Left='0'/><Top='0'/><Width='60'/><Height='5'/>"
           "<Field='\"Total \" & Sum([n])'/>/>/>/>/>";
}

// The rows of a script, read like a query: n, and t its text.
class Rows : public RowSource {
public:
    Rows(const CorpusScript& script, int rows) {
        for (int i = 1; i <= rows; ++i)
            texts_.push_back(Text(script, i));
    }
    int FieldCount() const override { return 2; }
    std::string FieldName(int i) const override { return i == 0 ? "n" : "t"; }
    TFieldType FieldType(int i) const override { return i == 0 ? ftInteger : ftString; }
    int RecordCount() const override { return int(texts_.size()); }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    bool Eof() const override { return row_ >= texts_.size(); }
    bool Value(int i, Variant& out) override {
        out = i == 0 ? Variant(int(row_ + 1)) : Variant(texts_[row_]);
        return true;
    }
    std::string LastError() const override { return {}; }
    int64_t Bytes() const {
        int64_t bytes = 0;
        for (const std::string& t : texts_)
            bytes += int64_t(t.size());
        return bytes;
    }

private:
    std::vector<std::string> texts_;
    size_t row_ = 0;
};

} // namespace corpus
