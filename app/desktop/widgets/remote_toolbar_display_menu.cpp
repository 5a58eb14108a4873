/*
 * Builds the entries of the toolbar's display settings menu. Seven sections (window adjustment,
 * view style, scroll style, image quality, codec, cursor, toggles) are read by coroutines of their
 * own into m_loading, and the whole set is swapped into m_sections when the last one has answered.
 * A generation number, raised by load(), lets answers that belong to an earlier load be dropped.
 * Resolutions, the virtual display submenu and the privacy entries are worked out directly at each
 * build of the menu. ResolutionsMenu also sends the chosen size to the peer and, after a pause,
 * may refit the window to it. Since coroutines and entry callbacks can outlive their owner, both
 * classes share an m_alive flag with them, tested before members are touched.
 */
#include "desktop/widgets/remote_toolbar_display_menu.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "common/theme.h"
#include "widgets/toolbar.h"
#include "widgets/toolbar_display.h"
#include "desktop/widgets/toolbar_privacy.h"
#include "desktop/widgets/animated_height_box.h"
#include "desktop/widgets/edge_thickness_control.h"
#include "desktop/widgets/remote_toolbar_scale.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "context/state_global.h"
#include "common/window_size_service.h"
#include "foundation/owned_sleep.h"

#include <nlohmann/json.hpp>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

Q_LOGGING_CATEGORY(lcDisplayMenu, "brisen.session.toolbar.display_menu")

namespace remote_toolbar {

namespace {

// How long changeResolution() gives the peer to switch before it checks whether the display really
// has the requested size.
constexpr auto kResolutionFitDelay = std::chrono::seconds(3);
constexpr int kResolutionFieldWidth = 42;

QString trMenu(AppContext& app, const char* text) { return translate(app, QString::fromUtf8(text)); }

// Reads back what resolutionText() writes: "1920x1080" gives (1920, 1080), while "1920" has one
// part and "1920x" has an empty second part, so both give nullopt. Zero and negative sides pass
// here; onChanged() turns them away.
std::optional<std::pair<int, int>> parseSizeText(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('x'));
  if (parts.size() != 2) return std::nullopt;
  bool okW = false, okH = false;
  const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
  if (!okW || !okH) return std::nullopt;
  return std::make_pair(w, h);
}

// A digits-only field of at most four characters, without border.
QLineEdit* resolutionField(const QString& text, std::function<void(const QString&)> onEdited) {
  auto* field = new QLineEdit(text);
  field->setFixedWidth(kResolutionFieldWidth);
  field->setFrame(false);
  field->setTextMargins(3, 3, 3, 3);
  field->setMaxLength(4);
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  // The pattern accepts an empty text, so a field can be cleared while typing; onChanged() then
  // gets a failed toInt() and sends nothing. The field is the validator's parent and deletes it.
  field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
  // textEdited fires for the user's edits and not for setText(), so filling a field from code does
  // not call back.
  QObject::connect(field, &QLineEdit::textEdited, field, [onEdited = std::move(onEdited)](const QString& t) { onEdited(t); });
  return field;
}

} // namespace

// This text is both the value of a resolution's radio entry and the group value it is compared
// with, so the two must come from here for the current size to be marked. parseSizeText() depends
// on the same "x" format.
QString resolutionText(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

// ---- ResolutionsMenu

ResolutionsMenu::ResolutionsMenu(AppContext& app, QString id, FFI& ffi, ScreenAdjustor& adjustor)
    : m_app(app), m_id(std::move(id)), m_ffi(&ffi), m_adjustor(adjustor) {}

// Menu entries and a waiting changeResolution() hold copies of this flag and a plain pointer to
// this object; the flag tells them the pointer is no longer usable.
ResolutionsMenu::~ResolutionsMenu() { *m_alive = false; }

// Sets m_local, the size that bestFit() looks for: from the window's screen on Wayland, elsewhere
// from the "w" and "h" of the main display's JSON. Any failure is logged or ignored and leaves
// m_local as it was; while it is unset, no "fit local" entry is offered.
void ResolutionsMenu::readLocalResolution(std::function<void()> rebuild) {
  TavrisolImpl& bridge = core(m_app);
  if (bridge.mainCurrentIsWayland()) {
    try {
      const WindowInfo info = windowSizeService(m_app).windowInfo();
      if (!info.screen) throw std::runtime_error("the window is on no screen");
      m_local = std::make_pair(int(info.screen->frame.width()), int(info.screen->frame.height()));
      if (rebuild) rebuild();
    } catch (const std::exception& e) {
      qCDebug(lcDisplayMenu).noquote() << "Failed to get local resolution on Wayland:" << e.what();
    }
    return;
  }
  const QString text = bridge.mainGetMainDisplay();
  if (text.isEmpty()) return;
  try {
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text.toStdString());
    if (doc.is_object() && doc.contains("w") && doc.contains("h")) {
      const auto& w = doc.at("w");
      const auto& h = doc.at("h");
      if (!w.is_number() || !h.is_number()) throw std::runtime_error("\"w\" and \"h\" are not numbers");
      // Whole pixels; a size past int's range is no display this program can match.
      const double width = std::trunc(w.get<double>()), height = std::trunc(h.get<double>());
      // Tested before the conversion below, because casting a double outside int's range is
      // undefined behaviour. NaN and infinity fail here too.
      const auto fits = [](double v) { return std::isfinite(v) && std::abs(v) <= double(std::numeric_limits<int>::max()); };
      if (!fits(width) || !fits(height)) throw std::runtime_error("\"w\" and \"h\" are out of range");
      m_local = std::make_pair(int(width), int(height));
    }
  } catch (const std::exception& e) {
    qCDebug(lcDisplayMenu).noquote() << QStringLiteral("Failed to decode %1, %2").arg(text, QString::fromUtf8(e.what()));
  }
}

