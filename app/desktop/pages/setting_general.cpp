// The General tab: service, theme, language, hardware codec, audio input, recording, Wayland and the
// other client switches. Every card reads its options when the tab is built.

#include "common/options.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "widgets/audio_input.h"
#include "widgets/common_elements.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/login.h"
#include "widgets/msgbox.h"
#include "widgets/option_write.h"
#include "widgets/scroll_animation.h"
#include "widgets/setting_widgets.h"
#include "consts_option_keys.h"
#include "context/app_context.h"
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/online_status.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/session_clock.h"
#include "models/user_model.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Shows the client's switches as a scrolling column of cards that is replaced as a whole when
// something changes, rather than patched in place. GeneralTab's constructor calls rebuild(), which
// calls build(), and that asks the core which cards apply. A press starts a detached coroutine
// that writes through the core and, where the page depends on the result, calls rebuild() so the
// new widgets read the store again. Those coroutines can outlive the tab, so they carry a QPointer
// and test it after a suspension. The holds and the locked state at the top are shared machinery
// for other rebuilt pages.
Q_LOGGING_CATEGORY(lcSettingGeneral, "brisen.settings.general")

namespace setting_page {

// Builds no content: build() is overridden further down, and a call from this constructor would
// not reach the override. The derived constructor has to call rebuild() once its own fields are
// ready.
RebuildingTab::RebuildingTab(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // With the content resized to the viewport and no horizontal bar, a row that cannot shrink is
  // cut off at the edge with no way to scroll to it.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void RebuildingTab::rebuild() {
  noteRebuild();
  // Taken out first because setWidget() deletes the widget it replaces at once. The old content
  // may hold the control whose handler is running, so it has to last until the event loop turns.
  QWidget* old = takeWidget();
  setWidget(build());
  if (old) {
    // After takeWidget() the old content has no parent and would count as a window of its own, so
    // it stays hidden until the deferred delete.
    old->hide();
    old->deleteLater();
  }
}

// Holds back rebuilds of every RebuildingContent above the control, the control itself included,
// until the last copy of the returned token is dropped. Nested contents are each counted. A null
// control, or one with no such ancestor, gets an empty token.
std::shared_ptr<void> RebuildingContent::holdFor(QWidget* control) {
  // The QPointer tells whether the widget still lives. The plain pointer beside it is the same
  // object seen as RebuildingContent and cannot tell that by itself.
  std::vector<std::pair<QPointer<QWidget>, RebuildingContent*>> held;
  for (QWidget* up = control; up; up = up->parentWidget())
    if (auto* content = dynamic_cast<RebuildingContent*>(up)) {
      ++content->m_holds;
      held.emplace_back(up, content);
    }
  if (held.empty()) return {};
  // The token owns a null pointer and works only through its deleter, so it tests false even while
  // it holds. Callers must keep it, not check it. The release runs for the widgets that still
  // exist by then.
  return std::shared_ptr<void>(nullptr, [held = std::move(held)](void*) {
    for (const auto& [widget, content] : held)
      if (widget) content->release(widget);
  });
}

// Only the last release acts, and only if a rebuild was noted during the hold. With two holds the
// first call takes m_holds from 2 to 1 and returns before touching the flag; the second reaches 0,
// clears the flag and posts a single rebuild. The timer is bound to self, so the call is dropped
// if the widget goes first.
void RebuildingContent::release(QObject* self) {
  if (--m_holds > 0 || !std::exchange(m_builtUnderHold, false)) return;
  // Posted: the hold ends inside the control's own code, which is part of what a rebuild replaces.
  QTimer::singleShot(0, self, [this] { rebuild(); });
}

LockedSettingTab::LockedSettingTab(AppContext& app, const QString& name) : m_app(app) {
  setObjectName(name);
  // Read once, here. The flag then lives on the tab and not in its content, so an unlock survives
  // later rebuilds.
  m_locked = core(app).mainIsInstalled();
}

// The unlock callback clears the flag before asking for the rebuild, so the next build() finds the
// tab unlocked. The rebuild is posted because the card that runs the callback is part of the
// content being replaced.
QWidget* LockedSettingTab::unlockCard(const QString& label) {
  return lock(m_app, m_locked, label, [self = QPointer<LockedSettingTab>(this)] {
    if (!self) return;
    self->m_locked = false;
    self->rebuildSoon();
  });
}

// Bound to the tab, so a pending rebuild is dropped when the tab is destroyed. Calls are not
// merged: two calls in one turn rebuild twice.
void LockedSettingTab::rebuildSoon() {
  QTimer::singleShot(0, this, [this] { rebuild(); });
}

namespace {

// The language list of the core: codes in their first order, each with its last name.
struct GeneralLanguageChoices {
  // Parallel lists: values[i] is the label shown for keys[i], so both must be appended to
  // together.
  QStringList keys;
  QStringList values;
};

// Turns a JSON list of code and name pairs into the combo box rows, with the default entry first.
// For [["en","English"],["de","Deutsch"],["en","English (US)"]] the rows after the default are en
// with "English (US)", then de with "Deutsch". Text that is no JSON array leaves just the default
// row.
GeneralLanguageChoices languageChoices(AppContext& app, const QString& langsJson) {
  // Kept beside the map because std::map sorts by code and would lose the order of the list.
  QStringList codes;
  std::map<QString, QString> names;
  // With exceptions switched off, bad JSON yields a discarded value, which is_array() then
  // rejects.
  const auto doc = nlohmann::ordered_json::parse(langsJson.toStdString(), nullptr, false);
  if (doc.is_array()) {
    for (const auto& pair : doc) {
      // A malformed entry is skipped by itself; the ones around it still count.
      if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      const QString code = QString::fromStdString(pair[0].get<std::string>());
      // Tested before the assignment below, which creates the entry; the other way round no code
      // would ever be listed.
      if (!names.count(code)) codes << code;
      names[code] = QString::fromStdString(pair[1].get<std::string>());
    }
  } else {
    qCDebug(lcSettingGeneral) << "the language list is no JSON list";
  }
  GeneralLanguageChoices choices;
  choices.keys << app.buildFlags().defaultOptionLang();
  choices.values << translate(app, QStringLiteral("Default"));
  for (const QString& code : codes) {
    choices.keys << code;
    choices.values << names[code];
  }
  return choices;
}

// A directory of the Recording card: underlined and opened with a tap when it exists. It stands at
// the start of the layout direction, beside its label, though a path reads left to right. Where the
// row is narrow it wraps, after a separator where one fits and anywhere else where none does,
// rather than widen the tab.
class RecordingDirectoryLink : public QLabel {
public:
  static constexpr int kLeastChars = 6; // on a line, at the narrowest

