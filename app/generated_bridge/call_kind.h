#pragma once
// How an operation is called: answered later on a port, answered at once, or a stream of items.
// Apart from the table so that code needing only this does not expand the table.

namespace bridge {
enum class CallKind { async, sync, stream };
} // namespace bridge
