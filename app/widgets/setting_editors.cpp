/*
 * Provides the slider editors for trackpad speed and image quality, and the timer that keeps
 * dragging from causing a write at every step. A user's move goes from ValueSlider through an
 * update of the shared state to DebouncedReport, which passes on the last value after a pause.
 * Values read back from a store travel the other way, through showSpeed, showQuality and showFps,
 * which redraw quietly and settle the report so that nothing is written back. A report belongs to
 * the application context and not to its editor, so a pending change is still delivered after the
 * page has closed.
 */
#include "widgets/setting_editors.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/slider_store.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "foundation/finite_number.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcSettingEditors, "brisen.settings.editors")

namespace setting_editors_impl {

// These limits have to agree with the slider ranges used below: 10 + 18 * 5 = 100, 10 + 199 * 10 =
// 2000 and 5 + 23 * 5 = 120.
constexpr double kQualityMin = 10;
constexpr double kQualityMax = 100;
constexpr double kMoreQualityMax = 2000;
constexpr double kFpsMin = 5;
constexpr double kFpsMax = 120;

QLabel* label15(const QString& text) {
  auto* label = new QLabel(text);
  label->setFont(sized(label->font(), 15));
  return label;
}

// The shortest decimal text that keeps a fractional digit: 50 is "50.0".
QString realText(double value) {
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // Text with an exponent, an infinity and NaN stay as they are, since ".0" behind them would not
  // make a number.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value)) text += QStringLiteral(".0");
  return text;
}

// What a quality or frame rate that is out of range or no number starts as.
double startingQuality(double quality, bool showMore) {
  // NaN passes no range check: it is out of range here too.
  return quality >= kQualityMin && quality <= (showMore ? kMoreQualityMax : kQualityMax) ? quality : 50;
}
// Both ends are allowed, so 5 and 120 are kept, while 4, 121 and NaN become 30.
double startingFps(double fps) { return fps >= kFpsMin && fps <= kFpsMax ? fps : 30; }

// State shared by the signal handlers of one quality editor, which own it through a shared_ptr.
// The widgets are held weakly, as some are not created at all and the rest may be destroyed first.
// The two reports are set right after construction and are used without a null test.
struct QualityEditor {
  double quality = 50;
  double fps = 30;
  // Chooses the slider's range and is not the same as quality > 100: with the box ticked, a
  // quality of 80 is just as valid.
  bool more = false;
  bool showMore = false;
  QPointer<ValueSlider> qualitySlider;
  QPointer<QLabel> qualityLabel;
  QPointer<QCheckBox> moreBox;
  QPointer<ValueSlider> fpsSlider;
  QPointer<QLabel> fpsLabel;
  DebouncedReport* qualityReport = nullptr;
  DebouncedReport* fpsReport = nullptr;

  // A quality stored elsewhere (a refused write's store), read as at the start; reports nothing.
  void showQuality(double stored) {
    quality = startingQuality(stored, showMore);
    more = quality > 100;
    if (moreBox) {
      // Without the blocker, setChecked would emit toggled, and its handler would pass the value
      // just read on to the report.
      const QSignalBlocker quiet(moreBox);
      moreBox->setChecked(more);
    }
    qualityReport->settle(quality);
    redraw();
  }
  void showFps(double stored) {
    fps = startingFps(stored);
    fpsReport->settle(fps);
    redraw();
  }

  // Brings all widgets in line with the state and reports nothing. The range has to be set before
  // the value, because the position is computed from it: a quality of 100 is position 18 in steps
  // of 5, but position 9 in steps of 10.
  void redraw() {
    if (qualitySlider) {
      if (more) qualitySlider->setRange(kQualityMin, 10, 199);
      else qualitySlider->setRange(kQualityMin, 5, 18);
      qualitySlider->setValueQuietly(quality);
    }
    if (qualityLabel) qualityLabel->setText(QStringLiteral("%1%").arg(qRound(quality)));
    if (fpsSlider) fpsSlider->setValueQuietly(fps);
    if (fpsLabel) fpsLabel->setText(QString::number(qRound(fps)));
  }
};

} // namespace setting_editors_impl

namespace sedit = setting_editors_impl;

// --- Debounced report ----------------------------------------------------------------------------------------

DebouncedReport::DebouncedReport(AppContext& app, QObject* editor, double last, std::function<void(double)> target)
    : QObject(&app), m_editor(editor), m_last(last), m_target(std::move(target)) {
  // Each start() restarts the single shot, so the report comes kDelayMs after the last change and
  // not after the first.
  m_timer.setSingleShot(true);
  m_timer.setInterval(kDelayMs);
  connect(&m_timer, &QTimer::timeout, this, &DebouncedReport::fire);
  // When the editor is destroyed, an idle report goes with it; one whose timer still runs stays
  // until it has fired.
  if (editor) connect(editor, &QObject::destroyed, this, &DebouncedReport::releaseWhenIdle);
}

