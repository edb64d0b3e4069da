/*
 * Builds the tree and the item list that the expression builder shows. Each node is owned by a
 * unique_ptr in its parent's Children or in Roots, and callers get raw pointers that stay valid
 * until that owner drops the node. Lookups walk depth-first in pre-order, matching either the text
 * or the data pointer.
 */
#include "expr/QVBuilderTree.h"

namespace {

// A null text means matching on Data. Each node is tested before its children, and a whole subtree
// is searched before the next sibling.
TQVTreeNode* Search(const std::vector<std::unique_ptr<TQVTreeNode>>& nodes, const std::string* text,
                    const void* data) {
    for (const auto& node : nodes) {
        if (text ? node->Text == *text : node->Data == data)
            return node.get();
        if (TQVTreeNode* found = Search(node->Children, text, data))
            return found;
    }
    return nullptr;
}

} // namespace

const std::vector<std::unique_ptr<TQVTreeNode>>& TQVTree::Siblings(const TQVTreeNode* parent) const {
    return parent ? parent->Children : Roots;
}

TQVTreeNode* TQVTree::Add(TQVTreeNode* parent, const std::string& text, void* data) {
    auto node = std::make_unique<TQVTreeNode>();
    node->Text = text;
    node->Data = data;
    node->Parent = parent;
    auto& list = parent ? parent->Children : Roots;
    list.push_back(std::move(node));
    // The pointer stays valid when the vector later grows, since only the unique_ptr moves, not
    // the node.
    return list.back().get();
}

TQVTreeNode* TQVTree::AddFirst(TQVTreeNode* parent, const std::string& text, void* data) {
    auto node = std::make_unique<TQVTreeNode>();
    node->Text = text;
    node->Data = data;
    node->Parent = parent;
    auto& list = parent ? parent->Children : Roots;
    list.insert(list.begin(), std::move(node));
    return list.front().get();
}

// Clearing destroys every descendant, so pointers to them dangle. A null node is ignored.
void TQVTree::DeleteChildren(TQVTreeNode* node) {
    if (node)
        node->Children.clear();
}

TQVTreeNode* FindTreeNodeByText(const TQVTree& tree, const TQVTreeNode* parent, const std::string& text) {
    return Search(tree.Siblings(parent), &text, nullptr);
}

TQVTreeNode* FindTreeNodeByData(const TQVTree& tree, const TQVTreeNode* parent, const void* data) {
    return Search(tree.Siblings(parent), nullptr, data);
}

// Returns the first exact match, or -1 when none matches.
int TQVListItems::IndexOf(const std::string& text) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Text == text)
            return static_cast<int>(i);
    return -1;
}
