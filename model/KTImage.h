// The static picture: linked (read from the file FromFile names) or embedded (kept in the
// report text as the hex field "ImageDetail").
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/KTCustomImage.h"

class RunBudget;

// The pictures one action (a load of report text, a paste, an edit of a selection) reads before
// it changes anything, so that a refusal leaves nothing half made: each control element's
// picture by the element's fields, each linked file once by its path, its bytes shared by every
// control that shows it. Set on the report (TKTReport::PictureStage) while the action runs.
class TKTPictureStage {
public:
    // `embedded`: the controls that will keep each file read embedded in the report, each
    // charged three times its bytes when it is read (the bytes it may stop sharing, and its hex
    // text when the report is saved and loaded again).
    explicit TKTPictureStage(RunBudget* budget, int64_t embedded = 0)
        : FBudget(budget), FEmbedded(embedded) {}

    // The picture of a linked file, read (and charged to the budget) the first time it is asked
    // for. False with the reason the first time it fails, with an empty reason after (said once).
    bool ReadFile(const std::string& path, Bitmap& picture, std::string& error);
    // Reads the picture a control element of an image shows (its fields as TKTImage::Load reads
    // them) and keeps it for that load; false with the reason when it cannot be read.
    bool StageElement(TNVMsgFields* fields, std::string& error);
    // The picture read for the element, or null when none was.
    const Bitmap* Staged(const TNVMsgFields* fields) const;
    // The element's control takes that picture, shared, instead of reading one (a copy of a
    // control that shows it).
    void Place(const TNVMsgFields* fields, const Bitmap& picture) { FElements[fields] = picture; }
    RunBudget* Budget() const { return FBudget; }

private:
    struct File {
        Bitmap Picture;
        bool Ok = false;
    };
    RunBudget* FBudget;
    int64_t FEmbedded;
    std::unordered_map<std::string, File> FFiles;
    std::unordered_map<const TNVMsgFields*, Bitmap> FElements;
};

class TKTImage : public TKTCustomImage {
public:
    // The field of an image's element that holds an embedded picture's hex text.
    static constexpr const char* DetailKey = "ImageDetail";

    TKTImage(void* owner, TKTReport* report);
    ~TKTImage() override;

    std::string ClassName() const override { return "TKTImage"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override { return TKTCustomImage::TextBytes() + int64_t(FromFile.size()); }
    bool Save(TNVMsgFields* fields) override;
    bool Load(TNVMsgFields* fields) override;
    bool AssignTo(TKTObject* destination) override;
    bool PropertyChanging(const std::string& key, const Variant& newValue) override;
    // Of the objects, the images that keep their picture embedded (an edit of their file name
    // reads the picture into each).
    static int64_t EmbeddedImages(const std::vector<TKTObject*>& objects);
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

// The bytes a picture holds, counted once however many holders share them: 0 for a picture whose
// shared bytes are in `seen` already (each counted is added to it).
int64_t SharedPictureBytes(const Bitmap& picture, std::unordered_set<const void*>& seen);

// The picture as BMP file bytes in lowercase hex, two digits a byte ("" for no picture).
bool PictureToHex(const Bitmap& picture, std::string& hex, std::string& error);
// The picture from such a text; an empty text empties it. Given a budget, the bytes the picture
// keeps and the check of its data are charged to it before they are made; past it the picture
// is unchanged and error holds the budget's message.
bool HexToPicture(Bitmap& picture, const std::string& hex, std::string& error, RunBudget* budget = nullptr);