// Moves from 50 over 55 to 60 within the delay yield one report of 60. The comparison is with the
// last value given, not the last one reported: going from 50 to 55 and back to 50 still reports
// 50.
void DebouncedReport::give(double value) {
  if (value == m_last) return;
  m_last = value;
  m_timer.start();
}

void DebouncedReport::settle(double value) {
  // While a report is pending, m_last is the value about to be sent; overwriting it would send the
  // stored value in place of the user's.
  if (!pending()) m_last = value;
}

void DebouncedReport::fire() {
  if (m_target) m_target(m_last);
  // With the editor gone nobody can give another value, so the report removes itself after this
  // last delivery.
  if (!m_editor) deleteLater();
}

void DebouncedReport::releaseWhenIdle() {
  if (!m_timer.isActive()) deleteLater();
}

// --- Slider ---------------------------------------------------------------------------------------------------

ValueSlider::ValueSlider(double min, double step, int divisions, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_min(min), m_step(step) {
  // QSlider knows whole positions from 0 to divisions; m_min and m_step translate between these
  // and the real values.
  QSlider::setRange(0, divisions);
  setSingleStep(1);
  setPageStep(1);
  // A click gives it the focus, the wheel does not (see wheelEvent).
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QSlider::valueChanged, this, [this] {
    if (!signalsBlocked()) emit moved(value());
  });
}

void ValueSlider::setRange(double min, double step, int divisions) {
  // A new range can shift the position and so emit valueChanged. The old position is not converted
  // to the new scale, so callers follow up with setValueQuietly, as redraw does.
  const QSignalBlocker blocker(this);
  m_min = min;
  m_step = step;
  QSlider::setRange(0, divisions);
}

void ValueSlider::setValueQuietly(double value) {
  const QSignalBlocker blocker(this);
  // Rounds to the nearest position: with minimum 10 and step 5, a value of 52 gives 8.4 and so
  // position 8, which stands for 50. The caller's own value is untouched by this.
  setValue(int(std::lround((value - m_min) / m_step)));
}

// QSlider moves under the wheel even without focus: a wheel passing over it while the page
// scrolls would change the setting.
void ValueSlider::wheelEvent(QWheelEvent* event) {
  if (passesWheelOn(*this, *event)) return;
  QSlider::wheelEvent(event);
}

// Same rounding as setValueQuietly but with signals on, so a changed position emits moved and is
// handled like a drag by the user.
void ValueSlider::moveTo(double value) { setValue(int(std::lround((value - m_min) / m_step))); }

// --- Trackpad speed -------------------------------------------------------------------------------------------

