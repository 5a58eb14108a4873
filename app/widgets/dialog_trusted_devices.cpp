/*
 * Fetches the trusted devices through asynchronous core calls, decodes their JSON and shows them
 * in a table dialog where they can be renewed or deleted; a separate drop-down sets how long trust
 * lasts. The dialog, its table and its coroutines share one TrustedDevicesState. Handlers change
 * that state or start a coroutine, and the table redraws itself from the state's two lists. The
 * coroutines run detached, so they hold the state by shared pointer and test a QPointer to the app
 * context before reporting a failure. The lists change only after the core call has succeeded.
 */
#include "widgets/dialog_trusted_devices.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/dialog_security.h"
#include "widgets/dialog_extra_icons.h"
#include "widgets/setting_widgets.h"
#include "widgets/option_write.h"
#include "widgets/toast.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace trusted_devices_impl {

using json = nlohmann::ordered_json;

// Shared by the chooser, which reads the option, and storeExpiration, which writes it, so both use
// the same key.
constexpr const char* kExpirationOption = "trusted-device-expiration-days";
// 24 * 60 * 60 * 1000 milliseconds, the divisor that daysRemaining uses.
constexpr int64_t kDayMs = 86'400'000;
// Named, not literal: GCC 12 rejects a string literal passed on inside a coroutine.
constexpr const char* kRemoving = "removing trusted devices";
constexpr const char* kRenewing = "renewing a trusted device";
constexpr const char* kLoading = "loading trusted devices";

// A failed core call carries its own message for the user; other exceptions have only what(), read
// here as UTF-8. The toast shows this text, while showFailure logs what() in both cases.
QString errorTextOf(const std::exception& e) {
  if (const auto* core = dynamic_cast<const CoreCallError*>(&e)) return core->message();
  return QString::fromUtf8(e.what());
}

// Strict on purpose of the type: a number written as 5.0 or "5" is refused instead of converted,
// and a missing key throws instead of becoming 0. That matters for "expires_at", where 0 means
// trust without an end.
int64_t integerField(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_number_integer())
    throw std::invalid_argument(std::string("trusted device: \"") + key + "\" is missing or not an integer");
  return it->get<int64_t>();
}

// An empty text is accepted; only a missing key or another JSON type throws.
QString textField(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string())
    throw std::invalid_argument(std::string("trusted device: \"") + key + "\" is missing or not a text");
  return QString::fromStdString(it->get<std::string>());
}

void showFailure(AppContext& app, const char* what, const std::exception& e) {
  qCWarning(lcSecurityDialogs).noquote() << what << "failed:" << e.what();
  showToast(app, errorTextOf(e));
}

// Parameters are taken by value because the coroutine is started detached and outlives the click
// that began it. If the core call throws, neither list has been touched yet, so the ticks remain
// for another try.
QCoro::Task<void> deleteSelected(QPointer<AppContext> appRef, std::shared_ptr<TrustedDevicesState> state) {
  // A copy taken before the first suspension, so boxes ticked while the call runs do not change
  // which devices are filtered out below.
  const QList<QByteArray> selected = state->selected.value();
  if (selected.isEmpty()) co_return;
  try {
    // Compares counts only, which relies on the selection holding each id once and only ids from
    // the list. With 3 of 3 ticked the whole list is cleared in one call; with 2 of 3 the two ids
    // are sent.
    if (selected.size() == state->devices.value().size()) {
      co_await core(*appRef).mainClearTrustedDevices();
      state->devices.set({});
    } else {
      co_await core(*appRef).mainRemoveTrustedDevices(trustedDeviceIdsJson(selected));
      QList<TrustedDevice> kept;
      // Filters the list as it stands after the call, by record id, so the remaining devices keep
      // their order without loading the list again.
      for (const TrustedDevice& device : state->devices.value())
        if (!selected.contains(device.recordId)) kept << device;
      state->devices.set(kept);
    }
    state->selected.set({});
  } catch (const std::exception& e) {
    if (appRef) showFailure(*appRef, kRemoving, e);
  }
}

