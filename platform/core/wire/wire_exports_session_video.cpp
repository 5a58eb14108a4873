// The wire_ exports of the session video operations, generated from their rows (the same the bridge uses).

#include "wire/wire_export_rows.h"

#include "operations_session_video.def"
