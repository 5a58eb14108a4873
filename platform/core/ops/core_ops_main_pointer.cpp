// The main operations on the local mouse pointer, which relative mouse mode uses: confine it and
// put it back at the lock centre (see ops/core_pointer.h).

#include "ops/core_op_support.h"
#include "ops/core_pointer.h"

namespace core::ops {
namespace {

const tavrisol::HandlerRegistration kPointerHandlers[] = {
    {"main_clip_cursor",
     [](const CoreRequest& r) {
       return flag(CorePointer::instance().clipCursor(int(r.integer(0)), int(r.integer(1)), int(r.integer(2)),
                                                      int(r.integer(3)), r.flag(4)));
     }},
    {"main_set_cursor_position",
     [](const CoreRequest& r) {
       return flag(CorePointer::instance().setCursorPosition(int(r.integer(0)), int(r.integer(1))));
     }},
};

} // namespace
} // namespace core::ops
