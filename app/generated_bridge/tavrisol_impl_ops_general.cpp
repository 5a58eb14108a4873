// The typed methods of the general operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_general.def"
