// The typed methods of the session files operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_session_files.def"
