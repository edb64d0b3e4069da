// Reports a user makes, in every script: rows of a number and one wrapped text of about 230 bytes,
// for the corpus test (every page of each exported without a budget message) and bench_corpus
// (each script's PDF time against ASCII's).
#pragma once

#include "platform/RowSource.h"
#include "platform/Variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// A script's text: the sentence repeated (from a place that moves with the row, so that no two
// neighbouring rows read alike) to about 230 bytes, and a word of it every page shows.
struct CorpusScript {
    const char* name;
    const char* sentence;
    const char* word;
};

inline const CorpusScript kScripts[] = {
    {"ascii", "The quarterly report lists every order shipped from the northern warehouse, with its amount. ",
     "warehouse"},
    {"chinese", "本季度报表列出北方仓库发出的每一笔订单——金额￥1,234.50（含税）…共计", "仓库"},
    {"french",
     "Le rapport trimestriel énumère chaque commande expédiée de l'entrepôt, reçue à côté du garçon. ",
     "rapport"},
    {"russian", "Квартальный отчёт перечисляет каждый заказ, отправленный со склада. ", "заказ"},
    {"greek", "Η τριμηνιαία αναφορά απαριθμεί κάθε παραγγελία από την αποθήκη. ", "αναφορά"},
    {"japanese", "四半期報告書には、北倉庫から出荷されたすべての注文がカタカナとひらがなで記載されています。",
     "倉庫"},
    {"korean", "분기 보고서에는 북부 창고에서 발송된 모든 주문이 나열되어 있습니다. ", "창고"},
    {"arabic", "يسرد التقرير الفصلي كل طلب تم شحنه من المستودع الشمالي. ", "التقرير"},
    {"mixed", "Order 42 — 订单￥12.50, café, заказ, παραγγελία, 注文, 주문, طلب … ", "Order"},
};

// Whole characters of the sentence, from its character at, until the text has about 230 bytes.
inline std::string Text(const CorpusScript& script, int row) {
    const std::string sentence = script.sentence;
    std::vector<size_t> starts;
    for (size_t i = 0; i < sentence.size(); ++i)
        if ((static_cast<unsigned char>(sentence[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    std::string text = "#" + std::to_string(row) + " ";
    for (size_t k = size_t(row) % starts.size(); text.size() < 226; k = (k + 1) % starts.size()) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : sentence.size();
        text.append(sentence, starts[k], end - starts[k]);
    }
    return text;
}

// A4, the number at the left and the text wrapped in a box of 150 mm that grows with it; the
// fields are n and t.
inline std::string Report() {
    return "<ReportProperty=<PapeSet=<Cols='1'/><Layout='0'/><PapeSize_cx='210000'/><PapeSize_cy='297000'/>"
           "<PapeGap_Left='10000'/><PapeGap_Right='10000'/><PapeGap_Top='10000'/><PapeGap_Bottom='10000'/>/>"
           "<PageHeaderType='0'/><PageFooterType='0'/>/><ReportControl=<TQVDetail=<BandPropertys=<Height='5'/"
           ">/>"
           "<Controls=<TKTEdit=<Name='N'/><Left='0'/><Top='0'/><Width='20'/><Height='5'/><Field='[n]'/>/>"
           "<TKTEdit=<Name='T'/><Left='25'/><Top='0'/><Width='150'/><Height='5'/><Field='[t]'/>"
           "<AutoSize='true'/><WordWrap='true'/><Font='宋体;0;-12;0;'/>/>/>/>/>";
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
