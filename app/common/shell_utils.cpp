/*
 * Stateless helpers that work on plain values or forward to the core and the window manager.
 */
#include "common/shell_utils.h"

#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "native/window_manager.h"

#include <QChar>

#include <array>

QString toCapitalized(const QString& text) {
  if (text.isEmpty()) return text;
  // A letter outside the BMP is two UTF-16 units; both go through the case mapping together.
  const qsizetype first = text.front().isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate() ? 2 : 1;
  // The upper-case form can be longer than the letter it replaces: "ßa" becomes "SSa".
  return text.left(first).toUpper() + text.mid(first);
}

QSize getIncomingOnlySettingsSize() { return {768, 600}; }

bool mainGetPeerBoolOptionSync(AppContext& app, const QString& id, const QString& key) {
  return option2bool(key, core(app).mainGetPeerOptionSync(id, key));
}

QCoro::Task<void> setResizable(AppContext& app, bool resizable) { return app.windowManager().setResizable(resizable); }

QString toString(WindowsTarget target) {
  // Indexed by the enumerator's value, so the names must keep the enum's order; at() throws
  // std::out_of_range for a value above 6.
  static constexpr std::array<const char*, 7> names{"xp", "vista", "w7", "w8", "w8_1", "w10", "w11"};
  return QStringLiteral("WindowsTarget.") + QLatin1String(names.at(static_cast<size_t>(target)));
}