  RecordingDirectoryLink(AppContext& app, const QString& path, bool exists, QWidget* parent)
      : QLabel(path, parent), m_app(app), m_path(path), m_exists(exists) {
    // Stops QLabel from guessing at rich text, so a folder name containing markup characters is
    // shown as it is.
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(exists);
    setFont(f);
    if (exists) setCursor(Qt::PointingHandCursor);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  // Measured at a width no path reaches, so this is the size of the unwrapped text.
  QSize sizeHint() const override { return textSize(QWIDGETSIZE_MAX); }
  // Lets the row shrink to about six average characters, or to the whole text if that is shorter.
  // With an average of 7 pixels, a 300 pixel path may shrink to 42, while a 30 pixel one stays at
  // 30. The height is that of one line; the extra lines of a wrapped path come from
  // heightForWidth().
  QSize minimumSizeHint() const override {
    const QSize line = textSize(QWIDGETSIZE_MAX);
    return {std::min(line.width(), fontMetrics().averageCharWidth() * kLeastChars), line.height()};
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return textSize(width).height(); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    // Aligned by the layout's direction, not by the text's as QLabel does: a path reads left to
    // right, yet stands beside its label right to left too.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    // Must match the mode textSize() measures with, or the painted lines would not fit the height
    // the layout reserved.
    option.setWrapMode(kWrap);
    painter.drawText(QRectF(contentsRect()), text(), option);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // Whether the folder exists was settled when the row was built and is not checked again on the
    // tap.
    if (m_exists && event->button() == Qt::LeftButton) launchUrl(m_app, QUrl::fromLocalFile(m_path));
    QLabel::mouseReleaseEvent(event);
  }

private:
  static constexpr QTextOption::WrapMode kWrap = QTextOption::WrapAtWordBoundaryOrAnywhere;

  // The text laid out within that width, with the label's margins.
  QSize textSize(int width) const {
    // Lays the text out line by line as paintEvent() will wrap it, and adds up the result. Three
    // lines of 16 pixels give a height of 48 plus the top and bottom margins.
    const QMargins m = contentsMargins();
    const int frameWidth = m.left() + m.right();
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(kWrap);
    layout.setTextOption(option);
    double height = 0;
    double widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The floor of 1 keeps the line width positive when the layout asks about a width smaller
      // than the margins.
      line.setLineWidth(std::max(1, width - frameWidth));
      line.setPosition(QPointF(0, height));
      height += line.height();
      // The width the text really takes, not the width offered to it; otherwise sizeHint() would
      // report the huge trial width.
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up: a text 120.3 pixels wide needs 121, and at 120 its end would wrap onto another
    // line.
    return {int(std::ceil(widest)) + frameWidth, int(std::ceil(height)) + m.top() + m.bottom()};
  }

  AppContext& m_app;
  QString m_path;
  bool m_exists;
};

// The value gets the stretch, so a path takes up the spare width and is the part that gives way
// when the row narrows, while the label and the trailing button keep theirs.
QWidget* recordingRow(AppContext& app, const QString& label, QWidget* value, QWidget* trailing = nullptr) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(translate(app, label) + QStringLiteral(":"), row));
  layout->addWidget(value, 1);
  if (trailing) layout->addWidget(trailing);
  return row;
}

// The tab object outlives its content. What must survive a rebuild, such as the service flag, the
// button's enabled state and its timer, is a field here; the rest is read again by build().
class GeneralTab : public RebuildingTab {
public:
  GeneralTab(AppContext& app, FFI& ffi, SettingPageTiming timing) : m_app(app), m_ffi(ffi), m_timing(std::move(timing)) {
    setObjectName(QStringLiteral("settingsPage:general"));
    // The home page keeps the flag in step with "stop-service"; alone, the tab reads it once.
    if (auto* found = app.container().tryFind<std::shared_ptr<Rx<bool>>>(kStopServiceTag)) m_stopService = *found;
    // Used when the container holds no flag or an empty pointer. Either way m_stopService is set
    // from here on, and the service card uses it without a check.
    if (!m_stopService) m_stopService = std::make_shared<Rx<bool>>(mainGetBoolOptionSync(app, optKey(opt::stopService)));
    m_serviceTimer = m_timing.clock->makeTimer();
    // Comes last, since building the service card already reads m_stopService.
    rebuild();
  }

protected:
  QWidget* build() override;

private:
  QWidget* serviceCard();
  void showServiceState(QWidget& card, QPushButton& button);
  QCoro::Task<void> pressService(bool start);
  QWidget* themeCard();
  QWidget* languageCard();
  QWidget* audioCard();
  QWidget* recordingCard(bool outgoingOnly, bool incomingOnly);
  QWidget* waylandCard();
  QWidget* otherCard(bool outgoingOnly, bool incomingOnly);
  QWidget* localOption(const char* label, const char* key, std::function<void(bool)> update = {}, const char* tip = nullptr);
  QWidget* mainOption(const char* label, const char* key, std::function<void(bool)> update = {});
  std::function<void(bool)> rebuildTabLater();
  std::function<void(bool)> reloadWindowsLater();
  QWidget* wallpaperRow();
  QWidget* textureRow();
  QWidget* noteRow();
  void addMonitorSwitchRows(QList<QWidget*>& rows);
  QCoro::Task<void> chooseAudio(QString device);
  QCoro::Task<void> reloadAll();

