/*
 * Places the floating boxes of a session page and remembers where they were dragged. A drag goes
 * from CustomAppBar to Draggable::onPanUpdate, which clamps the move, updates a
 * DraggableKeyPosition and moves the widget; a timer then writes the position through the store
 * given to load. Draggable holds its position by reference, so the position must outlive the box.
 * buildDraggableChatWindow puts a chat panel into such a box, while BlockableOverlay decides by a
 * mask or a middle layer which pointer events reach what lies below. QualityMonitor stands apart
 * and refills its rows when its observed data changes.
 */
#include "widgets/overlay.h"

#include "foundation/finite_number.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/chat_page.h"
#include "widgets/dialog_icons.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/chat_model.h"

#include <QChildEvent>
#include <QEvent>
#include <QFrame>
#include <QLocale>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

Q_LOGGING_CATEGORY(lcOverlay, "brisen.dialogs.overlay")

// --- DraggableKeyPosition --------------------------------------------------------------------------------

DraggableKeyPosition::~DraggableKeyPosition() { flush(); }

bool DraggableKeyPosition::isInvalid() const {
  return m_position == QPointF(kInvalidCoordinate, kInvalidCoordinate);
}

QString DraggableKeyPosition::storedForm(QPointF position) {
  const auto number = [](double v) {
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // 12 becomes "12.0", while "0.5" and "1e+20" stay as they are. The finite check keeps ".0" off
    // "nan" and "inf".
    if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
  };
  return number(position.x()) + QLatin1Char(',') + number(position.y());
}

std::optional<QPointF> DraggableKeyPosition::parse(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 2) return std::nullopt;
  // No box can stand at "nan" or "inf".
  const std::optional<double> x = readFiniteNumber(parts[0]);
  const std::optional<double> y = readFiniteNumber(parts[1]);
  if (!x || !y) return std::nullopt;
  return QPointF(*x, *y);
}

void DraggableKeyPosition::load(Store source, QObject* timerOwner) {
  m_store = std::move(source);
  const QString value = m_store.get ? m_store.get(m_key) : QString();
  // An empty or unreadable value leaves the invalid marker, which isInvalid reports and
  // buildDraggableChatWindow replaces with its starting point.
  m_position = parse(value).value_or(QPointF(kInvalidCoordinate, kInvalidCoordinate));
  // Loading again replaces the timer, and a write still waiting on the old one is dropped; call
  // flush first to keep it.
  delete m_trigger.data();
  auto* trigger = new QTimer(timerOwner);
  trigger->setSingleShot(true);
  trigger->setInterval(kStoreDelayMs);
  // The captured this stays valid while the timer runs: the destructor's flush stops a running
  // timer, and nothing starts it afterwards.
  QObject::connect(trigger, &QTimer::timeout, trigger, [this] { store(); });
  m_trigger = trigger;
}

void DraggableKeyPosition::update(QPointF position) {
  m_position = position;
  // Before load there is no timer, so the new position is kept in memory without being written.
  if (m_trigger) m_trigger->start(); // restarts the wait: a drag stores once, when it rests
}

void DraggableKeyPosition::tryAdjust(double width, double height, double scale, QSizeF window) {
  double x = m_position.x();
  double y = m_position.y();
  const double w = width * scale;
  const double h = height * scale;
  // The far edges are checked first and 0 last. A 250 by 350 box at (700, 400) in an 800 by 600
  // window goes to (550, 222), since 600 - 28 - 350 is 222. In a window 200 wide, x would be -50
  // and ends at 0.
  if (x + w > window.width()) x = window.width() - w;
  if (y + h > window.height() - kBottomReserve) y = window.height() - kBottomReserve - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Updating only on a real change keeps a plain relayout from restarting the store timer.
  if (QPointF(x, y) != m_position) update(QPointF(x, y));
}

void DraggableKeyPosition::flush() {
  // The timer belongs to its owner, so m_trigger turns null when that owner goes and there is
  // nothing left to flush. Call this while the owner still lives.
  if (m_trigger && m_trigger->isActive()) {
    m_trigger->stop();
    store();
  }
}

void DraggableKeyPosition::store() {
  if (m_store.set) m_store.set(m_key, storedForm(m_position));
}

