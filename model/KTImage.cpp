/*
 * Loads, saves and stages image pictures. A linked picture is read from its file, and an embedded
 * one is decoded from the hex field under DetailKey. Both go through LoadPictureFile or
 * HexToPicture, which charge the work to a RunBudget when one is given and turn its exceeded
 * exception into an error text. TKTPictureStage reads the pictures ahead of an action, and
 * TKTImage::Load takes a staged picture before it reads its own. Save writes embedded pictures
 * back as hex.
 */
#include "model/KTImage.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "model/KTReport.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"
#include "platform/RunBudget.h"
#include "utility/NVFunctions.h"

namespace {
const char* const kSource = "KTImage";

// A linked picture's file read into the picture, charged to the budget given (see HexToPicture).
bool LoadPictureFile(Bitmap& picture, const std::string& path, std::string& error, RunBudget* budget) {
    // AtPage comes before the read so that each picture is a budget checkpoint. An exceeded budget
    // thrown by either call ends as false with its message.
    try {
        if (budget)
            budget->AtPage();
        return picture.LoadFromFile(path, error, budget);
    } catch (const RunBudgetExceeded& e) {
        error = e.what();
        return false;
    }
}
} // namespace

bool TKTPictureStage::ReadFile(const std::string& path, Bitmap& picture, std::string& error) {
    // try_emplace adds an entry only for a new path, so each file is read once. A later ask reuses
    // the cached result with error cleared, which is how a failure is said only once.
    auto [it, first] = FFiles.try_emplace(path);
    if (first) {
        it->second.Ok = LoadPictureFile(it->second.Picture, path, error, FBudget);
        const int64_t bytes = it->second.Picture.Bytes();
        // Charges three times the bytes for each embedded holder: 10 bytes and FEmbedded 2 charge
        // 60. When FEmbedded exceeds max/3/bytes, the charge becomes the int64 maximum, so
        // KeepIfRoom refuses it instead of the product overflowing. max(bytes,1) keeps an empty
        // picture from dividing by zero.
        if (it->second.Ok && FBudget && FEmbedded > 0 &&
            !FBudget->KeepIfRoom(FEmbedded >
                                         std::numeric_limits<int64_t>::max() / 3 / std::max<int64_t>(bytes, 1)
                                     ? std::numeric_limits<int64_t>::max()
                                     : 3 * bytes * FEmbedded)) {
            // The refusal is cached with the entry, so later asks for this path fail as well.
            it->second.Ok = false;
            error = FBudget->MemoryMessage();
        }
    } else {
        error.clear();
    }
    if (it->second.Ok)
        picture = it->second.Picture;
    return it->second.Ok;
}

bool TKTPictureStage::StageElement(TNVMsgFields* fields, std::string& error) {
    // The element's properties read by the image's own reader, into an image of no report.
    TKTImage image(nullptr, nullptr);
    Bitmap picture;
    bool ok = image.TKTCustomImage::Load(fields);
    if (ok && image.GetPictureType() != 0)
        ok = HexToPicture(picture, fields->FieldAsStringEx(TKTImage::DetailKey, std::string()), error,
                          FBudget);
    else if (ok && !image.GetFromFile().empty())
        ok = ReadFile(image.GetFromFile(), picture, error);
    // One that does not read leaves its control empty, as loading it alone would.
    FElements[fields] = ok ? picture : Bitmap();
    return ok;
}

const Bitmap* TKTPictureStage::Staged(const TNVMsgFields* fields) const {
    auto it = FElements.find(fields);
    return it == FElements.end() ? nullptr : &it->second;
}

int64_t SharedPictureBytes(const Bitmap& picture, std::unordered_set<const void*>& seen) {
    // The first holder of a shared byte block counts its bytes and records the pointer, and each
    // later holder of that block counts 0. A picture with no shared block is counted every time.
    const void* shared = picture.FileBytes();
    return shared && !seen.insert(shared).second ? 0 : picture.Bytes();
}

bool PictureToHex(const Bitmap& picture, std::string& hex, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!picture.SaveToBytes(bytes, error))
        return false;
    // One extra char is allotted and trimmed after the conversion: 3 bytes get 7 chars, resized to
    // 6.
    hex.assign(bytes.size() * 2 + 1, '\0');
    NVConvertToChar(bytes.data(), hex.data(), static_cast<int>(bytes.size()));
    hex.resize(bytes.size() * 2);
    return true;
}

bool HexToPicture(Bitmap& picture, const std::string& hex, std::string& error, RunBudget* budget) {
    if (hex.empty()) {
        picture.Clear();
        return true;
    }
    // Integer halving: 7 hex chars give 3 bytes.
    const size_t n = hex.size() / 2;
    try {
        // The picture keeps the bytes: counted before they are made. Each picture is a checkpoint
        // of the budget's backstops.
        if (budget) {
            budget->AtPage();
            budget->Keep(int64_t(n));
        }
        // One spare byte as in PictureToHex. The resize trims it before the bytes are moved into
        // the picture.
        std::vector<uint8_t> buffer(n + 1);
        if (!NVConvertToByte(buffer.data(), hex.c_str(), static_cast<int>(hex.size()))) {
            error = "图片数据不是十六进制文本";
            return false;
        }
        buffer.resize(n);
        return picture.LoadFromBytes(std::move(buffer), error, budget);
    } catch (const RunBudgetExceeded& e) {
        error = e.what();
        return false;
    }
}

TKTImage::TKTImage(void* owner, TKTReport* report) : TKTCustomImage(owner, report) {
    SetPictureType(0);
    DoSetFromFile(std::string());
}

