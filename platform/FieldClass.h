// How a column of a data source is classified for reports: its field class (the DataType of a
// field record) and the control a designer places for it. The record set and the data driver
// both classify through these two functions, so a column never lands in two classes.
#pragma once

#include "platform/RowSource.h"

// Field classes of a data source.
enum TQVFieldDataType : int {
    fdtInteger = 1,
    fdtString = 2, // text and every kind not listed here
    fdtFloat = 3,  // floating point, currency and decimal
    fdtBoolean = 4,
    fdtBlob = 5, // binary and long text
    fdtDateTime = 6,
};

// The field class of a platform field type.
constexpr int QVFieldTypeToDataType(TFieldType fieldType) {
    switch (fieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
        return fdtInteger;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return fdtFloat;
    case ftBoolean:
        return fdtBoolean;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
        return fdtBlob;
    case ftDate:
    case ftTime:
    case ftDateTime:
        return fdtDateTime;
    default:
        return fdtString;
    }
}

// The control kind placed for a field of the class: 3 check box for booleans, 4 database image
// for binary data, 1 edit otherwise.
constexpr int QVDataTypeToCtrType(int dataType) {
    switch (dataType) {
    case fdtBoolean:
        return 3;
    case fdtBlob:
        return 4;
    default:
        return 1;
    }
}
