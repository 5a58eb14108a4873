// The Display tab: the defaults new remote sessions start from. Everything is read from the core's
// stores when the tab is built; every change is written, then the control shows what was stored.

#include "common/options.h"
#include "common/theme.h"
#include "widgets/option_write.h"
#include "widgets/setting_editors.h"
#include "widgets/setting_widgets.h"
#include "widgets/slider_store.h"
#include "context/app_context.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/edge_thickness_control.h"
#include "foundation/finite_number.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

// Builds a column of cards whose controls share one write path. A click goes through
// storeThenShow, or for the check box rows through change, which starts the write detached, waits
// for it and puts the value read back on the controls; the two sliders do the same through
// SliderStoredValue. A widget can be gone before its write ends, so the code that runs afterwards
// looks it up through a QPointer or the shared radio group. The hold on the rebuilding content is
// let go before the read back, so the order write, release, read has to stay.
Q_LOGGING_CATEGORY(lcSettingDisplay, "brisen.settings.display")

namespace setting_page {

namespace {

// The core gets these keys exactly as spelled, underscores and hyphens included, so respelling one
// would address another option. The privacy key goes through mainGetOptionSync and mainSetOption,
// the others through the user default calls.
constexpr char kDisplayViewStyle[] = "view_style";
constexpr char kDisplayScrollStyle[] = "scroll_style";
constexpr char kDisplayEdgeThickness[] = "edge-scroll-edge-thickness";
constexpr char kDisplayImageQuality[] = "image_quality";
constexpr char kDisplayCodecPreference[] = "codec-preference";
constexpr char kDisplayTrackpadSpeed[] = "trackpad-speed";
constexpr char kDisplayPrivacyModeImpl[] = "privacy-mode-impl-key";
// Used when the stored text is not a finite number, both when the card is built and when the
// slider reads the store again.
constexpr double kDisplayDefaultThickness = 100;
constexpr int kDisplayDefaultTrackpadSpeed = 100;

// The label is the text to translate and the value is what the store holds. Both are bare pointers
// that get copied around, so they must point at string literals or other text that lives as long
// as the program.
struct DisplayChoice {
  const char* label;
  const char* value;
};

// The hardware decoders the core reports, in the order H264, H265. A malformed answer is logged and
// ends the list where it went wrong.
std::vector<DisplayChoice> displayHwCodecs(const QString& answer) {
  // Declared outside the try so that codecs found before an error are still returned:
  // {"h264":true,"h265":1} gives H264 alone.
  std::vector<DisplayChoice> codecs;
  try {
    // Text that is not JSON, an empty answer included, throws here and gives an empty list.
    const auto doc = nlohmann::ordered_json::parse(answer.toStdString());
    if (!doc.is_object()) throw std::runtime_error("not a JSON object: " + answer.toStdString());
    // This list, not the answer, sets the order and the names looked for; other members of the
    // answer are ignored.
    for (const DisplayChoice codec : {DisplayChoice{"H264", "h264"}, DisplayChoice{"H265", "h265"}}) {
      const auto member = doc.find(codec.value);
      // A missing member means the decoder is not offered and is no error, unlike a member of the
      // wrong type.
      if (member == doc.end()) continue;
      if (!member->is_boolean()) throw std::runtime_error(std::string("\"") + codec.value + "\" is not a boolean");
      if (member->get<bool>()) codecs.push_back(codec);
    }
  } catch (const std::exception& e) {
    qCDebug(lcSettingDisplay).noquote() << QStringLiteral("failed to parse supported hwdecodings, err=") + QString::fromUtf8(e.what());
  }
  return codecs;
}

// A row of the other defaults: the box and the label; a tap on the row is a click on the box. A
// click writes the other value, then the row shows what was stored.
class OtherDefaultRow : public QWidget {
public:
  using Write = std::function<QCoro::Task<void>(bool on)>;
  OtherDefaultRow(AppContext& app, const OtherDefaultSetting& row, Write write)
      : QWidget(nullptr), m_app(app), m_key(row.key), m_write(std::move(write)) {
    setObjectName(QStringLiteral("otherDefault:") + row.key);
    m_readOnly = isOtherDefaultSettingReadOnly(app, row.key);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(5);
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("otherDefaultBox"));
    // The row itself still receives taps when the box is disabled, so change tests the flag again.
    m_box->setEnabled(!m_readOnly);
    // Runs before the connection below; setChecked does not emit clicked in any case, so showing a
    // value never starts a write.
    showStored();
    // The store decides the mark: a click only asks for the change.
    connect(m_box, &QCheckBox::clicked, this, [this] {
      // Qt has already flipped the box when clicked arrives, so it is put back first. With on
      // stored, a click shows off, this line restores on, change writes off, and showStored then
      // clears the mark.
      m_box->setChecked(m_value);
      change();
    });
    layout->addWidget(m_box);
    auto* label = new QLabel(translate(app, row.label), this);
    label->setObjectName(QStringLiteral("otherDefaultLabel"));
    // Keeps a translation that contains angle brackets or entities from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 1);
  }
  bool value() const { return m_value; }
  bool readOnly() const { return m_readOnly; }

protected:
  // A plain label passes its mouse events up to the row, while the enabled box consumes its own,
  // so one click does not write twice. Releasing outside the row cancels the tap.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) change();
    QWidget::mouseReleaseEvent(event);
  }

private:
  // Exactly "Y" counts as on; "N", empty text and anything else count as off.
  void showStored() {
    m_value = getOtherDefaultSettingOption(m_app, m_key) == QLatin1String("Y");
    m_box->setChecked(m_value);
  }

