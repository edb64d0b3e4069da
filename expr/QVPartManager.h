// The base of the part managers: a registry of the names of one kind, shown by the builder and
// resolved by the parser.
#pragma once

#include "expr/QVBuilderTree.h"
#include "expr/QVPart.h"
#include "model/NVList.h"

#include <string>
#include <unordered_map>

using TQVPartList = TNVListEx<TQVPart*>;

class TQVPartManager {
public:
    TQVPartManager();
    virtual ~TQVPartManager(); // deletes the parts, last first

    TQVPartManager(const TQVPartManager&) = delete;
    TQVPartManager& operator=(const TQVPartManager&) = delete;

    virtual void FillTree(TQVTree& tree, TQVTreeNode* parent);
    virtual void FillList(TQVListItems& list, const TQVTreeNode* node);
    virtual std::string GetDescription(const std::string& nodeText, const void* nodeData,
                                       const std::string& itemText, const void* item);
    virtual std::string GetInsertText(const std::string& nodeText, const void* nodeData,
                                      const std::string& itemText, const void* item);
    virtual bool Exists(const std::string& name);
    virtual TQVPart* Find(const std::string& name);
    virtual TQVPart* FindByName(const std::string& name);
    virtual ELEMENT_STRUNCT Check(TQVExpresstion& parser);
    virtual Variant Evaluate(TQVExpresstion& parser);
    virtual std::string KindName() = 0;

    // Appends a part; the manager owns it from then on.
    TQVPart* Register(const std::string& name, const std::string& category, const std::string& syntax,
                      const std::string& description, TQVCheckProc check, TQVEvaluateProc evaluate);

    const TQVPartList& Parts() const { return FParts; }

protected:
    TQVPartList FParts;

private:
    // First registration of each name; parts never change after construction.
    std::unordered_map<std::string, TQVPart*> FIndex;
};
