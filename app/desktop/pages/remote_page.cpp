/*
 * Runs the page of one remote-desktop or camera session. The constructor makes the session object,
 * builds the image, toolbar and dialog layers, follows the session's state and starts it. Input
 * runs through sinks into the session's input model; the peer information and the first image
 * decide how the layers are stacked. A closed tab takes dispose(), which leaves the session in the
 * window's SessionPageStore until disposeSession() has closed it; a page destroyed with its tab
 * open takes disposeNow(), which does not wait. m_disposed keeps the two paths apart and stops
 * late callbacks.
 */
#include "desktop/pages/remote_page.h"

#include "widgets/toolbar.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/launch_arguments.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/wakelock_manager.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_registration.h"
#include "widgets/draggable_mobile_actions.h"
#include "widgets/overlay.h"
#include "desktop/widgets/toolbar_privacy.h"
#include "widgets/toolbar_state.h"
#include "widgets/wayland_keyboard_prompt.h"
#include "widgets/remote_input_touch.h"
#include "desktop/pages/image_paint.h"
#include "desktop/widgets/raw_key_focus_scope.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/desktop_render_texture.h"
#include "models/ffi.h"
#include "models/input_model.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"
#include "models/quality_monitor_model.h"
#include "models/recording_model.h"
#include "models/session_clock.h"
#include "models/session_shortcut_actions.h"
#include "models/session_texture_model.h"
#include "models/window_keys.h"
#include "plugins/casement/casement.h"
#include "desktop/widgets/remote_toolbar.h"
#include "widgets/kb_layout_type_chooser.h"

#include <uiengine/engine.h>

#include <QEnterEvent>
#include <QLoggingCategory>
#include <QPalette>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcRemotePage, "brisen.session.page")

namespace remote_page_detail {

constexpr std::chrono::milliseconds kPointerLockRecentre{100};
constexpr int kQualityMonitorInset = 10;

// Keys of the session's image go to its input model, which decides what reaches the peer.
class InputModelKeySink : public RawKeySink {
public:
  explicit InputModelKeySink(FFI& ffi) : m_ffi(&ffi) {}
  void handleKeyEvent(const uiengine::KeyEvent& event) override {
    if (m_ffi) m_ffi->inputModel().handleKeyEvent(event);
  }

private:
  // Weak, because dispose() lets go of the session while the page's widgets and this sink still
  // stand; a key that comes after the session is gone is dropped.
  QPointer<FFI> m_ffi;
};

// The whole image area: while the pointer is over it the core keeps system keys to the session.
class ImageArea : public QWidget {
public:
  explicit ImageArea(AppContext& app) : m_app(&app) { setObjectName(QStringLiteral("imageArea")); }

protected:
  void enterEvent(QEnterEvent* event) override {
    QWidget::enterEvent(event);
    stopSystemKeyPropagate(false);
  }
  void leaveEvent(QEvent* event) override {
    QWidget::leaveEvent(event);
    stopSystemKeyPropagate(true);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Two children carry the name "imageRegion", the view-style updater and the remote cursor, and
    // both must fill the area. The quality monitor's region has another name and is placed in its
    // corner elsewhere. Renaming either of the two would leave it at a stale size.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->objectName() == QLatin1String("imageRegion")) child->setGeometry(rect());
  }

private:
  // The flag runs against the pointer: entering sends false, leaving sends true. A remote page's
  // dispose() sends true as well, which covers a tab closed while the pointer is still inside.
  void stopSystemKeyPropagate(bool stopped) {
    if (!m_app || !m_app->platformFFI().hasBridge()) return;
    startDetached(m_app->platformFFI().ffiBind().hostStopSystemKeyPropagate(stopped), lcRemotePage(),
                  "hostStopSystemKeyPropagate");
  }
  QPointer<AppContext> m_app;
};

// The camera page's key focus node around its image: a press over the image gives it the keys, so
// that they stop going to whatever had them before. It handles none of them: a camera takes no input.
class CameraKeyFocusNode : public QWidget {
public:
  CameraKeyFocusNode(QWidget* area, QWidget* parent) : QWidget(parent), m_area(area) {
    setObjectName(QStringLiteral("rawkeyFocusNode"));
    setFocusPolicy(Qt::NoFocus); // the page gives it the keys, nothing else
    // From here on Qt deletes the area together with this node, and the area is placed relative to
    // it.
    area->setParent(this);
  }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    m_area->setGeometry(rect());
  }

private:
  QWidget* m_area;
};

// The page's content: its layers follow its own size (on a loaded machine the page's own resize
// may come first, so the page's size alone left them stale).
class PageContent : public QWidget {
public:
  explicit PageContent(std::function<void()> onResized) : m_onResized(std::move(onResized)) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (m_onResized) m_onResized();
  }

private:
  std::function<void()> m_onResized;
};

} // namespace remote_page_detail

using namespace remote_page_detail;

// ---- SessionPageStore

bool SessionPageStore::takeCloseSession(const QString& peerId) {
  // Reading the answer uses it up. With false stored for a peer the first call gives false (the
  // session stays open for whoever took it over) and the next one gives true, the default for a
  // peer without an entry.
  auto it = closeSessionOnDispose.find(peerId);
  if (it == closeSessionOnDispose.end()) return true;
  const bool close = it->second;
  closeSessionOnDispose.erase(it);
  return close;
}

SessionPageStore::~SessionPageStore() {
  // The entries move to a local map first, so a closed() that comes in during closeNow() erases
  // from the emptied member and not from the map being walked.
  auto closing = std::move(m_closing);
  m_closing.clear();
  for (auto& [key, entry] : closing)
    if (entry.ffi) entry.ffi->closeNow(entry.closeSession);
}

void SessionPageStore::keepUntilClosed(std::shared_ptr<FFI> ffi, bool closeSession) {
  // The key is read before the move: an assignment evaluates its right side first, so ffi.get()
  // inside the brackets would already give null.
  const FFI* key = ffi.get();
  m_closing[key] = Closing{std::move(ffi), closeSession};
}

void SessionPageStore::closed(const FFI* ffi) { m_closing.erase(ffi); }

// disposeNow() spells the same two tags out again. They must match, or it would find no store and
// close a session that was meant to be handed over.
SessionPageStore& sessionPageStore(AppContext& app, SessionPageKind kind) {
  return sessionPageStore(app, kind == SessionPageKind::remote ? QStringLiteral("RemotePage") : QStringLiteral("ViewCameraPage"));
}