  // Asks for the opposite of the value last read, not of the mark on the box. That value moves in
  // showStored, so a second click while the first write is pending asks for the same value again.
  void change() {
    if (m_readOnly || !m_write) return;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine copies
    // its parameters into its frame, while captures would die with the temporary lambda at the
    // first suspension.
    startDetached(
        [](AppContext* app, QPointer<OtherDefaultRow> self, std::shared_ptr<void> hold, QCoro::Task<void> write) -> QCoro::Task<void> {
          co_await writeOrShowStored(*app, std::move(write));
          // Letting go may allow a waiting rebuild to replace this row, which is why self is
          // tested after this line and not before it.
          hold.reset();
          if (self) self->showStored();
        }(&m_app, QPointer<OtherDefaultRow>(this), RebuildingContent::holdFor(this), m_write(!m_value)),
        lcSettingDisplay(), "storing a session default");
  }

  AppContext& m_app;
  QString m_key;
  Write m_write;
  // The value from the last read of the store, and the base for the next change.
  bool m_value = false;
  bool m_readOnly = false;
  QCheckBox* m_box = nullptr;
};

class DisplayTab : public RebuildingTab {
public:
  explicit DisplayTab(AppContext& app) : m_app(app) {
    setObjectName(QStringLiteral("settingsPage:display"));
    // Called here and not left to the base constructor, since the override of build is reached
    // only once construction has got to this class. It also needs m_app to be set.
    rebuild();
  }

protected:
  QWidget* build() override;

private:
  QString userDefault(const char* key) { return core(m_app).mainGetUserDefaultOption(QString::fromLatin1(key)); }
  // Writes a choice, then shows on its radios (and what depends on them) what the store holds.
  void storeThenShow(std::shared_ptr<RadioChoices> radios, QCoro::Task<void> write, std::function<QString()> read);
  // A card of radios over a user default; `shown` follows the value shown.
  QWidget* radioCard(const QString& title, const char* key, const std::vector<DisplayChoice>& choices,
                     const QList<QWidget*>& below = {}, std::function<void(const QString&)> shown = {});
  QWidget* scrollStyleCard();
  QWidget* imageQualityCard();
  QWidget* codecCard();
  QWidget* trackpadSpeedCard();
  QWidget* privacyModeCard();
  QWidget* otherCard();

  // Detached writes take its address, so the context must outlive the tab and the writes still
  // running.
  AppContext& m_app;
};

