// The report variables: page number and count, print date and time, and the row counters.
// Without a run-time report (the designer) the page variables are pending and the counters
// give their argument; the print engine's run-time report answers them while printing.
#pragma once

#include "expr/QVPartManager.h"

class TQVRunTime;

class TQVVariManager : public TQVPartManager {
public:
    explicit TQVVariManager(TQVRunTime* runTime = nullptr);
    std::string KindName() override { return "通用变量"; }

    TQVRunTime* RunTime() const { return FRunTime; }

private:
    TQVRunTime* FRunTime; // not owned
};
