// Editor attributes of the property window, as model-side logic: which texts are valid, the
// text shown for a value, setting a value on a property and its linked same-key properties,
// and the pick-list items. What they open goes through the injectable UI service, so no widget
// lives here. The print build has no attributes.
#pragma once

#ifndef QV_PRINT_BUILD

#include <string>
#include <vector>

#include "platform/Types.h"

class TQVProperty;
class TKTReport;
class Canvas;
struct TRect;

namespace TQVPropertyContain {

class TQVPropertyAttribute {
public:
    enum : int {
        afPickList = 0x10,
        afButton = 0x20,
        afPickListButton = 0x30,
        afOwnerDraw = 0x100,
        afReadOnly = 0x200,
    };

    TQVPropertyAttribute() = default;
    TQVPropertyAttribute(const TQVPropertyAttribute&) = delete;
    TQVPropertyAttribute& operator=(const TQVPropertyAttribute&) = delete;
    virtual ~TQVPropertyAttribute() = default;

    int Flags = 0;

    virtual bool IsValidText(const std::string& text);
    // The text shown for the property's value.
    virtual std::string GetText(TQVProperty* property);
    // When the text is valid, sets the value on the property and on every linked same-key property.
    virtual void SetText(TQVProperty* property, const std::string& text);
    virtual void GetItems(TStrings& items);
    // The button: returns whether it changed anything.
    virtual bool CustomClick(TQVProperty* property);
    // Paints one entry of an owner-drawn list, given by its text, into the rectangle; the
    // entry may be a current value that the list does not offer.
    virtual void DrawItem(Canvas& canvas, const std::string& text, const TRect& rect, bool selected);

    // Calls fn on the property and every property linked to it.
    template <class Fn> static void ForEachLinked(TQVProperty* property, Fn&& fn);

protected:
    // Applies the value of a valid text to one property; SetText calls it along the link chain.
    virtual void ApplyText(TQVProperty* property, const std::string& text);
};

class TQVProPickBox : public TQVPropertyAttribute {
public:
    TQVProPickBox() { Flags = afPickList; }
};

class TQVProButton : public TQVPropertyAttribute {
public:
    TQVProButton() { Flags = afButton; }
};

class TQVProPickBoxAndButton : public TQVPropertyAttribute {
public:
    TQVProPickBoxAndButton() { Flags = afPickListButton; }
};

class TQVIntegerProEditBox : public TQVPropertyAttribute {
public:
    bool IsValidText(const std::string& text) override;
    std::string GetText(TQVProperty* property) override;

protected:
    void ApplyText(TQVProperty* property, const std::string& text) override;
};

class TQVBoolProPickBox : public TQVProPickBox {
public:
    bool IsValidText(const std::string& text) override;
    std::string GetText(TQVProperty* property) override;
    void GetItems(TStrings& items) override;

protected:
    void ApplyText(TQVProperty* property, const std::string& text) override;
};

class TQVStringProEditBox : public TQVPropertyAttribute {
protected:
    void ApplyText(TQVProperty* property, const std::string& text) override;
};

// The name of an object: unique in its report (case-insensitive); set on this property alone.
class TQVNameProEditBox : public TQVPropertyAttribute {
public:
    explicit TQVNameProEditBox(TKTReport* report) : FReport(report) {}
    bool IsValidText(const std::string& text) override;
    void SetText(TQVProperty* property, const std::string& text) override;

private:
    TKTReport* FReport; // not owned
};

// An integer chosen from fixed items: the value is the item index.
class TQVIntProPickBox : public TQVProPickBox {
public:
    explicit TQVIntProPickBox(std::vector<std::string> items) : FItems(std::move(items)) {}
    bool IsValidText(const std::string& text) override;
    std::string GetText(TQVProperty* property) override;
    void GetItems(TStrings& items) override;
    const std::vector<std::string>& Items() const { return FItems; }

protected:
    void ApplyText(TQVProperty* property, const std::string& text) override;

private:
    int IndexOf(const std::string& text) const;
    std::vector<std::string> FItems;
};

#define QV_INT_PICK_BOX(Name)                                                                                \
    class Name : public TQVIntProPickBox {                                                                   \
    public:                                                                                                  \
        Name();                                                                                              \
    };
QV_INT_PICK_BOX(TQVAlignmentProPickBox)
QV_INT_PICK_BOX(TQVLayOutProPickBox)
QV_INT_PICK_BOX(TQVLeftRightProPickBox)
QV_INT_PICK_BOX(TQVLineStyleProPickBox)
QV_INT_PICK_BOX(TQVLineWidthProPickBox)
QV_INT_PICK_BOX(TQVSpecialEffProPickBox)
QV_INT_PICK_BOX(TQVCharCaseProPickBox)
QV_INT_PICK_BOX(TQVBiasProPickBox)
QV_INT_PICK_BOX(TQVBKStyleProPickBox)
QV_INT_PICK_BOX(TQVPictureTypeProPickBox)
QV_INT_PICK_BOX(TQVPageHeaderOrFooterProPickBox)
QV_INT_PICK_BOX(TQVForceNewPageProPickBox)
QV_INT_PICK_BOX(TQVNewRowOrColProPickBox)
#undef QV_INT_PICK_BOX

// The platform's named colours; an unnamed colour shows in hexadecimal ("$00BBGGRR").
class TQVColorProPickBox : public TQVProPickBox {
public:
    TQVColorProPickBox();
    bool IsValidText(const std::string& text) override;
    std::string GetText(TQVProperty* property) override;
    void GetItems(TStrings& items) override;
    void DrawItem(Canvas& canvas, const std::string& text, const TRect& rect, bool selected) override;

    static std::string ColorToText(int color);
    // A colour name of the list or a hexadecimal "$..." text; false for anything else.
    static bool TextToColor(const std::string& text, int& color);

protected:
    void ApplyText(TQVProperty* property, const std::string& text) override;
};

class TQVFontProButton : public TQVProButton {
public:
    TQVFontProButton() { Flags = afButton | afReadOnly; }
    bool IsValidText(const std::string& text) override { return false; }
    std::string GetText(TQVProperty* property) override { return "[字体属性]"; }
    bool CustomClick(TQVProperty* property) override;
};

class TQVPicFileProButton : public TQVProButton {
public:
    bool CustomClick(TQVProperty* property) override;
};

class TQVFieldProPickBoxAndButton : public TQVProPickBoxAndButton {
public:
    explicit TQVFieldProPickBoxAndButton(TKTReport* report) : FReport(report) {}
    void GetItems(TStrings& items) override; // "[field]" for each data-source field
    bool CustomClick(TQVProperty* property) override;

private:
    TKTReport* FReport;
};

class TQVCaptionProPickBox : public TQVProPickBox {
public:
    explicit TQVCaptionProPickBox(TKTReport* report) : FReport(report) {}
    void GetItems(TStrings& items) override; // the data-source field names

private:
    TKTReport* FReport;
};

class TQVStringsProButton : public TQVProButton {
public:
    bool CustomClick(TQVProperty* property) override;
};

class TQVDataSourceProButton : public TQVProButton {
public:
    explicit TQVDataSourceProButton(TKTReport* report) : FReport(report) { Flags = afButton | afReadOnly; }
    bool IsValidText(const std::string& text) override { return false; }
    bool CustomClick(TQVProperty* property) override;

private:
    TKTReport* FReport;
};

} // namespace TQVPropertyContain

#endif // QV_PRINT_BUILD
