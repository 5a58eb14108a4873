#pragma once
// The connection-quality values the core reports for a session ("update_quality_status") and
// whether the quality overlay is shown (the session toggle "show-quality-monitor").

#include "foundation/rx.h"
#include "models/quality_monitor_data.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

class FFI;

class QualityMonitorModel : public QObject {
  Q_OBJECT
public:
  explicit QualityMonitorModel(FFI& parent);

  // What the model holds, and what the quality panel last heard (a failed update changes the
  // first only).
  const QualityMonitorData& values() const { return m_values; }
  Rx<QualityMonitorData> data;
  bool show() const { return m_values.show; }

  QCoro::Task<void> checkShowQualityMonitor(QUuid sessionId);
  // Keys in order; a value of the wrong kind ends the update there without notifying.
  void updateQualityStatus(const nlohmann::ordered_json& evt);

signals:
  void changed();

private:
  QPointer<FFI> m_parent;
  QualityMonitorData m_values;
};