// The displays' rectangle with its size divided by the current display's scale, the form in which
// sizes are compared and shown in the menu: 3840x2160 at scale 2 gives 1920x1080. The position is
// left undivided.
std::optional<QRectF> ResolutionsMenu::scaledDisplayRect() const {
  if (!m_ffi) return std::nullopt;
  const std::optional<QRectF> rect = m_ffi->ffiModel().displaysRect();
  if (!rect) return std::nullopt;
  const PeerInfo& pi = m_ffi->ffiModel().peerInfo();
  double scale = pi.scaleOfDisplay(pi.currentDisplay);
  // Written as a negation so that NaN also becomes 1, along with zero, negative values and scales
  // below 1.
  if (!(scale > 1)) scale = 1;
  return QRectF(rect->left(), rect->top(), rect->width() / scale, rect->height() / scale);
}

// The size to ask for so that the peer matches the local screen. A virtual display takes the local
// size as it is; otherwise the peer must list exactly that size, so a local 1920x1080 finds
// nothing in a list that has just 1920x1200.
std::optional<std::pair<int, int>> ResolutionsMenu::bestFit() const {
  if (!m_local || !m_ffi) return std::nullopt;
  if (m_ffi->ffiModel().isVirtualDisplayResolution()) return m_local;
  for (const Resolution& r : m_ffi->ffiModel().peerInfo().resolutions)
    if (r.width == m_local->first && r.height == m_local->second) return std::make_pair(r.width, r.height);
  return std::nullopt;
}

// True also when there is nothing to offer, because entries() shows the "fit local" button on a
// false result. With no rectangle to compare, the answer is false and the button shows.
bool ResolutionsMenu::remoteFitsLocal() const {
  const auto best = bestFit();
  if (!m_local || !best) return true;
  const auto rect = scaledDisplayRect();
  if (!rect) return false;
  return best->first == int(rect->width()) && best->second == int(rect->height());
}

// Fills the two fields from the current size the first time. Later builds of the menu find both
// set and keep what the user typed; an empty string counts as set, so a cleared field stays
// cleared.
void ResolutionsMenu::initCustomFields() {
  if (m_customWidth && m_customHeight) return;
  const auto rect = scaledDisplayRect();
  m_customWidth = rect ? QString::number(int(rect->width())) : QString();
  m_customHeight = rect ? QString::number(int(rect->height())) : QString();
}

void ResolutionsMenu::setCustomSize(QString width, QString height) {
  m_customWidth = std::move(width);
  m_customHeight = std::move(height);
}

