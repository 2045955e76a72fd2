// methods.h - every method and routine of the block, by subsystem. The sizes
// call installs the methods in a host-made record; the dispatch reaches them
// through their slots or directly.
#ifndef QUENLATRO_BLOCK_METHODS_H
#define QUENLATRO_BLOCK_METHODS_H

#include <stdint.h>

#include "host/host_services.h"

namespace quenlatro {

// Entry and dispatch.
void runSizesCall(int32_t lhsCount, void *lhs[], int32_t rhsCount, HostArray *rhs[]);
void dispatchMethodCall(void *lhs[], HostArray *rhs[]);
BlockRecord *createStandaloneRecord(int32_t rhsCount, HostArray *rhs[]);
int32_t standaloneInputPortHook(void *context, int32_t count);
int32_t standaloneOutputPortHook(void *context, int32_t count);
void mdlRelease(BlockRecord *record);
void nextVarHitStub(BlockRecord *record);
void zeroCrossingStub(BlockRecord *record);

// Block configuration.
void mdlCheckParameters(BlockRecord *record);
void mdlDeclareSizes(BlockRecord *record);
void mdlSetInputPortWidth(BlockRecord *record, int32_t port, int32_t width);
void mdlSetOutputPortWidth(BlockRecord *record, int32_t port, int32_t width);
void mdlSetInputPortComplexSignal(BlockRecord *record, int32_t port, int32_t complexity);
void mdlSetOutputPortComplexSignal(BlockRecord *record, int32_t port, int32_t complexity);
void mdlDeclareSampleTimes(BlockRecord *record);
void mdlSetInputPortSampleTime(BlockRecord *record, int32_t port, double sampleTime,
                               double offsetTime);
void mdlSetOutputPortSampleTime(BlockRecord *record, int32_t port, double sampleTime,
                                double offsetTime);
void mdlStart(BlockRecord *record);

// Decimation engine.
void mdlSetWorkWidths(BlockRecord *record);
void mdlInitializeConditions(BlockRecord *record);
void mdlComputeOutputs(BlockRecord *record, int32_t taskIndicator);

// Code-generation parameter record.
void mdlQGX(BlockRecord *record);
int32_t bkWriteQGXParamSettings(BlockRecord *record, int32_t count, ...);
int32_t bkWriteQGXNameValuePair(BlockRecord *record, int32_t code, const char *name,
                                const void *value, ...);

}  // namespace quenlatro

#endif  // QUENLATRO_BLOCK_METHODS_H
