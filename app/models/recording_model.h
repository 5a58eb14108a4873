#pragma once
// Whether the core records the session's screen; the toolbar and the shortcut toggle it.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

class FFI;

class RecordingModel : public QObject {
  Q_OBJECT
public:
  explicit RecordingModel(FFI& parent);

  bool recording = false;

  // Starting refreshes the video first, so that the recording opens on a whole picture. The
  // state itself follows the core's "record_status".
  QCoro::Task<void> toggle();
  void updateStatus(bool on);

signals:
  void changed();

private:
  QPointer<FFI> m_parent;
};