// The order of the add calls is the order on screen. A card that throws is logged by its name, and
// the ones after it are still built.
QWidget* DisplayTab::build() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("displayContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  const auto add = [&](const char* what, const std::function<QWidget*()>& card) {
    // One card that cannot be read is no reason to lose the others.
    try {
      // Null means there is nothing to offer, as when privacyModeCard finds fewer than two
      // implementations, and takes no place in the column.
      if (QWidget* built = card()) column->addWidget(built);
    } catch (const std::exception& e) {
      qCWarning(lcSettingDisplay).noquote() << "building the" << what << "card failed:" << e.what();
    }
  };
  add("view style", [this] {
    return radioCard(QStringLiteral("Default View Style"), kDisplayViewStyle,
                     {{"Scale original", "original"}, {"Scale adaptive", "adaptive"}});
  });
  add("scroll style", [this] { return scrollStyleCard(); });
  add("image quality", [this] { return imageQualityCard(); });
  add("codec", [this] { return codecCard(); });
  add("trackpad speed", [this] { return trackpadSpeedCard(); });
  add("privacy mode", [this] { return privacyModeCard(); });
  add("other", [this] { return otherCard(); });
  // Takes up the spare height, so the cards stay together at the top.
  column->addStretch(1);
  return content;
}

// The read comes as a function because it must run after the write has finished. The shared group
// stays valid when its rows are gone; anyRow is then null and nothing is read or shown.
void DisplayTab::storeThenShow(std::shared_ptr<RadioChoices> radios, QCoro::Task<void> write, std::function<QString()> read) {
  startDetached(
      [](AppContext* app, std::shared_ptr<RadioChoices> radios, std::shared_ptr<void> hold, QCoro::Task<void> write,
         std::function<QString()> read) -> QCoro::Task<void> {
        // Refused, it is said; the radios show the store either way.
        co_await writeOrShowStored(*app, std::move(write));
        hold.reset(); // a rebuild that came meanwhile is made again, now reading the write
        if (radios->anyRow()) radios->show(read());
      }(&m_app, radios, RebuildingContent::holdFor(radios->anyRow()), std::move(write), std::move(read)),
      lcSettingDisplay(), "storing a display default");
}

QWidget* DisplayTab::radioCard(const QString& title, const char* key, const std::vector<DisplayChoice>& choices,
                               const QList<QWidget*>& below, std::function<void(const QString&)> shown) {
  AppContext& app = m_app;
  const QString optionKey = QString::fromLatin1(key);
  const QString current = userDefault(key);
  auto radios = std::make_shared<RadioChoices>();
  // Runs when the group shows a value after a write. Nothing here calls it for the initial value,
  // so callers with a dependent editor set its first visibility themselves.
  radios->onShown = std::move(shown);
  // Stays null for a fixed option, and a null action is what disables the rows.
  std::function<void(QString)> choose;
  if (!isOptionFixed(app, optionKey))
    // The rows hold the group through their action; the group holds none of them.
    choose = [this, optionKey, radios](const QString& value) {
      // Copied to a local so that the read function captures the context and not this: it may run
      // after the tab has gone.
      AppContext* app = &m_app;
      storeThenShow(radios, core(*app).mainSetUserDefaultOption(optionKey, value),
                    [app, optionKey] { return core(*app).mainGetUserDefaultOption(optionKey); });
    };
  QList<QWidget*> rows;
  for (const DisplayChoice& choice : choices)
    rows << radios->add(app, QString::fromLatin1(choice.value), current, QString::fromLatin1(choice.label), choose);
  rows << below;
  return Card(app, title, rows);
}