// Asking creates the store when the tag has none. disposeNow() therefore looks in the container
// itself, where a store that is already gone must not be made anew.
SessionPageStore& sessionPageStore(AppContext& app, const QString& tag) {
  DependencyContainer& container = app.container();
  if (!container.isRegistered<SessionPageStore>(tag)) return container.put(std::make_shared<SessionPageStore>(), tag);
  return container.find<SessionPageStore>(tag);
}

// No target for an object that is not a session page, nor for a page whose session was let go in
// dispose().
std::optional<SessionDialogTarget> sessionOfSessionPage(QObject* page) {
  auto* sessionPage = qobject_cast<SessionPageBase*>(page);
  if (!sessionPage || !sessionPage->ffi()) return std::nullopt;
  return sessionDialogTarget(*sessionPage->ffi());
}

// ---- SessionPageBase

SessionPageBase::SessionPageBase(AppContext& app, SessionPageParams params, SessionPageKind kind, QWidget* parent)
    : QWidget(parent), m_app(app), m_params(std::move(params)), m_kind(kind),
      m_wakelockKey(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  setObjectName(m_kind == SessionPageKind::remote ? QStringLiteral("RemotePage") : QStringLiteral("ViewCameraPage"));
  DependencyContainer& container = app.container();
  // Comes before the body: buildImage() and buildRemoteCursor() look these states up by peer id.
  // They are removed again at disposal, once no session is registered for the peer.
  initSharedStates(container, peerId());

  // The session and the page's recentre timer share one clock, so a clock passed in the params
  // drives both.
  m_clock = m_params.clock ? m_params.clock : std::make_shared<QtSessionClock>();
  m_ffi = std::make_shared<FFI>(app, m_params.sessionId, m_clock);
  // A camera page leaves both hooks empty, and onFirstImage() tests them before it calls. The
  // leading :: reaches the free functions, which the members of the same name would otherwise
  // hide.
  if (m_kind == SessionPageKind::remote) {
    toolbarControls = [](SessionPageBase& page) {
      if (page.ffi()) ::toolbarControls(&page, page.peerId(), *page.ffi());
    };
    registerToolbarShortcuts = [](SessionPageBase& page) {
      if (page.ffi()) ::registerToolbarShortcuts(&page, page.peerId(), *page.ffi());
    };
  }
  m_ffi->setTextureModel(SessionTextureModel::forSession(*m_ffi));
  container.put(m_ffi, peerId()); // the session's other parts find it under the peer id
  // The session can outlive the page while the store waits for its close, and this callback stays
  // in its image model; the weak pointer turns a late first image into a no-op.
  QPointer<SessionPageBase> self(this);
  m_ffi->imageModel().callbacksOnFirstImage.push_back([self](const QString&) {
    if (self) self->onFirstImage();
  });

  m_recentre = m_clock->makeTimer();

  // The order below matters: buildOverlay() makes the overlay state that is then handed to the
  // session, the subscriptions use the toolbar and the image, and startSession() puts up its
  // loading box in that layer.
  buildBody();
  // The session's dialogs and its chat window go into this page's layer.
  m_overlayState->applyFfi(*m_ffi, m_overlayState);
  followSessionState();
  startSession();
}

SessionPageBase::~SessionPageBase() {
  // The window ends with the tab still open: the session goes the way a closed tab's does, at once,
  // while the page's layers are still there.
  if (!m_disposed) disposeNow();
  // dispose() has already removed the listener and cleared the pointer; after disposeNow() it is
  // still set, so the page is unregistered here.
  if (m_casement) m_casement->removeListener(this);
  if (m_ffi && m_kind == SessionPageKind::remote) m_ffi->inputModel().onRelativeMouseModeDisabled = nullptr;
  // The regions call the sinks: they go before the sinks do.
  m_overlay = nullptr;
  // Left to QWidget's own destructor, the child layers would go only after this class's members,
  // the sinks among them, had been destroyed.
  delete m_content;
  m_content = nullptr;
}

uint64_t SessionPageBase::paintedFrames() const {
  const ImageContent* content = m_imagePaint ? m_imagePaint->content() : nullptr;
  return content ? ImageContent::TestAccess::paintedFrames(*content) : 0;
}

// Once the session is let go the id falls back to the one from the params, which is a null UUID
// when the page was made without one.
QUuid SessionPageBase::sessionId() const { return m_ffi ? m_ffi->sessionId : m_params.sessionId.value_or(QUuid()); }

std::optional<int> SessionPageBase::currentDisplay() const {
  if (!m_ffi) return std::nullopt;
  return m_ffi->ffiModel().peerInfo().currentDisplay;
}

void SessionPageBase::buildBody() {
  setAutoFillBackground(true);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);

  m_content = new remote_page_detail::PageContent([this] { layoutLayers(); });
  m_content->setObjectName(QStringLiteral("pageContent"));

  // The image area: the painted image inside the touch and pointer regions, kept in step with the
  // room it gets by the view-style updater; the remote cursor and the quality monitor over it.
  auto* area = new ImageArea(m_app);
  m_imageArea = area;
  // Must run before buildQualityMonitor(): the regions builder passed to the image makes the
  // pointer or camera sink, and the monitor's region dereferences that same sink.
  buildImage(area);
  buildRemoteCursor(area);
  buildQualityMonitor(area);
  buildKeyScope(area);
  buildToolbar();
  buildOverlay();
}

void SessionPageBase::buildImage(QWidget* area) {
  DependencyContainer& container = m_app.container();
  const bool remote = m_kind == SessionPageKind::remote;
  const ImageListenerBuilder regions = [this](QWidget* content) -> QWidget* { return buildInputRegions(content); };
  // The camera's image has no cursor of its own and no Linux display scales.
  m_imagePaint = remote ? new ImagePaint(*m_ffi, PeerBoolOption::find(container, QString::fromLatin1(kZoomCursorOption), peerId()),
                                         m_pointerOverImage, KeyboardEnabledState::find(container, peerId()),
                                         RemoteCursorMovedState::find(container, peerId()), regions)
                        : ImagePaint::forCamera(*m_ffi, m_pointerOverImage, regions);
  // The image must not take the focus itself: requestKeyFocus() puts it on the key node around the
  // area, which is where keys are handled.
  m_imagePaint->setFocusPolicy(Qt::NoFocus);
  auto* updater = new ViewStyleUpdater(m_ffi->canvasModel(), m_ffi->inputModel(), m_imagePaint, area);
  updater->setObjectName(QStringLiteral("imageRegion"));
}

