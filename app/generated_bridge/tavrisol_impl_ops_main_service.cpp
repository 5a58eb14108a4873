// The typed methods of the main service operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_main_service.def"
