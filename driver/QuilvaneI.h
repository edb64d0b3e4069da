// The data driver's entry points, the only symbols the library exports. The host looks
// them up by name (see the function types in model/QVExchange.h); tests may link them directly.
#pragma once

#include "model/QVExchange.h"

#define QV_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

QV_DRIVER_EXPORT int QVInitialize(void* parent);
QV_DRIVER_EXPORT int QVSelectObject(_QVObjectXch* object);
QV_DRIVER_EXPORT int QVSaveReport(_QVReportXch* report);
QV_DRIVER_EXPORT int QVSaveReportChecked(_QVReportXch* report, const _QVReportXch* loaded);
QV_DRIVER_EXPORT int QVDeleteReport(_QVReportXch* report);
QV_DRIVER_EXPORT int QVEnumObject(_QVObjectXch* objects, int count, int start, int* out);
QV_DRIVER_EXPORT int QVEnumField(_QVObjectXch* object, _QVFieldXch* fields, int count, int start, int* out);
QV_DRIVER_EXPORT int QVEnumReport(_QVReportXch* reports, int count, int start, int* out);
QV_DRIVER_EXPORT int QVEnumReportList(_QVReportXch* reports, int count, int start, int* out);
QV_DRIVER_EXPORT int QVReadReport(_QVReportXch* report);
QV_DRIVER_EXPORT RowSource* QVGetRecordSet_ADO(_QVObjectXch* object);
