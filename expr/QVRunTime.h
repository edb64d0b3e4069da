// What the print engine answers for the expression engine while a report is printed: page
// numbers, row positions, parameter requests and the values of positioned controls. The
// run-time report implements it and hands it to its expression manager.
#pragma once

#include "platform/Variant.h"

#include <string>

class TKTControl;
class TQVExpresstion;

class TQVRunTime {
public:
    virtual ~TQVRunTime() = default;

    // 0-based position of the current page in the page list; false when it cannot be read.
    virtual bool CurrentPageIndex(int& index) = 0;
    // The number of pages; asked only once formatting has ended.
    virtual int PageCount() = 0;
    // Whether the formatting run has ended (the model's format-finished state).
    virtual bool Formatted() = 0;
    // The record-set cursor and the first row of its current window.
    virtual int RowCursor() = 0;
    virtual int WindowFirstRow() = 0;
    // The group counter of the print control being evaluated; 0 when there is none.
    virtual int GroupCounter() = 0;
    // Whether the page index, the page count and the group counter answer alike for every row
    // while an aggregate walks them (they follow the page and the print control, not the
    // cursor), so that an aggregate may read them once for the whole walk.
    virtual bool AlikeForEveryRow() { return false; }
    // Asks the host for a parameter value (once per name); false when none was given.
    virtual bool RequestParaValue(const std::string& name, Variant& value) = 0;
    // Name "." key of a control, read from the positioned control of the current row. The
    // parser stands on the control's name; the routine consumes "." and the key.
    virtual Variant EvalControlProperty(TKTControl* control, TQVExpresstion& parser) = 0;
};
