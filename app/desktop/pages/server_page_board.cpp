/*
 * Shows a connected client's permissions as a grid of icon tiles and lets the local user flip
 * them. The board draws its tiles from the server model's client record and refreshes them on each
 * change the model signals. A tap goes through checkClickTime, then to the core as a permission
 * switch, then into the record, and a rebuild repaints the tiles from it. The tiles hold no truth
 * of their own: what they show is what the last rebuild gave them.
 */
#include "desktop/pages/server_page_board.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/hover_tooltip.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <array>
#include <exception>

Q_LOGGING_CATEGORY(lcPrivilegeBoard, "brisen.cm.board")

namespace {

constexpr int kBoardTileSize = 44;
constexpr int kBoardIconSize = 26;
constexpr int kBoardTileRadius = 10;
constexpr double kBoardFixedOpacity = 0.6;

struct BoardPermission {
  const char* name; // as the core takes it
  // Also the tile's object name, by which a tap finds its way back to this entry.
  bool Client::*field;
  // The untranslated text; it is translated at each rebuild.
  const char* label;
  const char* icon;
};

// The order here is the order of the tiles. The table has static lifetime, so pointers to its
// entries stay valid in actions that run later.
constexpr std::array<BoardPermission, 8> kRemotePermissions{{
    {"keyboard", &Client::keyboard, "Enable keyboard/mouse", ":/assets/perm_keyboard.svg"},
    {"clipboard", &Client::clipboard, "Enable clipboard", ":/assets/perm_clipboard.svg"},
    {"audio", &Client::audio, "Enable audio", ":/assets/perm_audio.svg"},
    {"file", &Client::file, "Enable file copy and paste", ":/assets/perm_file.svg"},
    {"restart", &Client::restart, "Enable remote restart", ":/assets/perm_restart.svg"},
    {"recording", &Client::recording, "Enable recording session", ":/assets/perm_recording.svg"},
    {"block_input", &Client::blockInput, "Enable blocking user input", ":/assets/perm_block_input.svg"},
    {"privacy_mode", &Client::privacyMode, "Enable privacy mode", ":/assets/perm_privacy_mode.svg"},
}};

// Null for a name that is not in the table.
const BoardPermission* boardPermission(const QString& name) {
  for (const BoardPermission& p : kRemotePermissions)
    if (name == QLatin1String(p.name)) return &p;
  return nullptr;
}

// The permissions a client of this kind is asked about, in the order shown.
std::vector<const BoardPermission*> boardPermissionsFor(ClientType type, bool privacySupported) {
  std::vector<const BoardPermission*> out;
  // A camera client gets two tiles, audio and then recording, whatever the privacy support.
  if (type == ClientType::camera) {
    out = {boardPermission(QStringLiteral("audio")), boardPermission(QStringLiteral("recording"))};
    return out;
  }
  // Other clients get all eight entries, or seven when privacy mode is not supported.
  for (const BoardPermission& p : kRemotePermissions)
    if (p.field != &Client::privacyMode || privacySupported) out.push_back(&p);
  return out;
}

} // namespace

PermissionToggle::PermissionToggle(const QString& name, const QString& iconAsset, QWidget* parent)
    : QAbstractButton(parent), m_iconAsset(iconAsset) {
  setObjectName(name);
  setFixedSize(kBoardTileSize, kBoardTileSize);
  // Without focus the tile gets no key presses, so a space bar cannot flip a permission.
  setFocusPolicy(Qt::NoFocus);
  // The state shows as soon as the pointer rests on the tile.
  HoverTooltip::install(this, 0);
}

