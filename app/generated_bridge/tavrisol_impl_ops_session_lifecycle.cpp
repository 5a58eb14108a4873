// The typed methods of the session lifecycle operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_session_lifecycle.def"
