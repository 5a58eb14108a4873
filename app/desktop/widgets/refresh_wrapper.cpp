#include "desktop/widgets/refresh_wrapper.h"

#include "common/theme.h"
#include "context/app_context.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRefreshWrapper, "brisen.dialogs.refresh")

RefreshWrapperState::RefreshWrapperState(AppContext& app, std::function<QWidget*()> builder, QWidget* parent)
    : QWidget(parent), m_app(app), m_builder(std::move(builder)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_child = m_builder ? m_builder() : nullptr;
  if (m_child) layout->addWidget(m_child);
}

RefreshWrapperState* RefreshWrapperState::of(QWidget* context) {
  for (QWidget* w = context; w; w = w->parentWidget())
    if (auto* state = qobject_cast<RefreshWrapperState*>(w)) return state;
  qCDebug(lcRefreshWrapper) << "RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?";
  return nullptr;
}

void RefreshWrapperState::rebuild() {
  const std::optional<int> id = m_app.currentWindowId();
  qCDebug(lcRefreshWrapper).noquote() << QStringLiteral("=====Global State Rebuild (win-%1)=====")
                                             .arg(id ? QString::number(*id) : QStringLiteral("main"));
  // The window's frame takes the theme of its mode again.
  MyTheme::applyTheme(*window(), MyTheme::of(m_app));
  // Widgets are built once: a rebuild makes the page again from its builder, and every
  // descendant repaints.
  if (m_builder) {
    if (QWidget* fresh = m_builder()) {
      layout()->addWidget(fresh);
      // Later, not now: the rebuild may have been asked for from inside the old page.
      if (QWidget* old = m_child) {
        old->hide();
        old->deleteLater();
      }
      m_child = fresh;
    }
  }
  for (QWidget* w : findChildren<QWidget*>()) w->update();
  update();
}

#include "moc_refresh_wrapper.cpp"
