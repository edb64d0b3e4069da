// The constants of expressions: True and False.
#pragma once

#include "expr/QVPartManager.h"

class TQVConsManager : public TQVPartManager {
public:
    TQVConsManager();
    std::string KindName() override { return "常量"; }
};