// Everything is held by value, since the drop-down's handler has returned by the time the write
// ends. The closure handed to writeOrShowStored sets the box from the stored option, not from the
// value just chosen.
QCoro::Task<void> storeExpiration(QPointer<AppContext> appRef, QPointer<ComboBox> combo, QString key,
                                  std::function<void()> callback) {
  const QString option = QString::fromLatin1(kExpirationOption);
  co_await writeOrShowStored(*appRef, core(*appRef).mainSetOption(option, key), combo, [appRef, combo, option] {
    // Unset, the duration is the 90 days the box starts with.
    const QString stored = appRef ? core(*appRef).mainGetOptionSync(option) : QString();
    combo->showKey(stored.isEmpty() ? QStringLiteral("90") : stored);
  });
  // The caller is told only after the write has been awaited, so a callback that reads the option
  // does not run ahead of it.
  if (appRef && callback) callback();
}

// The devices' platform, id and name are the clients' own: shown as they are, never as markup.
QLabel* cell(const QString& text, bool header = false) {
  auto* label = plainLabel(text);
  if (header) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  // Lets an id or name be marked with the mouse and copied out of the table.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

} // namespace trusted_devices_impl

namespace tddlg = trusted_devices_impl;

// --- Records -------------------------------------------------------------------------------------------------

TrustedDevice TrustedDevice::fromJson(const nlohmann::ordered_json& record) {
  // find() below is meant for objects, so any other JSON value is turned away first with a clear
  // message.
  if (!record.is_object()) throw std::invalid_argument("trusted device: not an object");
  const auto ids = record.find("record_id");
  if (ids == record.end() || !ids->is_array()) throw std::invalid_argument("trusted device: \"record_id\" is not a list");
  TrustedDevice device;
  // Builds the id byte by byte: [1, 255] becomes the two bytes 0x01 0xFF. An empty array passes
  // and gives an empty id.
  for (const auto& byte : *ids) {
    // A value outside a byte would wrap into another record's id.
    if (!byte.is_number_integer() || byte.get<int64_t>() < 0 || byte.get<int64_t>() > 255)
      throw std::invalid_argument("trusted device: \"record_id\" holds a value that is no byte");
    device.recordId.append(char(byte.get<int>()));
  }
  device.time = tddlg::integerField(record, "time");
  device.expiresAt = tddlg::integerField(record, "expires_at");
  device.id = tddlg::textField(record, "id");
  device.name = tddlg::textField(record, "name");
  device.platform = tddlg::textField(record, "platform");
  return device;
}

// One bad record throws and fails the whole list, so a partial list is not shown. A document
// without "devices" throws from at().
QList<TrustedDevice> TrustedDevice::decodeList(const QString& text) {
  const auto doc = nlohmann::ordered_json::parse(text.toStdString());
  QList<TrustedDevice> devices;
  for (const auto& record : doc.at("devices")) devices << fromJson(record);
  // Stable, so devices with equal times keep the order the core gave them: times 5, 9, 5 become 9,
  // 5, 5 with the two fives in their first order.
  std::stable_sort(devices.begin(), devices.end(), [](const TrustedDevice& a, const TrustedDevice& b) { return a.time > b.time; });
  return devices;
}

QCoro::Task<QList<TrustedDevice>> TrustedDevice::get(AppContext& app) {
  const QString text = co_await core(app).mainGetTrustedDevices();
  co_return decodeList(text);
}

QString TrustedDevice::daysRemaining(AppContext& app, int64_t nowMs) const {
  // Must come before the subtraction: with expiresAt 0 the difference would be far below zero and
  // endless trust would read as "0".
  if (expiresAt == 0) return translate(app, QStringLiteral("Forever"));
  const int64_t left = expiresAt - nowMs;
  if (left < 0) return QStringLiteral("0");
  // Rounds to the nearest day: 129,600,000 ms left is 1.5 days and shows "2", while 36,000,000 ms
  // is about 0.42 and shows "0" although the trust still runs.
  return QString::number(int64_t(std::llround(double(left) / double(tddlg::kDayMs))));
}

