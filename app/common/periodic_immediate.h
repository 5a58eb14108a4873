#pragma once
// A periodic timer that also runs its callback at once (on the next turn of the event loop).

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

using PeriodicCallback = std::function<QCoro::Task<void>()>;

// Runs `callback` on the next turn of the event loop, then on every tick of a timer of `period`.
// Each run is awaited inside its tick, but a slow run does not hold back the next tick's run; a
// failed run is logged. The timer belongs to `owner` and dies with it, which ends the ticks and
// the pending first run; stopping the timer ends the ticks only. A run already under way goes on.
QTimer* periodic_immediate(std::chrono::milliseconds period, QObject* owner, PeriodicCallback callback);
