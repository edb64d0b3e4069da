/*
 * Registers one part per operator the builder lists, with its category and description and its own
 * symbol as the inserted syntax.
 */
#include "expr/QVOperManager.h"

#include "expr/QVExpresstion.h"

TQVOperManager::TQVOperManager() {
    // A function-local static, so the table is built once. The parts keep their own strings taken
    // from it.
    static const struct {
        const char* Name;
        const char* Category;
        const char* Description;
    } kOperators[] = {
        {"(", "算术", "括号"},         {")", "算术", "括号"},    {"+", "算术", "加号"},
        {"-", "算术", "减号"},         {"*", "算术", "乘号"},    {"/", "算术", "除号"},
        {"\\", "算术", "整除"},        {"Mod", "算术", "取模"},  {"<", "比较", "小于"},
        {"<=", "比较", "小于等于"},    {">", "比较", "大于"},    {">=", "比较", "大于等于"},
        {"=", "比较", "等于"},         {"<>", "比较", "不等于"}, {"And", "逻辑", "逻辑与"},
        {"Or", "逻辑", "逻辑或"},      {"Not", "逻辑", "取反"},  {"Xor", "逻辑", "异或"},
        {"&", "字符串", "字符串串接"},
    };
    // The closures exist so the parts count as complete; the parser never calls them.
    for (const auto& op : kOperators)
        Register(
            op.Name, op.Category, op.Name, op.Description, [](TQVExpresstion&) { return ELEMENT_STRUNCT(); },
            [](TQVExpresstion&) { return Variant(); });
}