// The reverse of how fromJson reads "record_id", so an id goes back to the core with the byte
// values it came with.
QString trustedDeviceIdsJson(const QList<QByteArray>& ids) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const QByteArray& id : ids) {
    nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
    // Where char is signed, byte 0xFF would be written as -1; going through unsigned char gives
    // 255, within the range fromJson accepts.
    for (char c : id) bytes.push_back(int(static_cast<unsigned char>(c)));
    list.push_back(std::move(bytes));
  }
  return QString::fromStdString(list.dump());
}

// --- Table ---------------------------------------------------------------------------------------------------

TrustedDevicesTable::TrustedDevicesTable(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDeviceClock clock,
                                         std::function<void(const TrustedDevice&)> onRenew, QWidget* parent)
    : QWidget(parent), m_app(app), m_state(std::move(state)), m_clock(std::move(clock)), m_onRenew(std::move(onRenew)) {
  setObjectName(QStringLiteral("trustedDevicesTable"));
  if (!m_clock) m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  m_grid = new QGridLayout(this);
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(16);
  m_grid->setVerticalSpacing(6);
  // Keeps the header box in step with the rows. The empty test is needed because with no devices
  // the counts match, 0 and 0, and the box would appear ticked over an empty table.
  const auto follow = [this] {
    const auto& selected = m_state->selected.value();
    m_selectAll.set(!selected.isEmpty() && selected.size() == m_state->devices.value().size());
    rebuild();
  };
  // The table is passed as the subscriber and follow captures it. A change to either list redraws
  // everything, so handlers need only change the state and never touch the rows themselves.
  m_state->devices.subscribe(this, [follow](const auto&) { follow(); });
  m_state->selected.subscribe(this, [follow](const auto&) { follow(); });
  m_selectAll.subscribe(this, [this](bool) { rebuild(); });
  // Draws the state as it is at construction, since the lists may be filled before the table
  // exists.
  rebuild();
  // Built before it is in its dialog, the table is measured again once the dialog has styled it.
  QTimer::singleShot(0, this, [this] { refitDialog(this); });
}

