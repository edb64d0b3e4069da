/*
 * Keeps a manager's parts in registration order in an owned list, plus a name index the parser
 * resolves through, and feeds the expression builder's tree and list. The tree gets a node titled
 * with KindName and one child per distinct non-empty category. FillList then shows every part
 * under the kind node, or one category's parts under a category node. Check and Evaluate look up
 * the current token and hand control to the matching part.
 */
#include "expr/QVPartManager.h"

#include "expr/QVExpresstion.h"

TQVPartManager::TQVPartManager() = default;

TQVPartManager::~TQVPartManager() {
    FParts.FreeAll();
}

TQVPart* TQVPartManager::Register(const std::string& name, const std::string& category,
                                  const std::string& syntax, const std::string& description,
                                  TQVCheckProc check, TQVEvaluateProc evaluate) {
    auto* part = new TQVPart;
    part->Name = name;
    part->Category = category;
    part->Syntax = syntax;
    part->Description = description;
    part->OnCheck = std::move(check);
    part->OnEvaluate = std::move(evaluate);
    FParts.Add(part);
    // A duplicate is still appended to FParts and freed with it, but Find never returns it.
    FIndex.emplace(name, part); // keeps the first registration of a name
    return part;
}

void TQVPartManager::FillTree(TQVTree& tree, TQVTreeNode* parent) {
    TQVTreeNode* node = tree.Add(parent, KindName(), this);
    for (int i = 0; i < FParts.Count(); ++i) {
        const std::string& category = FParts[i]->Category;
        // A category already present under the node is skipped, so each appears once, in the order
        // of its first part.
        if (category.empty() || FindTreeNodeByText(tree, node, category))
            continue;
        tree.Add(node, category, this);
    }
}

void TQVPartManager::FillList(TQVListItems& list, const TQVTreeNode* node) {
    list.Clear();
    if (!node)
        return;
    // The kind node's own text selects every part. A category node selects parts by exact category
    // text.
    const bool all = node->Text == KindName();
    for (int i = 0; i < FParts.Count(); ++i) {
        TQVPart* part = FParts[i];
        if (!all && part->Category != node->Text)
            continue;
        // Skips a name already listed, so a duplicate registration shows once.
        if (list.IndexOf(part->Name) < 0)
            list.Add(part->Name, part);
    }
}

std::string TQVPartManager::GetDescription(const std::string&, const void*, const std::string&,
                                           const void* item) {
    return item ? static_cast<const TQVPart*>(item)->Description : std::string();
}

std::string TQVPartManager::GetInsertText(const std::string&, const void*, const std::string& itemText,
                                          const void* item) {
    // Without a part, the item's own text is inserted.
    return item ? static_cast<const TQVPart*>(item)->Syntax : itemText;
}

bool TQVPartManager::Exists(const std::string& name) {
    return FIndex.find(name) != FIndex.end();
}

TQVPart* TQVPartManager::Find(const std::string& name) {
    return FindByName(name);
}

TQVPart* TQVPartManager::FindByName(const std::string& name) {
    auto found = FIndex.find(name);
    return found == FIndex.end() ? nullptr : found->second;
}

ELEMENT_STRUNCT TQVPartManager::Check(TQVExpresstion& parser) {
    // Exact, case-sensitive lookup of the current token's text.
    if (TQVPart* part = Find(parser.CurWord().Text))
        return part->CallCheck(parser);
    parser.Error("没有定义的" + KindName() + "符号" + parser.CurWord().Text);
    return ELEMENT_STRUNCT(etError);
}

Variant TQVPartManager::Evaluate(TQVExpresstion& parser) {
    if (TQVPart* part = Find(parser.CurWord().Text))
        return part->CallEvaluate(parser);
    parser.Error("没有定义的" + KindName() + "符号" + parser.CurWord().Text);
    return Variant::error();
}