// Gives one "Resolution" submenu or nothing at all. Nothing is offered without the keyboard
// permission, with a current display of -1, or when a display that is not virtual lists fewer than
// two sizes and so leaves no choice.
std::vector<MenuEntry> ResolutionsMenu::entries() {
  if (!m_ffi) return {};
  FFI& ffi = *m_ffi;
  FfiModel& model = ffi.ffiModel();
  const PeerInfo& pi = model.peerInfo();
  const bool isVirtual = model.isVirtualDisplayResolution();
  if (!model.keyboard() || pi.currentDisplay == -1) return {};
  if (!isVirtual && pi.resolutions.size() < 2) return {};

  const bool showOriginal = model.isOriginalResolutionSet() && !model.isOriginalResolution();
  const bool showFitLocal = !remoteFitsLocal();
  const auto rect = scaledDisplayRect();
  // The saved choice matters only if it was "custom". In the other cases the mark follows the size
  // the display has now, so a change made on the peer's side moves it too. Without a rectangle the
  // group value is "0x0".
  const std::optional<QString> last = m_app.stateGlobal().getLastResolutionGroupValue(m_id, pi.currentDisplay);
  m_groupValue = last == QStringLiteral("custom") ? QStringLiteral("custom")
                                                  : resolutionText(rect ? int(rect->width()) : 0, rect ? int(rect->height()) : 0);

  // Copied into the callbacks below, which may be called after this menu is gone; each tests it
  // before using self.
  const std::shared_ptr<bool> alive = m_alive;
  ResolutionsMenu* self = this;
  const auto change = [self, alive](int w, int h) {
    if (*alive) startDetached(self->changeResolution(w, h), lcDisplayMenu(), "change resolution");
  };
  const auto onChoice = [self, alive](const QString& v) {
    if (*alive) self->onChanged(v);
  };

  std::vector<MenuEntry> items;
  const std::optional<PeerDisplay> display = pi.tryGetDisplayIfNotAllDisplay();
  if (display && showOriginal) {
    const int ow = display->originalWidth, oh = display->originalHeight;
    // The original size gets its button only if the peer lists it among the sizes it can switch
    // to.
    const bool announced = std::any_of(pi.resolutions.begin(), pi.resolutions.end(),
                                       [&](const Resolution& r) { return r.width == ow && r.height == oh; });
    if (announced) {
      MenuButton original;
      original.child = trMenu(m_app, "resolution_original_tip") + QLatin1Char(' ') + resolutionText(ow, oh);
      original.onPressed = [change, ow, oh] { change(ow, oh); };
      original.ffi = &ffi;
      items.push_back(std::move(original));
    }
  }
  if (showFitLocal) {
    MenuButton fit;
    fit.child = trMenu(m_app, "resolution_fit_local_tip") + QLatin1Char(' ') +
                resolutionText(m_local ? m_local->first : 0, m_local ? m_local->second : 0);
    // The best fit is worked out again at the press, as the peer's list or its current display may
    // have changed since the entry was built.
    fit.onPressed = [self, alive, change] {
      if (!*alive) return;
      if (const auto best = self->bestFit()) change(best->first, best->second);
    };
    fit.ffi = &ffi;
    items.push_back(std::move(fit));
  }
  if (isVirtual) {
    // Must come before the row below is created, since its fields start with these values.
    initCustomFields();
    RdoMenuButton custom;
    custom.value = QStringLiteral("custom");
    custom.groupValue = m_groupValue;
    custom.onChanged = onChoice;
    custom.ffi = &ffi;
    const QString tip = trMenu(m_app, "resolution_custom_tip") + QLatin1Char(' ');
    // The row's widgets are created anew when the factory runs, so edits are written straight to
    // m_customWidth and m_customHeight. That carries them over a rebuild and is where onChanged()
    // finds them.
    custom.child = EntryChild(WidgetFactory([self, alive, tip]() -> QWidget* {
      auto* row = new QWidget;
      auto* box = new QHBoxLayout(row);
      box->setContentsMargins(0, 0, 0, 0);
      box->setSpacing(0);
      box->addWidget(new QLabel(tip));
      box->addWidget(resolutionField(self->customWidth(), [self, alive](const QString& t) {
        if (*alive) self->m_customWidth = t;
      }));
      box->addWidget(new QLabel(QStringLiteral(" x ")));
      box->addWidget(resolutionField(self->customHeight(), [self, alive](const QString& t) {
        if (*alive) self->m_customHeight = t;
      }));
      box->addStretch(1);
      return row;
    }));
    custom.child.text = tip.trimmed();
    items.push_back(std::move(custom));
  }
  if (showOriginal || showFitLocal || isVirtual) items.push_back(MenuDivider{});
  for (const Resolution& r : pi.resolutions) {
    RdoMenuButton entry;
    entry.value = resolutionText(r.width, r.height);
    entry.groupValue = m_groupValue;
    entry.child = entry.value;
    entry.onChanged = onChoice;
    entry.ffi = &ffi;
    items.push_back(std::move(entry));
  }
  SubmenuButton sub;
  sub.menuChildren = std::move(items);
  sub.child = trMenu(m_app, "Resolution");
  sub.ffi = &ffi;
  return {std::move(sub)};
}

