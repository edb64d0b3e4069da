// A driver library that lacks most of the eight exports: it has only the connection step and
// the delete.
#include "model/QVExchange.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

PARTIAL_EXPORT int QVInitialize(void*) {
    return 1;
}

PARTIAL_EXPORT int QVDeleteReport(_QVReportXch*) {
    return 1;
}
