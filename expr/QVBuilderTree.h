// What the expression builder shows, without widgets: a tree of nodes with texts and data
// pointers, and the item list of the selected node. The designer mirrors them in its views.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct TQVTreeNode {
    std::string Text;
    void* Data = nullptr;
    TQVTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TQVTreeNode>> Children;
};

class TQVTree {
public:
    // Adds a node as the last child of the parent (a root node when there is none).
    TQVTreeNode* Add(TQVTreeNode* parent, const std::string& text, void* data);
    // Inserts a node as the first child of the parent (the first root node when there is none).
    TQVTreeNode* AddFirst(TQVTreeNode* parent, const std::string& text, void* data);
    void DeleteChildren(TQVTreeNode* node);
    void Clear() { Roots.clear(); }

    const std::vector<std::unique_ptr<TQVTreeNode>>& Siblings(const TQVTreeNode* parent) const;

    std::vector<std::unique_ptr<TQVTreeNode>> Roots;
};

// Depth-first search below the parent (among all nodes when there is none).
TQVTreeNode* FindTreeNodeByText(const TQVTree& tree, const TQVTreeNode* parent, const std::string& text);
TQVTreeNode* FindTreeNodeByData(const TQVTree& tree, const TQVTreeNode* parent, const void* data);

struct TQVListItem {
    std::string Text;
    void* Object = nullptr; // a part, a property or a field record, as the manager put it
};

class TQVListItems {
public:
    void Clear() { Items.clear(); }
    void Add(const std::string& text, void* object) { Items.push_back({text, object}); }
    int IndexOf(const std::string& text) const;
    int Count() const { return static_cast<int>(Items.size()); }

    std::vector<TQVListItem> Items;
};