// Turns a chosen radio value into a request to the peer. "custom" takes its sides from the two
// fields, and any other value is parsed as a size: "1280x720" becomes (1280, 720) and is sent
// unless the display already has that size.
void ResolutionsMenu::onChanged(std::optional<QString> value) {
  if (!m_ffi) return;
  const int current = m_ffi->ffiModel().peerInfo().currentDisplay;
  if (current == -1) return;
  // Saved before the size is checked, so "custom" stays marked at the next build even if the
  // fields hold no usable size yet.
  m_app.stateGlobal().setLastResolutionGroupValue(m_id, current, value);
  if (!value) return;
  std::optional<std::pair<int, int>> size;
  if (*value == QLatin1String("custom")) {
    bool okW = false, okH = false;
    const int w = customWidth().toInt(&okW), h = customHeight().toInt(&okH);
    if (okW && okH) size = std::make_pair(w, h);
  } else {
    size = parseSizeText(*value);
  }
  // A zero side is no size: the peer is not asked for it, as with an empty field.
  if (!size || size->first <= 0 || size->second <= 0) return;
  const auto rect = scaledDisplayRect();
  if (rect && size->first == int(rect->width()) && size->second == int(rect->height())) return;
  startDetached(changeResolution(size->first, size->second), lcDisplayMenu(), "change resolution");
}

// Asks the peer for the size, waits, and refits the window only if the displays' rectangle then
// has exactly the requested size. A peer that refused or chose another size leaves the window
// alone. The alive flag is tested again after each wait, because this object may be destroyed
// during any of them.
QCoro::Task<void> ResolutionsMenu::changeResolution(int width, int height) {
  if (!m_ffi) co_return;
  const int display = m_ffi->ffiModel().peerInfo().currentDisplay;
  if (display == -1) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // A local copy, so that after the pause the session can be tested without reading a member
  // first.
  QPointer<FFI> ffi = m_ffi;
  auto change = core(m_app).sessionChangeResolution(ffi->sessionId, display, width, height);
  co_await change;
  if (!*alive) co_return;
  auto pause = sleepOwnedBy(&m_pauses, kResolutionFitDelay);
  const bool waited = co_await pause;
  if (!waited || !*alive || !ffi) co_return;
  const std::optional<QRectF> rect = ffi->ffiModel().displaysRect();
  if (!rect || int(rect->width()) != width || int(rect->height()) != height) co_return;
  auto can = m_adjustor.isWindowCanBeAdjusted();
  const bool adjustable = co_await can;
  if (!adjustable || !*alive || m_adjustor.isFullscreen()) co_return;
  auto ask = m_adjustor.isWindowMaximized();
  const std::optional<bool> maximized = co_await ask;
  // The answer is optional: an unknown state (nullopt) differs from false and ends here just like
  // a maximised window, so the window is resized only when it is known not to be maximised.
  if (maximized != false || !*alive) co_return;
  auto adjust = m_adjustor.doAdjustWindow();
  co_await adjust;
}

// ---- DisplayMenu

struct DisplayMenu::Sections {
  // An unset section has not answered yet, while an empty vector is a full answer with nothing to
  // show. loaded() relies on that difference, so a loader with no entries must still store a
  // vector.
  std::optional<std::vector<MenuEntry>> adjust, viewStyle, scrollStyle, imageQuality, codec, cursor, toggles;
  bool loaded() const { return adjust && viewStyle && scrollStyle && imageQuality && codec && cursor && toggles; }
};

DisplayMenu::DisplayMenu(AppContext& app, QString id, FFI& ffi, std::function<void(bool)> setFullscreen, QWidget* parent)
    : QWidget(parent), m_app(app), m_id(std::move(id)), m_ffi(&ffi), m_setFullscreen(std::move(setFullscreen)),
      m_sections(std::make_unique<Sections>()), m_loading(std::make_unique<Sections>()),
      m_customReveal(std::make_unique<HeightAnimationState>()) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  IconSubmenuOptions options;
  options.svg = QStringLiteral("assets/display.svg");
  // The button calls this for its entries at each build. Such a build also starts a new load,
  // unless refresh() is the one asking.
  m_button = new IconSubmenuButton(app, ffi, [this](IconSubmenuButton&) { return children(!m_reusing); },
                                   QStringLiteral("Display Settings"), options, this);
  box->addWidget(m_button);
  if (ffi.connType == ConnType::defaultConn) {
    // Keeps a reference to the adjustor, so the adjustor is created here if need be and has to
    // outlive it; the destructor sees to that.
    m_resolutions = std::make_unique<ResolutionsMenu>(app, m_id, ffi, screenAdjustor());
    // Once the toolbar is on screen.
    QTimer::singleShot(0, this, [this] { m_resolutions->readLocalResolution([this] { refresh(); }); });
  }
  // Loaded ahead, once the toolbar is on screen: the first opening shows every section at once
  // rather than growing under the pointer as their answers come in.
  QTimer::singleShot(0, this, [this] {
    // An open menu has already started a load of its own while building its entries.
    if (!m_button->isMenuOpen()) load();
  });
  // The scroll styles are offered only while the image overflows the view.
  ffi.canvasModel().imageExceedsView.subscribe(this, [this](const bool&) {
    // Put off to the event loop, so the rebuild does not run inside the canvas model's
    // notification. It goes through setState() rather than refresh(), because the scroll section
    // must be loaded again to pick up the new overflow state.
    if (m_button->isMenuOpen()) QTimer::singleShot(0, this, [this] { m_button->setState({}); });
  });
}

