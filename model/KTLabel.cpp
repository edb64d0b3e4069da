/*
 * Makes the label: its default text and white color, and a Caption property that reads and writes
 * the text. Its lines are laid out again when it is loaded or, in the designer, when a property
 * that affects layout changes. With AutoSize on, the designer also resizes it to the text's
 * preferred size.
 */
#include "model/KTLabel.h"

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTLabel";
}

TKTLabel::TKTLabel(void* owner, TKTReport* report) : TKTCustomText(owner, report) {
    SetText("标签");
    SetColor(0xFFFFFF);
}

void TKTLabel::DefineProperties() {
    TKTCustomText::DefineProperties();
    AddStringProperty(
        "标签", "Caption", "标题", [this](const std::string& v) { SetText(v); }, [this] { return GetText(); },
        QV_ATTR(new TQVPropertyContain::TQVCaptionProPickBox(GetReport())));
    ChangeFlags("Text", 0, pfStored | pfInExpressions, kSource, 17);
    SetIntDefault("Color", 0xFFFFFF, kSource, 18);
    AddNoFormatCopy("Caption", kSource, 20);
}

TKTLabel::~TKTLabel() = default;

bool TKTLabel::IsClass(const std::string& name) const {
    return name == "TKTLabel" || TKTCustomText::IsClass(name);
}

bool TKTLabel::EndLoad() {
    // Lines are rebuilt only when the base's end of load succeeds, yet the label returns true
    // either way.
    if (TKTCustomText::EndLoad())
        RebuildLines();
    return true;
}

bool TKTLabel::PropertyChanged(const std::string& key) {
    if (!TKTCustomText::PropertyChanged(key))
        return false;
    // Lines come first because GetPreferredSize measures them. A failed base change returns before
    // any relayout.
    if (State.Contains(osDesigning) && !State.Contains(osLoading) &&
        (key == "Width" || key == "Height" || key == "Text" || key == "WordWrap" || key == "AutoSize" ||
         key == "Font")) {
        RebuildLines();
        if (GetAutoSize()) {
            TPoint size = GetPreferredSize();
            DoSetWidth(size.X);
            DoSetHeight(size.Y);
        }
    }
    return true;
}
