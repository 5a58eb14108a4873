/*
 * Reads and rewrites the stored shortcut option for a window, and runs the handlers of a session's
 * shortcut actions. A read goes through the store and parses again only after the text changed. A
 * switch change queues in inTurn, rewrites the whole JSON object and then has the core reload it.
 * A fired id goes to triggered, which awaits the id's refresher, if there is one, before it looks
 * up the handler. Both halves keep a liveness marker, since a coroutine can resume after its
 * object is destroyed.
 */
#include "models/shortcut_model.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/stack_trace.h"
#include "generated_bridge/tavrisol_impl.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcShortcuts, "brisen.shortcuts")

using Json = nlohmann::ordered_json;

QString CoreShortcutStore::readOption() {
  return m_bridge().mainGetLocalOption(QString::fromLatin1(kShortcutOptionKey));
}

QCoro::Task<void> CoreShortcutStore::writeOption(QString text) {
  co_await m_bridge().mainSetLocalOption(QString::fromLatin1(kShortcutOptionKey), text);
}

void CoreShortcutStore::reloadShortcuts() { m_bridge().mainReloadKeyboardShortcuts(); }

QString CoreShortcutStore::defaultBindings() { return m_bridge().mainGetDefaultKeyboardShortcuts(); }

const ShortcutConfig& ShortcutSettings::config(bool active) {
  const QString text = m_store.readOption();
  // m_parsedText starts without a value, so the first call parses even an empty text. It is set
  // last, once both forms match the new text. The returned reference is to a member, so its
  // content changes when a later call parses again.
  if (m_parsedText != text) {
    m_config = ShortcutConfig::parse(text);
    m_activeConfig = m_config.forPlatform(currentPlatformCapabilities());
    m_parsedText = text;
  }
  return active ? m_activeConfig : m_config;
}

QCoro::Task<void> ShortcutSettings::setEnabled(bool value) { return writeSwitch("enabled", value); }

QCoro::Task<void> ShortcutSettings::setPassThrough(bool value) { return writeSwitch("pass_through", value); }

QCoro::Task<void> ShortcutSettings::inTurn(std::function<QCoro::Task<void>()> change) {
  auto mine = std::make_shared<DoneCompleter>();
  // The exchange comes before the first wait, so changes chain in call order: with A running, B
  // waits for A and C waits for B.
  const std::shared_ptr<DoneCompleter> before = std::exchange(m_lastChange, mine);
  // Whatever happens below, the next change may go once this one is over.
  struct TurnOver {
    std::shared_ptr<DoneCompleter> turn;
    ~TurnOver() { turn->complete({}); }
  } const over{mine};
  // Must be weak and taken before the wait: a shared copy would keep the marker from expiring, and
  // m_alive cannot be read once the object is gone.
  const std::weak_ptr<const bool> alive = m_alive;
  if (before && before->isPending()) co_await before->wait();
  // The window ended during the wait: the store and the core went with it.
  if (alive.expired()) throw WindowEndedSignal{};
  co_await change();
}

QCoro::Task<void> ShortcutSettings::writeSwitch(const char* key, bool value) {
  co_await inTurn([this, key, value] { return writeSwitchNow(key, value); });
}

QCoro::Task<void> ShortcutSettings::writeSwitchNow(const char* key, bool value) {
  Json stored = Json::object();
  const QString text = m_store.readOption();
  if (!text.isEmpty()) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so
    // the change starts from an empty one.
    Json decoded = Json::parse(text.toStdString(), nullptr, false);
    if (decoded.is_object()) stored = std::move(decoded); // unreadable text is replaced
  }
  stored[key] = value;
  if (std::string_view(key) == "enabled") {
    // Turning on with an empty option stores "enabled" and the filtered defaults. Turning off with
    // an empty option stores "enabled" alone, so a later turn-on still seeds. Bindings already
    // stored are only reduced to their valid maps.
    if (value && shouldSeedDefaultShortcutBindings(stored)) {
      const Json defaults = Json::parse(m_store.defaultBindings().toStdString(), nullptr, false);
      if (!defaults.is_array()) throw std::runtime_error("the core's default shortcuts are not a JSON array");
      stored["bindings"] = filterDefaultBindingsForPlatform(defaults, currentPlatformCapabilities());
    } else if (stored.contains("bindings")) {
      stored["bindings"] = shortcutBindingMapsFrom(stored["bindings"]);
    }
  }
  co_await m_store.writeOption(QString::fromStdString(stored.dump()));
  m_store.reloadShortcuts();
}

ShortcutModel::ShortcutModel(std::function<bool()> sessionOpen) : m_sessionOpen(std::move(sessionOpen)) {}

ShortcutModel::~ShortcutModel() { *m_alive = false; }

void ShortcutModel::registerAction(const QString& actionId, Action handler) {
  if (!m_sessionOpen()) return;
  m_handlers[actionId] = std::make_shared<Action>(std::move(handler));
}

void ShortcutModel::registerAction(const QString& actionId, std::function<void()> handler) {
  // An exception from the plain handler surfaces where the task is awaited, so triggered logs it
  // like a coroutine handler's failure.
  registerAction(actionId, Action(coroutineWith([](auto handler) -> QCoro::Task<void> {
                   handler();
                   co_return;
                 }, std::move(handler))));
}

void ShortcutModel::registerRefresher(const QStringList& actionIds, Action refresher) {
  if (!m_sessionOpen()) return;
  auto shared = std::make_shared<Action>(std::move(refresher));
  // The ids share one pointer, which triggered compares by identity: replacing the refresher of
  // one id does not invalidate a run for another.
  for (const QString& id : actionIds) m_refreshers[id] = shared;
}

void ShortcutModel::clear() {
  m_handlers.clear();
  m_refreshers.clear();
}

void ShortcutModel::onTriggered(const QString& actionId) { startDetached(triggered(actionId), lcShortcuts(), "shortcut"); }

QCoro::Task<void> ShortcutModel::triggered(QString actionId) {
  if (!m_sessionOpen()) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  try {
    const auto refresher = m_refreshers.find(actionId);
    if (refresher != m_refreshers.end()) {
      const std::shared_ptr<Action> running = refresher->second;
      co_await (*running)();
      if (!*alive) co_return;
      // Cleared or replaced while it ran: the handler it was to refresh is not the current one.
      const auto now = m_refreshers.find(actionId);
      if (now == m_refreshers.end() || now->second != running) co_return;
    }
    // Asked again because the session may have closed while the refresher ran.
    if (!m_sessionOpen()) co_return;
    const auto handler = m_handlers.find(actionId);
    if (handler == m_handlers.end()) {
      qCDebug(lcShortcuts).noquote() << "shortcut_triggered: no handler for" << actionId;
      co_return;
    }
    const std::shared_ptr<Action> running = handler->second; // kept while it runs, even if cleared
    co_await (*running)();
  } catch (const std::exception& e) {
    qCWarning(lcShortcuts).noquote() << QStringLiteral("shortcut_triggered: handler failed for %1: %2\n%3")
                                            .arg(actionId, QString::fromUtf8(e.what()), currentStackTrace());
  } catch (...) {
    qCWarning(lcShortcuts).noquote() << QStringLiteral("shortcut_triggered: handler failed for %1: unknown error\n%2")
                                            .arg(actionId, currentStackTrace());
  }
}