DisplayMenu::~DisplayMenu() {
  *m_alive = false;
  // Destroyed by hand while m_adjustor still exists, since it holds a reference to it; this way
  // the order of the members does not matter.
  m_resolutions.reset();
}

// Created at the first call, which needs a live m_ffi, and then shared by the window adjustment
// section and ResolutionsMenu. Its callback leaves full screen and holds a QPointer, so it does
// nothing once this widget is gone.
ScreenAdjustor& DisplayMenu::screenAdjustor() {
  if (!m_adjustor) {
    QPointer<DisplayMenu> self(this);
    m_adjustor = std::make_unique<ScreenAdjustor>(*m_ffi, [self] {
      if (self && self->m_setFullscreen) self->m_setFullscreen(false);
    });
  }
  return *m_adjustor;
}

// False from the moment load() raises the generation until the deferred step in sectionDone() has
// shown the new set.
bool DisplayMenu::sectionsLoaded() const { return m_shownGeneration == m_generation && m_sections->loaded(); }

void DisplayMenu::openMenu() { m_button->openMenu(); }

std::vector<MenuEntry> DisplayMenu::menuChildren() { return children(false); }

// Rebuilds an open menu from the sections at hand. Without m_reusing the rebuild would start
// another load, whose end would call refresh() again, without end. The flag covers only what
// setState() builds before it returns.
void DisplayMenu::refresh() {
  if (!m_button->isMenuOpen()) return;
  m_reusing = true;
  m_button->setState({});
  m_reusing = false;
}

// Called by a loader after it has stored its section. The first six calls of a round return at the
// loaded() test; the seventh makes the new set current.
void DisplayMenu::sectionDone(int generation) {
  if (generation != m_generation) return;
  // The menu changes once, when every section has its answer: until then it shows the last
  // complete set.
  if (!m_loading->loaded()) return;
  // m_loading now holds the previous set; load() empties it before the next round.
  std::swap(m_sections, m_loading);
  // Outside the getter: the section may have come in while the menu was being built.
  QTimer::singleShot(0, this, [this, generation] {
    // Another load may have begun since the timer was set; its own last section will then do the
    // refresh.
    if (generation != m_generation) return;
    m_shownGeneration = generation;
    refresh();
  });
}

void DisplayMenu::load() {
  *m_loading = Sections();
  // A menu that opens shows the custom-scale controls as they are; only a change while open moves.
  if (!m_button->isMenuOpen()) m_customReveal->known = false;
  // Raised after m_loading is emptied and before any loader starts. QCoro tasks run at once up to
  // their first real wait, so a section may be stored during the calls below and must find both in
  // place.
  const int g = ++m_generation;
  startDetached(runSection(g, &Sections::adjust, loadAdjust(g)), lcDisplayMenu(), "display menu: adjust window");
  startDetached(runSection(g, &Sections::viewStyle, loadViewStyle(g)), lcDisplayMenu(), "display menu: view style");
  startDetached(runSection(g, &Sections::scrollStyle, loadScrollStyle(g)), lcDisplayMenu(), "display menu: scroll style");
  startDetached(runSection(g, &Sections::imageQuality, loadImageQuality(g)), lcDisplayMenu(), "display menu: image quality");
  startDetached(runSection(g, &Sections::codec, loadCodec(g)), lcDisplayMenu(), "display menu: codec");
  startDetached(runSection(g, &Sections::cursor, loadCursor(g)), lcDisplayMenu(), "display menu: cursor");
  startDetached(runSection(g, &Sections::toggles, loadToggles(g)), lcDisplayMenu(), "display menu: toggles");
}

// Awaits one loader, which stores its own result. If it throws, an empty section is stored in its
// place: otherwise loaded() would stay false for this round, and one failure would keep the other
// six from being shown.
QCoro::Task<void> DisplayMenu::runSection(int g, std::optional<std::vector<MenuEntry>> Sections::*slot,
                                          QCoro::Task<void> task) {
  const std::shared_ptr<bool> alive = m_alive;
  try {
    co_await task;
  } catch (const std::exception& e) {
    qCDebug(lcDisplayMenu()).noquote() << "A section of the display menu failed:" << e.what();
    if (!*alive || g != m_generation) co_return;
    (*m_loading).*slot = std::vector<MenuEntry>{};
    sectionDone(g);
  }
}

