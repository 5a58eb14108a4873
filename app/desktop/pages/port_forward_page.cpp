/*
 * Runs the page of a port-forward or RDP session: it starts the session, shows the tunnels as a
 * table and has the core add or remove them. The core's stored list is what counts: after each
 * successful change it is read again into m_tunnels, whose subscriber rebuilds the banner and the
 * rows. An RDP page never reads that list and has one fixed row. The session is shared with the
 * container under a tag made from the peer id. It ends either through dispose(), which closes it
 * in the background, or through the destructor, which closes it at once.
 */
#include "desktop/pages/port_forward_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_registration.h"
#include "widgets/msgbox.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "foundation/json_text.h"
#include "foundation/uri_links.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/session_dialog_target.h"

#include <nlohmann/json.hpp>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <optional>

Q_LOGGING_CATEGORY(lcPortForwardPage, "brisen.portforward.page")

namespace port_forward_detail {

constexpr QRgb kBannerGreen = 0xFF4CAF50;
constexpr int kRowHeight = 40;

// Accepts 0 to 65535 without leading zeros. The branches go by length and then by leading digits:
// 65535 fits the last one, while 65536 fails there on its final digit and fails 655[0-2] on its
// fourth, so it is refused, as is 080.
const QRegularExpression& portPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"));
  return pattern;
}

// The stored list: [[local port, host, remote port], ...]; none when it does not read so.
std::optional<std::vector<PortForward>> parseTunnels(const nlohmann::ordered_json& peer) {
  if (!peer.is_object()) return std::nullopt;
  const auto list = peer.find("port_forwards");
  if (list == peer.end() || !list->is_array()) return std::nullopt;
  std::vector<PortForward> out;
  for (const auto& item : *list) {
    // The size is tested before the elements, since indexing a const array past its end is
    // undefined. One bad entry discards the whole list, so the caller never gets a part of it;
    // elements after the third are ignored.
    if (!item.is_array() || item.size() < 3 || !item[0].is_number_integer() || !item[1].is_string() ||
        !item[2].is_number_integer())
      return std::nullopt;
    out.push_back({item[0].get<int>(), QString::fromStdString(item[1].get<std::string>()), item[2].get<int>()});
  }
  return out;
}

class GreenBanner : public QWidget {
protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kBannerGreen));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

// Takes no width of its own, so a long host name can't widen its column and push it out of line
// with the other rows.
QLabel* cellText(const QString& text, bool bold = false) {
  auto* label = new QLabel(text);
  label->setMinimumWidth(0);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

} // namespace port_forward_detail

using namespace port_forward_detail;

bool isPortText(const QString& text) { return portPattern().match(text).hasMatch(); }

namespace {

// Registering and removing the session must use the same tag; peer 123 gives pf_123.
QString portForwardTag(const QString& peerId) { return QStringLiteral("pf_") + peerId; }

// A port field keeps only what reads as a port; anything else leaves it empty.
QLineEdit* portField(const QString& name) {
  auto* field = new QLineEdit;
  field->setObjectName(name);
  // Clearing emits textChanged again, with an empty text, and the isEmpty test ends it there. The
  // whole field goes, not just the last key: with 6553 typed, a further 6 makes 65536 and empties
  // it.
  QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
    if (!text.isEmpty() && !isPortText(text)) field->clear();
  });
  return field;
}

} // namespace