QWidget* DisplayTab::scrollStyleCard() {
  AppContext& app = m_app;
  const QString thicknessKey = QString::fromLatin1(kDisplayEdgeThickness);
  const double thickness = readFiniteNumber(userDefault(kDisplayEdgeThickness)).value_or(kDisplayDefaultThickness);
  // Made with an empty action, because the action needs the SliderStoredValue and that needs the
  // slider. setOnChanged supplies it below, except for a fixed option, where it stays empty.
  auto* slider = new EdgeThicknessControl(app, thickness, {});
  if (!isOptionFixed(app, thicknessKey)) {
    // The slider shows what was stored once it is let go; the tab is not built again under a drag.
    auto* stored = new SliderStoredValue(
        *slider,
        [context = QPointer<AppContext>(&app), slider, thicknessKey] {
          if (context)
            slider->setThickness(
                readFiniteNumber(core(*context).mainGetUserDefaultOption(thicknessKey)).value_or(kDisplayDefaultThickness));
        },
        SliderStoredValue::After::everyWrite);
    slider->setOnChanged([context = QPointer<AppContext>(&app), stored = QPointer<SliderStoredValue>(stored),
                          thicknessKey](double value) {
      if (!context) return;
      // Whole pixels, as "38", never "38.0".
      const QString text = QString::number(std::lround(value));
      startDetached(SliderStoredValue::write(stored, *context, core(*context).mainSetUserDefaultOption(thicknessKey, text)),
                    lcSettingDisplay(), "storing the edge thickness");
    });
  }
  slider->setVisible(userDefault(kDisplayScrollStyle) == QLatin1String("scrolledge"));
  // Choosing another style just hides the slider; the stored thickness is untouched and is there
  // again when the edge style returns.
  return radioCard(QStringLiteral("Default Scroll Style"), kDisplayScrollStyle,
                   {{"ScrollAuto", "scrollauto"}, {"Scrollbar", "scrollbar"}, {"ScrollEdge", "scrolledge"}}, {slider},
                   [slider = QPointer<EdgeThicknessControl>(slider)](const QString& style) {
                     if (slider) slider->setVisible(style == QLatin1String("scrolledge"));
                   });
}

QWidget* DisplayTab::imageQualityCard() {
  QWidget* editor = customImageQualitySetting(m_app);
  editor->setObjectName(QStringLiteral("customImageQuality"));
  // Must use the same test as the callback below, or the editor would start out in a state that
  // the next choice contradicts.
  editor->setVisible(userDefault(kDisplayImageQuality) == QLatin1String("custom"));
  return radioCard(QStringLiteral("Default Image Quality"), kDisplayImageQuality,
                   {{"Good image quality", "best"},
                    {"Balanced", "balanced"},
                    {"Optimize reaction time", "low"},
                    {"Custom", "custom"}},
                   {editor}, [editor = QPointer<QWidget>(editor)](const QString& quality) {
                     if (editor) editor->setVisible(quality == QLatin1String("custom"));
                   });
}

QWidget* DisplayTab::codecCard() {
  std::vector<DisplayChoice> choices{{"Auto", "auto"}, {"VP8", "vp8"}, {"VP9", "vp9"}, {"AV1", "av1"}};
  // The software codecs are offered whatever the core answers. With {"h264":true,"h265":false} the
  // rows are Auto, VP8, VP9, AV1 and H264.
  for (const DisplayChoice& hw : displayHwCodecs(core(m_app).mainSupportedHwdecodings())) choices.push_back(hw);
  return radioCard(QStringLiteral("Default Codec"), kDisplayCodecPreference, choices);
}

QWidget* DisplayTab::trackpadSpeedCard() {
  AppContext& app = m_app;
  bool ok = false;
  // Takes whole numbers only: "150" gives 150, while "1.5" or empty text fails the conversion and
  // gives 100.
  int speed = userDefault(kDisplayTrackpadSpeed).toInt(&ok);
  if (!ok) speed = kDisplayDefaultTrackpadSpeed;
  auto holder = std::make_shared<SimpleWrapper<int>>(SimpleWrapper<int>{speed});
  const QString key = QString::fromLatin1(kDisplayTrackpadSpeed);
  const QPointer<AppContext> context(&app);
  // What the slider shows after a write is made with the editor, after the action that needs it.
  auto stored = std::make_shared<QPointer<SliderStoredValue>>();
  // The action captures the shared slot, which is still empty at this point, and looks into it
  // when the slider changes. Capturing the inner pointer by value would keep it null after
  // followStore fills the slot.
  auto* editor = new TrackpadSpeedWidget(app, holder, [context, stored, key](int value) {
    if (context)
      startDetached(SliderStoredValue::write(*stored, *context, core(*context).mainSetUserDefaultOption(key, QString::number(value))),
                    lcSettingDisplay(), "storing the trackpad speed");
  });
  *stored = editor->followStore([context, key] {
    bool ok = false;
    // With the context gone ok stays false, so the default is returned and not this 0; a stored
    // "0" converts well and does come back as 0.
    const int speed = context ? core(*context).mainGetUserDefaultOption(key).toInt(&ok) : 0;
    return ok ? speed : kDisplayDefaultTrackpadSpeed;
  });
  editor->setObjectName(QStringLiteral("trackpadSpeed"));
  return Card(app, QStringLiteral("Default trackpad speed"), {editor});
}

