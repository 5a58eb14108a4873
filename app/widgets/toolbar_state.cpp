/*
 * Keeps the toolbar's pin, collapse and hide flags in memory and sends each change to the core.
 * The pin is read synchronously in the constructor; collapse and hide belong to a session and
 * arrive later, through init. A switch flips its flag without waiting for the core, so a write
 * that fails leaves the flag flipped.
 */
#include "widgets/toolbar_state.h"

#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>

#include <exception>
#include <optional>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcToolbarState, "brisen.session.toolbar_state")

namespace {

constexpr const char* kToolbarStateOption = "remoteMenubarState";

} // namespace

ToolbarState::ToolbarState(AppContext& app) : m_app(&app) {
  if (!app.platformFFI().hasBridge()) return;
  try {
    const QString stored = app.platformFFI().ffiBind().getLocalUiOption(QString::fromLatin1(kToolbarStateOption));
    if (stored.isEmpty()) return;
    const nlohmann::ordered_json json = json_text::parse(stored);
    if (json.is_null()) return;
    // A stored value of the wrong shape leaves the toolbar unpinned; at() and get() throw for it.
    const auto pin = json.find("pin");
    // An object without "pin" counts as false: {"pin":true} pins, {} does not, and {"pin":"yes"}
    // throws into the handler below.
    m_pin.set(pin == json.end() ? false : pin->get<bool>());
  } catch (const std::exception& e) {
    qCDebug(lcToolbarState).noquote() << "Failed to decode toolbar state" << e.what();
  }
}

ToolbarState::~ToolbarState() { *m_alive = false; }

QCoro::Task<void> ToolbarState::init(QUuid sessionId) {
  // A second call made while the first still waits also returns at once, before the flags are
  // read; `initialized` tells when they are.
  if (initialized() || m_initializing) co_return;
  m_initializing = true;
  std::optional<bool> collapsed;
  std::optional<bool> hidden;
  std::exception_ptr failure;
  // The tab (and this state) may go while the core answers.
  const QPointer<AppContext> app = m_app;
  // Copied into the coroutine's frame, because after a wait `this` may be gone and m_alive with
  // it.
  const std::shared_ptr<bool> alive = m_alive;
  try {
    if (!app || !app->platformFFI().hasBridge()) throw std::runtime_error("the window's core is gone");
    TavrisolImpl& core = app->platformFFI().ffiBind();
    // Both asked at once, then awaited.
    auto readCollapse = core.sessionGetToggleOption(sessionId, QStringLiteral("collapse_toolbar"));
    auto readHide = core.sessionGetToggleOption(sessionId, QStringLiteral("hide-toolbar"));
    collapsed = co_await std::move(readCollapse);
    hidden = co_await std::move(readHide);
  } catch (...) {
    // Held back so that the flags settle before the caller sees the failure.
    failure = std::current_exception();
  }
  // Must come before any member is touched; a failure is dropped here too.
  if (!*alive) co_return;
  collapse.set(collapsed.value_or(false));
  hide.set(hidden.value_or(false));
  m_initializing = false;
  // Set last, so whoever sees it true finds both flags in place.
  initialized.set(true);
  if (failure) std::rethrow_exception(failure);
}

void ToolbarState::switchPin() {
  // Flipped before the bridge check, so the pin also works without a core.
  m_pin.set(!m_pin.value());
  if (!m_app || !m_app->platformFFI().hasBridge()) return;
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["pin"] = m_pin.value();
  startDetached(m_app->platformFFI().ffiBind().setLocalUiOption(QString::fromLatin1(kToolbarStateOption),
                                                                json_text::dump(value)),
                lcToolbarState(), "storing the toolbar's pin");
}

// The core gets a toggle, not the new value, so flag and stored option agree only if they started
// equal.
void ToolbarState::toggleSessionOption(const QUuid& sessionId, const QString& name) {
  if (!m_app || !m_app->platformFFI().hasBridge()) return;
  startDetached(m_app->platformFFI().ffiBind().sessionToggleOption(sessionId, name), lcToolbarState(),
                "toggling a toolbar option");
}

void ToolbarState::switchHide(const QUuid& sessionId) {
  toggleSessionOption(sessionId, QStringLiteral("hide-toolbar"));
  hide.set(!hide.value());
}

void ToolbarState::switchCollapse(const QUuid& sessionId) {
  toggleSessionOption(sessionId, QStringLiteral("collapse_toolbar"));
  collapse.set(!collapse.value());
}
