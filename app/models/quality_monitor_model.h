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

  // What the quality panel last heard (a failed update changes only what the model holds).
  Rx<QualityMonitorData> data;

  QCoro::Task<void> checkShowQualityMonitor(QUuid sessionId);
  // Keys in order; a value of the wrong kind ends the update there without notifying.
  void updateQualityStatus(const nlohmann::ordered_json& evt);

signals:
  void changed();

private:
  // What the model holds.
  const QualityMonitorData& values() const { return m_values; }
  bool show() const { return m_values.show; }

  QPointer<FFI> m_parent;
  QualityMonitorData m_values;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const QualityMonitorData& values(const QualityMonitorModel& self) { return self.values(); }
    static bool show(const QualityMonitorModel& self) { return self.show(); }
  };
};