QCoro::Task<void> DisplayMenu::loadAdjust(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  auto task = screenAdjustor().adjustWindow();
  std::vector<MenuEntry> entries = co_await task;
  // The pattern of all the loaders: the flag comes first, because m_generation may be read only
  // while this object exists. An answer from an earlier round is dropped, as m_loading already
  // belongs to a newer one.
  if (!*alive || g != m_generation) co_return;
  m_loading->adjust = std::move(entries);
  sectionDone(g);
}

// Lists the view styles and, for "custom", the scale controls below them. Because the controls
// slide in an open menu, the state of that movement is kept in m_customReveal, outside the
// entries, which are replaced at each load.
QCoro::Task<void> DisplayMenu::loadViewStyle(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  auto task = toolbarViewStyle(*m_ffi);
  const std::vector<TRadioMenu<QString>> records = co_await task;
  if (!*alive || g != m_generation || !m_ffi) co_return;
  std::vector<MenuEntry> out;
  QPointer<DisplayMenu> self(this);
  for (const TRadioMenu<QString>& r : records) {
    MenuEntry entry = toMenuEntry(r, *m_ffi);
    auto& radio = std::get<RdoMenuButton>(entry);
    if (r.value == QLatin1String("custom")) {
      radio.child = trMenu(m_app, "Scale custom");
      if (r.groupValue != QLatin1String("custom") && r.onChanged) {
        // Stays open and shows the custom-scale controls at once.
        radio.closeOnActivate = false;
        radio.onChanged = [self, cb = r.onChanged](const QString& v) {
          cb(v);
          // Deferred until the activation is over. This setState() starts a new load, which reads
          // the style just set and adds the controls.
          if (self) QTimer::singleShot(0, self, [self] { self->m_button->setState({}); });
        };
      }
    }
    out.push_back(std::move(entry));
  }
  // With "custom" marked, the divider comes after the scale controls instead, so that they sit
  // directly under their radio entry.
  if (records.empty() || records.front().groupValue != QLatin1String("custom")) out.push_back(MenuDivider{});
  // The controls show while the session's view style is "custom"; in an open menu they slide in and
  // out (a rebuild while that runs carries on from where it stands).
  auto styleTask = core(m_app).sessionGetViewStyle(m_ffi->sessionId);
  const QString style = (co_await styleTask).value_or(QString());
  if (!*alive || g != m_generation || !m_ffi) co_return;
  const bool custom = style == QLatin1String("custom");
  HeightAnimationState& reveal = *m_customReveal;
  // First load for a closed menu: the state is set at rest, with no movement. If the menu is open
  // and the style changes, say from "original" to "custom", shown goes from false to true and the
  // slide starts.
  if (!reveal.known) {
    reveal = HeightAnimationState{};
    reveal.known = true;
    reveal.shown = custom;
  } else if (custom != reveal.shown) {
    reveal.shown = custom;
    reveal.running = true;
    reveal.begun = false; // its time starts with its first box
  }
  if (custom) {
    AppContext* app = &m_app;
    QPointer<FFI> ffi = m_ffi;
    out.push_back(MenuWidget{[app, ffi, self]() -> QWidget* {
      if (!ffi || !self) return nullptr;
      auto* controls = new CustomScaleControls(*app, *ffi);
      HeightAnimationState& state = *self->m_customReveal;
      // Kept in the shared state because the box that slides out has no controls left to measure.
      state.height = controls->sizeHint().height();
      return new AnimatedHeightBox(controls, state.forBox());
    }});
    out.push_back(MenuDivider{});
  } else if (reveal.progress(AnimatedHeightBox::kDuration) < 1.0) {
    // The style is no longer "custom" but the slide has not finished: an empty box takes up the
    // shrinking space. Once progress reaches 1, a load adds no box.
    out.push_back(MenuWidget{[self]() -> QWidget* {
      return self ? new AnimatedHeightBox(nullptr, self->m_customReveal->forBox()) : nullptr;
    }});
  }
  m_loading->viewStyle = std::move(out);
  sectionDone(g);
}