QPointF draggedPosition(QPointF position, QPointF delta, QSizeF box, QSizeF window) {
  double x = position.x() + delta.x();
  double y = position.y() + delta.y();
  // Kept from the far edge, otherwise from 0 (no bottom reserve while dragging): a box larger than
  // the window keeps its far side, where its close button is, inside.
  if (x + box.width() > window.width())
    x = window.width() - box.width();
  else if (x < 0)
    x = 0;
  // The else matters for an oversized box: 350 high in a window of 300, y becomes -50 and stays
  // there, where tryAdjust would set it to 0.
  if (y + box.height() > window.height())
    y = window.height() - box.height();
  else if (y < 0)
    y = 0;
  return {x, y};
}

// --- DraggablePositions ------------------------------------------------------------------------------------

void DraggablePositions::load(DraggableKeyPosition::Store store, QObject* timerOwner) {
  for (DraggableKeyPosition* p : {&chat, &mobileActions, &iOS}) p->load(store, timerOwner);
}

void DraggablePositions::load(AppContext& app) {
  // The positions keep these functions and may call them late, even from a destructor's flush.
  // With the context gone, a read gives an empty string and a write does nothing.
  const QPointer<AppContext> appRef(&app);
  DraggableKeyPosition::Store store{
      [appRef](const QString& key) { return appRef ? core(*appRef).getLocalUiOption(key) : QString(); },
      [appRef](const QString& key, const QString& value) {
        // Nothing here waits for the write, so flush returns before its outcome is known.
        if (appRef) startDetached(core(*appRef).setLocalUiOption(key, value), lcOverlay(), "storing a position");
      }};
  load(std::move(store), &app);
}

void DraggablePositions::flush() {
  for (DraggableKeyPosition* p : {&chat, &mobileActions, &iOS}) p->flush();
}

DraggablePositions& draggablePositions(AppContext& app) {
  DependencyContainer& container = app.container();
  // A newly made set is not loaded here: its positions stay invalid, and updates go unwritten,
  // until load runs.
  if (!container.isRegistered<DraggablePositions>()) container.put(std::make_shared<DraggablePositions>());
  return container.find<DraggablePositions>();
}

// --- Draggable ------------------------------------------------------------------------------------------------

Draggable::Draggable(DraggableKeyPosition& position, Options options, std::function<QWidget*(PanHandler)> builder,
                     QWidget* parent)
    : QWidget(parent), m_position(position), m_options(std::move(options)) {
  setObjectName(QStringLiteral("draggable"));
  // The builder runs inside this constructor and may return null. The handler it gets holds a bare
  // this, which is why the content becomes a child and goes away with the box.
  m_content = builder([this](QPointF delta) { onPanUpdate(delta); });
  if (m_content) m_content->setParent(this);
  resize(int(m_options.width), int(m_options.height));
  if (m_content) m_content->setGeometry(rect());
  // A child gets no event of its own when its parent is resized, so the parent's events are
  // watched to place the box again.
  if (parent) parent->installEventFilter(this);
  relayout();
}

QSizeF Draggable::windowSize() const { return parentWidget() ? QSizeF(parentWidget()->size()) : QSizeF(size()); }

void Draggable::relayout() {
  // No on-screen keyboard on this platform: the keyboard check has no inset to follow.
  if (m_options.checkScreenSize) m_position.tryAdjust(m_options.width, m_options.height, 1.0, windowSize());
  // Only the widget's place is cut to whole pixels. The fraction stays in m_position, so many
  // small drag steps still add up.
  move(int(m_position.position().x()), int(m_position.position().y()));
}

void Draggable::onPanUpdate(QPointF delta) {
  // With a 350 high box at y 240 in a window 600 high, a move of 20 gives 260, which is clamped to
  // 250. With checkScreenSize, the relayout below then brings it to 222.
  const QPointF to = draggedPosition(m_position.position(), delta, QSizeF(m_options.width, m_options.height), windowSize());
  m_position.update(to);
  // The drag itself has no bottom reserve; placing the box again puts the reserve back.
  relayout();
  // The callback gets the position from before relayout's adjustment, 250 rather than 222 in that
  // example.
  if (m_options.onMoved) m_options.onMoved(to);
}

bool Draggable::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

// --- CustomAppBar ---------------------------------------------------------------------------------------------

