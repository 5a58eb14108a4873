/*
 * Builds the card's three parts once, the initial, the texts and the buttons, and afterwards only
 * moves them. resizeEvent() passes the width to arrange(), which swaps the layout between one row
 * and buttons below while the widgets stay the same. The client and the theme are read only during
 * construction, so a later change of either does not reach an existing card. Presses go out
 * through onAccept and onRefuse, and the card itself does not change on a press.
 */
#include "desktop/pages/server_page_request_card.h"

#include "common/theme.h"
#include "models/server_model.h"
#include "widgets/clipped_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace request_card_detail {

constexpr int kInitialSize = 40;
constexpr int kCardRadius = 12;

// The initial in a circle of the app's blues.
class InitialCircle : public QWidget {
public:
  explicit InitialCircle(QString initial, QWidget* parent) : QWidget(parent), m_initial(std::move(initial)) {
    setObjectName(QStringLiteral("requestInitial"));
    setFixedSize(kInitialSize, kInitialSize);
    setAccessibleName(m_initial);
  }
  QString initial() const { return m_initial; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, QColor::fromRgba(theme_colors::blue));
    gradient.setColorAt(1, QColor::fromRgba(theme_colors::accent));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(rect());
    p.setPen(QColor::fromRgba(theme_colors::white));
    p.setFont(sized(font(), 16, true));
    p.drawText(rect(), Qt::AlignCenter, m_initial);
  }

private:
  QString m_initial;
};

// Sets what both buttons share. The colours come from the style sheet each caller adds; those
// sheets name no font, so the one set here stays in use.
QPushButton* cardButton(const QString& name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  QFont font = button->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

} // namespace request_card_detail

// The type decides first, and client.file matters only for a remote session: with it set the text
// mentions files as well as screen and keyboard. A client whose type is file returns in the switch
// and never reaches that test.
QString brisenDescricaoPedido(const Client& client) {
  switch (client.type()) {
  case ClientType::file: return QStringLiteral("Transferência de arquivos");
  case ClientType::camera: return QStringLiteral("Visualizar a câmera");
  case ClientType::portForward: return QStringLiteral("Túnel de conexão");
  case ClientType::terminal: return QStringLiteral("Terminal");
  case ClientType::remote: break;
  }
  return client.file ? QStringLiteral("Controle de tela, teclado e arquivos") : QStringLiteral("Controle de tela e teclado");
}

// A name made only of blanks counts as missing: "  Ana " gives "Ana", while "   " gives the peer
// id.
QString BrisenCartaoPedido::displayName(const Client& client) {
  const QString name = client.name.trimmed();
  return name.isEmpty() ? client.peerId : name;
}

// Takes the result of displayName(), so "ana" gives "A", and "?" appears only when both the name
// and the peer id are empty.
QString BrisenCartaoPedido::initialOf(const QString& displayName) {
  return displayName.isEmpty() ? QStringLiteral("?") : displayName.left(1).toUpper();
}