QCoro::Task<void> DisplayMenu::loadScrollStyle(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  TavrisolImpl& bridge = core(m_app);
  const QUuid sessionId = m_ffi->sessionId;
  auto viewTask = bridge.sessionGetViewStyle(sessionId);
  const QString view = (co_await viewTask).value_or(QString());
  auto scrollTask = bridge.sessionGetScrollStyle(sessionId);
  const QString scroll = (co_await scrollTask).value_or(QString());
  auto thicknessTask = bridge.sessionGetEdgeScrollEdgeThickness(sessionId);
  const std::optional<int64_t> thickness = co_await thicknessTask;
  if (!*alive || g != m_generation || !m_ffi) co_return;
  std::vector<MenuEntry> out;
  // For other view styles the section stays empty, but it is still stored below so that the round
  // can complete.
  if (view == QLatin1String("original") || view == QLatin1String("custom")) {
    const bool overflow = m_ffi->canvasModel().imageExceedsView();
    QPointer<DisplayMenu> self(this);
    QPointer<FFI> ffi = m_ffi;
    const auto choose = [self, ffi](const QString& v) {
      if (!ffi) return;
      // The coroutine gets its values as parameters, which are copied into its frame. Captures
      // would live in the temporary lambda, which is gone after the first wait.
      startDetached(
          [](QPointer<DisplayMenu> menu, QPointer<FFI> f, QString value) -> QCoro::Task<void> {
            auto set = core(f->app()).sessionSetScrollStyle(f->sessionId, value);
            co_await set;
            if (!f) co_return;
            auto update = f->canvasModel().updateScrollStyle();
            co_await update;
            // A rebuild with a new load, so the mark and the edge thickness control follow the
            // style just stored.
            if (menu) menu->m_button->setState({});
          }(self, ffi, v),
          lcDisplayMenu(), "set scroll style");
    };
    const auto radio = [&](const char* label, const char* value, bool closes) {
      RdoMenuButton r;
      r.value = QString::fromLatin1(value);
      r.groupValue = scroll;
      r.child = trMenu(m_app, label);
      // While the image fits the view, the styles are listed without a handler.
      if (overflow) r.onChanged = choose;
      r.ffi = m_ffi;
      r.closeOnActivate = closes;
      return r;
    };
    // Going to or from the edge style adds or removes the thickness control, so those choices
    // leave the menu open to show it. Between the other two styles nothing changes in the menu and
    // it closes.
    const bool edge = scroll == QLatin1String("scrolledge");
    out.push_back(radio("ScrollAuto", "scrollauto", !edge));
    out.push_back(radio("Scrollbar", "scrollbar", !edge));
    out.push_back(radio("ScrollEdge", "scrolledge", false));
    if (edge) {
      AppContext* app = &m_app;
      // The session's stored thickness, or the canvas model's current one if the session has none.
      const double value = double(thickness.value_or(m_ffi->canvasModel().edgeScrollEdgeThickness));
      out.push_back(MenuWidget{[app, ffi, value]() -> QWidget* {
        return new EdgeThicknessControl(*app, value, [ffi](double v) {
          if (!ffi) return;
          // Rounded to whole pixels, 20.6 to 21. The value is stored for the session and applied
          // to the canvas at once, without waiting for the store to finish.
          const int px = int(std::lround(v));
          startDetached(core(ffi->app()).sessionSetEdgeScrollEdgeThickness(ffi->sessionId, px), lcDisplayMenu(),
                        "set edge thickness");
          ffi->canvasModel().updateEdgeScrollEdgeThickness(px);
        });
      }});
    }
    out.push_back(MenuDivider{});
  }
  m_loading->scrollStyle = std::move(out);
  sectionDone(g);
}

QCoro::Task<void> DisplayMenu::loadImageQuality(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  auto task = toolbarImageQuality(m_id, *m_ffi);
  const std::vector<TRadioMenu<QString>> records = co_await task;
  if (!*alive || g != m_generation || !m_ffi) co_return;
  SubmenuButton sub;
  for (const auto& r : records) sub.menuChildren.push_back(toMenuEntry(r, *m_ffi));
  sub.child = trMenu(m_app, "Image Quality");
  sub.ffi = m_ffi;
  m_loading->imageQuality = std::vector<MenuEntry>{std::move(sub)};
  sectionDone(g);
}

QCoro::Task<void> DisplayMenu::loadCodec(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  auto task = toolbarCodec(*m_ffi);
  const std::vector<TRadioMenu<QString>> records = co_await task;
  if (!*alive || g != m_generation || !m_ffi) co_return;
  std::vector<MenuEntry> out;
  // No codec to choose means no submenu, but the empty section is still stored as an answer.
  if (!records.empty()) {
    SubmenuButton sub;
    for (const auto& r : records) sub.menuChildren.push_back(toMenuEntry(r, *m_ffi));
    sub.child = trMenu(m_app, "Codec");
    sub.ffi = m_ffi;
    out.push_back(std::move(sub));
  }
  m_loading->codec = std::move(out);
  sectionDone(g);
}