CustomAppBar::CustomAppBar(Draggable::PanHandler onPanUpdate, QWidget* bar, QWidget* parent)
    : QWidget(parent), m_onPan(std::move(onPanUpdate)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (bar) layout->addWidget(bar);
}

void CustomAppBar::mousePressEvent(QMouseEvent* event) {
  // Global coordinates, because this bar moves along with the box it drags: local ones would shift
  // under the pointer and spoil the next delta.
  m_last = event->globalPosition();
  event->accept();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPointF now = event->globalPosition();
  const QPointF delta = now - m_last;
  // Each delta counts from the previous move, not from the press, because onPanUpdate adds it to a
  // position that has already moved.
  m_last = now;
  if (m_onPan) m_onPan(delta);
}

// --- The chat window --------------------------------------------------------------------------------------------

QWidget* buildDraggableChatWindow(AppContext& app, QPointF chatInitPos, ChatModel* chat, ChatWindowHooks hooks,
                                  QWidget* overlay) {
  DraggableKeyPosition& position = draggablePositions(app).chat;
  // Must come before the Draggable is built: its first relayout would clamp the invalid marker to
  // (0, 0), and the box would open in the corner.
  if (position.isInvalid()) position.update(chatInitPos);
  const ThemeData theme = MyTheme::of(app);
  auto builder = [&app, theme, chat, hooks](Draggable::PanHandler pan) -> QWidget* {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("chatWindow"));
    frame->setStyleSheet(QStringLiteral("QFrame#chatWindow { border: 1px solid #E0E0E0; background: %1; }")
                             .arg(theme.scaffoldBackground.name()));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* title = new QFrame;
    title->setObjectName(QStringLiteral("chatTitle"));
    title->setFixedHeight(38);
    QColor hint = theme.hintColor;
    hint.setAlphaF(0.4);
    title->setStyleSheet(QStringLiteral("QFrame#chatTitle { border-bottom: 1px solid %1; }").arg(hint.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget;
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(15, 8, 15, 8);
    leftRow->setSpacing(6);
    leftRow->addWidget(new DialogIconWidget(DialogIcon::chatBubble, theme.colorScheme.primary, 20));
    leftRow->addWidget(new QLabel(translate(app, QStringLiteral("Chat"))));
    auto* opacity = new QGraphicsOpacityEffect(left);
    left->setGraphicsEffect(opacity);
    const auto follow = [opacity](bool focused) { opacity->setOpacity(focused ? 1.0 : 0.4); };
    if (hooks.windowFocused) {
      // Applies the current focus state at once; the subscription then follows its changes. The
      // title's icon and text are dimmed to 0.4 while the window is unfocused.
      follow(hooks.windowFocused->value());
      hooks.windowFocused->subscribe(left, follow);
    }
    row->addWidget(left);
    row->addStretch(1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("chatClose"));
    close->setToolTip(translate(app, QStringLiteral("Close")));
    MyTheme::followTheme(app, close, [close](const ThemeData& current) {
      close->setIcon(dialogIcon(DialogIcon::close, current.hintColor, 12));
    });
    close->setFixedSize(32, 32);
    close->setAutoRaise(true);
    // The hook is copied into the connection because the builder and its hooks are gone by the
    // time of a click. The button only calls it and neither hides nor deletes the window itself.
    QObject::connect(close, &QToolButton::clicked, close, [hide = hooks.hide] {
      if (hide) hide();
    });
    row->addWidget(close);
    row->setContentsMargins(0, 0, 2, 0);
    column->addWidget(new CustomAppBar(std::move(pan), title));
    // A session's chat window is never read-only: no page type.
    if (chat) column->addWidget(new ChatPage(app, chat), 1);
    return frame;
  };
  // The overlay is the parent, so its size is the window that the box is clamped to. The builder
  // has finished running when this constructor returns.
  return new Draggable(position, {.checkKeyboard = true, .checkScreenSize = true, .width = 250, .height = 350, .onMoved = hooks.onMoved},
                       builder, overlay);
}

// --- BlockableOverlay ----------------------------------------------------------------------------------------------

void BlockableOverlayState::applyFfi(OverlayDialogManager& dialogManager, std::shared_ptr<BlockableOverlayState> self) {
  dialogManager.setOverlayState(std::move(self));
  // Holds a bare this, as the function is a member of the same object; holding the shared pointer
  // here would make the state keep itself alive.
  onMiddleBlocked = [this] { setMiddleBlocked(false); };
}

void BlockableOverlayState::applyFfi(FFI& ffi, std::shared_ptr<BlockableOverlayState> self) {
  // Passes a copy of self, since the chat model still needs it below; the move has to be the last
  // use.
  applyFfi(ffi.dialogManager(), self);
  ffi.chatModel().setOverlayState(ffi.app(), std::move(self));
}

void BlockableOverlayState::addMiddleBlockedListener(QObject* context, std::function<void(bool)> listener) {
  m_middleBlocked.subscribe(context, std::move(listener));
}

BlockableOverlay::BlockableOverlay(QWidget* page, std::shared_ptr<BlockableOverlayState> state, QWidget* parent)
    : QWidget(parent), m_page(page), m_state(std::move(state)) {
  if (m_page) m_page->setParent(this);
  m_middle = new QWidget(this);
  m_middle->setObjectName(QStringLiteral("middleLayer"));
  m_middle->installEventFilter(this);
  const auto follow = [this](bool blocked) {
    // Transparent to the pointer unless blocked: then it takes every event meant for the page.
    m_middle->setAttribute(Qt::WA_TransparentForMouseEvents, !blocked);
    m_middle->setVisible(blocked);
  };
  // The state must not be null. Its present value is applied by hand first, so that the layer
  // starts out right even when the flag was set before this widget existed.
  follow(m_state->middleBlocked().value());
  m_state->middleBlocked().subscribe(this, follow);
  m_state->attach(this);
  updateLayerMask();
}

bool BlockableOverlay::event(QEvent* event) {
  // A layer without a page follows what it holds: each child's showing, hiding and geometry. A
  // child is still being made when it is added: it counts from its first showing on.
  if (!m_page && event->type() == QEvent::ChildAdded) {
    // Only the filter is installed now; the child's own Show event later brings it into the mask
    // through eventFilter.
    static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
  } else if (!m_page && event->type() == QEvent::ChildRemoved) {
    updateLayerMask();
  }
  return QWidget::event(event);
}

void BlockableOverlay::updateLayerMask() {
  if (m_page) return;
  QRegion region;
  // The mask limits both painting and pointer input, so presses outside these rectangles go to the
  // siblings below. Child windows are left out because their geometry is in screen coordinates.
  // isVisibleTo counts a child even while the overlay itself is hidden, which keeps the mask right
  // for when it is shown.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!child->isWindow() && child->isVisibleTo(this)) region += child->geometry();
  // An empty mask would mean none (the whole layer): a point outside lets everything through.
  setMask(region.isEmpty() ? QRegion(-2, -2, 1, 1) : region);
}

void BlockableOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_page) m_page->setGeometry(rect());
  m_middle->setGeometry(rect());
  // Page at the bottom, the middle layer right above it: raising the layer would put it over the
  // dialogs and the chat window shown later, and a click on them would only unblock the page.
  m_middle->lower();
  // Lowered after the middle layer, so the page ends beneath it; the other order would leave the
  // layer under the page. A page that has since moved to another parent is not restacked there.
  if (m_page && m_page->parentWidget() == this) m_page->lower();
}

