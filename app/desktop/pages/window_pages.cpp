#include "desktop/pages/window_pages.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

QWidget* makeWindowPage(WindowPageKind kind, const QString& title) {
  // Indexed by the enum's value, so the order must match WindowPageKind.
  static constexpr const char* names[] = {"DesktopTabPage", "InstallPage", "SessionTabPage"};
  auto* page = new QWidget;
  page->setObjectName(QLatin1String(names[static_cast<int>(kind)]));
  auto* layout = new QVBoxLayout(page);
  auto* label = new QLabel(title, page);
  label->setObjectName(QStringLiteral("pageTitle"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return page;
}
