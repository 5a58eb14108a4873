#pragma once
// A pause that ends with the object it is for. A coroutine that sleeps on a timer of its own keeps
// its frame (and whatever the frame holds) past its window's end, and for good once the event loop
// has stopped. `co_await sleepOwnedBy(owner, delay)` sleeps on a timer that `owner` owns instead:
// true when the time passed, false when the owner went first (or was gone already). After false the
// caller returns at once: it runs inside the owner's destruction.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>

class SessionClock;

// `clock` (Qt's timers when null) must outlive the call; its timer goes with the owner.
QCoro::Task<bool> sleepOwnedBy(QPointer<QObject> owner, std::chrono::milliseconds delay, SessionClock* clock = nullptr);