// Wraps the image from the inside out: the content goes into a pointer region, that into the touch
// region, and the touch region is returned as the outermost widget. The sink is a member because
// the regions hold on to it and the quality monitor's region uses the same one.
QWidget* SessionPageBase::buildInputRegions(QWidget* content) {
  const bool remote = m_kind == SessionPageKind::remote;
  if (remote) {
    m_pointerSink = std::make_unique<InputModelPointerSink>(*m_ffi);
    auto* region = new RawPointerMouseRegion(*m_pointerSink, content);
    // Asked of the model at each call and not copied, so a change of view-only takes effect
    // without rebuilding the region. Without a session the answer is false.
    region->isViewOnly = [ffi = QPointer<FFI>(m_ffi.get())] { return ffi && ffi->ffiModel().viewOnly; };
    region->onEnter = [this](QPointF) { enterView(); };
    region->onExit = [this](QPointF at) { leaveView(at); };
    region->onPointerDown = [this](const PointerEvent&) { onPointerDownInRegion(); };
    m_pointerRegion = region;
  } else {
    m_cameraSink = std::make_unique<InputModelCameraPointerSink>(*m_ffi);
    auto* region = new CameraRawPointerMouseRegion(*m_cameraSink, content);
    region->onEnter = [this](QPointF) { enterView(); };
    region->onExit = [this](QPointF at) { leaveView(at); };
    region->onPointerDown = [this](const PointerEvent&) { onPointerDownInRegion(); };
    m_pointerRegion = region;
  }
  m_pointerRegion->setObjectName(QStringLiteral("pointerRegion"));
  m_touchRegion = new RawTouchGestureDetectorRegion(m_pointerRegion, *m_ffi, !remote);
  m_touchRegion->setObjectName(QStringLiteral("touchRegion"));
  return m_touchRegion;
}

void SessionPageBase::buildRemoteCursor(QWidget* area) {
  // The remote cursor, unless the video carries it; drawn while it is to be shown and has moved.
  if (m_kind != SessionPageKind::remote || m_ffi->canvasModel().cursorEmbedded()) return;
  DependencyContainer& container = m_app.container();
  m_cursorPaint = new CursorPaint(*m_ffi, PeerBoolOption::find(container, QString::fromLatin1(kZoomCursorOption), peerId()), area);
  m_cursorPaint->setObjectName(QStringLiteral("imageRegion")); // fills the area too
  // Both states feed this one slot and the value passed in is ignored: each call reads the pair
  // afresh. With the option on but no move yet (true and false) the cursor stays hidden. The
  // direct call at the end gives the new widget its first visibility.
  const auto showCursor = [this](const bool&) {
    if (!m_cursorPaint) return;
    const DependencyContainer& c = m_app.container();
    m_cursorPaint->setVisible(ShowRemoteCursorState::find(c, peerId())() && RemoteCursorMovedState::find(c, peerId())());
  };
  ShowRemoteCursorState::find(container, peerId()).subscribe(m_cursorPaint, showCursor);
  RemoteCursorMovedState::find(container, peerId()).subscribe(m_cursorPaint, showCursor);
  showCursor(true);
}

void SessionPageBase::buildQualityMonitor(QWidget* area) {
  // Input over the quality monitor still reaches the session: the same touch and pointer regions, no
  // enter or leave.
  const bool remote = m_kind == SessionPageKind::remote;
  m_qualityMonitor = new QualityMonitor(m_ffi->qualityMonitorModel().data);
  QWidget* monitorPointer = nullptr;
  if (remote) {
    auto* region = new RawPointerMouseRegion(*m_pointerSink, m_qualityMonitor);
    region->isViewOnly = [ffi = QPointer<FFI>(m_ffi.get())] { return ffi && ffi->ffiModel().viewOnly; };
    region->onPointerDown = [this](const PointerEvent&) { onPointerDownInRegion(); };
    monitorPointer = region;
  } else {
    auto* region = new CameraRawPointerMouseRegion(*m_cameraSink, m_qualityMonitor);
    region->onPointerDown = [this](const PointerEvent&) { onPointerDownInRegion(); };
    monitorPointer = region;
  }
  monitorPointer->setObjectName(QStringLiteral("qualityMonitorPointerRegion"));
  m_monitorRegion = new RawTouchGestureDetectorRegion(monitorPointer, *m_ffi, !remote, nullptr, area);
  m_monitorRegion->setObjectName(QStringLiteral("qualityMonitorRegion"));
  // Puts the monitor in the top right corner at its hinted size: in an area 800 wide, a hint of
  // 200 by 90 gives x = 800 - 200 - 10 = 590 and y = 10. It is raised because the image and the
  // cursor are its siblings. layoutLayers() repeats the same sum when the page's size changes, so
  // the two must stay in step.
  const auto placeMonitor = [this, area](const QualityMonitorData& data) {
    m_monitorRegion->setVisible(data.show);
    const QSize size = m_qualityMonitor->sizeHint();
    m_monitorRegion->setGeometry(area->width() - size.width() - kQualityMonitorInset, kQualityMonitorInset,
                                 size.width(), size.height());
    m_monitorRegion->raise();
  };
  placeMonitor(m_ffi->qualityMonitorModel().data.value());
  m_ffi->qualityMonitorModel().data.subscribe(m_monitorRegion, placeMonitor);
}

// m_keyNode is the handle that focus requests and the window's blur use for both kinds; m_keyScope
// stays null on a camera page. Either node wraps the image area and so becomes the bottom layer
// that layoutLayers() sizes.
void SessionPageBase::buildKeyScope(QWidget* area) {
  if (m_kind == SessionPageKind::remote) {
    m_keySink = std::make_unique<InputModelKeySink>(*m_ffi);
    m_keyScope = new RawKeyFocusScope(m_app.windowKeys().keyboard, *m_keySink,
                                      [this](bool focused) { onFocusChange(focused); }, area, m_content);
    m_keyScope->setObjectName(QStringLiteral("rawkeyFocusNode"));
    m_keyNode = m_keyScope;
  } else {
    m_keyNode = new CameraKeyFocusNode(area, m_content);
  }
  m_bottom = m_keyNode;
}