void TKTImage::DefineProperties() {
    TKTCustomImage::DefineProperties();
    AddIntProperty(
        0, "PictureType", "图片类型", [this](int v) { SetPictureType(v); },
        [this] { return GetPictureType(); }, QV_ATTR(new TQVPropertyContain::TQVPictureTypeProPickBox()));
    AddStringProperty(
        std::string(), "FromFile", "来自文件", [this](const std::string& v) { SetFromFile(v); },
        [this] { return GetFromFile(); }, QV_ATTR(new TQVPropertyContain::TQVPicFileProButton()));
    AddNoFormatCopy("FromFile", kSource, 18);
}

TKTImage::~TKTImage() = default;

int64_t TKTImage::EmbeddedImages(const std::vector<TKTObject*>& objects) {
    int64_t count = 0;
    // Each true test adds 1. Linked images (PictureType 0) and objects that are not images add
    // nothing.
    for (TKTObject* object : objects)
        count += object->IsClass("TKTImage") && static_cast<TKTImage*>(object)->GetPictureType() != 0;
    return count;
}

bool TKTImage::IsClass(const std::string& name) const {
    return name == "TKTImage" || TKTCustomImage::IsClass(name);
}

void TKTImage::SetPictureType(int value) {
    ChangeProperty("PictureType", Variant(value), [&] { DoSetPictureType(value); });
}
void TKTImage::SetFromFile(const std::string& value) {
    ChangeProperty("FromFile", Variant(value), [&] { DoSetFromFile(value); });
}

bool TKTImage::Save(TNVMsgFields* fields) {
    if (!TKTCustomImage::Save(fields))
        return false;
    if (GetPictureType() != 0) {
        std::string hex, error;
        // A conversion failure is reported and fails the save after the base fields are already
        // appended.
        if (!PictureToHex(Picture, hex, error)) {
            NVError(error, kSource, 61);
            return false;
        }
        fields->AppendFieldEx(TKTImage::DetailKey, hex, std::string());
    }
    return true;
}

bool TKTImage::Load(TNVMsgFields* fields) {
    if (!TKTCustomImage::Load(fields))
        return false;
    // A load that read its pictures before it changed anything hands this control its own.
    if (TKTPictureStage* stage = GetReport() ? GetReport()->PictureStage : nullptr)
        if (const Bitmap* staged = stage->Staged(fields)) {
            // An element that failed staging had an empty picture kept for it, so here it loads as
            // empty and returns true.
            Picture = *staged;
            return true;
        }
    // Within a load of report text the picture is charged to the load's account; once that is
    // spent, the pictures after are left empty, and the load records its message once.
    RunBudget* account = GetReport() ? GetReport()->LoadAccount : nullptr;
    if (account && account->Passed()) {
        Picture.Clear();
        return false;
    }
    std::string error;
    bool ok = true;
    // PictureType 0 reads the linked file, or clears the picture when FromFile is empty. Any other
    // value decodes the hex field, and an absent field reads as empty text, which clears the
    // picture.
    if (GetPictureType() == 0) {
        const std::string path = GetFromFile();
        if (path.empty())
            Picture.Clear();
        else
            ok = LoadPictureFile(Picture, path, error, account);
    } else {
        ok = HexToPicture(Picture, fields->FieldAsStringEx(TKTImage::DetailKey, std::string()), error,
                          account);
    }
    if (!ok) {
        Picture.Clear();
        // A failure with no account, or one the account has not passed (an unreadable file or bad
        // hex text), is reported for this image.
        if (!account || !account->Passed())
            NVError(error, kSource, 45);
        return false;
    }
    return true;
}

bool TKTImage::AssignTo(TKTObject* destination) {
    if (!TKTCustomImage::AssignTo(destination))
        return false;
    // Any custom image gets the picture, not only a TKTImage, and it is copied after the base has
    // copied the properties.
    if (destination->IsClass("TKTCustomImage"))
        static_cast<TKTCustomImage*>(destination)->Picture = Picture;
    return true;
}

bool TKTImage::PropertyChanging(const std::string& key, const Variant& newValue) {
    // In the designer a new file name loads the picture at once; a file that cannot be read
    // refuses the change.
    if (State.Contains(osDesigning) && !State.Contains(osLoading) && key == "FromFile") {
        const std::string path = newValue.asString();
        if (path.empty()) {
            Picture.Clear();
        } else {
            // An edit of many images reads the file once, charged to the edit, and shares it.
            std::string error;
            TKTPictureStage* stage = GetReport() ? GetReport()->PictureStage : nullptr;
            Bitmap read;
            // Without a stage the file is read directly with no budget. With one, a path read
            // before is reused, and a repeat failure returns an empty error, so only the first is
            // reported. Either way, false refuses the change.
            if (!(stage ? stage->ReadFile(path, read, error) : read.LoadFromFile(path, error))) {
                if (!error.empty())
                    NVError(error, kSource, 78);
                return false;
            }
            // Reading into a local first leaves Picture as it was when the read fails.
            Picture = read;
        }
    }
    return TKTCustomImage::PropertyChanging(key, newValue);
}

bool TKTImage::PropertyChanged(const std::string& key) {
    // Only while designing, not loading, and with AutoSize on. The control takes the picture's
    // size through DoSetWidth and DoSetHeight rather than the property setters.
    if (State.Contains(osDesigning) && !State.Contains(osLoading) &&
        (key == "Width" || key == "Height" || key == "FromFile" || key == "AutoSize") && GetAutoSize()) {
        const TPoint size = GetPictureSize();
        DoSetWidth(size.X);
        DoSetHeight(size.Y);
    }
    return TKTCustomImage::PropertyChanged(key);
}
