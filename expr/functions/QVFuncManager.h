// The built-in functions of report expressions: one part per function and category.
#pragma once

#include "expr/QVPartManager.h"

class TKTReport;

class TQVFuncManager : public TQVPartManager {
public:
    explicit TQVFuncManager(TKTReport* report);

    std::string KindName() override { return "函数"; }
    // Whether the function reads the clock, so that its value changes between two calls with
    // the same arguments.
    static bool ReadsClock(const std::string& name);

    TKTReport* Report = nullptr; // not owned; read by the aggregates
};