bool BlockableOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_middle && event->type() == QEvent::MouseButtonPress) {
    if (m_state->onMiddleBlocked) m_state->onMiddleBlocked();
    // The press that lifts the block is used up here and does not also act on the page.
    return true;
  }
  // Filters stay installed when a child moves to another parent, so the parent is checked before
  // the mask is rebuilt.
  if (!m_page && watched->parent() == this) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
      updateLayerMask();
      break;
    default:
      break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// --- QualityMonitor ----------------------------------------------------------------------------------------------

QString qualityDelayText(const std::optional<QString>& delay, const std::optional<QString>& fps) {
  if (!delay) return QStringLiteral("-");
  QString frames = fps.value_or(QString());
  frames.remove(QLatin1Char(' '));
  // With a delay of "25", an fps text of "0 0" is stripped to nothing and gives "0", while "60 0"
  // leaves "6" and gives "25".
  frames.remove(QLatin1Char('0'));
  return frames.isEmpty() ? QStringLiteral("0") : *delay;
}

namespace {

// One line of the panel whose font shrinks to fit its width, from the panel's text size down to
// 12 px; below that it is clipped. Its width comes from the row's stretch, never from its text.
class QualityMonitorText final : public QLabel {
public:
  static constexpr int kFullPixels = 14;
  static constexpr int kLeastPixels = 12;