// Called for every tile at each rebuild, so it must set everything that depends on the state,
// including the tooltip, for example "Enable audio: ON" when untranslated.
void PermissionToggle::setState(bool granted, bool changeable, const QString& label, const QString& onOff) {
  m_granted = granted;
  m_changeable = changeable;
  setAccessibleName(label);
  setToolTip(label + QStringLiteral(": ") + onOff);
  setCursor(changeable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

// Grey means not granted, whether or not it can be changed; only a granted tile shows by its
// fainter accent that it is fixed.
QColor PermissionToggle::tileColor() const {
  if (!m_granted) return QColor::fromRgba(theme_colors::grey700);
  const QColor accent = QColor::fromRgba(theme_colors::accent);
  return m_changeable ? accent : withOpacity(accent, kBoardFixedOpacity);
}

QSize PermissionToggle::sizeHint() const { return {kBoardTileSize, kBoardTileSize}; }

void PermissionToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(tileColor());
  painter.drawRoundedRect(rect(), kBoardTileRadius, kBoardTileRadius);
  // The icons are drawn in black; tinted white here.
  const qreal dpr = devicePixelRatioF();
  // Sized in device pixels to stay sharp: at a ratio of 2 the pixmap is 52 pixels wide, while
  // painting on it still uses 26 units.
  QPixmap icon(QSize(kBoardIconSize, kBoardIconSize) * dpr);
  icon.setDevicePixelRatio(dpr);
  icon.fill(Qt::transparent);
  {
    QPainter ip(&icon);
    QSvgRenderer(m_iconAsset).render(&ip, QRectF(0, 0, kBoardIconSize, kBoardIconSize));
    // SourceIn keeps the white fill only where the icon has already painted, so the icon must be
    // rendered first.
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    ip.fillRect(QRectF(0, 0, kBoardIconSize, kBoardIconSize), Qt::white);
  }
  // (44 - 26) / 2 leaves 9 units on each side.
  const int offset = (kBoardTileSize - kBoardIconSize) / 2;
  painter.drawPixmap(offset, offset, icon);
}

void PermissionToggle::mouseReleaseEvent(QMouseEvent* event) {
  // A fixed permission still shows its tooltip, so the tile stays enabled and drops the tap here.
  if (!m_changeable) {
    // The press has already put the button down; as the base handler is skipped, the state is
    // reset here, and no clicked signal is sent.
    setDown(false);
    event->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(event);
}

PrivilegeBoard::PrivilegeBoard(FFI& ffi, int64_t connId, QWidget* parent)
    : QWidget(parent), m_ffi(&ffi), m_connId(connId) {
  setFixedHeight(kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 4);
  auto* heading = new QLabel(translate(ffi.app(), QStringLiteral("Permissions")), this);
  heading->setObjectName(QStringLiteral("permissionsHeading"));
  QFont font = heading->font();
  font.setPointSize(16);
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  m_grid = new QGridLayout();
  m_grid->setSpacing(10);
  column->addLayout(m_grid);
  column->addStretch(1);
  connect(&ffi.serverModel(), &ServerModel::changed, this, &PrivilegeBoard::rebuild);
  rebuild();
}

// Tiles are made anew only when the set of permissions differs; otherwise they are just given
// their new state. This also runs at the end of a tap.
void PrivilegeBoard::rebuild() {
  if (!m_ffi) return;
  // The server model's current record: the core's refresh replaces records, so one kept from the
  // first build would go stale and the board would show and flip outdated values.
  const std::shared_ptr<Client> client = m_ffi->serverModel().clientById(m_connId);
  // With the client's record gone, the board keeps showing its last state.
  if (!client) return;
  AppContext& app = m_ffi->app();
  // These values stand if the core call throws: tiles can be changed, and privacy mode is left
  // out.
  bool changeable = true;
  bool privacySupported = false;
  try {
    TavrisolImpl& core = app.platformFFI().ffiBind();
    // Only an exact "N" fixes the tiles; any other answer leaves them changeable.
    changeable = core.mainGetBuildinOption(QStringLiteral("enable-perm-change-in-accept-window")) != QLatin1String("N");
    privacySupported = core.mainSupportedPrivacyModeImpls() != QLatin1String("[]");
  } catch (const std::exception& e) {
    qCDebug(lcPrivilegeBoard) << "the board's options:" << e.what();
  }
  const auto permissions = boardPermissionsFor(client->type(), privacySupported);
  // The sizes are compared first, so the loop never indexes past the existing tiles. Names must
  // match in order too, since states are assigned by position below.
  bool sameSet = permissions.size() == m_toggles.size();
  for (size_t i = 0; sameSet && i < permissions.size(); ++i)
    sameSet = m_toggles[i]->name() == QLatin1String(permissions[i]->name);
  if (!sameSet) {
    for (PermissionToggle* t : m_toggles) {
      m_grid->removeWidget(t);
      t->hide();
      // Later: the set can change inside a tap's handler.
      t->deleteLater();
    }
    m_toggles.clear();
    for (const BoardPermission* p : permissions) {
      auto* toggle = new PermissionToggle(QLatin1String(p->name), QLatin1String(p->icon), this);
      const int index = int(m_toggles.size());
      // Fills row by row: the tile whose index equals kColumns starts the second row.
      m_grid->addWidget(toggle, index / kColumns, index % kColumns, Qt::AlignCenter);
      connect(toggle, &QAbstractButton::clicked, this, [this, toggle] { onTap(toggle); });
      m_toggles.push_back(toggle);
    }
  }
  for (size_t i = 0; i < permissions.size(); ++i) {
    const bool granted = (*client).*(permissions[i]->field);
    m_toggles[i]->setState(granted, changeable, translate(app, QLatin1String(permissions[i]->label)),
                           granted ? QStringLiteral("ON") : QStringLiteral("OFF"));
  }
}

void PrivilegeBoard::onTap(PermissionToggle* toggle) {
  if (!m_ffi || !toggle->changeable()) return;
  const BoardPermission* permission = boardPermission(toggle->name());
  if (!permission) return;
  // The wanted value is settled at the tap, so a model change before the action runs cannot turn
  // it into its opposite.
  const bool enabled = !toggle->granted();
  const int64_t connId = m_connId;
  QPointer<PrivilegeBoard> self(this);
  // Captures values and a guarded board pointer but not the tile, which a rebuild may delete
  // before the action runs.
  auto action = [self, connId, permission, enabled] {
    if (!self || !self->m_ffi) return;
    FFI& ffi = *self->m_ffi;
    startDetached(ffi.app().platformFFI().ffiBind().cmSwitchPermission(int32_t(connId), QLatin1String(permission->name),
                                                                        enabled),
                  lcPrivilegeBoard(), "cmSwitchPermission");
    // Shown at once; the core's outcome is not awaited.
    if (const std::shared_ptr<Client> client = ffi.serverModel().clientById(connId)) (*client).*(permission->field) = enabled;
    // The record was written directly, so the tiles are refreshed here without waiting for the
    // model's signal.
    self->rebuild();
  };
  startDetached(checkClickTime(*m_ffi, connId, std::move(action), m_wallClock), lcPrivilegeBoard(), "checkClickTime");
}

#include "moc_server_page_board.cpp"
