// The typed methods of the session video operations.

#include "generated_bridge/tavrisol_impl_call.h"

#include "generated_bridge/operations_session_video.def"