  AppContext& m_app;
  FFI& m_ffi;
  // Holds the clock behind the timers and an optional replacement for reloadAllWindows().
  SettingPageTiming m_timing;
  // True means the service is stopped, the opposite of what a "service on" switch would hold.
  std::shared_ptr<Rx<bool>> m_stopService;
  // False from a press until one second after the write has finished. A rebuild in between makes a
  // new button that reads this flag and so stays disabled.
  Rx<bool> m_serviceButtonEnabled{true};
  // The tab's own timer for the button's re-enable: it cannot fire after the tab is gone.
  std::unique_ptr<SessionTimer> m_serviceTimer;
};

QWidget* GeneralTab::build() {
  AppContext& app = m_app;
  // A flag that could not be read stays false, so a failure shows the cards of both directions
  // rather than hiding some.
  bool outgoingOnly = false, incomingOnly = false;
  try {
    outgoingOnly = core(app).isOutgoingOnly();
    incomingOnly = core(app).isIncomingOnly();
  } catch (const CoreCallError& e) {
    qCWarning(lcSettingGeneral).noquote() << "reading the build flags failed:" << e.code() << e.message();
  }
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("generalContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  if (!outgoingOnly) column->addWidget(serviceCard());
  column->addWidget(themeCard());
  column->addWidget(languageCard());
  if (core(app).mainHasHwcodec() || core(app).mainHasVram()) {
    OptionCheckBoxArgs hw;
    // Checks the codecs only when the box is switched on; switching it off stores the option and
    // starts nothing.
    hw.update = [context = QPointer<AppContext>(&app)](bool on) {
      if (on && context) startDetached(core(*context).mainCheckHwcodec(), lcSettingGeneral(), "checking the hardware codecs");
    };
    column->addWidget(Card(app, QStringLiteral("Hardware Codec"),
                           {new OptionCheckBox(app, QStringLiteral("Enable hardware codec"), optKey(opt::enableHwcodec), hw)}));
  }
  if (!outgoingOnly) column->addWidget(audioCard());
  column->addWidget(recordingCard(outgoingOnly, incomingOnly));
  column->addWidget(waylandCard());
  column->addWidget(otherCard(outgoingOnly, incomingOnly));
  if (!incomingOnly) column->addWidget(keyboardShortcutsCard(app));
  // Takes up the spare height, so the cards stay together at the top when the viewport is taller
  // than they are.
  column->addStretch(1);
  return content;
}

// ---- service

QWidget* GeneralTab::serviceCard() {
  // The column keeps this holder while showServiceState() hides or shows the card inside it.
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("serviceCard"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  // The flag is read at the press, not when the card is built. While it is true the service is
  // stopped, so the same value serves as the "start" argument.
  auto* button = Button(m_app, QStringLiteral("Stop"),
                        [this] { startDetached(pressService(m_stopService->value()), lcSettingGeneral(), "switching the service"); });
  button->setObjectName(QStringLiteral("serviceButton"));
  QWidget* card = Card(m_app, QStringLiteral("Service"), {button});
  layout->addWidget(card);
  // The card stays while the flag moves, so the button being pressed is never the one replaced.
  const auto show = [this, card, button](bool) { showServiceState(*card, *button); };
  m_stopService->subscribe(button, show);
  m_serviceButtonEnabled.subscribe(button, show);
  // Sets the first text and visibility, before either flag has changed.
  showServiceState(*card, *button);
  return holder;
}

// Derives the whole look from the two flags, so it can run at any time and in any order. While the
// service runs, "Y" in the hide option hides the card; once it is stopped, the card shows whatever
// that option says.
void GeneralTab::showServiceState(QWidget& card, QPushButton& button) {
  const bool stopped = m_stopService->value();
  // A stopped service can always be started again.
  card.setVisible(stopped || core(m_app).mainGetBuildinOption(optKey(opt::hideStopService)) != QLatin1String("Y"));
  button.setText(translate(m_app, stopped ? QStringLiteral("Start") : QStringLiteral("Stop")));
  button.setEnabled(m_serviceButtonEnabled());
}

// Stores the inverse of its argument, because the option says "stopped": start = true writes
// false. The flag itself is not set here.
QCoro::Task<void> GeneralTab::pressService(bool start) {
  const QPointer<GeneralTab> self(this);
  // Cleared before the first suspension, so a second press cannot start another write while this
  // one is pending.
  m_serviceButtonEnabled.set(false);
  // Refused, the flag stays as the button shows it; the button comes back either way.
  co_await writeOrShowStored(m_app, mainSetBoolOption(m_app, optKey(opt::stopService), !start));
  // Nothing of the tab may be touched after the wait until this check has passed.
  if (!self) co_return;
  m_serviceTimer->start(std::chrono::seconds(1), [this] { m_serviceButtonEnabled.set(true); });
}

// ---- theme and language

QWidget* GeneralTab::themeCard() {
  AppContext& app = m_app;
  const ThemeMode mode = MyTheme::getThemeModePreference(app);
  const QString current = mode == ThemeMode::light ? QStringLiteral("light")
                          : mode == ThemeMode::dark ? QStringLiteral("dark")
                                                    : QStringLiteral("system");
  // Left empty when the option is fixed, so the radio buttons show the mode but have nothing to
  // call.
  std::function<void(QString)> choose;
  if (!isOptionFixed(app, optKey(opt::theme))) {
    choose = [this](QString value) {
      const ThemeMode chosen = value == QLatin1String("light") ? ThemeMode::light
                               : value == QLatin1String("dark") ? ThemeMode::dark
                                                                : ThemeMode::system;
      // The coroutine gets its state as parameters, which are copied into its frame. Lambda
      // captures would die with the temporary lambda at the end of this statement, while the
      // coroutine may still be suspended. The other inline coroutines on this page follow the same
      // rule.
      startDetached(
          [](QPointer<GeneralTab> self, AppContext* app, ThemeMode mode) -> QCoro::Task<void> {
            // The window takes the mode at once; refused, it goes back to the stored one.
            co_await writeOrShowStored(*app, MyTheme::changeDarkMode(*app, mode), app,
                                       [app] { app->themeMode().set(MyTheme::currentThemeMode(*app)); });
            // Runs whether or not the write was accepted, so the radio buttons end up on the
            // stored mode.
            if (self) self->rebuild();
          }(QPointer<GeneralTab>(this), &m_app, chosen),
          lcSettingGeneral(), "changing the theme");
    };
  }
  return Card(app, QStringLiteral("Theme"),
              {Radio<QString>(app, QStringLiteral("light"), current, QStringLiteral("Light"), choose),
               Radio<QString>(app, QStringLiteral("dark"), current, QStringLiteral("Dark"), choose),
               Radio<QString>(app, QStringLiteral("system"), current, QStringLiteral("Follow System"), choose)});
}

QWidget* GeneralTab::languageCard() {
  AppContext& app = m_app;
  const QPointer<AppContext> context(&app);
  const QPointer<GeneralTab> self(this);
  // Copied out of the tab because the language change goes on after the tab may have been
  // destroyed by the reload it asks for.
  const std::function<QCoro::Task<void>(AppContext&)> reload = m_timing.reloadAllWindows;
  auto* holder = futureBuilder<QString>(core(app).mainGetLangs(), [context, self, reload](QString langs) -> QWidget* {
    // The list arrives later, when the context may already be gone.
    if (!context) return nullptr;
    AppContext& app = *context;
    const GeneralLanguageChoices choices = languageChoices(app, langs);
    QString initial = app.buildFlags().defaultOptionLang();
    const QString stored = core(app).mainGetLocalOption(optKey(opt::lang));
    // A stored code that the list lacks falls back to the default, so the combo box starts on a
    // row it really has.
    if (choices.keys.contains(stored)) initial = stored;
    auto* combo = new ComboBox(app, choices.keys, choices.values, initial, [context, self, reload](const QString& key) {
      if (!context) return;
      startDetached(
          [](QPointer<AppContext> app, QPointer<GeneralTab> self, QString key,
             std::function<QCoro::Task<void>(AppContext&)> reload) -> QCoro::Task<void> {
            // Refused, nothing is reloaded: the tab is built again on the stored language.
            if (!co_await writeOrShowStored(*app, core(*app).mainSetLocalOption(optKey(opt::lang), key), self,
                                            [self] { self->rebuild(); }))
              co_return;
            // The order is to store, reload the windows and then tell the core. Each wait may
            // outlast the context, so it is tested before each further use.
            if (!app) co_return;
            if (reload) co_await reload(*app);
            else co_await reloadAllWindows(*app);
            if (!app) co_return;
            co_await core(*app).mainChangeLanguage(key);
          }(context, self, key, reload),
          lcSettingGeneral(), "changing the language");
    }, !isOptionFixed(app, optKey(opt::lang)));
    combo->setObjectName(QStringLiteral("languageCombo"));
    return Card(app, QStringLiteral("Language"), {combo});
  });
  holder->setObjectName(QStringLiteral("languageCard"));
  return holder;
}

// ---- audio input

QWidget* GeneralTab::audioCard() {
  AppContext& app = m_app;
  // The setter AudioInput offers is left unused: the choice goes through chooseAudio(), which also
  // rebuilds the tab once the write is done. Device names serve as both keys and labels.
  auto* input = new AudioInput(
      app,
      [this](const QStringList& devices, const QString& current, const AudioInput::SetDevice&) -> QWidget* {
        auto* combo = new ComboBox(m_app, devices, devices, current, [this](const QString& device) {
          startDetached(chooseAudio(device), lcSettingGeneral(), "choosing the audio input");
        });
        combo->setObjectName(QStringLiteral("audioInputCombo"));
        return Card(m_app, QStringLiteral("Audio Input Device"), {combo});
      },
      false, false);
  input->setObjectName(QStringLiteral("audioInputCard"));
  return input;
}

// Takes the name by value, so it stays in the coroutine's frame while the write is pending.
QCoro::Task<void> GeneralTab::chooseAudio(QString device) {
  const QPointer<GeneralTab> self(this);
  // Rebuilt only once the device is stored: a rebuild that read the store first showed the old one.
  co_await AudioInput::setDevice(m_app, device, false, false);
  if (self) rebuild();
}

// ---- recording

QWidget* GeneralTab::recordingCard(bool outgoingOnly, bool incomingOnly) {
  AppContext& app = m_app;
  const bool showRoot = core(app).mainIsInstalled();
  const QString userDir = core(app).mainVideoSaveDirectory(false);
  const QString rootDir = showRoot ? core(app).mainVideoSaveDirectory(true) : QString();
  // The empty test is needed because QDir takes an empty path as the working directory, which
  // would make a missing setting look like an existing folder.
  const bool userExists = !userDir.isEmpty() && QDir(userDir).exists();
  const bool rootExists = showRoot && !rootDir.isEmpty() && QDir(rootDir).exists();
  QList<QWidget*> rows;
  if (!outgoingOnly)
    rows << new OptionCheckBox(app, QStringLiteral("Automatically record incoming sessions"), optKey(opt::allowAutoRecordIncoming));
  if (!incomingOnly)
    rows << new OptionCheckBox(app, QStringLiteral("Automatically record outgoing sessions"), optKey(opt::allowAutoRecordOutgoing),
                               {.isServer = false});
  // The installed state and the direction decide which folders appear. Installed with both
  // directions gives "Incoming" and "Outgoing"; installed and incoming only gives the root folder
  // as "Directory"; installed and outgoing only gives the user folder as "Directory". Not
  // installed, the user folder is the single row, also as "Directory".
  if (showRoot && !outgoingOnly) {
    auto* root = new RecordingDirectoryLink(app, rootDir, rootExists, nullptr);
    root->setObjectName(QStringLiteral("rootDirectory"));
    rows << recordingRow(app, incomingOnly ? QStringLiteral("Directory") : QStringLiteral("Incoming"), root);
  }
  if (!(showRoot && incomingOnly)) {
    auto* user = new RecordingDirectoryLink(app, userDir, userExists, nullptr);
    user->setObjectName(QStringLiteral("userDirectory"));
    std::function<void()> change;
    // A fixed folder leaves the callback empty; the Change button is still created.
    if (!isOptionFixed(app, optKey(opt::videoSaveDirectory))) {
      change = [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this);
        // The dialog returns an empty path when it is cancelled, and the stored folder stays.
        if (chosen.isEmpty()) return;
        startDetached(
            [](QPointer<GeneralTab> self, AppContext* app, QString dir) -> QCoro::Task<void> {
              co_await writeOrShowStored(*app, core(*app).mainSetLocalOption(optKey(opt::videoSaveDirectory), dir));
              // Rebuilt after a refusal as well: the row then shows the stored path again and
              // checks afresh whether it exists.
              if (self) self->rebuild();
            }(QPointer<GeneralTab>(this), &m_app, chosen),
            lcSettingGeneral(), "storing the recording folder");
      };
    }
    rows << recordingRow(app, showRoot && !outgoingOnly ? QStringLiteral("Outgoing") : QStringLiteral("Directory"), user,
                        Button(app, QStringLiteral("Change"), change));
  }
  return Card(app, QStringLiteral("Recording"), rows);
}

// ---- Wayland

QWidget* GeneralTab::waylandCard() {
  AppContext& app = m_app;
  const QPointer<GeneralTab> self(this);
  auto* holder = futureBuilder<QString>(
      core(app).mainHandleWaylandScreencastRestoreToken(QStringLiteral("get")), [self](QString token) -> QWidget* {
        // Without a stored token there is nothing to clear, so the holder gets no card.
        if (!self || token.isEmpty()) return nullptr;
        AppContext& app = self->m_app;
        const QColor error = MyTheme::of(app).colorScheme.error;
        // Only opens the confirmation. The token is cleared by the OK button, and Cancel merely
        // closes the dialog.
        auto clear = [self] {
          if (!self) return;
          AppContext& app = self->m_app;
          OverlayDialogManager& dialogs = windowDialogManager(app);
          auto* text = new QLabel(translate(app, QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
          text->setWordWrap(true);
          auto* cancel = dialogButton(app, QStringLiteral("Cancel"), [&dialogs] { dialogs.dismissAll(); }, {.isOutline = true});
          auto* ok = dialogButton(app, QStringLiteral("OK"), [self, &dialogs] {
            if (!self) return;
            startDetached(
                [](QPointer<GeneralTab> self, AppContext* app, QUuid sessionId, OverlayDialogManager* dialogs) -> QCoro::Task<void> {
                  const QString answer = co_await core(*app).mainHandleWaylandScreencastRestoreToken(QStringLiteral("clear"));
                  // Closed before the answer is looked at; done afterwards, it would take the
                  // error box down too.
                  dialogs->dismissAll();
                  // An empty answer means the token was cleared, and any text is the error to
                  // show. On success the rebuild asks for the token again, and the card goes away
                  // if there is none left.
                  if (!answer.isEmpty()) {
                    msgBox(*app, sessionId, QStringLiteral("custom-nocancel"), QStringLiteral("Error"), answer, QString(), *dialogs);
                  } else if (self) {
                    self->rebuild();
                  }
                }(self, &self->m_app, self->m_ffi.sessionId, &dialogs),
                lcSettingGeneral(), "clearing the Wayland screen selection");
          });
          msgBoxCommon(app, dialogs, QStringLiteral("Confirmation"), text, {ok, cancel});
        };
        // The colour is written as HexArgb because the plain name of a QColor drops the alpha, and
        // the 0.75 opacity would be lost.
        auto* button = Button(app, QStringLiteral("Clear Wayland screen selection"), clear,
                              {.tip = QStringLiteral("clear_Wayland_screen_selection_tip"),
                               .styleSheet = QStringLiteral("background: %1;").arg(withOpacity(error, 0.75).name(QColor::HexArgb))});
        return Card(app, QStringLiteral("Wayland"), {button});
      });
  holder->setObjectName(QStringLiteral("waylandCard"));
  return holder;
}

// ---- other

QCoro::Task<void> GeneralTab::reloadAll() {
  // A reload passed in with the timing takes the place of the global one.
  if (m_timing.reloadAllWindows) co_await m_timing.reloadAllWindows(m_app);
  else co_await reloadAllWindows(m_app);
}

// For options kept on the local side, the ones read with mainGetLocalBoolOptionSync(). The label
// is handed on as it stands, while the tip is translated here.
QWidget* GeneralTab::localOption(const char* label, const char* key, std::function<void(bool)> update, const char* tip) {
  OptionCheckBoxArgs args;
  args.isServer = false;
  args.update = std::move(update);
  auto* box = new OptionCheckBox(m_app, QString::fromLatin1(label), optKey(key), std::move(args));
  if (tip) box->setToolTip(translate(m_app, QString::fromLatin1(tip)));
  return box;
}

// Leaves isServer at its default, unlike localOption(). Moving a key from one helper to the other
// changes which kind of option the box edits.
QWidget* GeneralTab::mainOption(const char* label, const char* key, std::function<void(bool)> update) {
  OptionCheckBoxArgs args;
  args.update = std::move(update);
  return new OptionCheckBox(m_app, QString::fromLatin1(label), optKey(key), std::move(args));
}

// The tab is built again on a later turn: the box whose change asks for it is still in its handler.
std::function<void(bool)> GeneralTab::rebuildTabLater() {
  return [self = QPointer<GeneralTab>(this)](bool) {
    // The timer is bound to the tab, so the inner call needs no check of its own.
    if (self) QTimer::singleShot(0, self, [self] { self->rebuild(); });
  };
}

// Unlike rebuildTabLater(), this posts nothing: the reload coroutine starts inside the box's
// handler and is not waited for.
std::function<void(bool)> GeneralTab::reloadWindowsLater() {
  return [self = QPointer<GeneralTab>(this)](bool) {
    if (self) startDetached(self->reloadAll(), lcSettingGeneral(), "reloading the windows");
  };
}

// Shown once the core says the wallpaper can be removed; with the "Test" button while it is on.
QWidget* GeneralTab::wallpaperRow() {
  const QPointer<GeneralTab> self(this);
  auto* wallpaper = futureBuilder<bool>(core(m_app).mainSupportRemoveWallpaper(), [self, rebuildTab = rebuildTabLater()](bool supported) -> QWidget* {
    if (!self || !supported) return nullptr;
    AppContext& app = self->m_app;
    const QString key = optKey(opt::allowRemoveWallpaper);
    // Stays null while the option is off. The update callback rebuilds the tab, so the button
    // comes and goes with the switch.
    QWidget* test = nullptr;
    if (mainGetBoolOptionSync(app, key)) {
      test = new CountDownButton(app, [context = QPointer<AppContext>(&app)] {
        if (context) startDetached(core(*context).mainTestWallpaper(5), lcSettingGeneral(), "testing the wallpaper");
      }, self->m_timing.clock);
    }
    OptionCheckBoxArgs args;
    args.update = rebuildTab;
    args.trailing = test;
    return new OptionCheckBox(app, QStringLiteral("Remove wallpaper during incoming sessions"), key, std::move(args));
  });
  wallpaper->setObjectName(QStringLiteral("wallpaperRow"));
  return wallpaper;
}

QWidget* GeneralTab::textureRow() {
  OptionCheckBoxArgs texture;
  texture.isServer = false;
  // Reads the choice in effect rather than the stored text, so the box is right even when nothing
  // is stored and the core decides. A context that is gone reads as off.
  texture.optGetter = [context = QPointer<AppContext>(&m_app)] { return context && core(*context).mainGetUseTextureRender(); };
  texture.optSetter = coroutineWith([](auto context, QString key, bool on) -> QCoro::Task<void> {
    // Written as such: the core's own choice decides while it is empty.
    co_await core(*context).mainSetLocalOption(key, on ? QStringLiteral("Y") : QStringLiteral("N"));
  }, QPointer<AppContext>(&m_app));
  auto* textureBox = new OptionCheckBox(m_app, QStringLiteral("Use texture rendering"), optKey(opt::useTextureRender), texture);
  textureBox->setToolTip(translate(m_app, QStringLiteral("texture_render_tip")));
  return textureBox;
}

QWidget* GeneralTab::noteRow() {
  OptionCheckBoxArgs note;
  note.isServer = false;
  // The window's account: it lasts while the context does.
  note.optSetter = coroutineWith([](auto context, FFI* ffi, QString key, bool on) -> QCoro::Task<void> {
    // Only switching on needs an account; switching off goes straight to the write.
    if (on && ffi->userModel().userName().isEmpty()) {
      // Notes go to the account: without one nothing is stored unless the login succeeds.
      const std::optional<bool> loggedIn = co_await loginDialog(*context, *ffi);
      // The result is an optional, so comparing with true rejects both false and no answer. The
      // context is tested again because the dialog may have outlasted it.
      if (loggedIn != true || !context) co_return;
    }
    co_await mainSetLocalBoolOption(*context, key, on);
  }, QPointer<AppContext>(&m_app), &m_ffi);
  return new OptionCheckBox(m_app, QStringLiteral("note-at-conn-end-tip"), optKey(opt::allowAskForNote), note);
}

// The main toolbar's monitor switch, and below it, indented while it is on, the minimised toolbar's.
void GeneralTab::addMonitorSwitchRows(QList<QWidget*>& rows) {
  // Read at build time, so the indented row appears or goes only with the rebuild that the handler
  // asks for.
  const bool mainToolbar = mainGetLocalBoolOptionSync(m_app, optKey(opt::allowMonitorSwitchMainToolbar));
  rows << localOption("Show monitor switch button on the main toolbar", opt::allowMonitorSwitchMainToolbar,
                      [self = QPointer<GeneralTab>(this)](bool on) {
    if (!self) return;
    startDetached(
        [](QPointer<GeneralTab> self, AppContext* app, bool on) -> QCoro::Task<void> {
          // Switching the main button off also stores the dependent option as off, since its row
          // is about to vanish and could no longer be used to change it.
          if (!on) co_await writeOrShowStored(*app, mainSetLocalBoolOption(*app, optKey(opt::allowMonitorSwitchMinToolbar), false));
          if (!self) co_return;
          // Rebuilds this tab before the windows reload, so the dependent row matches the switch
          // first.
          self->rebuild();
          co_await self->reloadAll();
          if (on && self) {
            // The row is looked up by object name when the timer fires, because the rebuild has
            // replaced the widgets. If it is not there, nothing scrolls.
            QTimer::singleShot(0, self, [self] {
              if (auto* row = self->widget()->findChild<QWidget*>(QStringLiteral("option:") +
                                                                  optKey(opt::allowMonitorSwitchMinToolbar)))
                animateScrollToMiddle(*self, *row, std::chrono::milliseconds(250));
            });
          }
        }(self, &self->m_app, on),
        lcSettingGeneral(), "switching the monitor button");
  });
  if (mainToolbar) {
    auto* indented = new QWidget;
    auto* layout = new QHBoxLayout(indented);
    layout->setContentsMargins(20, 0, 0, 0);
    layout->addWidget(localOption("Show on the minimized toolbar", opt::allowMonitorSwitchMinToolbar, reloadWindowsLater()));
    rows << indented;
  }
}

QWidget* GeneralTab::otherCard(bool outgoingOnly, bool incomingOnly) {
  AppContext& app = m_app;
  const bool customClient = app.buildFlags().isCustomClient();
  const bool installed = core(app).mainIsInstalled();
  // Stays false if the core call fails, so the note row is then still offered.
  bool accountsDisabled = false;
  try {
    accountsDisabled = core(app).isDisableAccount();
  } catch (const CoreCallError& e) {
    qCWarning(lcSettingGeneral).noquote() << "isDisableAccount failed:" << e.code() << e.message();
  }
  QList<QWidget*> rows;
  // The direction tests repeat further down because rows appear in the order they are added;
  // merging the blocks would reorder the card.
  if (!incomingOnly) {
    rows << localOption("Confirm before closing multiple tabs", opt::enableConfirmClosingTabs);
    rows << localOption("allow-remote-toolbar-docking-any-edge", opt::allowMultiEdgeToolbarDock, reloadWindowsLater());
  }
  if (!outgoingOnly) {
    rows << mainOption("Adaptive bitrate", opt::enableAbr);
    rows << wallpaperRow();
  }
  if (!incomingOnly) {
    rows << localOption("Open connection in new tab", opt::enableOpenNewConnectionsInTabs);
    rows << localOption("Reuse one connection for port forwarding", opt::enablePortForwardMux, {}, "port-forward-mux-tip");
    rows << textureRow();
    rows << localOption("Use D3D rendering", opt::allowD3dRender, {}, "d3d_render_tip");
  }
  if (!customClient) rows << localOption("Check for software update on startup", opt::enableCheckUpdate);
  if (installed) rows << mainOption("Auto update", opt::allowAutoUpdate);
  if (!outgoingOnly) rows << mainOption("Capture screen using DirectX", opt::enableDirectxCapture);
  if (!incomingOnly) {
    rows << localOption("Enable TCP hole punching", opt::enableTcpPunch);
    rows << localOption("Enable UDP hole punching", opt::enableUdpPunch);
    rows << localOption("Enable IPv6 P2P connection", opt::enableIpv6Punch);
    // Rebuilds the tab because the relay delay row below exists only while this option is on.
    rows << localOption("Enable WebRTC P2P connection", opt::enableWebrtc, rebuildTabLater());
    if (mainGetLocalBoolOptionSync(app, optKey(opt::enableWebrtc))) rows << new RelayDelayRow(app, true);
    rows << localOption("Sync clipboard between sessions", opt::allowSyncClipboardBetweenSessions, {},
                        "sync-clipboard-between-sessions-tip");
    rows << localOption("keep-awake-during-outgoing-sessions-label", opt::keepAwakeDuringOutgoingSessions);
  }
  if (!accountsDisabled) rows << noteRow();
  addMonitorSwitchRows(rows);
  return Card(app, QStringLiteral("Other"), rows);
}

} // namespace

// The timing is copied, but app and ffi are kept by reference and must outlive the tab. It is
// returned without a parent, so the caller has to place or delete it.
QWidget* makeGeneralTab(AppContext& app, FFI& ffi, const SettingPageTiming& timing) {
  return new GeneralTab(app, ffi, timing);
}

} // namespace setting_page
