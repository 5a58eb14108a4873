/*
 * Shows the two keyboard layout options and keeps them in step with what the core stores. A press
 * on an option ends in select(), which runs the Select callback; in the dialog that callback
 * writes the type to the core, reads it back and puts the result in the Rx from KBLayoutType().
 * Pictures and radio buttons subscribe to that Rx, so the marks follow the core's answer and not
 * the press. showKBLayoutTypeChooserIfNeeded() fills the same Rx before it decides whether to open
 * the dialog.
 */
#include "widgets/kb_layout_type_chooser.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/option_write.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcKbLayout, "brisen.session.kb_layout")

namespace {

constexpr const char* kKbLayoutTag = "KBLayoutType";
// Sent to the core, compared with what it returns and shown as labels, all in this exact spelling;
// a translated value would no longer count as a valid stored answer.
const QString kKbIso = QStringLiteral("ISO");
const QString kKbNotIso = QStringLiteral("Not ISO");
constexpr int kKbImageInset = 36; // the picture is this much narrower than its option
constexpr int kKbBorder = 4;
// The tag the dialog manager gave the chooser it shows now.
constexpr const char* kKbChooserTagProperty = "kbLayoutTypeChooserTag";

// One option's picture in a box whose border marks the chosen type.
class KBImage : public QWidget {
public:
  KBImage(AppContext& app, QString type, int imageWidth, Rx<QString>& chosen, QWidget* parent)
      : QWidget(parent), m_app(app), m_type(std::move(type)), m_chosen(chosen) {
    const QString name = m_type == kKbIso ? QStringLiteral("assets/kb_layout_iso.svg") : QStringLiteral("assets/kb_layout_not_iso.svg");
    if (const std::optional<QByteArray> bytes = defaultAssetLoader()(name)) m_svg.load(*bytes);
    const int width = imageWidth - kKbImageInset;
    // Without a loadable asset the box takes a 2:1 shape and stays without a picture. With the
    // chooser's default sizes imageWidth is 360 / 2 - 4 = 176, so the picture is 176 - 36 = 140
    // wide and, at 2:1, 70 high.
    const QSizeF natural = m_svg.isValid() ? QSizeF(m_svg.defaultSize()) : QSizeF(2, 1);
    m_picture = QSize(width, int(width * natural.height() / natural.width()));
    // The extra 20 and 12 are the margins paintEvent() leaves: 10 on the left and right, 6 above
    // and below. A 140 by 70 picture gives a widget of 168 by 90.
    setFixedSize(m_picture.width() + 2 * kKbBorder + 20, m_picture.height() + 2 * kKbBorder + 12);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the button around it takes the press
    chosen.subscribe(this, [this](const QString&) { update(); });
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box(10, 6, m_picture.width() + 2 * kKbBorder, m_picture.height() + 2 * kKbBorder);
    if (m_chosen() == m_type) {
      p.setPen(QPen(MyTheme::of(m_app).colorScheme.primary, kKbBorder));
      // A pen is centred on its path: pulling the rectangle in by half the border, 2 pixels, keeps
      // the 4 pixel stroke inside the box and off the picture.
      p.drawRect(QRectF(box).adjusted(kKbBorder / 2.0, kKbBorder / 2.0, -kKbBorder / 2.0, -kKbBorder / 2.0));
    }
    if (m_svg.isValid()) m_svg.render(&p, QRectF(box.adjusted(kKbBorder, kKbBorder, -kKbBorder, -kKbBorder)));
  }

private:
  AppContext& m_app;
  QString m_type;
  Rx<QString>& m_chosen;
  QSvgRenderer m_svg;
  QSize m_picture;
};

QPushButton* kbFlatButton(QWidget* content, std::function<void()> onPressed) {
  auto* button = new QPushButton;
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  auto* box = new QHBoxLayout(button);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(content, 0, Qt::AlignCenter);
  // A push button sizes itself by its text: it takes the size of what it holds instead.
  const QSize hint = content->sizeHint().isValid() ? content->sizeHint() : content->minimumSize();
  // KBImage has no layout, so its sizeHint() is invalid and the minimum set by setFixedSize()
  // counts; the radio row has a layout and thus a hint.
  button->setFixedSize(hint.expandedTo(content->minimumSize()));
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
  QObject::connect(button, &QPushButton::clicked, button, std::move(onPressed));
  return button;
}

// One option: its picture, and below it a radio button with its type (not translated).
QWidget* kbChooser(AppContext& app, const QString& type, int imageWidth, Rx<QString>& chosen,
                   const std::function<void(QString)>& onSelect) {
  auto* option = new QWidget;
  auto* column = new QVBoxLayout(option);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto pick = [onSelect, type] { onSelect(type); };
  column->addWidget(kbFlatButton(new KBImage(app, type, imageWidth, chosen, nullptr), pick), 0, Qt::AlignHCenter);

  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  auto* radio = new QRadioButton;
  radio->setObjectName(QStringLiteral("kbLayoutRadio"));
  radio->setProperty("kbLayoutType", type);
  // The mark follows `chosen` alone, so Qt's own grouping stays off. A click then toggles the
  // button, and would even turn a checked one off.
  radio->setAutoExclusive(false);
  // The radio shows what the core holds, not the click itself.
  const auto follow = [radio, type](const QString& now) { radio->setChecked(now == type); };
  follow(chosen());
  chosen.subscribe(radio, follow);
  // Qt has already toggled the mark when clicked arrives: it is put back first, and moves only if
  // the pick changes `chosen`. The reference to `chosen` must outlive the button.
  QObject::connect(radio, &QRadioButton::clicked, radio, [pick, &chosen, follow] {
    follow(chosen());
    pick();
  });
  line->addWidget(radio);
  auto* label = new QLabel(type);
  // A press on the label falls through to the flat button around the row, while the radio button
  // takes its own; either way one press picks once.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  line->addWidget(label);
  column->addWidget(kbFlatButton(row, pick), 0, Qt::AlignHCenter);
  return option;
}

} // namespace

