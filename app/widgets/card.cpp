/*
 * Wraps a widget in a rounded box whose colour follows the theme: a theme change just asks for a
 * repaint, and the colour is looked up during painting, so no stored colour can go stale.
 */
#include "widgets/card.h"

#include "common/theme.h"
#include "context/app_context.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal kCardRadius = 15;

// Paints its rounded face in the card colour of the theme the window shows now.
class CardFrame final : public QWidget {
public:
  CardFrame(AppContext& app, QWidget* parent) : QWidget(parent), m_app(app) {
    m_app.themeMode().subscribe(this, [this](const ThemeMode&) { update(); });
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    painter.fillPath(face, MyTheme::of(m_app).cardColor);
  }

private:
  AppContext& m_app;
};

} // namespace

QWidget* generateCard(AppContext& app, QWidget* child, QWidget* parent) {
  auto* card = new CardFrame(app, parent);
  card->setObjectName(QStringLiteral("card"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the card the child's parent; without a child the card is an empty face.
  if (child) layout->addWidget(child);
  return card;
}
