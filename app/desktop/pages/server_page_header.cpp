/*
 * Shows one client on a gradient card and keeps a connected time for it. The constructor builds
 * the labels and the button; refresh() then fills them from the shared client, and runs again on a
 * show, a resize or a change of connectedSeconds. tick() writes to no label: it raises
 * connectedSeconds, whose subscription leads back to refresh(). A header that replaces another
 * needs continueFrom() before it is shown, or its first-shown callback could run a second time.
 */
#include "desktop/pages/server_page_header.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/avatar.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "models/server_model.h"
#include "models/session_clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace cm_header_detail {

constexpr std::chrono::seconds kTick{1};
constexpr int kCardRadius = 10;
constexpr int kNamePixels = 20;
constexpr int kNameSmallestPixels = 10;

// The initial avatar: the name's colour with its first character, "?" for no name.
class InitialAvatar : public QWidget {
public:
  InitialAvatar(const QString& name, QWidget* parent)
      : QWidget(parent), m_colour(str2color(name)), m_initial(name.isEmpty() ? QStringLiteral("?") : name.left(1)) {
    setObjectName(QStringLiteral("initialAvatar"));
    setFixedSize(CmHeader::kAvatarSize, CmHeader::kAvatarSize);
    setAccessibleName(m_initial);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 15, 15);
    p.fillPath(path, m_colour);
    p.setPen(QColor::fromRgba(theme_colors::white));
    p.setFont(sized(font(), 55, true));
    p.drawText(rect(), Qt::AlignCenter, m_initial);
  }

private:
  QColor m_colour;
  QString m_initial;
};

QLabel* whiteLabel(const QString& name, int pixelSize, bool bold, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  // Everything shown here comes from the remote side: plain text, never markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(sized(label->font(), pixelSize, bold));
  // A QLabel draws its text in the palette's WindowText colour, so changing a copy of the palette
  // is enough and no style sheet is needed.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(theme_colors::white));
  label->setPalette(palette);
  return label;
}

} // namespace cm_header_detail

// A plain remote session adds no word, so the result is empty unless the client has a port-forward
// target; refresh() hides the label then. A target "localhost:80" on a port-forward client gives
// "Port Forward: localhost:80".
QString CmHeader::sessionLine(AppContext& app, const Client& client) {
  QStringList parts;
  switch (client.type()) {
  case ClientType::terminal: parts << translate(app, QStringLiteral("Terminal")); break;
  case ClientType::file: parts << translate(app, QStringLiteral("Transfer file")); break;
  case ClientType::camera: parts << translate(app, QStringLiteral("View camera")); break;
  case ClientType::remote:
  case ClientType::portForward: break;
  }
  if (!client.portForward.isEmpty()) parts << QStringLiteral("Port Forward: ") + client.portForward;
  return parts.join(QLatin1Char(' '));
}

bool CmHeader::sidePageButtonShown(const Client& client) {
  const ClientType type = client.type();
  return client.authorized && type != ClientType::terminal && type != ClientType::portForward;
}