// The body is built before subscribing, because the subscriber rebuilds the banner and rows that
// buildBody creates.
PortForwardPage::PortForwardPage(AppContext& app, PortForwardPageParams params, QWidget* parent)
    : QWidget(parent), m_app(app), m_params(std::move(params)) {
  setObjectName(QStringLiteral("PortForwardPage"));
  m_ffi = std::make_shared<FFI>(app, std::nullopt, m_params.clock);
  buildBody();
  m_tunnels.subscribe(this, [this](const std::vector<PortForward>&) {
    rebuildBanner();
    rebuildTunnelRows();
  });
  startSession();
  app.container().put(m_ffi, portForwardTag(peerId()));
  qCDebug(lcPortForwardPage).noquote() << "Port forward page init success with id" << loggablePeerId(peerId());
  // Runs from the event loop, after the constructor has returned. The controller is held weakly,
  // so it may be gone by then, and its callback may be unset.
  QTimer::singleShot(0, this, [self = QPointer<PortForwardPage>(this)] {
    if (!self) return;
    if (auto controller = self->m_params.tabController.lock(); controller && controller->onSelected)
      controller->onSelected(self->peerId());
  });
  if (!isRdp()) refreshTunnelConfig();
}

PortForwardPage::~PortForwardPage() {
  if (!m_disposed) disposeNow();
}

// Without a core, or when starting throws, the page stays up and only the log tells of it.
void PortForwardPage::startSession() {
  if (!m_app.platformFFI().hasBridge()) {
    qCWarning(lcPortForwardPage).noquote() << "no core: the port forward with" << loggablePeerId(peerId()) << "is not started";
    return;
  }
  SessionStartOptions o;
  o.id = peerId();
  o.forceRelay = m_params.forceRelay.value_or(false);
  o.isSharedPassword = m_params.isSharedPassword.value_or(false);
  o.loginMethod = m_params.loginMethod;
  o.password = m_params.password.value_or(QString());
  o.isPortForward = true;
  o.connToken = m_params.connToken;
  o.isRdp = m_params.isRdp;
  try {
    m_ffi->start(o);
  } catch (const std::exception& e) {
    qCWarning(lcPortForwardPage).noquote() << "starting the port forward with" << loggablePeerId(peerId()) << "failed:" << e.what();
  }
}

void PortForwardPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each time the tab is shown the stored tunnels are read again (an RDP tab never reads them).
  if (!isRdp() && !m_disposed) refreshTunnelConfig();
}