void SessionPageBase::buildToolbar() {
  // The floating toolbar over the whole page (it takes the pointer only where it shows); hidden in
  // relative mouse mode.
  const QPointer<SessionPageBase> self(this);
  // The two hooks tell the toolbar when the pointer enters or leaves the image: it registers a
  // callback under a key, enterView() and leaveView() call it, and clearing works only with the
  // key that registered it.
  m_toolbar = new RemoteToolbar(
      m_app, peerId(), *m_ffi, m_params.toolbarState,
      [self](QString key, std::function<void(bool)> callback) {
        if (self) self->setImageHoverCallback(std::move(callback), std::move(key));
      },
      [self](QString key) {
        if (self) self->clearImageHoverCallback(key);
      },
      [] {}, m_content);
}

void SessionPageBase::buildOverlay() {
  // The session's dialogs lie on a layer of their own over the content; stackLayers() says where.
  m_overlayState = std::make_shared<BlockableOverlayState>(m_app);
  m_overlay = new BlockableOverlay(nullptr, m_overlayState, m_content);
  m_overlay->setObjectName(QStringLiteral("sessionOverlay"));
  // The layout holds nothing but the content. The layers inside overlap, so layoutLayers() places
  // them by hand whenever the content or the page is resized.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_content);
}

void SessionPageBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_firstShown) return;
  m_firstShown = true;
  // The key scope takes the keys when it first shows; a dialog of the session that came up before
  // ("Connecting...", a password prompt) keeps them.
  QTimer::singleShot(0, this, [self = QPointer<SessionPageBase>(this)] {
    if (!self || !self->m_overlay) return;
    DialogOverlayEntry* top = nullptr;
    for (auto* entry : self->m_overlay->findChildren<DialogOverlayEntry*>(QString(), Qt::FindDirectChildrenOnly))
      if (entry->isVisible()) top = entry;
    if (top) top->focusDialog();
  });
}

void SessionPageBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void SessionPageBase::layoutLayers() {
  if (!m_content) return;
  const QRect all(QPoint(0, 0), m_content->size());
  if (m_bottom) m_bottom->setGeometry(all);
  // The area normally follows its key node's resize event, but Qt holds that event back while a
  // widget is hidden. Setting the size here as well gives the monitor's position below a current
  // width.
  if (m_bottom != m_imageArea) m_imageArea->setGeometry(all);
  if (m_toolbar) m_toolbar->setGeometry(all);
  if (m_overlay) m_overlay->setGeometry(all);
  stackLayers();
  if (m_monitorRegion) {
    const QSize size = m_qualityMonitor->sizeHint();
    m_monitorRegion->setGeometry(m_imageArea->width() - size.width() - kQualityMonitorInset, kQualityMonitorInset,
                                 size.width(), size.height());
  }
}

void SessionPageBase::stackLayers() {
  // Bottom up: the image, the mobile actions, the toolbar. The dialog layer lies over all of them,
  // except between the peer's information and its first image: then under the toolbar, whose Close
  // and menus stay within reach while the waiting box shows.
  if (m_toolbar) m_toolbar->raise();
  if (m_mobileActions) m_mobileActions->stackUnder(m_toolbar);
  if (!m_overlay) return;
  const bool awaitingImage =
      m_ffi && m_ffi->ffiModel().peerInfo().loaded() && m_ffi->ffiModel().firstImagePending();
  if (awaitingImage && m_toolbar) m_overlay->stackUnder(m_toolbar);
  else m_overlay->raise();
}

void SessionPageBase::followSessionState() {
  FFI& ffi = *m_ffi;
  // The body follows the peer information and the first image: once both are in, the session's
  // dialogs of the connecting phase go and the whole page becomes their layer.
  const auto follow = [this] {
    if (m_disposed || !m_ffi) return;
    const bool shows = m_ffi->ffiModel().peerInfo().loaded() && !m_ffi->ffiModel().firstImagePending();
    // The layer is swapped only on the step from not showing to showing; a display change while
    // the image is up leaves open dialogs alone. If the first image becomes pending again the flag
    // drops to false, and the next image swaps the layer once more.
    if (shows && !m_bodyShowsSession) replaceOverlayState();
    m_bodyShowsSession = shows;
    updateMobileActions();
    stackLayers();
    // The texture model is told of the current display only once the peer information is in and a
    // core is there to work with.
    if (m_ffi->ffiModel().peerInfo().loaded() && m_app.platformFFI().hasBridge())
      m_ffi->textureModel().updateCurrentDisplay(CurrentDisplayState::find(m_app.container(), peerId()).value());
    if (m_imagePaint) m_imagePaint->rebuild();
  };
  ffi.ffiModel().peerInfo().loaded.subscribe(this, [follow](const bool&) { follow(); });
  ffi.ffiModel().firstImagePending.subscribe(this, [follow](const bool&) { follow(); });
  CurrentDisplayState::find(m_app.container(), peerId()).subscribe(this, [follow](const int&) { follow(); });
  ffi.dialogManager().mobileActionsVisible().subscribe(this, [this](const bool&) { updateMobileActions(); });
  if (m_kind == SessionPageKind::remote)
    ffi.inputModel().relativeMouseMode.subscribe(this, [this](const bool& on) { m_toolbar->setVisible(!on); });
}

void SessionPageBase::replaceOverlayState() {
  // Within three seconds of a privacy-mode toggle from this window the dialogs it brought up stay,
  // and so does the layer they are on (over the whole page from now on).
  if (privacyModeToggledRecently(m_app)) return;
  m_ffi->dialogManager().dismissAll();
  // Deleting one layer and showing another can move the focus, so it is noted here whether the
  // image has the keys, and only then are they given back at the end.
  const bool hadKeys = m_keyNode && m_keyNode->hasFocus();
  auto fresh = std::make_shared<BlockableOverlayState>(m_app);
  auto* overlay = new BlockableOverlay(nullptr, fresh, m_content);
  overlay->setObjectName(QStringLiteral("sessionOverlay"));
  delete m_overlay;
  // Pointer and state are replaced together, and the session is pointed at the new state at once,
  // so that its next dialog does not go to the deleted layer.
  m_overlay = overlay;
  m_overlayState = fresh;
  m_overlayState->applyFfi(*m_ffi, m_overlayState);
  // Qt keeps a child hidden when it is added to a parent that is already visible, so the new layer
  // needs an explicit show.
  m_overlay->show();
  layoutLayers();
  if (hadKeys) m_keyNode->setFocus(Qt::OtherFocusReason);
}

