/*
 * Sets up the data-bound picture. The constructor empties Field through the property path,
 * DefineProperties adds Field to the properties the base defines, and SetField sends each change
 * through ChangeProperty, so a new binding is told like any other property.
 */
#include "model/KTDBImage.h"

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTDBImage";
}

TKTDBImage::TKTDBImage(void* owner, TKTReport* report) : TKTCustomImage(owner, report) {
    SetField(std::string());
}

void TKTDBImage::DefineProperties() {
    TKTCustomImage::DefineProperties();
    AddStringProperty(
        std::string(), "Field", "数据来源", [this](const std::string& v) { SetField(v); },
        [this] { return GetField(); },
        QV_ATTR(new TQVPropertyContain::TQVFieldProPickBoxAndButton(GetReport())));
    ChangeFlags("Field", 0, pfInExpressions, kSource, 17);
    ChangeFlags("AutoSize", 0, pfStored | pfInExpressions, kSource, 18);
    AddNoFormatCopy("Field", kSource, 19);
}

TKTDBImage::~TKTDBImage() = default;

bool TKTDBImage::IsClass(const std::string& name) const {
    return name == "TKTDBImage" || TKTCustomImage::IsClass(name);
}

void TKTDBImage::SetField(const std::string& value) {
    // Field is stored only inside the lambda ChangeProperty runs, through the virtual DoSetField
    // that a subclass may override.
    ChangeProperty("Field", Variant(value), [&] { DoSetField(value); });
}
