// The operators as the expression builder offers them; the parser handles operators itself.
#pragma once

#include "expr/QVPartManager.h"

class TQVOperManager : public TQVPartManager {
public:
    TQVOperManager();
    std::string KindName() override { return "操作符"; }
};