void SessionPageBase::updateMobileActions() {
  if (m_disposed || !m_ffi) return;
  FfiModel& model = m_ffi->ffiModel();
  OverlayDialogManager& dialogs = m_ffi->dialogManager();
  const bool awaitingImage = model.peerInfo().loaded() && model.firstImagePending();
  // Three conditions must hold: no wait for a first image, an Android peer, and the user's wish to
  // see the actions. Before the peer information is in, the wait does not count as one, and the
  // other two decide.
  const bool wanted = !awaitingImage && model.isPeerAndroid() && dialogs.mobileActionsVisible().value();
  if (!wanted) {
    if (m_mobileActions) m_mobileActions->hide();
    return;
  }
  // Made on first need and from then on only hidden and shown, so its scale is the one that held
  // when it was made. place() settles the position against the content's size before the widget
  // gets it.
  if (!m_mobileActions) {
    DraggableKeyPosition& position = draggablePositions(m_app).mobileActions;
    const double scale = DraggableMobileActions::scaleFor(m_ffi->canvasModel().scale);
    DraggableMobileActions::place(position, scale, QSizeF(m_content->size()));
    QPointer<FFI> ffi(m_ffi.get());
    MobileActionsCallbacks callbacks;
    callbacks.onBackPressed = [ffi] {
      if (ffi) startDetached(ffi->inputModel().onMobileBack(), lcRemotePage(), "the mobile back button");
    };
    callbacks.onHomePressed = [ffi] {
      if (ffi) startDetached(ffi->inputModel().onMobileHome(), lcRemotePage(), "the mobile home button");
    };
    callbacks.onRecentPressed = [ffi] {
      if (ffi) startDetached(ffi->inputModel().onMobileApps(), lcRemotePage(), "the mobile apps button");
    };
    // The button does not hide the widget itself. It changes the dialog manager's value, whose
    // subscription in followSessionState() leads back to updateMobileActions(), and that hides it.
    callbacks.onHidePressed = [ffi] {
      if (ffi) ffi->dialogManager().setMobileActionsOverlayVisible(false);
    };
    m_mobileActions = new DraggableMobileActions(scale, position, std::move(callbacks), m_content);
    m_mobileActions->setObjectName(QStringLiteral("mobileActions"));
    dialogs.setMobileActionsOverlayEntry(m_mobileActions);
  }
  m_mobileActions->show();
  // A newly made child lies above its siblings; without this call the actions would cover the
  // toolbar and the dialogs.
  stackLayers();
}

void SessionPageBase::startSession() {
  // Without a core the body stays up but nothing after this runs: no loading box, no wakelock, no
  // listener, and m_casement stays null, which the teardown allows for.
  if (!m_app.platformFFI().hasBridge()) {
    qCWarning(lcRemotePage).noquote() << "no core: the session with" << loggablePeerId(peerId()) << "is not started";
    return;
  }
  FFI& ffi = *m_ffi;
  if (m_kind == SessionPageKind::remote) ffi.canvasModel().initializeEdgeScrollFallback(makeEngineFrameTicker(m_app));
  SessionStartOptions o;
  o.id = peerId();
  // Values missing from the params become false or empty text here.
  o.forceRelay = m_params.forceRelay.value_or(false);
  o.isSharedPassword = m_params.isSharedPassword.value_or(false);
  o.loginMethod = m_params.loginMethod;
  o.password = m_params.password.value_or(QString());
  o.tabWindowId = m_params.tabWindowId;
  o.display = m_params.display;
  o.displays = m_params.displays;
  if (m_kind == SessionPageKind::remote) {
    o.switchUuid = m_params.switchUuid; // no connection token for a remote desktop
  } else {
    o.isViewCamera = true;
    o.connToken = m_params.connToken;
  }
  // A start that throws ends here as well, before the loading box could go up for a connection
  // that will never come.
  try {
    ffi.start(o);
  } catch (const std::exception& e) {
    qCWarning(lcRemotePage).noquote() << "starting the session with" << loggablePeerId(peerId()) << "failed:" << e.what();
    return;
  }
  // "Connecting..." goes up at once, not after the first layout: the core's first prompts (a
  // password, a second factor) may come before that and must lie above it. Cancel closes the
  // window's selected tab.
  ffi.dialogManager().showLoading(translate(m_app, QStringLiteral("Connecting...")),
                                  [app = QPointer<AppContext>(&m_app)] {
                                    if (app) closeConnection(*app);
                                  });
  // A window without a view lays nothing out: its pages never reach their first frame.
  if (m_app.engine().view()) QTimer::singleShot(0, this, [this] { afterFirstLayout(); });
  wakelockManager(m_app).enable(m_wakelockKey);
  ffi.ffiModel().updateEventListener(ffi.sessionId, peerId());
  startDetached(ffi.qualityMonitorModel().checkShowQualityMonitor(ffi.sessionId), lcRemotePage(),
                "reading whether the quality monitor shows");
  ffi.dialogManager().loadMobileActionsOverlayVisible();
  m_casement = &Casement::forEngine(m_app.engine());
  m_casement->addListener(this);
  // What follows concerns relative mouse mode and the keyboard mode, which a camera session does
  // not use.
  if (m_kind == SessionPageKind::camera) return;
  ffi.inputModel().onRelativeMouseModeDisabled = [self = QPointer<SessionPageBase>(this)] {
    if (self) self->cancelPointerLockCenterTimer();
  };
  // A separate object carries this one subscription, so that dispose() can end it by resetting the
  // object while the page itself still exists.
  m_peerInfoWorker = std::make_unique<QObject>();
  ffi.ffiModel().peerInfo().loaded.subscribe(m_peerInfoWorker.get(), [this](const bool& loaded) {
    if (loaded) startDetached(normalizeWaylandKeyboardModeIfNeeded(), lcRemotePage(), "the Wayland keyboard mode");
  });
  // Covers peer information that was already there before the subscription. Should both paths
  // fire, m_waylandInProgress and m_waylandDone let only one of them do the work.
  if (ffi.ffiModel().peerInfo().loaded())
    startDetached(normalizeWaylandKeyboardModeIfNeeded(), lcRemotePage(), "the Wayland keyboard mode");
}

