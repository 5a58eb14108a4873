// The wire_ exports of the main identity operations, generated from their rows (the same the bridge uses).

#include "wire/wire_export_rows.h"

#include "operations_main_identity.def"
