// The static picture: linked (read from the file FromFile names) or embedded (kept in the
// report text as the hex field "ImageDetail").
#pragma once

#include <string>

#include "model/KTCustomImage.h"

class RunBudget;

class TKTImage : public TKTCustomImage {
public:
    TKTImage(void* owner, TKTReport* report);
    ~TKTImage() override;

    std::string ClassName() const override { return "TKTImage"; }
    bool IsClass(const std::string& name) const override;
    bool Save(TNVMsgFields* fields) override;
    bool Load(TNVMsgFields* fields) override;
    bool AssignTo(TKTObject* destination) override;
    bool PropertyChanging(const std::string& key, const Variant& newValue) override;
    bool PropertyChanged(const std::string& key) override;

    virtual int DoGetPictureType() { return PictureType; }
    virtual void DoSetPictureType(int value) { PictureType = value; }
    virtual std::string DoGetFromFile() { return FromFile; }
    virtual void DoSetFromFile(const std::string& value) { FromFile = value; }

    int GetPictureType() { return DoGetPictureType(); }
    void SetPictureType(int value);
    std::string GetFromFile() { return DoGetFromFile(); }
    void SetFromFile(const std::string& value);

protected:
    void DefineProperties() override;

    int PictureType = 0; // 0 linked, any other value embedded
    std::string FromFile;
};

// The picture as BMP file bytes in lowercase hex, two digits a byte ("" for no picture).
bool PictureToHex(const Bitmap& picture, std::string& hex, std::string& error);
// The picture from such a text; an empty text empties it. Given a budget, the bytes the picture
// keeps and the check of its data are charged to it before they are made; past it the picture
// is unchanged and error holds the budget's message.
bool HexToPicture(Bitmap& picture, const std::string& hex, std::string& error, RunBudget* budget = nullptr);