void SessionPageBase::afterFirstLayout() {
  if (m_disposed || !m_ffi || m_afterFirstLayoutDone) return;
  m_afterFirstLayoutDone = true;
  FFI& ffi = *m_ffi;
  if (m_kind == SessionPageKind::remote) {
    // The options are read from the core, which can throw. The cursor states then keep the values
    // they had, and the tab is still announced as selected below.
    try {
      TavrisolImpl& core = m_app.platformFFI().ffiBind();
      ShowRemoteCursorState::find(m_app.container(), peerId())
          .set(core.sessionGetToggleOptionSync(ffi.sessionId, QStringLiteral("show-remote-cursor")));
      PeerBoolOption::find(m_app.container(), QString::fromLatin1(kZoomCursorOption), peerId())
          .set(core.sessionGetToggleOptionSync(ffi.sessionId, QString::fromLatin1(kZoomCursorOption)));
    } catch (const std::exception& e) {
      qCDebug(lcRemotePage).noquote() << "reading the cursor options failed:" << e.what();
    }
  }
  if (auto tabs = m_params.tabController.lock(); tabs && tabs->onSelected) tabs->onSelected(peerId());
}

// Runs the steps that need a live image. A failed read of the recording state is logged and does
// not hold up the toolbar and shortcuts after it.
void SessionPageBase::onFirstImage() {
  if (m_disposed || !m_ffi) return;
  FFI& ffi = *m_ffi;
  if (m_kind == SessionPageKind::remote) ffi.canvasModel().activateLocalCursor();
  startDetached(showKBLayoutTypeChooserIfNeeded(m_app, ffi.ffiModel().peerInfo().platform, ffi.dialogManager()),
                lcRemotePage(), "offering the keyboard layout chooser");
  try {
    ffi.recordingModel().updateStatus(m_app.platformFFI().ffiBind().sessionGetIsRecording(ffi.sessionId));
  } catch (const std::exception& e) {
    qCDebug(lcRemotePage).noquote() << "sessionGetIsRecording failed:" << e.what();
  }
  if (m_kind == SessionPageKind::remote) {
    if (toolbarControls) toolbarControls(*this);
    auto tabs = m_params.tabController.lock();
    // The handlers get plain pointers to the tab controller and the toolbar state. That is why
    // dispose() passes owners of both, and of the returned actions, to disposeSession(), which
    // holds them until the session has closed.
    m_shortcutActions = registerSessionShortcutActions(ffi, tabs.get(), m_params.toolbarState.get(), sessionOfSessionPage);
    if (registerToolbarShortcuts) registerToolbarShortcuts(*this);
  }
  // Set and signalled last, so whoever waits for the signal finds the toolbar and shortcuts
  // registered.
  m_firstImageDone = true;
  emit firstImageStepsFinished();
}

// Switches a Linux Wayland peer to the "map" keyboard mode when it supports it. The page can be
// closed or deleted at each wait, so the weak pointer is tested after every co_await before a
// member is touched. m_waylandInProgress blocks a second run meanwhile and is cleared on each way
// out while the page lives. m_waylandDone is set only on success, so a run that failed is tried
// again when peer information next arrives.
QCoro::Task<void> SessionPageBase::normalizeWaylandKeyboardModeIfNeeded() {
  QPointer<SessionPageBase> self(this);
  if (m_disposed || m_waylandDone || m_waylandInProgress) co_return;
  m_waylandInProgress = true;
  try {
    const PeerInfo& pi = m_ffi->ffiModel().peerInfo();
    if (pi.platform != QLatin1String("Linux") || !pi.isWayland()) {
      m_waylandInProgress = false;
      co_return;
    }
    TavrisolImpl& core = m_app.platformFFI().ffiBind();
    const QUuid session = m_ffi->sessionId;
    const QString map = QStringLiteral("map");
    // Asked again the next time the peer information comes.
    if (!core.sessionIsKeyboardModeSupported(session, map)) {
      m_waylandInProgress = false;
      co_return;
    }
    const std::optional<QString> mode = co_await core.sessionGetKeyboardMode(session);
    if (!self || self->m_disposed) {
      if (self) self->m_waylandInProgress = false;
      co_return;
    }
    // An empty optional is not equal to a string, so a session for which no mode came back goes on
    // to the set call too.
    if (mode == map) {
      m_waylandDone = true;
      m_waylandInProgress = false;
      co_return;
    }
    co_await core.sessionSetKeyboardMode(session, map);
    if (!self || self->m_disposed) {
      if (self) self->m_waylandInProgress = false;
      co_return;
    }
    // The input model has to take over the new mode before the work counts as done; a throw here
    // leaves m_waylandDone false.
    co_await m_ffi->inputModel().updateKeyboardMode();
    if (!self) co_return;
    if (!m_disposed) m_waylandDone = true;
    m_waylandInProgress = false;
  } catch (const std::exception& e) {
    qCDebug(lcRemotePage).noquote() << "Failed to normalize Wayland keyboard mode:" << e.what();
    if (self) self->m_waylandInProgress = false;
  }
}

// The latest owner replaces the one before it without asking.
void SessionPageBase::setImageHoverCallback(std::function<void(bool)> callback, QString ownerKey) {
  m_imageHover = std::move(callback);
  m_imageHoverOwner = std::move(ownerKey);
}

void SessionPageBase::clearImageHoverCallback(const QString& ownerKey) {
  // A late clear from a former owner must not remove its successor's callback: if A registers,
  // then B, and A clears afterwards, B's callback stays.
  if (m_imageHoverOwner != ownerKey) return;
  m_imageHover = nullptr;
  m_imageHoverOwner.reset();
}

bool SessionPageBase::isSelectedTab() const {
  auto tabs = m_params.tabController.lock();
  // A page without a tab controller counts as selected, since no other tab can have taken its
  // place.
  if (!tabs) return true;
  const DesktopTabState& state = tabs->state().value();
  // The index is checked first because it may point at no tab: -1, or 2 in a list of two, gives
  // false.
  return state.selected >= 0 && state.selected < int(state.tabs.size()) &&
         state.tabs[size_t(state.selected)].key == peerId();
}

// The gate for keys taken without a click, on hover or when the window gets the focus: the tab
// must be selected and no dialog may block the page. A press on the image does not pass through
// here.
bool SessionPageBase::windowsCanFocusRemoteInput() const {
  return isSelectedTab() && !(m_overlayState && m_overlayState->middleBlocked().value());
}

