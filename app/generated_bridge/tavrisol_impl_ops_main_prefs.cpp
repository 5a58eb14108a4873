// The typed methods of the main prefs operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_main_prefs.def"
