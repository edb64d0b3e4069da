/*
 * Implements the editor attributes of the property window. Each attribute decides whether an
 * edited text is valid, turns a property's value into the text it shows, and applies a text to a
 * property. SetText checks the text once with IsValidText, then calls ApplyText on the property
 * and on each property reached through its Link chain, so one edit reaches every selected object.
 * Subclasses mostly override only the check, the display text and ApplyText. Pick lists supply
 * entries through GetItems, and buttons open dialogs through uiService and write the confirmed
 * text back through editText.
 */
#ifndef QV_PRINT_BUILD

#include "model/QVPropertyContain.h"

#include "model/KTReport.h"
#include "model/NVCursorHourGlass.h"
#include "model/QVProperty.h"
#include "platform/Canvas.h"
#include "platform/LegacyText.h"
#include "platform/NamedColors.h"
#include "platform/Swatch.h"
#include "platform/UiService.h"

using LegacyText::LowerCase;
using LegacyText::Trim;

namespace TQVPropertyContain {

// ---- base ----

template <class Fn> void TQVPropertyAttribute::ForEachLinked(TQVProperty* property, Fn&& fn) {
    // A chain is short (one entry per selected object); the step bound guards a cycle.
    int steps = 0;
    // The walk ends at a null Link or after 100000 steps, so a chain that loops back on itself
    // still ends; fn runs at most that many times.
    for (TQVProperty* p = property; p && steps < 100000; p = p->Link, ++steps)
        fn(p);
}

// The base accepts every text, so an attribute that does not override this passes any edit on to
// ApplyText.
bool TQVPropertyAttribute::IsValidText(const std::string&) {
    return true;
}

std::string TQVPropertyAttribute::GetText(TQVProperty* property) {
    return property ? property->GetAsText() : "";
}

// The text is checked before any property is touched, so an invalid text leaves every linked
// property unchanged rather than only some of them.
void TQVPropertyAttribute::SetText(TQVProperty* property, const std::string& text) {
    if (!property || !IsValidText(text))
        return;
    ForEachLinked(property, [&](TQVProperty* p) { ApplyText(p, text); });
}

void TQVPropertyAttribute::GetItems(TStrings&) {}

bool TQVPropertyAttribute::CustomClick(TQVProperty*) {
    return false;
}

void TQVPropertyAttribute::DrawItem(Canvas&, const std::string&, const TRect&, bool) {}

// Subclasses convert the text here, one property at a time, so SetText keeps the validation and
// the chain walk for all of them.
void TQVPropertyAttribute::ApplyText(TQVProperty* property, const std::string& text) {
    property->SetAsText(text);
}

// ---- integer edit box ----

bool TQVIntegerProEditBox::IsValidText(const std::string& text) {
    // The text is trimmed before parsing, so " 12 " is valid; "12a", or a number outside the int
    // range, is rejected by QVTextToInt.
    int value = 0;
    return QVTextToInt(Trim(text), value);
}

std::string TQVIntegerProEditBox::GetText(TQVProperty* property) {
    return property ? std::to_string(property->GetAsInteger()) : "";
}

// The text is parsed again rather than reusing the value from IsValidText; if parsing fails, the
// property keeps its value.
void TQVIntegerProEditBox::ApplyText(TQVProperty* property, const std::string& text) {
    int value = 0;
    if (QVTextToInt(Trim(text), value))
        property->SetAsInteger(value);
}

// ---- boolean pick list ----

static const char* const kNo = "否";
static const char* const kYes = "是";

// After trimming, only the two item texts are valid, and GetItems offers the same two.
bool TQVBoolProPickBox::IsValidText(const std::string& text) {
    const std::string t = Trim(text);
    return t == kYes || t == kNo;
}

std::string TQVBoolProPickBox::GetText(TQVProperty* property) {
    // A null property shows as kNo, the same text as a false value.
    return property && property->GetAsBoolean() ? kYes : kNo;
}

void TQVBoolProPickBox::GetItems(TStrings& items) {
    items.push_back(kNo);
    items.push_back(kYes);
}

// Any text other than kYes sets false; through SetText, IsValidText has already narrowed the text
// to the two items.
void TQVBoolProPickBox::ApplyText(TQVProperty* property, const std::string& text) {
    property->SetAsBoolean(Trim(text) == kYes);
}

// ---- text edit box ----

void TQVStringProEditBox::ApplyText(TQVProperty* property, const std::string& text) {
    // Leading and trailing blanks are removed before storing; the base stores the text exactly as
    // typed.
    property->SetAsText(Trim(text));
}

// ---- name edit box ----

bool TQVNameProEditBox::IsValidText(const std::string& text) {
    // Without a report every name is valid; otherwise a name that NameExists reports is rejected.
    return !FReport || !FReport->NameExists(Trim(text), nullptr);
}

// Overrides SetText so the chain is never walked: only this property gets the name, so several
// selected objects never end up with one shared name.
void TQVNameProEditBox::SetText(TQVProperty* property, const std::string& text) {
    if (!property)
        return;
    const std::string name = Trim(text);
    // Case-insensitive, so renaming "Label1" to "label1" counts as the same name and skips the
    // existence check, which would otherwise find the object itself.
    const bool same = LowerCase(name) == LowerCase(Trim(property->GetAsText()));
    // On a clash an error box is shown and the property keeps its old name.
    if (!same && FReport && FReport->NameExists(name, nullptr)) {
        uiService().MessageBox("对象名\"" + name + "\"已经存在!", "出错", UiService::mbOK,
                               UiService::iconError);
        return;
    }
    property->SetAsText(name);
}

// ---- integer pick lists ----

int TQVIntProPickBox::IndexOf(const std::string& text) const {
    // Exact, case-sensitive match with no trimming; -1 when no item matches.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] == text)
            return static_cast<int>(i);
    return -1;
}

bool TQVIntProPickBox::IsValidText(const std::string& text) {
    return IndexOf(text) >= 0;
}

std::string TQVIntProPickBox::GetText(TQVProperty* property) {
    if (!property)
        return "";
    // Example with three items: value 1 shows item 1, while 5 or -1 shows "5" or "-1".
    const int value = property->GetAsInteger();
    // A value without an item (from a hand-edited report) shows as its number.
    return value >= 0 && value < static_cast<int>(FItems.size()) ? FItems[static_cast<size_t>(value)]
                                                                 : std::to_string(value);
}

void TQVIntProPickBox::GetItems(TStrings& items) {
    items.insert(items.end(), FItems.begin(), FItems.end());
}

// The stored integer is the item's position, so the item order in each constructor fixes what
// stored values mean.
void TQVIntProPickBox::ApplyText(TQVProperty* property, const std::string& text) {
    const int index = IndexOf(text);
    if (index >= 0)
        property->SetAsInteger(index);
}

// Each subclass only supplies its items; the first item listed stands for value 0.
TQVAlignmentProPickBox::TQVAlignmentProPickBox() : TQVIntProPickBox({"左对齐", "右对齐", "中间对齐"}) {}
TQVLayOutProPickBox::TQVLayOutProPickBox() : TQVIntProPickBox({"上对齐", "中间对齐", "下对齐"}) {}
TQVLeftRightProPickBox::TQVLeftRightProPickBox() : TQVIntProPickBox({"左对齐", "右对齐"}) {}
TQVLineStyleProPickBox::TQVLineStyleProPickBox()
    : TQVIntProPickBox({"实线", "划线", "点线", "点划线", "点点划线", "空线"}) {}
TQVLineWidthProPickBox::TQVLineWidthProPickBox()
    : TQVIntProPickBox({"空线", "1 磅", "2 磅", "3 磅", "4 磅", "5 磅", "6 磅", "7 磅", "8 磅", "9 磅"}) {}
TQVSpecialEffProPickBox::TQVSpecialEffProPickBox()
    : TQVIntProPickBox({"平面", "凸起", "凹陷", "蚀刻", "阴影"}) {}
TQVCharCaseProPickBox::TQVCharCaseProPickBox() : TQVIntProPickBox({"不变", "大写", "小写"}) {}
TQVBiasProPickBox::TQVBiasProPickBox() : TQVIntProPickBox({"\\", "/", "--", "|"}) {}
TQVBKStyleProPickBox::TQVBKStyleProPickBox()
    : TQVIntProPickBox({"填充", "透明", "水平线", "垂直线", "\\斜线", "/斜线", "水平方格", "斜方格"}) {}
TQVPictureTypeProPickBox::TQVPictureTypeProPickBox() : TQVIntProPickBox({"链接", "嵌入"}) {}
TQVPageHeaderOrFooterProPickBox::TQVPageHeaderOrFooterProPickBox()
    : TQVIntProPickBox({"所有页", "报表头不要", "报表脚不要", "报表头/脚都不要"}) {}
TQVForceNewPageProPickBox::TQVForceNewPageProPickBox()
    : TQVIntProPickBox({"不", "节前", "节后", "节前和节后"}) {}
TQVNewRowOrColProPickBox::TQVNewRowOrColProPickBox()
    : TQVIntProPickBox({"不", "节前", "节后", "节前和节后"}) {}

// ---- colour pick list ----

TQVColorProPickBox::TQVColorProPickBox() {
    // Replaces the pick-list flag set by the base, adding afOwnerDraw, so entries are painted
    // through DrawItem.
    Flags = afPickList | afOwnerDraw;
}

std::string TQVColorProPickBox::ColorToText(int color) {
    return NamedColors::ToText(color);
}

bool TQVColorProPickBox::TextToColor(const std::string& text, int& color) {
    return NamedColors::FromText(text, color);
}

bool TQVColorProPickBox::IsValidText(const std::string& text) {
    int color = 0;
    return TextToColor(text, color);
}

std::string TQVColorProPickBox::GetText(TQVProperty* property) {
    return property ? ColorToText(property->GetAsInteger()) : "";
}

// Only the first ReportColorCount entries of the named-colour table are offered.
void TQVColorProPickBox::GetItems(TStrings& items) {
    for (int i = 0; i < NamedColors::ReportColorCount(); ++i)
        items.push_back(NamedColors::Table()[i].Name);
}

// A text that is not a colour draws nothing.
void TQVColorProPickBox::DrawItem(Canvas& canvas, const std::string& text, const TRect& rect, bool selected) {
    int color = 0;
    if (TextToColor(text, color))
        DrawColorSwatchItem(canvas, rect, color, text, selected);
}

// A text that is not a colour leaves the property unchanged.
void TQVColorProPickBox::ApplyText(TQVProperty* property, const std::string& text) {
    int color = 0;
    if (TextToColor(text, color))
        property->SetAsInteger(color);
}

// ---- buttons ----

namespace {

// Opens a dialog on the property's text; when it is confirmed, writes the edited text to the
// property alone or to it and every linked same-key property.
template <class Dialog> bool editText(TQVProperty* property, bool linked, Dialog&& dialog) {
    // Returns false for a null property or a cancelled dialog, and writes nothing in either case;
    // the dialog edits the current text in place.
    if (!property)
        return false;
    std::string text = property->GetAsText();
    if (!dialog(text))
        return false;
    // When linked is set, every property on the Link chain gets the same text.
    if (linked)
        TQVPropertyAttribute::ForEachLinked(property, [&](TQVProperty* p) { p->SetAsText(text); });
    else
        property->SetAsText(text);
    return true;
}

// The data-source fields, loaded first under an hour-glass, each between the two texts.
void fieldItems(TKTReport* report, TStrings& items, const char* before, const char* after) {
    if (!report)
        return;
    // The hour-glass lives until the function returns, so it covers LoadFields and the loop.
    TNVCursorHourGlass busy;
    report->LoadFields();
    // Null field entries are skipped.
    for (int i = 0; i < report->Fields->Count(); ++i)
        if (const _QVFieldXch* field = report->Fields->Get(i))
            items.push_back(before + field->Name + after);
}

} // namespace

bool TQVFontProButton::CustomClick(TQVProperty* property) {
    // The chosen font goes to every linked selected object.
    return editText(property, true, [](std::string& font) { return uiService().FontDialog(font); });
}

bool TQVPicFileProButton::CustomClick(TQVProperty* property) {
    return editText(property, true, [](std::string& file) { return uiService().OpenPictureDialog(file); });
}

void TQVFieldProPickBoxAndButton::GetItems(TStrings& items) {
    fieldItems(FReport, items, "[", "]");
}

// Without a report there is no expression editor to open, so nothing changes.
bool TQVFieldProPickBoxAndButton::CustomClick(TQVProperty* property) {
    if (!FReport)
        return false;
    return editText(property, false, [this](std::string& text) { return FReport->EditExpression(text); });
}

void TQVCaptionProPickBox::GetItems(TStrings& items) {
    fieldItems(FReport, items, "", "");
}

bool TQVStringsProButton::CustomClick(TQVProperty* property) {
    // The dialog is titled with the property's display name, and the result goes to this property
    // alone.
    return editText(property, false, [property](std::string& text) {
        return uiService().TextDialog(property->DisplayName, text);
    });
}

// The property is not used; the result is whatever SelectObject returns.
bool TQVDataSourceProButton::CustomClick(TQVProperty*) {
    return FReport ? FReport->SelectObject() : false;
}

} // namespace TQVPropertyContain

#endif // QV_PRINT_BUILD
