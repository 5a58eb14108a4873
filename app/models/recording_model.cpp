/*
 * Asks the core to start or stop recording and holds the state the core reports back. Toggling
 * never changes the flag itself; only updateStatus does.
 */
#include "models/recording_model.h"

#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "context/platform_ffi.h"

RecordingModel::RecordingModel(FFI& parent) : m_parent(&parent) {}

QCoro::Task<void> RecordingModel::toggle() {
  QPointer<RecordingModel> self(this);
  FFI* o = m_parent.data();
  if (!o) co_return;
  QPointer<AppContext> app(&o->app());
  const QUuid sessionId = o->sessionId;
  // Fixed before the await, so a status arriving during the refresh cannot turn this start into a
  // stop.
  const bool start = !recording;
  if (start) {
    co_await sessionRefreshVideo(*app, sessionId, o->ffiModel().peerInfo());
    if (!self || !app) co_return;
  }
  co_await app->platformFFI().ffiBind().sessionRecordScreen(sessionId, start);
}

void RecordingModel::updateStatus(bool on) {
  recording = on;
  emit changed();
}

#include "moc_recording_model.cpp"
