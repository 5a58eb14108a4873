#pragma once
// The devices that passed two-factor login and that the core remembers as trusted: the dialog that
// lists them (renew one, remove the selected ones or all) and the chooser of how long a new trust
// lasts. The core owns the list; this side reads, shows and asks for changes.

#include "foundation/rx.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

class AppContext;
class QGridLayout;

// Milliseconds since the epoch; none: the system clock.
using TrustedDeviceClock = std::function<int64_t()>;

struct TrustedDevice {
  QByteArray recordId; // the core's record id, each byte a value 0..255
  int64_t time = 0;
  int64_t expiresAt = 0; // milliseconds since the epoch; 0: the trust has no end
  QString id;
  QString name;
  QString platform;

  bool operator==(const TrustedDevice&) const = default;

  // Throws std::invalid_argument (or a JSON error) for a missing or mistyped field.
  static TrustedDevice fromJson(const nlohmann::ordered_json& json);
  // The core's list, newest (highest "time") first. Throws on a failed call or a bad record.
  static QCoro::Task<QList<TrustedDevice>> get(AppContext& app);
  // The core's answer decoded and sorted as get does.
  static QList<TrustedDevice> decodeList(const QString& text);

  // "Forever" (translated) without an end, "0" once passed, else whole days, rounded.
  QString daysRemaining(AppContext& app, int64_t nowMs) const;
};

// A JSON list of record ids, each a list of ints: "[[1,2],[3]]".
QString trustedDeviceIdsJson(const QList<QByteArray>& ids);

// The dialog's state: both lists are observed by the table.
struct TrustedDevicesState {
  Rx<QList<TrustedDevice>> devices;
  Rx<QList<QByteArray>> selected;
};

class TrustedDevicesTable : public QWidget {
  Q_OBJECT
public:
  TrustedDevicesTable(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDeviceClock clock,
                      std::function<void(const TrustedDevice&)> onRenew, QWidget* parent = nullptr);

private:
  void rebuild();

  AppContext& m_app;
  std::shared_ptr<TrustedDevicesState> m_state;
  TrustedDeviceClock m_clock;
  std::function<void(const TrustedDevice&)> m_onRenew;
  Rx<bool> m_selectAll{false};
  QGridLayout* m_grid = nullptr;
};

QWidget* trustedDevicesTable(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDeviceClock clock,
                             std::function<void(const TrustedDevice&)> onRenew);

// Loads the list and shows the dialog; a failed load shows a toast and opens nothing.
QCoro::Task<void> manageTrustedDeviceDialog(AppContext& app, TrustedDeviceClock clock = {});
// Renews one device's trust, then loads the list again and empties the selection.
QCoro::Task<void> renewTrustedDevice(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDevice device);
// Asks, then removes the selected devices (clears the list when every device is selected).
void confrimDeleteTrustedDevicesDialog(AppContext& app, std::shared_ptr<TrustedDevicesState> state);

// The trust duration chooser: "Trust duration (days)" and a drop-down of 1, 7, 30, 90 and Forever
// over the main option "trusted-device-expiration-days"; the callback runs after every choice.
QWidget* trustedDeviceExpiration(AppContext& app, bool enabled, std::function<void()> callback, bool showLabel = true);
