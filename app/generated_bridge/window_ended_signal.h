#pragma once
// Thrown into the coroutines that wait on an async core call when their window ends before the core
// answered. Not a std::exception on purpose: the app's error handlers catch std::exception and go on
// with the window's work, which is gone by then; this passes them by, so each waiting coroutine
// unwinds to where it was started, touching nothing of the window, and its frame is freed.

class WindowEndedSignal {};