void PortForwardPage::buildBody() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  m_banner = new GreenBanner;
  m_banner->setObjectName(QStringLiteral("listeningBanner"));
  auto* bannerText = new QVBoxLayout(m_banner);
  bannerText->setContentsMargins(16, 8, 16, 8);
  for (const QString& key : {QStringLiteral("Listening ..."), QStringLiteral("not_close_tcp_tip")}) {
    auto* line = new QLabel(translate(m_app, key));
    line->setWordWrap(true);
    QPalette white = line->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    line->setPalette(white);
    bannerText->addWidget(line);
  }
  column->addWidget(m_banner);

  auto* scroll = new QScrollArea;
  scroll->setObjectName(isRdp() ? QStringLiteral("rdpTable") : QStringLiteral("tunnelTable"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* holder = new QWidget;
  m_rows = new QVBoxLayout(holder);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(0);
  scroll->setWidget(holder);
  m_table = scroll;
  column->addWidget(scroll, 1);

  // Made once and kept in members, since the rows around them are rebuilt. On an RDP page they
  // stay null, which rebuildTunnelRows tests for.
  if (!isRdp()) {
    m_localPort = portField(QStringLiteral("localPort"));
    m_remoteHost = new QLineEdit;
    m_remoteHost->setObjectName(QStringLiteral("remoteHost"));
    m_remoteHost->setPlaceholderText(QStringLiteral("localhost"));
    m_remotePort = portField(QStringLiteral("remotePort"));
  }
  rebuildBanner();
  rebuildTunnelRows();
}

void PortForwardPage::rebuildBanner() { m_banner->setVisible(isRdp() || !m_tunnels().empty()); }

namespace {

// A row of the table: Local Port, the arrow's slot, Remote Host, Remote Port, Action.
QWidget* tableRow(const std::vector<QWidget*>& cells, bool header = false) {
  auto* row = new QWidget;
  row->setObjectName(header ? QStringLiteral("tableHeader") : QStringLiteral("tableRow"));
  row->setFixedHeight(kRowHeight);
  auto* grid = new QGridLayout(row);
  grid->setContentsMargins(8, 0, 8, 0);
  grid->setHorizontalSpacing(8);
  // Four columns share the width that is left and the arrow's column keeps 20. With all five cells
  // in a row 460 wide, the margins take 16, the gaps 32 and the arrow 20, leaving 392, or 98 for
  // each.
  const int stretches[] = {1, 0, 1, 1, 1};
  for (int c = 0; c < 5; ++c) {
    grid->setColumnStretch(c, stretches[c]);
    if (c == 1) grid->setColumnMinimumWidth(c, 20);
    if (c >= int(cells.size()) || !cells[size_t(c)]) continue;
    // Every row is a grid of its own: the columns line up only when no cell asks for a width,
    // so they share the row by their stretches alone. Texts start at their column's left edge,
    // fields and buttons fill theirs, a row's close button keeps its own size.
    QWidget* cell = cells[size_t(c)];
    // True for a button given setFixedWidth(32), where minimum and maximum are both 32; a plain
    // label or field has a minimum of 0.
    const bool keepsSize = cell->minimumWidth() > 0 && cell->minimumWidth() == cell->maximumWidth();
    if (!keepsSize) cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
    if (qobject_cast<QLabel*>(cell) || keepsSize) grid->addWidget(cell, 0, c, Qt::AlignLeft | Qt::AlignVCenter);
    else grid->addWidget(cell, 0, c);
  }
  return row;
}

QLabel* arrowCell(AppContext& app, qreal ratio) {
  auto* arrow = new QLabel;
  MyTheme::followTheme(app, arrow, [arrow, ratio](const ThemeData& theme) {
    arrow->setPixmap(tabbarIcon(QStringLiteral("assets/arrow_forward.svg"), theme.tabBarLabelColor, 16, ratio));
  });
  return arrow;
}

} // namespace

void PortForwardPage::rebuildTunnelRows() {
  // The add row's fields stay: they keep what was typed.
  for (QLineEdit* field : {m_localPort, m_remoteHost, m_remotePort})
    if (field) field->setParent(nullptr);
  // By now the fields have no parent, so deleting the old row can't take them with it; tableRow
  // adopts them again.
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater waits for the event loop, so a button whose click led here survives its own
      // signal; hiding keeps the old row from showing until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  QPointer<PortForwardPage> self(this);
  const auto header = [this](bool action) {
    std::vector<QWidget*> cells{cellText(translate(m_app, QStringLiteral("Local Port")), true), nullptr,
                                cellText(translate(m_app, QStringLiteral("Remote Host")), true),
                                cellText(translate(m_app, QStringLiteral("Remote Port")), true)};
    if (action) cells.push_back(cellText(translate(m_app, QStringLiteral("Action")), true));
    return tableRow(cells, true);
  };
  if (isRdp()) {
    m_rows->addWidget(header(false));
    auto* newRdp = new QPushButton(translate(m_app, QStringLiteral("New RDP")));
    newRdp->setObjectName(QStringLiteral("newRdp"));
    connect(newRdp, &QPushButton::clicked, this, [self] {
      if (self) self->newRdp();
    });
    m_rows->addWidget(tableRow({newRdp, arrowCell(m_app, devicePixelRatioF()), cellText(QStringLiteral("localhost")),
                                cellText(QStringLiteral("RDP"))}));
    m_rows->addStretch(1);
    return;
  }
  m_rows->addWidget(header(true));
  auto* add = new QPushButton(translate(m_app, QStringLiteral("Add")));
  add->setObjectName(QStringLiteral("addTunnel"));
  connect(add, &QPushButton::clicked, this, [self] {
    if (self) startDetached(self->add(), lcPortForwardPage(), "adding a tunnel");
  });
  m_rows->addWidget(tableRow({m_localPort, arrowCell(m_app, devicePixelRatioF()), m_remoteHost, m_remotePort, add}));
  for (const PortForward& tunnel : m_tunnels()) {
    auto* close = new QPushButton(QStringLiteral("\u2715"));
    close->setObjectName(QStringLiteral("removeTunnel"));
    close->setFlat(true);
    close->setFixedWidth(32);
    close->setProperty("localPort", tunnel.localPort);
    // Copied, because `tunnel` refers into the list, which may have been replaced by the time of
    // the click.
    const int port = tunnel.localPort;
    connect(close, &QPushButton::clicked, this, [self, port] {
      if (self) startDetached(self->remove(port), lcPortForwardPage(), "removing a tunnel");
    });
    m_rows->addWidget(tableRow({cellText(QString::number(tunnel.localPort)), nullptr, cellText(tunnel.remoteHost),
                                cellText(QString::number(tunnel.remotePort)), close}));
  }
  m_rows->addStretch(1);
}

// The add row counts too, the header and the stretch don't: two tunnels give 3, an RDP page gives
// 1.
int PortForwardPage::tableRows() const {
  int rows = 0;
  for (int i = 0; i < m_rows->count(); ++i)
    if (QWidget* w = m_rows->itemAt(i)->widget(); w && w->objectName() == QLatin1String("tableRow")) ++rows;
  return rows;
}

// Publishes the stored list through m_tunnels. On a failed read the last good list stays and false
// is returned; the throw for a malformed list lands in the catch below.
bool PortForwardPage::refreshTunnelConfig() {
  if (!m_app.platformFFI().hasBridge()) return false;
  try {
    const QString text = m_app.platformFFI().ffiBind().mainGetPeerSync(peerId());
    const std::optional<std::vector<PortForward>> tunnels = parseTunnels(json_text::parse(text));
    if (!tunnels) throw std::runtime_error("no list of [local port, host, remote port] in \"port_forwards\"");
    m_tunnels.set(*tunnels);
    return true;
  } catch (const std::exception& e) {
    qCDebug(lcPortForwardPage).noquote() << "the stored tunnels do not read:" << e.what();
    return false;
  }
}

QCoro::Task<bool> PortForwardPage::add() {
  bool localOk = false;
  bool remoteOk = false;
  const int localPort = m_localPort->text().toInt(&localOk);
  const int remotePort = m_remotePort->text().toInt(&remoteOk);
  if (!localOk || !remoteOk) co_return false;
  const QString typed = m_remoteHost->text();
  const QString trimmed = typed.trimmed();
  // An empty host means localhost, but one of blanks alone is refused: "" gives localhost, " nas "
  // gives nas, "  " adds nothing.
  if (!typed.isEmpty() && trimmed.isEmpty()) co_return false;
  const QString host = typed.isEmpty() ? QStringLiteral("localhost") : trimmed;
  if (!m_ffi) co_return false;
  // The page can be destroyed during the await, so `self` is tested before a member is touched
  // again.
  QPointer<PortForwardPage> self(this);
  std::optional<QString> failure;
  try {
    co_await m_app.platformFFI().ffiBind().sessionAddPortForward(m_ffi->sessionId, localPort, host, remotePort);
  } catch (const CoreCallError& e) {
    // What was typed stays, for the user to change; the box says why (a port in use, most often).
    qCDebug(lcPortForwardPage).noquote() << "adding the tunnel failed:" << e.what();
    failure = e.message();
  } catch (const std::exception& e) {
    qCDebug(lcPortForwardPage).noquote() << "adding the tunnel failed:" << e.what();
    failure = QString::fromUtf8(e.what());
  }
  if (failure) {
    // `self` comes first, as m_ffi is a member; m_ffi itself may have been reset by dispose() in
    // the meantime, which leaves no session to show the box for.
    if (self && m_ffi)
      msgBox(m_app, m_ffi->sessionId, QStringLiteral("custom-nocancel"), QStringLiteral("Error"), *failure, QString(),
             m_ffi->dialogManager());
    co_return false;
  }
  // The core has taken the tunnel even though the page is gone, so this still counts as success.
  if (!self) co_return true;
  m_localPort->clear();
  m_remoteHost->clear();
  m_remotePort->clear();
  refreshTunnelConfig();
  co_return true;
}

// The row is not removed here: after a success the list is read again, after a failure it stays as
// it was.
QCoro::Task<void> PortForwardPage::remove(int localPort) {
  if (!m_ffi) co_return;
  QPointer<PortForwardPage> self(this);
  try {
    co_await m_app.platformFFI().ffiBind().sessionRemovePortForward(m_ffi->sessionId, localPort);
  } catch (const std::exception& e) {
    qCDebug(lcPortForwardPage).noquote() << "removing the tunnel failed:" << e.what();
    co_return;
  }
  if (self) refreshTunnelConfig();
}

void PortForwardPage::newRdp() {
  if (!m_ffi) return;
  startDetached(m_app.platformFFI().ffiBind().sessionNewRdp(m_ffi->sessionId), lcPortForwardPage(), "sessionNewRdp");
}

void PortForwardPage::dispose() {
  if (m_disposed) return;
  // Set before anything else, so a second call and the destructor both do nothing more.
  m_disposed = true;
  if (!m_ffi) return;
  // The window's store keeps the session until it has closed, and closes it at once when the
  // window ends first.
  SessionPageStore& store = sessionPageStore(m_app, QStringLiteral("PortForwardPage"));
  store.keepUntilClosed(m_ffi);
  // The lambda captures nothing and gets everything as parameters, which live in the coroutine's
  // frame; captures would be gone with the temporary lambda while the close is still awaited.
  startDetached(
      [](QPointer<AppContext> app, std::shared_ptr<FFI> owned, QString tag) -> QCoro::Task<void> {
        // The coroutine gives up its share, so waiting for the close doesn't keep the session
        // alive by itself, and watches it through a QPointer. The bare address stays only as the
        // key for closed().
        QPointer<FFI> ffi(owned.get());
        const FFI* key = owned.get();
        owned.reset();
        if (!ffi) co_return;
        co_await ffi->close();
        if (!app || !ffi) co_return;
        // Failing to dismiss the dialogs must not skip the removal and the closed() below.
        try {
          ffi->dialogManager().dismissAll();
        } catch (const std::exception& e) {
          qCDebug(lcPortForwardPage).noquote() << "no dialogs to dismiss:" << e.what();
        }
        DependencyContainer& container = app->container();
        // Another page for the same peer may have put its own session under this tag; comparing
        // addresses keeps that one registered.
        if (container.isRegistered<FFI>(tag) && &container.find<FFI>(tag) == ffi.data()) container.remove<FFI>(tag);
        sessionPageStore(*app, QStringLiteral("PortForwardPage")).closed(key);
      }(QPointer<AppContext>(&m_app), m_ffi, portForwardTag(peerId())),
      lcPortForwardPage(), "disposing a port-forward page");
  m_ffi.reset();
}

// The way out for a page that is being destroyed: nothing is awaited, so closeNow() has run by the
// return. The session is moved into a local, which holds it until the container's entry has been
// dealt with. It uses m_app, so the context must outlive the page.
void PortForwardPage::disposeNow() {
  m_disposed = true;
  if (!m_ffi) return;
  std::shared_ptr<FFI> ffi = std::move(m_ffi);
  ffi->closeNow();
  DependencyContainer& container = m_app.container();
  const QString tag = portForwardTag(peerId());
  if (container.isRegistered<FFI>(tag) && &container.find<FFI>(tag) == ffi.get()) container.remove<FFI>(tag);
}

#include "moc_port_forward_page.cpp"