QWidget* DisplayTab::privacyModeCard() {
  AppContext& app = m_app;
  std::vector<std::pair<QString, QString>> impls; // key, label
  const QString answer = core(app).mainSupportedPrivacyModeImpls();
  try {
    const auto doc = nlohmann::ordered_json::parse(answer.toStdString());
    if (!doc.is_array()) throw std::runtime_error("not a JSON list: " + answer.toStdString());
    for (const auto& pair : doc) {
      // The size is tested before the elements are touched, since indexing a const JSON array past
      // its end is undefined. One bad entry drops the whole card, whereas displayHwCodecs keeps
      // what it had read.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        throw std::runtime_error("an entry is not a pair of texts: " + pair.dump());
      impls.emplace_back(QString::fromStdString(pair[0].get<std::string>()), QString::fromStdString(pair[1].get<std::string>()));
    }
  } catch (const std::exception& e) {
    qCDebug(lcSettingDisplay).noquote() << QStringLiteral("failed to parse supported privacy mode impls, err=") + QString::fromUtf8(e.what());
    return nullptr;
  }
  // A single implementation leaves nothing to choose.
  if (impls.size() < 2) return nullptr;
  QString current = core(app).mainGetOptionSync(QString::fromLatin1(kDisplayPrivacyModeImpl));
  // Empty text means no choice was stored, so the core's default is marked. The read after a write
  // applies the same rule; if the two differed, the mark could move without a change in the store.
  if (current.isEmpty()) current = core(app).mainDefaultPrivacyModeImpl();
  auto radios = std::make_shared<RadioChoices>();
  std::function<void(QString)> choose = [this, radios](const QString& value) {
    AppContext* app = &m_app;
    const QString key = QString::fromLatin1(kDisplayPrivacyModeImpl);
    storeThenShow(radios, core(*app).mainSetOption(key, value), [app, key] {
      const QString stored = core(*app).mainGetOptionSync(key);
      return stored.isEmpty() ? core(*app).mainDefaultPrivacyModeImpl() : stored;
    });
  };
  QList<QWidget*> rows;
  // The first text of each pair is the value stored, the second the label shown.
  for (const auto& [key, label] : impls) rows << radios->add(app, key, current, label, choose);
  return Card(app, QStringLiteral("Privacy mode"), rows);
}

QWidget* DisplayTab::otherCard() {
  AppContext& app = m_app;
  const bool customClient = app.buildFlags().isCustomClient();
  QList<QWidget*> rows;
  for (const OtherDefaultSetting& setting : otherDefaultSettings()) {
    const QString key = setting.key;
    // The key is copied into the action, which runs long after this loop has ended.
    rows << new OtherDefaultRow(app, setting, [context = &app, key, customClient](bool on) {
      // Off hands the key back to the core's default, except where off must be said outright.
      QString value = QStringLiteral("Y");
      // Switching off enable-file-copy-paste writes "N" in every client. Another key gets "N" in a
      // custom client and empty text otherwise.
      if (!on) value = key == QLatin1String("enable-file-copy-paste") || customClient ? QStringLiteral("N") : QString();
      return setOtherDefaultSettingOption(*context, key, value);
    });
  }
  return Card(app, QStringLiteral("Other Default Options"), rows);
}

} // namespace

// The tab is made without a parent, so the caller has to place it in a layout or otherwise own it.
QWidget* makeDisplayTab(AppContext& app) { return new DisplayTab(app); }

} // namespace setting_page
