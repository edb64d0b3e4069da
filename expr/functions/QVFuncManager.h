// The built-in functions of report expressions: one part per function and category.
#pragma once

#include "expr/QVPartManager.h"

class TKTReport;

class TQVFuncManager : public TQVPartManager {
public:
    explicit TQVFuncManager(TKTReport* report);

    std::string KindName() override { return "函数"; }

    TKTReport* Report = nullptr; // not owned; read by the aggregates
};
