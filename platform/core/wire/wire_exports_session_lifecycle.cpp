// The wire_ exports of the session lifecycle operations, generated from their rows (the same the bridge uses).

#include "wire/wire_export_rows.h"

#include "operations_session_lifecycle.def"