// Throws all cells away and builds them again from the state. Nothing may be kept in the widgets
// between calls: ticks come from the selected list, the header box from m_selectAll and the days
// from the clock.
void TrustedDevicesTable::rebuild() {
  while (QLayoutItem* item = m_grid->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Off the table at once (a box may be rebuilding from its own click), freed later.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt gives up ownership of the layout item, which does not own its widget, so the two are
    // disposed of separately.
    delete item;
  }
  auto* all = new QCheckBox;
  all->setObjectName(QStringLiteral("selectAll"));
  all->setChecked(m_selectAll.value());
  // clicked, unlike toggled, is not emitted by setChecked, so putting the box right from code does
  // not start another selection change. The QPointer is there because setting the selection
  // rebuilds the table and retires this very box.
  connect(all, &QCheckBox::clicked, this, [this, self = QPointer<QCheckBox>(all)](bool on) {
    QList<QByteArray> ids;
    if (on)
      for (const TrustedDevice& device : m_state->devices.value()) ids << device.recordId;
    m_state->selected.set(ids);
    // With nothing to select the flag does not change, so the box is put back by hand.
    if (self) self->setChecked(m_selectAll.value());
  });
  m_grid->addWidget(all, 0, 0);
  int column = 1;
  for (const char* title : {"Platform", "ID", "Username", "Days remaining"})
    m_grid->addWidget(tddlg::cell(translate(m_app, QString::fromLatin1(title)), true), 0, column++);
  // Read once per rebuild, so every row counts its days from the same moment.
  const int64_t now = m_clock();
  int row = 1;
  for (const TrustedDevice& device : m_state->devices.value()) {
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("select"));
    box->setChecked(m_state->selected.value().contains(device.recordId));
    // Holds the record id and not the row number, because rows move when the list changes.
    // Removing before adding also keeps the selection free of duplicates, which deleteSelected's
    // count comparison needs.
    connect(box, &QCheckBox::clicked, this, [this, id = device.recordId](bool on) {
      m_state->selected.update([&](QList<QByteArray>& ids) {
        ids.removeAll(id);
        if (on) ids << id; // held once, at the end
      });
    });
    m_grid->addWidget(box, row, 0);
    m_grid->addWidget(tddlg::cell(device.platform), row, 1);
    m_grid->addWidget(tddlg::cell(device.id), row, 2);
    m_grid->addWidget(tddlg::cell(device.name), row, 3);
    auto* days = new QWidget;
    auto* daysLayout = new QHBoxLayout(days);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    auto* daysLabel = tddlg::cell(device.daysRemaining(m_app, now));
    daysLabel->setObjectName(QStringLiteral("daysRemaining"));
    daysLayout->addWidget(daysLabel);
    // Trust without an end has nothing to renew. A device whose time has passed still gets the
    // button, next to its "0".
    if (device.expiresAt != 0) {
      auto* renew = new QToolButton;
      renew->setObjectName(QStringLiteral("renew"));
      renew->setAutoRaise(true);
      renew->setIcon(extraDialogIcon(ExtraDialogIcon::refresh, MyTheme::of(m_app).colorScheme.primary, 18));
      renew->setToolTip(translate(m_app, QStringLiteral("Renew trust")));
      // Captures a copy of the device, as the list it came from may be replaced before the click.
      connect(renew, &QToolButton::clicked, this, [this, device] {
        if (m_onRenew) m_onRenew(device);
      });
      daysLayout->addWidget(renew);
    }
    daysLayout->addStretch(1);
    m_grid->addWidget(days, row, 4);
    ++row;
  }
  // Spare width goes to the user name column, so the others stay near the width of their content.
  m_grid->setColumnStretch(3, 1);
  refitDialog(this);
}

QWidget* trustedDevicesTable(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDeviceClock clock,
                             std::function<void(const TrustedDevice&)> onRenew) {
  return new TrustedDevicesTable(app, std::move(state), std::move(clock), std::move(onRenew));
}

// --- Dialog --------------------------------------------------------------------------------------------------

QCoro::Task<void> renewTrustedDevice(AppContext& app, std::shared_ptr<TrustedDevicesState> state, TrustedDevice device) {
  const QPointer<AppContext> appRef(&app);
  QList<QByteArray> ids; // no braced list here: GCC 12 rejects one inside a coroutine
  ids << device.recordId;
  try {
    co_await core(app).mainRenewTrustedDevices(trustedDeviceIdsJson(ids));
    if (!appRef) co_return;
    QList<TrustedDevice> devices = co_await TrustedDevice::get(*appRef);
    // Emptied before the new list arrives, so the new rows are not drawn with old ticks and no id
    // is left selected that the new list lacks.
    state->selected.set({});
    state->devices.set(std::move(devices));
  } catch (const std::exception& e) {
    if (appRef) tddlg::showFailure(*appRef, tddlg::kRenewing, e);
  }
}

// The devices to delete are not fixed here: deleteSelected reads the selection when the
// confirmation callback runs, and returns without a call if it is empty by then.
void confrimDeleteTrustedDevicesDialog(AppContext& app, std::shared_ptr<TrustedDevicesState> state) {
  const QPointer<AppContext> appRef(&app);
  CommonConfirmDialog(app, windowDialogManager(app), translate(app, QStringLiteral("Confirm Delete")) + QStringLiteral("?"),
                      [appRef, state] {
                        if (appRef) startDetached(tddlg::deleteSelected(appRef, state), lcSecurityDialogs(), "removing trusted devices");
                      });
}

