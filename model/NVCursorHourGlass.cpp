#include "model/NVCursorHourGlass.h"

#include <vector>

#include "platform/UiService.h"

namespace {

// The process-wide nesting state: a stack that holds at most one record while any hour-glass lives.
std::vector<int>& nesting() {
    static std::vector<int> stack;
    return stack;
}

} // namespace

TNVCursorHourGlass::TNVCursorHourGlass() {
    auto& stack = nesting();
    if (stack.empty())
        stack.push_back(0);
    uiService().SetScreenCursor(crHourGlass);
    ++stack.back();
}

TNVCursorHourGlass::~TNVCursorHourGlass() {
    auto& stack = nesting();
    uiService().SetScreenCursor(crDefault);
    if (stack.empty())
        return;
    if (--stack.back() > 0)
        uiService().SetScreenCursor(crHourGlass);
    else
        stack.pop_back();
}

int TNVCursorHourGlass::Depth() {
    const auto& stack = nesting();
    return stack.empty() ? 0 : stack.back();
}