TrackpadSpeedWidget::TrackpadSpeedWidget(AppContext& app, TrackpadSpeedHolder value, std::function<void(int)> onDebouncer,
                                         std::function<void(const QString&)> onTextChanged,
                                         std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_onTextChanged(std::move(onTextChanged)), m_onSubmit(std::move(onSubmit)),
      m_hasDebouncer(bool(onDebouncer)) {
  setObjectName(QStringLiteral("trackpadSpeed"));
  std::function<void(double)> target;
  // Without a debouncer callback the target stays empty and the report has nothing to call.
  if (onDebouncer) target = [onDebouncer](double v) { onDebouncer(int(v)); };
  // Starts from the value already held, so showing it for the first time does not count as a
  // change.
  m_debouncerSpeed = new DebouncedReport(app, this, m_value->value, std::move(target));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  m_slider = new ValueSlider(kMin, 10, 99);
  m_slider->setObjectName(QStringLiteral("speedSlider"));
  row->addWidget(m_slider, 3);
  auto* right = new QWidget;
  auto* rightLayout = new QHBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(8);
  m_field = new QLineEdit;
  m_field->setObjectName(QStringLiteral("speedField"));
  m_field->setFixedWidth(56);
  m_field->setAlignment(Qt::AlignCenter);
  m_field->setFont(sized(m_field->font(), 13));
  m_field->setInputMethodHints(Qt::ImhDigitsOnly);
  rightLayout->addWidget(m_field);
  rightLayout->addWidget(sedit::label15(QStringLiteral("%")));
  rightLayout->addStretch(1);
  row->addWidget(right, 1);
  connect(m_slider, &ValueSlider::moved, this, [this](double v) { updateValue(int(std::lround(v))); });
  // textEdited fires for the user's typing and not for setText, so the texts written by
  // updateValue and showSpeed do not come back here.
  connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { updateTextValue(text); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { submitTextValue(m_field->text()); });
  rebuild();
}

void TrackpadSpeedWidget::rebuild() {
  // Fills an empty field and leaves any other text alone, so a number being typed is not rewritten
  // under the cursor.
  if (m_field->text().isEmpty()) m_field->setText(QString::number(m_value->value));
  m_slider->setValueQuietly(m_value->value);
}

// The path for slider moves and for submitted numbers: clamps, writes the field, hands the value
// to the report and tells onTextChanged last, when field and holder already agree.
void TrackpadSpeedWidget::updateValue(int value) {
  m_value->value = std::clamp(value, kMin, kMax);
  m_field->setText(QString::number(m_value->value));
  if (m_hasDebouncer) m_debouncerSpeed->give(m_value->value);
  rebuild();
  if (m_onTextChanged) m_onTextChanged(m_field->text());
}

// The counterpart of updateValue for a value that comes from the store: it settles the report and
// does not call onTextChanged, so nothing is written back.
void TrackpadSpeedWidget::showSpeed(int value) {
  m_value->value = std::clamp(value, kMin, kMax);
  m_field->setText(QString::number(m_value->value));
  m_debouncerSpeed->settle(m_value->value);
  rebuild();
}

QPointer<SliderStoredValue> TrackpadSpeedWidget::followStore(std::function<int()> readStored) {
  auto* stored = new SliderStoredValue(*m_slider, [this, readStored = std::move(readStored)] { showSpeed(readStored()); });
  // Lets the stored value ask whether a change by the user is still waiting to be sent. The report
  // is held weakly because it deletes itself.
  stored->setPending([report = QPointer<DebouncedReport>(m_debouncerSpeed)] { return report && report->pending(); });
  return stored;
}

void TrackpadSpeedWidget::updateTextValue(const QString& text) {
  if (m_onTextChanged) m_onTextChanged(text);
  bool ok = false;
  const int value = text.toInt(&ok);
  // Unfinished or out-of-range input leaves the held value and the slider as they were. A valid
  // number moves the slider but is not given to the report; that happens on submit at the
  // earliest.
  if (ok && value >= kMin && value <= kMax) {
    m_value->value = value;
    rebuild();
  }
}

// Three cases: onSubmit takes the raw text and nothing else happens; with just onTextChanged,
// Enter does nothing, since the text was passed on while typing; with neither, the number goes
// through updateValue and is clamped. Text that is no number is ignored there.
void TrackpadSpeedWidget::submitTextValue(const QString& text) {
  if (m_onSubmit) {
    m_onSubmit(text);
    return;
  }
  if (m_onTextChanged) return;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (ok) updateValue(value);
}

// --- Image quality --------------------------------------------------------------------------------------------

namespace setting_editors_impl {

// The column and the state behind it.
std::pair<QWidget*, std::shared_ptr<QualityEditor>> buildQualityEditor(AppContext& app, double initQuality, double initFps,
                                                                       std::function<void(double)> setQuality,
                                                                       std::function<void(double)> setFps, bool showFps,
                                                                       bool showMoreQuality) {
  // Replaced before the reports are made, so they start from the value on display, and opening the
  // editor on an unusable value does not write the replacement back.
  initQuality = startingQuality(initQuality, showMoreQuality);
  initFps = startingFps(initFps);

  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("customImageQuality"));
  auto editor = std::make_shared<QualityEditor>();
  editor->quality = initQuality;
  editor->fps = initFps;
  editor->more = initQuality > 100;
  editor->showMore = showMoreQuality;
  editor->qualityReport = new DebouncedReport(app, column, initQuality, setQuality);
  editor->fpsReport = new DebouncedReport(app, column, initFps, setFps);

  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* qualityRow = new QHBoxLayout;
  // Always starts with the range up to 100; the redraw at the end widens it when the starting
  // quality lies above that.
  auto* qualitySlider = new ValueSlider(kQualityMin, 5, 18);
  qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
  // An empty writer leaves the slider visible but disabled, which is how a fixed option is shown.
  qualitySlider->setEnabled(bool(setQuality));
  editor->qualitySlider = qualitySlider;
  qualityRow->addWidget(qualitySlider, 3);
  auto* qualityLabel = label15(QString());
  qualityLabel->setObjectName(QStringLiteral("qualityValue"));
  editor->qualityLabel = qualityLabel;
  qualityRow->addWidget(qualityLabel);
  qualityRow->addWidget(label15(translate(app, QStringLiteral("Bitrate"))));
  if (showMoreQuality) {
    auto* more = new QCheckBox(translate(app, QStringLiteral("More")));
    more->setObjectName(QStringLiteral("moreQuality"));
    more->setFont(sized(more->font(), 15));
    more->setChecked(editor->more);
    editor->moreBox = more;
    QObject::connect(more, &QCheckBox::toggled, more, [editor](bool on) {
      editor->more = on;
      // Unticking the box at 500 lowers the quality to 100 and reports it. Ticking it at 80
      // changes just the range, and the report drops the unchanged 80.
      if (!on && editor->quality > 100) editor->quality = 100;
      editor->redraw();
      editor->qualityReport->give(editor->quality);
    });
    qualityRow->addWidget(more, 1);
  }
  layout->addLayout(qualityRow);
  QObject::connect(qualitySlider, &ValueSlider::moved, qualitySlider, [editor](double v) {
    editor->quality = v;
    editor->redraw();
    editor->qualityReport->give(v);
  });

  // Without this row fpsSlider and fpsLabel stay null, and redraw skips them.
  if (showFps) {
    auto* fpsRow = new QHBoxLayout;
    auto* fpsSlider = new ValueSlider(kFpsMin, 5, 23);
    fpsSlider->setObjectName(QStringLiteral("fpsSlider"));
    fpsSlider->setEnabled(bool(setFps));
    editor->fpsSlider = fpsSlider;
    fpsRow->addWidget(fpsSlider, 3);
    auto* fpsLabel = label15(QString());
    fpsLabel->setObjectName(QStringLiteral("fpsValue"));
    editor->fpsLabel = fpsLabel;
    fpsRow->addWidget(fpsLabel, 1);
    fpsRow->addWidget(label15(translate(app, QStringLiteral("FPS"))), 2);
    layout->addLayout(fpsRow);
    QObject::connect(fpsSlider, &ValueSlider::moved, fpsSlider, [editor](double v) {
      editor->fps = v;
      editor->redraw();
      editor->fpsReport->give(v);
    });
  }
  // Fills the still empty labels and places the sliders. The reports are not touched, so building
  // the editor writes nothing.
  editor->redraw();
  return {column, editor};
}

} // namespace setting_editors_impl

