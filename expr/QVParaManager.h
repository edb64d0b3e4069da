// User parameters: every name that no other manager claims. The designer knows no values; the
// print engine asks the host once per name through its run-time report.
#pragma once

#include "expr/QVPartManager.h"
#include "model/NVList.h"
#include "model/QVExchange.h"

class TQVRunTime;

using TQVParaList = TNVList<_QVPara>;

class TQVParaManager : public TQVPartManager {
public:
    explicit TQVParaManager(TQVRunTime* runTime = nullptr);
    ~TQVParaManager() override;

    ELEMENT_STRUNCT Check(TQVExpresstion& parser) override;
    Variant Evaluate(TQVExpresstion& parser) override;
    std::string KindName() override { return "自定义参数"; }

    // The value of a parameter; false when none is known. With a run-time report a name is
    // requested from the host at its first use.
    bool GetParaValue(const std::string& name, Variant& value);

    const TQVParaList& Params() const { return FParams; }

private:
    TQVRunTime* FRunTime; // not owned
    TQVParaList FParams;  // records owned
};
