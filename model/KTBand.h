// Band models: the common band (height, visibility, colour, width) and its nine kinds. A band
// registers itself in its report's band list for its whole life.
#pragma once

#include <string>

#include "model/KTObject.h"

class TKTReport;

// A band's controls are laid out in millimetres across GetWidth, and the band keeps no list of
// them itself.
class TKTBand : public TKTObject {
public:
    explicit TKTBand(TKTReport* report);
    ~TKTBand() override; // leaves the report's band list

    std::string ClassName() const override { return "TKTBand"; }
    bool IsClass(const std::string& name) const override;

    // Raw accessors: the Do* pair reads or writes the member directly, while the public Get/Set go
    // through these virtuals. Set also wraps the write in ChangeProperty, so an override here sees
    // every change, including loading and defaults.
    virtual int DoGetHeight() { return Height; }
    virtual void DoSetHeight(int value) { Height = value; }
    virtual bool DoGetVisible() { return Visible; }
    virtual void DoSetVisible(bool value) { Visible = value; }
    virtual int DoGetBackColor() { return BackColor; }
    virtual void DoSetBackColor(int value) { BackColor = value; }
    // Millimetres available to the band's controls: the printable width of the page.
    virtual int GetWidth();

    int GetHeight() { return DoGetHeight(); }
    // In the designer's build a value of 0 or less becomes 1 (mm).
    void SetHeight(int value);
    bool GetVisible() { return DoGetVisible(); }
    void SetVisible(bool value);
    int GetBackColor() { return DoGetBackColor(); }
    void SetBackColor(int value);

    // Owner is the report only because the constructor passes report as the owner; a band built
    // with a null report returns null here.
    TKTReport* GetReport() const { return static_cast<TKTReport*>(Owner); }

protected:
    void DefineProperties() override;

    // These initial values repeat the constructor's and DefineProperties' defaults, and all three
    // places must agree.
    int Height = 25;
    bool Visible = true;
    int BackColor = 16777215;

    // The printable width divided by the column count (the column bands' width).
    int ColumnWidth();

    // Registration of the kinds' own properties, shared by every kind that has them.
    void AddForceNewPage(TQVProperty_Int::Setter setter, TQVProperty_Int::Getter getter);
    void AddNewRowOrCol(TQVProperty_Int::Setter setter, TQVProperty_Int::Getter getter);
    void AddKeepTogether(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter);
    void AddFillBlankRows(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter);
    void AddRepeatSection(TQVProperty_Bool::Setter setter, TQVProperty_Bool::Getter getter);
};

// Member, raw accessors and public accessors of one of a kind's own properties.
#define KT_BAND_PROPERTY(Type, Key, Initial)                                                                 \
public:                                                                                                      \
    virtual Type DoGet##Key() {                                                                              \
        return Key;                                                                                          \
    }                                                                                                        \
    virtual void DoSet##Key(Type value) {                                                                    \
        Key = value;                                                                                         \
    }                                                                                                        \
    Type Get##Key() {                                                                                        \
        return DoGet##Key();                                                                                 \
    }                                                                                                        \
    void Set##Key(Type value) {                                                                              \
        ChangeProperty(#Key, Variant(value), [&] { DoSet##Key(value); });                                    \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Type Key = Initial;

// Declares a kind's constructor and DefineProperties and returns its own name from ClassName.
// IsClass chains to TKTBand, so IsClass("TKTBand") and IsClass("TKTObject") stay true for every
// kind. The macro ends in public:, so members written right after it are public.
#define KT_BAND_CLASS(Kind)                                                                                  \
public:                                                                                                      \
    explicit Kind(TKTReport* report);                                                                        \
                                                                                                             \
protected:                                                                                                   \
    void DefineProperties() override;                                                                        \
                                                                                                             \
public:                                                                                                      \
    std::string ClassName() const override {                                                                 \
        return #Kind;                                                                                        \
    }                                                                                                        \
    bool IsClass(const std::string& name) const override {                                                   \
        return name == #Kind || TKTBand::IsClass(name);                                                      \
    }

// Uses the full printable width and has no properties of its own, the same as TKTPageFooter.
class TKTPageHeader : public TKTBand {
    KT_BAND_CLASS(TKTPageHeader)
};

// ReportHeader and ReportFooter keep the full printable width and have only ForceNewPage and
// KeepTogether.
class TKTReportHeader : public TKTBand {
    KT_BAND_CLASS(TKTReportHeader)
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
};

// Five kinds override GetWidth with ColumnWidth: DetailHeader, GroupHeader, Detail, GroupFooter
// and DetailFooter. A control in them therefore has one column's width to use, not the page's.
class TKTDetailHeader : public TKTBand {
    KT_BAND_CLASS(TKTDetailHeader)
    int GetWidth() override { return ColumnWidth(); }
    // KT_BAND_PROPERTY leaves access at protected:, so the property lines come last; anything
    // declared after them would no longer be public.
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(int, NewRowOrCol, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
    KT_BAND_PROPERTY(bool, RepeatSection, true)
};

class TKTGroupHeader : public TKTBand {
    KT_BAND_CLASS(TKTGroupHeader)
    int GetWidth() override { return ColumnWidth(); }
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(int, NewRowOrCol, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
};

class TKTDetail : public TKTBand {
    KT_BAND_CLASS(TKTDetail)
    int GetWidth() override { return ColumnWidth(); }
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(int, NewRowOrCol, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
    KT_BAND_PROPERTY(bool, FillBlankRows, false)
};

class TKTGroupFooter : public TKTBand {
    KT_BAND_CLASS(TKTGroupFooter)
    int GetWidth() override { return ColumnWidth(); }
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(int, NewRowOrCol, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
};

class TKTDetailFooter : public TKTBand {
    KT_BAND_CLASS(TKTDetailFooter)
    int GetWidth() override { return ColumnWidth(); }
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(int, NewRowOrCol, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
};

class TKTReportFooter : public TKTBand {
    KT_BAND_CLASS(TKTReportFooter)
    KT_BAND_PROPERTY(int, ForceNewPage, 0)
    KT_BAND_PROPERTY(bool, KeepTogether, false)
};

class TKTPageFooter : public TKTBand {
    KT_BAND_CLASS(TKTPageFooter)
};

#undef KT_BAND_CLASS
#undef KT_BAND_PROPERTY