QCoro::Task<void> DisplayMenu::loadCursor(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  std::vector<MenuEntry> out;
  // Other connection types skip the query and store an empty section without waiting, since
  // loaded() needs all seven.
  if (m_ffi->connType == ConnType::defaultConn) {
    auto task = toolbarCursor(m_id, *m_ffi);
    const std::vector<TToggleMenu> records = co_await task;
    if (!*alive || g != m_generation || !m_ffi) co_return;
    if (!records.empty()) {
      out.push_back(MenuDivider{});
      for (const auto& r : records) out.push_back(toMenuEntry(r, *m_ffi));
    }
  }
  m_loading->cursor = std::move(out);
  sectionDone(g);
}

QCoro::Task<void> DisplayMenu::loadToggles(int g) {
  const std::shared_ptr<bool> alive = m_alive;
  if (!m_ffi) co_return;
  auto task = toolbarDisplayToggle(m_id, *m_ffi);
  const std::vector<TToggleMenu> records = co_await task;
  if (!*alive || g != m_generation || !m_ffi) co_return;
  std::vector<MenuEntry> out;
  for (const auto& r : records) out.push_back(toMenuEntry(r, *m_ffi));
  m_loading->toggles = std::move(out);
  sectionDone(g);
}

// Read afresh at each build instead of being loaded, as the state is at hand locally. An empty
// state string means privacy mode is off.
std::vector<MenuEntry> DisplayMenu::privacySection() {
  if (!m_ffi) return {};
  FFI& ffi = *m_ffi;
  DependencyContainer& c = m_app.container();
  const QString state = c.isRegistered<PrivacyModeState::Value>(PrivacyModeState::tag(m_id))
                            ? PrivacyModeState::find(c, m_id)()
                            : QString();
  const bool on = !state.isEmpty();
  // Comes down to "on, or supported by the peer and with keyboard permission": a mode that is
  // already on stays listed even if the feature or the permission is missing, so that it can be
  // switched off.
  if (!((ffi.ffiModel().peerInfo().features.privacyMode || on) && (ffi.ffiModel().keyboard() || on))) return {};
  const std::vector<TToggleMenu> toggles = toolbarPrivacyMode(state, ffi);
  // A single mode goes straight into the menu as a toggle; two or more are gathered in a submenu
  // under a divider.
  if (toggles.size() == 1) return {toMenuEntry(toggles.front(), ffi)};
  if (toggles.size() < 2) return {};
  SubmenuButton sub;
  for (const auto& t : toggles) sub.menuChildren.push_back(toMenuEntry(t, ffi));
  sub.child = trMenu(m_app, "Privacy mode");
  sub.ffi = &ffi;
  return {MenuDivider{}, std::move(sub)};
}

// Puts the menu together from what is there now. With fresh set, a load is started first, and its
// result reaches an open menu later through refresh().
std::vector<MenuEntry> DisplayMenu::children(bool fresh) {
  if (!m_ffi) return {};
  if (fresh) load();
  FFI& ffi = *m_ffi;
  const bool rd = ffi.connType == ConnType::defaultConn;
  std::vector<MenuEntry> out;
  const auto add = [&out](const std::optional<std::vector<MenuEntry>>& section) {
    // Copied rather than moved, because the same sections serve the following builds.
    if (section) out.insert(out.end(), section->begin(), section->end());
  };
  // The last complete set; only before the first one is in, what has come of it.
  const Sections& shown = m_sections->loaded() ? *m_sections : *m_loading;
  add(shown.adjust);
  add(shown.viewStyle);
  add(shown.scrollStyle);
  add(shown.imageQuality);
  add(shown.codec);
  if (rd && m_resolutions) {
    std::vector<MenuEntry> resolutions = m_resolutions->entries();
    out.insert(out.end(), resolutions.begin(), resolutions.end());
  }
  if (rd && showVirtualDisplayMenu(ffi)) {
    SubmenuButton sub;
    sub.menuChildren = getVirtualDisplayMenuChildren(ffi, m_id);
    sub.child = trMenu(m_app, "Virtual display");
    sub.ffi = &ffi;
    out.push_back(std::move(sub));
  }
  // The cursor section brings its own leading divider and only when it has entries, so none is
  // added for it here.
  if (rd) add(shown.cursor);
  out.push_back(MenuDivider{});
  add(shown.toggles);
  if (rd) {
    std::vector<MenuEntry> privacy = privacySection();
    out.insert(out.end(), privacy.begin(), privacy.end());
  }
  return out;
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_display_menu.cpp"
