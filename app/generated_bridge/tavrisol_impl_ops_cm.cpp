// The typed methods of the cm operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_cm.def"