QWidget* customImageQualityWidget(AppContext& app, double initQuality, double initFps, std::function<void(double)> setQuality,
                                  std::function<void(double)> setFps, bool showFps, bool showMoreQuality) {
  // The returned state can be dropped here, because the handlers on the widgets hold it for as
  // long as they exist.
  return sedit::buildQualityEditor(app, initQuality, initFps, std::move(setQuality), std::move(setFps), showFps, showMoreQuality)
      .first;
}

QWidget* customImageQualitySetting(AppContext& app) {
  const QPointer<AppContext> appRef(&app);
  const QString qualityKey = QStringLiteral("custom_image_quality");
  const QString fpsKey = QStringLiteral("custom-fps");
  const auto read = [appRef](const QString& key, double fallback) {
    // The fallback covers a closed window as well as a text that holds no finite number.
    return appRef ? readFiniteNumber(core(*appRef).mainGetUserDefaultOption(key)).value_or(fallback) : fallback;
  };
  // What each slider shows after its writes; made with the sliders, after the writers that need them.
  auto qualityStored = std::make_shared<QPointer<SliderStoredValue>>();
  auto fpsStored = std::make_shared<QPointer<SliderStoredValue>>();
  const auto store = [appRef](const QString& key, std::shared_ptr<QPointer<SliderStoredValue>> stored) -> std::function<void(double)> {
    // The empty function returned for a fixed option is what makes buildQualityEditor disable that
    // slider.
    if (!appRef || isOptionFixed(*appRef, key)) return {};
    return [appRef, key, stored](double value) {
      // The window is tested again at this point, since the debounced call comes later than the
      // editor's creation.
      if (appRef)
        startDetached(SliderStoredValue::write(*stored, *appRef, core(*appRef).mainSetUserDefaultOption(key, sedit::realText(value))),
                      lcSettingEditors(), "storing a user default");
    };
  };
  auto [column, editor] = sedit::buildQualityEditor(app, read(qualityKey, 50), read(fpsKey, 30), store(qualityKey, qualityStored),
                                                    store(fpsKey, fpsStored), true, true);
  // Weak, so that the read-back closures do not keep the state alive once the widgets that own it
  // are gone; a late answer then does nothing.
  const std::weak_ptr<sedit::QualityEditor> weak = editor;
  *qualityStored = new SliderStoredValue(*editor->qualitySlider, [weak, read, qualityKey] {
    if (const auto shown = weak.lock()) shown->showQuality(read(qualityKey, 50));
  });
  (*qualityStored)->setPending([report = QPointer<DebouncedReport>(editor->qualityReport)] { return report && report->pending(); });
  *fpsStored = new SliderStoredValue(*editor->fpsSlider, [weak, read, fpsKey] {
    // Reads the option again and does not reuse the value sent, so the slider shows what the store
    // holds, or 30 when that is unusable.
    if (const auto shown = weak.lock()) shown->showFps(read(fpsKey, 30));
  });
  (*fpsStored)->setPending([report = QPointer<DebouncedReport>(editor->fpsReport)] { return report && report->pending(); });
  return column;
}

#include "moc_setting_editors.cpp"
