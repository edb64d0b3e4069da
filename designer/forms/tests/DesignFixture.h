// A design document for window tests: a detail band, fields of each data type, and helpers.
#pragma once

#include <memory>
#include <string>

#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "expr/QVExpressionBuilder.h"
#include "model/QVExchange.h"

struct DesignFixture {
    TQVReport report;

    DesignFixture() {
        report.SetDetail(true);
        report.Relayout();
        // 1 integer, 2 text, 3 number, 4 boolean, 6 date.
        for (auto [name, type] : {std::pair{"n", 1}, {"t", 2}, {"f", 3}, {"b", 4}, {"d", 6}}) {
            auto* field = new _QVFieldXch;
            field->Name = name;
            field->DataType = type;
            report.GetModel()->Fields->Add(field);
        }
    }

    TQVControl* Add(int typeCode, int left) {
        report.GetDetail()->Select(true);
        return report.AddControl(report.GetDetail(), typeCode, TRect(left, 2, left + 20, 8));
    }
};

// Answers the expression builder with a fixed text (or cancels) while it lives.
struct ScriptedBuilder {
    struct Form : TQVExpressionBuilder {
        ScriptedBuilder* owner;
        explicit Form(ScriptedBuilder* o) : owner(o) {}
        int ShowModal() override {
            ++owner->shown;
            owner->seen = ExpressionText;
            if (!owner->confirm)
                return 2;
            ExpressionText = owner->answer;
            return 1;
        }
    };
    std::string answer;
    bool confirm = true;
    int shown = 0;
    std::string seen;
    TQVBuilderFactory previous;

    explicit ScriptedBuilder(std::string text) : answer(std::move(text)) {
        previous =
            QVSetExpressionBuilderFactory([this](TQVExpManager*) -> std::unique_ptr<TQVExpressionBuilder> {
                return std::make_unique<Form>(this);
            });
    }
    ~ScriptedBuilder() { QVSetExpressionBuilderFactory(previous); }
};
