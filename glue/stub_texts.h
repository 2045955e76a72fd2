// stub_texts.h - the texts of the two features the block does not have:
// flags 103 and 108 post them, and so do the stubs in slots 16 and 20.
#ifndef QUENLATRO_GLUE_STUB_TEXTS_H
#define QUENLATRO_GLUE_STUB_TEXTS_H

namespace quenlatro {

constexpr char kVariableHit[] =
    "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
    "mdlGetTimeOfNextVarHit routine";
constexpr char kZeroCrossings[] =
    "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
    "mdlZeroCrossings routine";

}  // namespace quenlatro

#endif  // QUENLATRO_GLUE_STUB_TEXTS_H