QCoro::Task<void> manageTrustedDeviceDialog(AppContext& app, TrustedDeviceClock clock) {
  const QPointer<AppContext> appRef(&app);
  // Shared by the builder, the table and the button handlers, which all live on after this
  // coroutine has ended.
  auto state = std::make_shared<TrustedDevicesState>();
  try {
    state->devices.set(co_await TrustedDevice::get(app));
  } catch (const std::exception& e) {
    if (appRef) tddlg::showFailure(*appRef, tddlg::kLoading, e);
    co_return;
  }
  // The app context may have gone while the list was loading; app must not be used past this point
  // without this test.
  if (!appRef) co_return;
  DialogBuilder<bool> builder = [&app, appRef, state, clock](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* table = trustedDevicesTable(app, state, clock, [appRef, state](const TrustedDevice& device) {
      if (appRef) startDetached(renewTrustedDevice(*appRef, state, device), lcSecurityDialogs(), "renewing a trusted device");
    });
    auto* remove = dialog_parts::button(app, QStringLiteral("Delete"), [appRef, state] {
      if (appRef && !state->selected.value().isEmpty()) confrimDeleteTrustedDevicesDialog(*appRef, state);
    });
    remove->setObjectName(QStringLiteral("delete"));
    // Sets the starting state, and the subscription below follows later changes. The click handler
    // tests the selection once more for itself.
    remove->setEnabled(!state->selected.value().isEmpty());
    state->selected.subscribe(remove, [button = QPointer<QPushButton>(remove)](const QList<QByteArray>& selected) {
      if (button) button->setEnabled(!selected.isEmpty());
    });
    auto cancel = [close] { close(std::nullopt); };
    auto* frame = new CustomAlertDialog(app, {.title = dialog_parts::plainTitle(app, QStringLiteral("Manage trusted devices")),
                                              .content = table,
                                              .actions = QList<QWidget*>{remove, dialog_parts::button(app, QStringLiteral("Close"), cancel, true)},
                                              .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                              .onCancel = cancel});
    return frame;
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

// --- Trust duration ------------------------------------------------------------------------------------------

QWidget* trustedDeviceExpiration(AppContext& app, bool enabled, std::function<void()> callback, bool showLabel) {
  const QPointer<AppContext> appRef(&app);
  const QString key = QString::fromLatin1(tddlg::kExpirationOption);
  // Keys and shown values are matched by position, so the two lists must keep the same length and
  // order. Key "0" is the one shown as "Forever".
  const QStringList keys{QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("90"), QStringLiteral("0")};
  const QStringList values{QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("90"),
                           translate(app, QStringLiteral("Forever"))};
  QString stored;
  try {
    stored = core(app).mainGetOptionSync(key);
  } catch (const CoreCallError& e) {
    qCWarning(lcSecurityDialogs).noquote() << "reading the trust duration failed:" << e.code() << e.message();
  }
  // Covers an unset option, a failed read and a value not on offer: a stored "45" shows as 90.
  // Only the display changes; nothing is written until the user chooses.
  if (!keys.contains(stored)) stored = QStringLiteral("90");
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("trustedDeviceExpiration"));
  auto* flow = new FlowLayout(12, 8, row);
  flow->setContentsMargins(0, 0, 0, 0);
  if (showLabel) flow->addWidget(new QLabel(translate(app, QStringLiteral("Trust duration (days)"))));
  // The box is made after its action: the action finds it through this.
  auto self = std::make_shared<QPointer<ComboBox>>();
  auto* combo = new ComboBox(app, keys, values, stored,
                             [appRef, callback, self](const QString& chosen) {
                               if (appRef) startDetached(tddlg::storeExpiration(appRef, *self, chosen, callback), lcSecurityDialogs(),
                                                         "storing the trust duration");
                             },
                             enabled && !isOptionFixed(app, key));
  *self = combo;
  combo->setFixedSize(140, 36);
  flow->addWidget(combo);
  return row;
}

#include "moc_dialog_trusted_devices.cpp"