void SessionPageBase::requestKeyFocus() {
  if (m_keyNode && !m_keyNode->hasFocus()) m_keyNode->setFocus(Qt::MouseFocusReason);
}

void SessionPageBase::onFocusChange(bool focused) {
  qCDebug(lcRemotePage).noquote() << QStringLiteral("onFocusChange(window active:%1) %2")
                                         .arg(m_windowInactive ? QStringLiteral("false") : QStringLiteral("true"),
                                              focused ? QStringLiteral("true") : QStringLiteral("false"));
  if (!m_ffi) return;
  // The image can be given the focus while the window is inactive. The session is told at once
  // that the keys have left, but the focus is dropped only on the next turn of the event loop, not
  // in the middle of the focus change being handled.
  if (m_windowInactive) {
    QTimer::singleShot(0, this, [this] {
      if (m_keyScope) m_keyScope->clearFocus();
    });
    m_ffi->inputModel().enterOrLeave(false);
  } else {
    m_ffi->inputModel().enterOrLeave(focused);
  }
}

void SessionPageBase::enterView() {
  if (!m_ffi) return;
  if (m_kind == SessionPageKind::remote) m_ffi->canvasModel().rearmEdgeScroll();
  // Kept beyond this call: onWindowFocus() reads it to decide whether a window that becomes active
  // gives its keys to the image.
  m_pointerOverImage.set(true);
  if (m_imageHover) {
    try {
      m_imageHover(true);
    } catch (...) { // the toolbar's trouble is not the page's
    }
  }
  // Hovering gives the keys to a remote desktop only, and only in an active window. A camera page
  // takes them by a press.
  if (m_kind == SessionPageKind::remote && !m_windowInactive && windowsCanFocusRemoteInput()) requestKeyFocus();
}

// Leaving does not take the keys from the image. It clears m_pointerOverImage, so that in ordinary
// mouse mode the window's next activation no longer requests them.
void SessionPageBase::leaveView(QPointF position) {
  if (!m_ffi) return;
  if (m_kind == SessionPageKind::remote) m_ffi->canvasModel().disableEdgeScroll();
  if (m_ffi->ffiModel().keyboard()) m_ffi->inputModel().tryMoveEdgeOnExit(position);
  m_pointerOverImage.set(false);
  if (m_imageHover) {
    try {
      m_imageHover(false);
    } catch (...) {
    }
  }
}

void SessionPageBase::onPointerDownInRegion() {
  // A press can arrive before the window's focus event. The flag must be corrected before the
  // focus is requested, or onFocusChange() would treat the window as inactive and drop the keys
  // again.
  if (m_windowInactive) {
    qCDebug(lcRemotePage) << "Unexpected status: onPointerDown is triggered while the remote window is in blur status";
    m_windowInactive = false;
  }
  requestKeyFocus();
}

void SessionPageBase::onWindowFocus() {
  // Cleared first for the same reason: the focus requests below end up in onFocusChange(), which
  // reads it.
  m_windowInactive = false;
  m_app.stateGlobal().isFocused.set(true);
  if (m_kind == SessionPageKind::camera || !m_ffi) return;
  if (m_pointerOverImage() && windowsCanFocusRemoteInput()) requestKeyFocus();
  // In relative mouse mode the keys are requested even if the pointer is not counted as over the
  // image. The input model hears of the focus in any case, also when a dialog or another tab keeps
  // the keys.
  if (m_ffi->inputModel().relativeMouseMode()) {
    if (windowsCanFocusRemoteInput()) requestKeyFocus();
    m_ffi->inputModel().onWindowFocus();
  }
}

void SessionPageBase::onWindowBlur() {
  // Set before the focus is cleared, so that onFocusChange() answers that change, and any stray
  // one after it, as for an inactive window.
  m_windowInactive = true;
  if (m_keyNode) m_keyNode->clearFocus();
  m_app.stateGlobal().isFocused.set(false);
  if (m_kind == SessionPageKind::remote && m_ffi && m_ffi->inputModel().relativeMouseMode())
    m_ffi->inputModel().onWindowBlur();
}

void SessionPageBase::onWindowRestore() {
  m_windowInactive = false;
  wakelockManager(m_app).enable(m_wakelockKey);
  updatePointerLockCenterIfNeeded();
}

void SessionPageBase::onWindowMinimize() {
  // The key is a UUID made for this page, so minimising gives up this page's hold alone; restoring
  // or maximising takes it again.
  wakelockManager(m_app).disable(m_wakelockKey);
  if (m_kind == SessionPageKind::remote && m_ffi && m_ffi->inputModel().relativeMouseMode())
    m_ffi->inputModel().onWindowBlur();
}

void SessionPageBase::onWindowMaximize() {
  wakelockManager(m_app).enable(m_wakelockKey);
  updatePointerLockCenterIfNeeded();
}

void SessionPageBase::onWindowResize() { updatePointerLockCenterIfNeeded(); }
void SessionPageBase::onWindowResized() { updatePointerLockCenterIfNeeded(); }
void SessionPageBase::onWindowMove() { updatePointerLockCenterIfNeeded(); }
void SessionPageBase::onWindowMoved() { updatePointerLockCenterIfNeeded(); }

void SessionPageBase::updatePointerLockCenterIfNeeded() {
  // Camera pages have no relative mouse mode; a burst of moves re-centres once, after the last.
  if (m_kind == SessionPageKind::camera || !m_ffi || !m_ffi->inputModel().relativeMouseMode()) return;
  m_recentre->start(kPointerLockRecentre, [this] {
    // Tested again when the timer fires: within those 100 ms the tab may have closed or relative
    // mode may have ended.
    if (!m_disposed && m_ffi && m_ffi->inputModel().relativeMouseMode()) m_ffi->inputModel().updatePointerLockCenter();
  });
}

void SessionPageBase::cancelPointerLockCenterTimer() { m_recentre->stop(); }

bool SessionPageBase::pointerLockRecentrePending() const { return m_recentre->isActive(); }