  explicit QualityMonitorText(const QString& text = {}) : QLabel(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFont(sized(font(), kFullPixels));
  }
  void setFittedText(const QString& text) {
    setText(text);
    fit();
  }
  QSize sizeHint() const override {
    // Measured at the full size, not the current one: a hint from a shrunken font would ask for
    // less room and could keep the line small. It also holds the row height steady.
    const QFontMetrics full(sized(font(), kFullPixels));
    return {full.horizontalAdvance(text()), full.height()};
  }
  // A minimum width of 0 lets the row become narrower than its text, which fit then deals with.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }

private:
  void fit() {
    // Starts from the full size each time, so a shorter text or a wider row makes the font grow
    // back. A text too wide at 14 px is tried at 13, then set at 12 whether or not it fits.
    int pixels = kFullPixels;
    while (pixels > kLeastPixels &&
           QFontMetrics(sized(font(), pixels)).horizontalAdvance(text()) > contentsRect().width())
      --pixels;
    if (font().pixelSize() != pixels) setFont(sized(font(), pixels));
  }
};

} // namespace

QualityMonitor::QualityMonitor(Rx<QualityMonitorData>& model, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qualityMonitor"));
  setMaximumWidth(200);
  // The panel lies over other content, so presses on it pass through to what is below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(0);
  // Labels are not translated.
  for (const char* label : {"Speed", "FPS", "Delay", "Target Bitrate", "Codec", "Chroma"}) {
    auto* row = new QHBoxLayout;
    row->setSpacing(0); // the stretch is the gap
    auto* name = new QualityMonitorText(QString::fromLatin1(label));
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name->setStyleSheet(QStringLiteral("color: #D3D3D3;"));
    auto* value = new QualityMonitorText;
    value->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(name, 8);
    row->addStretch(1);
    row->addWidget(value, 8);
    column->addLayout(row);
    // The order of the labels is a contract: refresh fills the rows by index, and index 2 is
    // coloured just below as the Delay row.
    m_rows.append(qMakePair(name, value));
  }
  m_rows[2].second->setStyleSheet(QStringLiteral("color: #4CAF50;"));
  model.subscribe(this, [this](const QualityMonitorData& data) { refresh(data); });
  // Shows the data already present, without waiting for the next change; the rows must exist by
  // then.
  refresh(model.value());
}

void QualityMonitor::refresh(const QualityMonitorData& data) {
  const auto orDash = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
  // One value for each label, in the same order. The units are added even to a missing value, so
  // an absent delay reads "-ms" and an absent bitrate "-kb".
  const QStringList values{orDash(data.speed),
                           orDash(data.fps),
                           qualityDelayText(data.delay, data.fps) + QStringLiteral("ms"),
                           orDash(data.targetBitrate) + QStringLiteral("kb"),
                           orDash(data.codecFormat),
                           orDash(data.chroma)};
  // The cast holds because the constructor puts only QualityMonitorText objects into m_rows. The
  // texts are set even when the panel is about to be hidden.
  for (int i = 0; i < m_rows.size(); ++i) static_cast<QualityMonitorText*>(m_rows[i].second)->setFittedText(values[i]);
  setVisible(data.show); // hidden, it takes no space
}

QSize QualityMonitor::sizeHint() const { return {maximumWidth(), QWidget::sizeHint().height()}; }

QStringList QualityMonitor::rows() const {
  QStringList out;
  // isHidden asks whether the panel itself was hidden, so the rows are still listed while a parent
  // is not yet on screen.
  if (isHidden()) return out;
  for (const auto& [name, value] : m_rows) out << name->text() + QStringLiteral(": ") + value->text();
  return out;
}

void QualityMonitor::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Alpha 0x99 is 153 of 255, a black that is 60 percent opaque.
  p.fillRect(rect(), QColor(0, 0, 0, 0x99));
}

#include "moc_overlay.cpp"
