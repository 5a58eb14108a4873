// The typed methods of the main identity operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_main_identity.def"