Rx<QString>& KBLayoutType(AppContext& app) {
  DependencyContainer& container = app.container();
  const QString tag = QString::fromLatin1(kKbLayoutTag);
  // Made on first use; later calls must return the same Rx, since open pictures and radio buttons
  // hold references to it.
  if (!container.isRegistered<Rx<QString>>(tag)) return container.put(std::make_shared<Rx<QString>>(), tag);
  return container.find<Rx<QString>>(tag);
}

QString getLocalPlatformForKBLayoutType(const QString& peerPlatform) {
  return peerPlatform == QLatin1String("Mac OS") ? QStringLiteral("Windows") : QString();
}

KBLayoutTypeChooser::KBLayoutTypeChooser(AppContext& app, Rx<QString>& chosen, Select onSelect, int width, int height,
                                         int dividerWidth, QWidget* parent)
    : QWidget(parent), m_onSelect(std::move(onSelect)) {
  setObjectName(QStringLiteral("KBLayoutTypeChooser"));
  setFixedSize(width, height);
  // Each half gives up dividerWidth to the divider, which is twice that wide: at 360 and 4, two
  // halves of 176 and a divider of 8 make 360.
  const int imageWidth = width / 2 - dividerWidth;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch();
  const auto onPick = [this](QString type) { select(type); };
  row->addWidget(kbChooser(app, kKbIso, imageWidth, chosen, onPick));
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedWidth(dividerWidth * 2);
  row->addWidget(divider);
  row->addWidget(kbChooser(app, kKbNotIso, imageWidth, chosen, onPick));
  row->addStretch();
}

void KBLayoutTypeChooser::select(const QString& type) {
  if (type.isEmpty() || !m_onSelect) return;
  ++m_pending;
  // The lambda captures nothing: it is gone when select() returns, while a coroutine's parameters
  // live in its frame. That also keeps the callback alive if the chooser is deleted during the
  // write.
  auto run = [](QPointer<KBLayoutTypeChooser> self, Select onSelect, QString type) -> QCoro::Task<void> {
    try {
      auto stored = onSelect(type);
      co_await std::move(stored);
    } catch (const std::exception& e) {
      qCDebug(lcKbLayout).noquote() << "storing the keyboard layout type failed:" << e.what();
    }
    // Reached after a failed write too, as the exception ends in the log above, so each increment
    // is matched while the chooser exists.
    if (self) --self->m_pending;
  };
  startDetached(run(QPointer<KBLayoutTypeChooser>(this), m_onSelect, type), lcKbLayout(), "choosing the keyboard layout type");
}

void showKBLayoutTypeChooser(AppContext& app, const QString& localPlatform, OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, localPlatform](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* chooser = new KBLayoutTypeChooser(app, KBLayoutType(app), coroutineWith([](auto appRef, QString type) -> QCoro::Task<bool> {
      if (!appRef) co_return false;
      // Refused, it is said; what the core holds shows either way.
      co_await writeOrShowStored(*appRef, core(*appRef).setLocalKbLayoutType(type));
      // The context can go while the write is awaited, so it is checked again before the core is
      // read.
      if (!appRef) co_return false;
      // What the core holds now is what shows, whatever was chosen.
      const QString now = core(*appRef).getLocalKbLayoutType();
      // If "ISO" is stored and a pick of "Not ISO" is refused, this sets "ISO" again and the
      // answer is false.
      KBLayoutType(*appRef).set(now);
      co_return now == type;
    }, appRef));
    // Picking an option does not close the dialog; the Close button and cancelling do, both
    // without an answer.
    const auto dismiss = [close] { close(std::nullopt); };
    auto* title = dialog_parts::plainTitle(
        app, translate(app, QStringLiteral("Select local keyboard type")) + QStringLiteral(" (") + localPlatform + QStringLiteral(")"));
    auto* closeButton = dialog_parts::button(app, QStringLiteral("Close"), dismiss);
    return new CustomAlertDialog(app, {.title = title,
                                       .content = chooser,
                                       .actions = QList<QWidget*>{closeButton},
                                       .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                       .onCancel = dismiss});
  };
  dialog_parts::showDetached(dialogManager, std::move(builder));
  // Read straight after showing, so that the last tag is that of the box just opened.
  const QStringList tags = dialogManager.tags();
  if (!tags.isEmpty()) dialogManager.setProperty(kKbChooserTagProperty, tags.last());
}

QCoro::Task<void> showKBLayoutTypeChooserIfNeeded(AppContext& app, QString peerPlatform, OverlayDialogManager& dialogManager) {
  const QString localPlatform = getLocalPlatformForKBLayoutType(peerPlatform);
  if (localPlatform.isEmpty()) co_return;
  const QString stored = core(app).getLocalKbLayoutType();
  // Set before the checks below, so the shared value is current even when no dialog opens.
  KBLayoutType(app).set(stored);
  if (stored == kKbIso || stored == kKbNotIso) co_return;
  // Two first images can overlap (the texture mode switches at the start of a session): one box.
  const QVariant open = dialogManager.property(kKbChooserTagProperty);
  // The property keeps the tag after its dialog has closed, so the manager is asked whether that
  // dialog still exists. Nothing is awaited between this check and the opening, so two calls
  // cannot interleave here.
  if (open.isValid() && dialogManager.existing(open.toString())) co_return;
  showKBLayoutTypeChooser(app, localPlatform, dialogManager);
}

#include "moc_kb_layout_type_chooser.cpp"