// The client is moved into m_client, so the body has to read m_client; the parameter is null by
// then.
CmHeader::CmHeader(AppContext& app, std::shared_ptr<Client> client, SessionClock& clock, QWidget* parent)
    : QWidget(parent), m_app(&app), m_client(std::move(client)), m_clockTimer(clock.makeTimer()) {
  using namespace cm_header_detail;
  setObjectName(QStringLiteral("cmHeader"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(12);

  auto* fallback = new InitialAvatar(m_client->name, nullptr);
  row->addWidget(buildAvatarWidget(app, m_client->avatar, kAvatarSize, 15, fallback, this), 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  m_name = whiteLabel(QStringLiteral("clientName"), cm_header_detail::kNamePixels, true, this);
  m_name->setMinimumWidth(1); // shrunk, then cut with an ellipsis, rather than widening the window
  m_name->setFixedHeight(m_name->fontMetrics().height()); // a shrunk name does not move the lines below
  m_peerId = whiteLabel(QStringLiteral("clientPeerId"), 13, false, this);
  m_session = whiteLabel(QStringLiteral("clientSession"), 12, false, this);
  m_state = whiteLabel(QStringLiteral("clientState"), 13, false, this);
  m_state->setWordWrap(true); // "Request access to your device..." takes two lines in a narrow panel
  m_time = whiteLabel(QStringLiteral("connectedTime"), 13, false, this);
  texts->addWidget(m_name);
  texts->addWidget(m_peerId);
  texts->addWidget(m_session);
  texts->addSpacing(10);
  auto* stateRow = new QHBoxLayout;
  stateRow->setSpacing(8);
  stateRow->addWidget(m_state);
  stateRow->addWidget(m_time);
  stateRow->addStretch(1);
  texts->addLayout(stateRow);
  row->addLayout(texts, 1);

  m_sideButton = new QToolButton(this);
  m_sideButton->setObjectName(QStringLiteral("sidePageButton"));
  m_sideButton->setAutoRaise(true);
  m_sideButton->setIconSize(QSize(22, 22));
  // The icon is picked once, from the type at construction; refresh() later only shows or hides
  // the button.
  const QString asset = m_client->type() == ClientType::file ? QStringLiteral("assets/file_transfer.svg")
                                                             : QStringLiteral("assets/chat.svg");
  m_sideButton->setIcon(QIcon(tabbarIcon(asset, QColor::fromRgba(theme_colors::white), 22, devicePixelRatioF())));
  // The callback is looked up at the press, so the page may set onSidePage after construction, and
  // a press without one does nothing.
  connect(m_sideButton, &QToolButton::clicked, this, [this] {
    if (onSidePage) onSidePage();
  });
  row->addWidget(m_sideButton, 0, Qt::AlignTop);

  // Subscribed only now that the labels and the button exist, because refresh() writes to them
  // without null checks.
  connectedSeconds.subscribe(this, [this](const int&) { refresh(); });
  m_clockTimer->start(kTick, [this] { tick(); });
  refresh();
}

// SessionTimer is only forward-declared in the header, and the unique_ptr needs the full type to
// delete it, so the destructor is defined here.
CmHeader::~CmHeader() = default;

void CmHeader::tick() {
  // The time counts only while the client is let in and connected; it is kept while disconnected.
  if (m_client->authorized && !m_client->disconnected) connectedSeconds.set(connectedSeconds() + 1);
  // Started again whether or not this second counted, so the count begins by itself once a waiting
  // client is let in.
  m_clockTimer->start(cm_header_detail::kTick, [this] { tick(); });
}

void CmHeader::refresh() {
  if (!m_app) return;
  AppContext& app = *m_app;
  const Client& c = *m_client;
  // One line: a long name is drawn smaller until it fits, down to half its size, and cut beyond that.
  const int room = std::max(1, m_name->width());
  QFont nameFont = m_name->font();
  // Each pass starts again from the full size, so a name shrunk in a narrow panel grows back when
  // the panel widens.
  int pixels = cm_header_detail::kNamePixels;
  nameFont.setPixelSize(pixels);
  // Widths shrink roughly with the pixel size: a name 240 wide at size 20, with room for 180, ends
  // near size 15. The loop stops at 10 even if the name is still too wide, and elidedText() below
  // cuts it.
  while (pixels > cm_header_detail::kNameSmallestPixels && QFontMetrics(nameFont).horizontalAdvance(c.name) > room)
    nameFont.setPixelSize(--pixels);
  m_name->setFont(nameFont);
  m_name->setText(QFontMetrics(nameFont).elidedText(c.name, Qt::ElideRight, room));
  m_name->setToolTip(plainToolTip(c.name));
  m_peerId->setText(QStringLiteral("(") + c.peerId + QStringLiteral(")"));
  const QString session = sessionLine(app, c);
  m_session->setText(session);
  m_session->setVisible(!session.isEmpty());
  // Being let in is tested first, so a client that disconnects while still waiting keeps the
  // request text rather than "Disconnected".
  if (!c.authorized) m_state->setText(translate(app, QStringLiteral("Request access to your device")) + QStringLiteral("..."));
  else if (c.disconnected) m_state->setText(translate(app, QStringLiteral("Disconnected")));
  else m_state->setText(translate(app, QStringLiteral("Connected")));
  // Stays visible after a disconnect, when it shows the total at which tick() stopped counting.
  m_time->setVisible(c.authorized);
  m_time->setText(formatDurationToTime(std::chrono::seconds(connectedSeconds())));
  m_sideButton->setVisible(sidePageButtonShown(c));
}

// Setting the seconds also runs this header's own refresh() through the subscription, so the label
// shows the carried time at once.
void CmHeader::continueFrom(const CmHeader& earlier) {
  m_shownOnce = earlier.m_shownOnce;
  connectedSeconds.set(earlier.connectedSeconds());
}

void CmHeader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh(); // the name is cut to the width it has now
  if (m_shownOnce) return;
  // Set before the call is queued, so hiding and showing the header again before the event loop
  // gets to it does not queue a second one.
  m_shownOnce = true;
  // The zero timer runs the callback from the event loop, after the show event has been handled.
  // With this as its context, the call is dropped if the header is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (afterFirstShown) afterFirstShown();
  });
}

void CmHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh(); // the name is cut to the new width
}

void CmHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, width(), height());
  gradient.setColorAt(0, QColor::fromRgba(theme_colors::blue));
  gradient.setColorAt(1, QColor::fromRgba(theme_colors::accent));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), cm_header_detail::kCardRadius, cm_header_detail::kCardRadius);
  p.fillPath(path, gradient);
}

#include "moc_server_page_header.cpp"