void SessionPageBase::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  // Taken exactly once per page, before anything can fail to reach it. False means that the
  // session goes on elsewhere and must not be closed in the core.
  const bool closeSession = sessionPageStore(m_app, m_kind).takeCloseSession(peerId());
  const QString sid = sessionId().toString(QUuid::WithoutBraces);
  if (m_kind == SessionPageKind::remote) {
    qCDebug(lcRemotePage).noquote() << "REMOTE PAGE dispose session" << sid << loggablePeerId(peerId());
    if (m_app.platformFFI().hasBridge())
      startDetached(m_app.platformFFI().ffiBind().hostStopSystemKeyPropagate(true), lcRemotePage(),
                    "hostStopSystemKeyPropagate");
    cancelPointerLockCenterTimer();
    m_peerInfoWorker.reset();
    // The session lives on in the store for a while, so its hook into the page is cut now.
    if (m_ffi) m_ffi->inputModel().onRelativeMouseModeDisabled = nullptr;
  } else {
    qCDebug(lcRemotePage).noquote() << "VIEW CAMERA PAGE dispose session" << sid << loggablePeerId(peerId());
  }
  if (m_casement) m_casement->removeListener(this);
  m_casement = nullptr;
  if (!m_ffi) return;
  // The shared_ptr<void> elements let owners of different types sit in one list; each still
  // deletes its own type.
  std::vector<std::shared_ptr<void>> keptAlive;
  // The session's shortcut handlers may still run until it has closed: what they use stays.
  keptAlive.push_back(m_params.toolbarState);
  keptAlive.push_back(m_shortcutActions);
  keptAlive.push_back(m_params.tabController.lock());
  SessionPageStore& store = sessionPageStore(m_app, m_kind);
  // The store's share has to exist before m_ffi is reset: disposeSession() gives up its own at the
  // start and works through a weak pointer from then on.
  store.keepUntilClosed(m_ffi, closeSession);
  startDetached(disposeSession(QPointer<AppContext>(&m_app), m_ffi, closeSession, m_kind, peerId(), m_wakelockKey,
                               std::move(keptAlive)),
                lcRemotePage(), "disposing a session page");
  m_ffi.reset(); // the store keeps the session until it has closed
}

// The blocking counterpart of dispose() for a page destroyed with its tab open: no wait can be
// finished any more, so the session is closed with closeNow() and cleaned up within this call.
void SessionPageBase::disposeNow() {
  m_disposed = true;
  if (!m_ffi) return;
  DependencyContainer& container = m_app.container();
  const QString storeTag = m_kind == SessionPageKind::remote ? QStringLiteral("RemotePage") : QStringLiteral("ViewCameraPage");
  // The store may be gone already when the window's container ends: then nobody handed it over.
  const bool closeSession = !container.isRegistered<SessionPageStore>(storeTag) ||
                            container.find<SessionPageStore>(storeTag).takeCloseSession(peerId());
  qCDebug(lcRemotePage).noquote() << "the window ends: disposing session" << sessionId().toString(QUuid::WithoutBraces)
                                  << loggablePeerId(peerId());
  cancelPointerLockCenterTimer();
  m_peerInfoWorker.reset();
  // Unlike dispose(), this leaves m_ffi set: the destructor still uses it, and the layers built on
  // the session are deleted only after this returns.
  std::shared_ptr<FFI> ffi = m_ffi;
  if (m_kind == SessionPageKind::remote) ffi->inputModel().onRelativeMouseModeDisabled = nullptr;
  // Closed while the image is still there, so that the canvas is saved; closing releases the
  // image and the cursors.
  ffi->closeNow(closeSession);
  try {
    if (closeSession && m_kind == SessionPageKind::remote)
      clearWaylandKeyboardPromptSuppressedForConnection(m_app, waylandSessionText(ffi->sessionId));
  } catch (const std::exception& e) {
    qCWarning(lcRemotePage).noquote() << "disposing the session at the window's end failed:" << e.what();
  }
  wakelockManager(m_app).disable(m_wakelockKey);
  // A session that another page registered for the same peer fails the address test and stays, and
  // with it the shared states which that page's widgets find by peer id.
  if (container.isRegistered<FFI>(peerId()) && &container.find<FFI>(peerId()) == ffi.get()) container.remove<FFI>(peerId());
  if (!container.isRegistered<FFI>(peerId())) removeSharedStates(container, peerId());
}

// Takes what it needs by value and touches no member, because the page may be deleted while it
// waits. The order is textures, input and images, the close itself, then the window-wide entries.
QCoro::Task<void> SessionPageBase::disposeSession(QPointer<AppContext> app, std::shared_ptr<FFI> owned,
                                                  bool closeSession, SessionPageKind kind, QString peerId,
                                                  QString wakelockKey, std::vector<std::shared_ptr<void>> keptAlive) {
  QPointer<FFI> ffi(owned.get());
  // Kept as a plain address for the store's map, since the owning pointer is given up in the next
  // step.
  const FFI* key = owned.get();
  owned.reset(); // the window's store holds it: it ends with the window at the latest
  if (!ffi) co_return;
  // Textures first: the core stops drawing into them before the session's models are cleared.
  if (auto* textures = dynamic_cast<SessionTextureModel*>(&ffi->textureModel())) {
    if (kind == SessionPageKind::remote) co_await textures->model().onRemotePageDispose(closeSession);
    else co_await textures->model().onViewCameraPageDispose(closeSession);
  }
  // The window may have ended during the wait; the store's destructor then closes the session
  // itself, and there is nothing left to do.
  if (!ffi || !app) co_return;
  if (closeSession) ffi->inputModel().enterOrLeave(false);
  ffi->dialogManager().hideMobileActionsOverlay(false); // the user's choice stays as it was

  ffi->imageModel().disposeImage();
  ffi->cursorModel().disposeImages();
  // A handed-over session keeps its consent for typed input.
  if (closeSession && kind == SessionPageKind::remote)
    clearWaylandKeyboardPromptSuppressedForConnection(*app, waylandSessionText(ffi->sessionId));
  co_await ffi->close(closeSession);
  if (!ffi || !app) co_return;
  ffi->dialogManager().dismissAll();
  wakelockManager(*app).disable(wakelockKey);
  DependencyContainer& container = app->container();
  // A page for the same peer made meanwhile keeps its own session.
  if (container.isRegistered<FFI>(peerId) && &container.find<FFI>(peerId) == ffi.data()) container.remove<FFI>(peerId);
  if (!container.isRegistered<FFI>(peerId)) removeSharedStates(container, peerId);
  // Released only now that the close is through and no shortcut handler can run any more.
  keptAlive.clear();
  // Comes last because it drops the store's share, which may be the one that keeps the session
  // alive.
  sessionPageStore(*app, kind).closed(key);
}

#include "moc_remote_page.cpp"
