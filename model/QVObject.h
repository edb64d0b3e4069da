// The common root of the report classes: every class answers its own name and tests a name
// against its class chain; those names are field names of the report text.
#pragma once

#include <string>

class TQVObject {
public:
    TQVObject() = default;
    TQVObject(const TQVObject&) = delete;
    TQVObject& operator=(const TQVObject&) = delete;
    virtual ~TQVObject() = default;

    virtual std::string ClassName() const { return "TQVObject"; }
    // Exact, case-sensitive; a subclass compares with its own name and then asks its base.
    virtual bool IsClass(const std::string& name) const { return name == "TQVObject"; }
};
