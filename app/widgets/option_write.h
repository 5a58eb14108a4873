#pragma once
// A write of a setting the user changed, as every control that stores one handles its failure.


#include <qcoro/qcorotask.h>

#include <functional>

class AppContext;
class QObject;

// Awaits the write (already started). One the core or the bridge refuses is said in a toast, with
// the reason in the user's language, and `showStored`, unless `owner` went meanwhile, puts what the
// store holds back on the control. True when the write was stored; the window's end passes through.
QCoro::Task<bool> writeOrShowStored(AppContext& app, QCoro::Task<void> write, const QObject* owner = nullptr,
                                    std::function<void()> showStored = {});
// The same for a caller that decides itself what a refusal leaves: it is said in the toast, then
// thrown on to the caller.
QCoro::Task<void> writeOrSayWhy(AppContext& app, QCoro::Task<void> write);