BrisenCartaoPedido::BrisenCartaoPedido(AppContext& app, std::shared_ptr<Client> client, bool showAccept, QWidget* parent)
    : QFrame(parent), m_app(&app) {
  using namespace request_card_detail;
  setObjectName(QStringLiteral("requestCard"));
  const ThemeData theme = MyTheme::of(app);
  // Kept for paintEvent(), which picks the strength of the wash and the border by it.
  m_dark = theme.brightness == Brightness::dark;
  const QString name = displayName(*client);

  m_initial = new InitialCircle(initialOf(name), this);

  m_texts = new QWidget(this);
  auto* texts = new QVBoxLayout(m_texts);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  // The name and peer id come from the client: plain text, never markup.
  auto* title = new ClippedLabel(name + QStringLiteral(" quer acessar"), 2, m_texts);
  title->setObjectName(QStringLiteral("requestTitle"));
  title->setFont(sized(title->font(), 14, true));
  auto* description = new QLabel(brisenDescricaoPedido(*client), m_texts);
  description->setObjectName(QStringLiteral("requestDescription"));
  description->setTextFormat(Qt::PlainText);
  description->setWordWrap(true);
  description->setFont(sized(description->font(), 13, false));
  QPalette descriptionPalette = description->palette();
  descriptionPalette.setColor(QPalette::WindowText,
                              QColor::fromRgba(m_dark ? theme_colors::grey500 : theme_colors::grey700));
  description->setPalette(descriptionPalette);
  // The two lines stay together, centred beside the initial, whatever the row's height.
  texts->addStretch(1);
  texts->addWidget(title);
  texts->addWidget(description);
  texts->addStretch(1);

  m_buttons = new QWidget(this);
  auto* buttons = new QHBoxLayout(m_buttons);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  // Without showAccept the button is not created at all, rather than hidden, so the row holds
  // "Recusar" alone.
  if (showAccept) {
    QPushButton* accept = cardButton(QStringLiteral("acceptButton"), QStringLiteral("Aceitar"), m_buttons);
    accept->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                                         "padding: 6px 14px; }")
                              .arg(QColor::fromRgba(theme_colors::green).name(), QColor::fromRgba(theme_colors::grey900).name()));
    // onAccept is looked up at the press, so the owner can set it after construction; a press
    // before that does nothing.
    connect(accept, &QPushButton::clicked, this, [this] {
      if (onAccept) onAccept();
    });
    buttons->addWidget(accept);
  }
  QPushButton* refuse = cardButton(QStringLiteral("refuseButton"), QStringLiteral("Recusar"), m_buttons);
  // HexArgb writes the divider colour with its alpha. The default name() format would drop it and
  // draw a translucent divider as an opaque border.
  refuse->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 6px; "
                                       "padding: 6px 14px; }")
                            .arg(theme.colors.divider.name(QColor::HexArgb)));
  connect(refuse, &QPushButton::clicked, this, [this] {
    if (onRefuse) onRefuse();
  });
  buttons->addWidget(refuse);

  // Has to come last, since arrange() places all three widgets. It gives the card a layout before
  // the first resize event.
  arrange(false);
}

void BrisenCartaoPedido::arrange(bool oneRow) {
  // Resize events come often, so nothing is rebuilt while the arrangement stays the same. The
  // layout() test lets the constructor's call through, when m_oneRow is already false but no
  // layout exists yet.
  if (layout() && oneRow == m_oneRow) return;
  m_oneRow = oneRow;
  delete layout(); // the widgets stay; only their places change
  // Created without a parent because its role differs: on a wide card it becomes the card's own
  // layout, on a narrow one it is nested in the column. A layout already installed on a widget
  // could not be nested.
  auto* who = new QHBoxLayout;
  who->setSpacing(0);
  who->addWidget(m_initial, 0, Qt::AlignVCenter);
  who->addSpacing(12);
  who->addWidget(m_texts, 1);
  if (oneRow) {
    who->setContentsMargins(12, 12, 12, 12);
    who->addSpacing(10);
    who->addWidget(m_buttons, 0, Qt::AlignVCenter);
    setLayout(who);
    who->activate(); // places the widgets for this very size, not on the next pass
    return;
  }
  // Passing this installs the column as the card's layout, which works only because the old layout
  // was deleted above; Qt refuses a second one.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(12);
  column->addLayout(who);
  column->addWidget(m_buttons, 0, Qt::AlignRight);
  column->activate();
}

void BrisenCartaoPedido::resizeEvent(QResizeEvent* event) {
  // A width of 420 gives one row and 419 puts the buttons below. The new size comes from the
  // event.
  arrange(event->size().width() >= kOneRowMinWidth);
  QFrame::resizeEvent(event);
}

void BrisenCartaoPedido::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A faint blue wash and a thin border, a little stronger on the dark theme.
  const QColor blue = QColor::fromRgba(theme_colors::blue);
  QLinearGradient gradient(0, 0, width(), height());
  gradient.setColorAt(0, withOpacity(blue, m_dark ? 0.16 : 0.08));
  gradient.setColorAt(1, withOpacity(blue, m_dark ? 0.06 : 0.02));
  QPainterPath path;
  // The half-pixel inset centres the one-pixel border on pixel middles: the left edge runs at x =
  // 0.5 and covers 0 to 1. On the bare rectangle, half of the line would fall outside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), request_card_detail::kCardRadius,
                     request_card_detail::kCardRadius);
  p.fillPath(path, gradient);
  p.setPen(QPen(withOpacity(blue, m_dark ? 0.35 : 0.2), 1));
  p.drawPath(path);
}

#include "moc_server_page_request_card.cpp"
