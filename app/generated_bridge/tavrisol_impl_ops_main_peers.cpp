// The typed methods of the main peers operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_main_peers.def"
