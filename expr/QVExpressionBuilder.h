// The seam to the designer's expression builder: the form implements this interface and
// registers a factory; the expression manager shows it modally for one text.
#pragma once

#include "expr/QVBuilderTree.h"

#include <functional>
#include <memory>
#include <string>

class TQVExpManager;

class TQVExpressionBuilder {
public:
    virtual ~TQVExpressionBuilder() = default;

    // Shows the form modally; 1 when the user confirmed a text, another value otherwise.
    virtual int ShowModal() = 0;

    std::string ExpressionText; // in: the text to edit; out: the confirmed text
};

using TQVBuilderFactory = std::function<std::unique_ptr<TQVExpressionBuilder>(TQVExpManager*)>;

// Sets the factory the expression managers use; returns the previous one.
TQVBuilderFactory QVSetExpressionBuilderFactory(TQVBuilderFactory factory);
const TQVBuilderFactory& QVExpressionBuilderFactory();

// The builder's tree at construction: the function, operator, constant and variable managers.
void QVFillBuilderTree(TQVExpManager& manager, TQVTree& tree);

// The builder's confirmation of its editor text: an empty text, or a clean check (a type other
// than -1 and no errors) is accepted; the text becomes the trimmed normalised text. False when
// the text does not check (the builder then says "表达式不正确").
bool QVConfirmExpression(TQVExpManager& manager, std::string& editorText);
