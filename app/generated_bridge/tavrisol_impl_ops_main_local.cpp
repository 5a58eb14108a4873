// The typed methods of the main local operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_main_local.def"
