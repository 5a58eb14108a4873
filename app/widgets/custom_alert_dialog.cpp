#include "widgets/custom_alert_dialog.h"

#include "common/theme.h"
#include "context/app_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A scroll area as large as what it holds, so that the dialog sizes itself by its content and
// scrolls only when the window is too small for it.
class FitScrollArea : public QScrollArea {
public:
  using QScrollArea::QScrollArea;

  QSize sizeHint() const override {
    const QWidget* inner = widget();
    if (!inner) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    return inner->sizeHint() + QSize(frame, frame);
  }
  QSize minimumSizeHint() const override {
    const QWidget* inner = widget();
    if (!inner) return QScrollArea::minimumSizeHint();
    // As narrow as the content allows; as low as a scroll bar's worth.
    return QSize(inner->minimumSizeHint().width() + 2 * frameWidth(), 48);
  }
  bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }

  int heightForWidth(int width) const override {
    const QWidget* inner = widget();
    if (!inner || !inner->hasHeightForWidth()) return -1;
    const int frame = 2 * frameWidth();
    return inner->heightForWidth(width - frame) + frame;
  }

protected:
  bool event(QEvent* event) override {
    const bool handled = QScrollArea::event(event);
    // What it holds changed its size (a row shown, a text set): the dialog fits itself again,
    // instead of scrolling a content that would fit or leaving space below a smaller one.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return handled;
  }
};

// Whether a key press or release is Enter, from either key.
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool isTab(const QKeyEvent& key) {
  const auto mods = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  return (key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && !mods;
}

} // namespace

CustomAlertDialog::CustomAlertDialog(AppContext& app, Parts parts, QWidget* parent)
    : QFrame(parent), m_app(app), m_title(parts.title), m_content(parts.content),
      m_onSubmit(std::move(parts.onSubmit)), m_onCancel(std::move(parts.onCancel)) {
  setObjectName(QStringLiteral("customAlertDialog"));
  setFocusPolicy(Qt::ClickFocus); // the frame holds the keyboard, but is no stop of its own for Tab
  setAttribute(Qt::WA_NoSystemBackground);
  refreshColors();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("dialogBody"));
  body->setAttribute(Qt::WA_TranslucentBackground);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const bool hasActions = parts.actions.has_value();
  if (m_title) {
    auto* titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(parts.titlePadding.value_or(MyTheme::dialogTitlePadding()));
    titleBox->addWidget(m_title);
    column->addLayout(titleBox);
  }
  if (m_content) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("dialogContentBox"));
    box->setMaximumWidth(parts.contentMaxWidth);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_content);
    auto* contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(MyTheme::dialogContentPadding(hasActions));
    // The content takes the dialog's width up to its limit (centred in a dialog wider than that).
    contentBox->addWidget(box);
    column->addLayout(contentBox);
  }

  m_body = new FitScrollArea;
  m_body->setObjectName(QStringLiteral("dialogScroll"));
  m_body->setFrameShape(QFrame::NoFrame);
  m_body->setWidgetResizable(true);
  m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_body->setFocusPolicy(Qt::NoFocus);
  m_body->viewport()->setAutoFillBackground(false);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  m_body->setSizePolicy(policy);
  m_body->setWidget(body);
  // Transparent by its flags, not by a style sheet of its own: such a sheet would draw everything in
  // the dialog with the application's style instead of the window's (its check boxes drew nothing).
  body->setAutoFillBackground(false); // setWidget turned it on
  outer->addWidget(m_body, 1);

  if (hasActions) {
    m_actionsRow = new QWidget;
    m_actionsRow->setObjectName(QStringLiteral("dialogActions"));
    auto* row = new QHBoxLayout(m_actionsRow);
    row->setContentsMargins(MyTheme::dialogActionsPadding());
    // The button padding's half on either side of a button: the buttons stand that far apart.
    const QMargins button = MyTheme::dialogButtonPadding();
    row->setSpacing((button.left() + button.right()) / 2);
    row->addStretch(1);
    for (QWidget* action : *parts.actions) row->addWidget(action);
    outer->addWidget(m_actionsRow, 0);
  }

  // Elevation 15: a soft shadow around the box.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(30);
  shadow->setOffset(0, 6);
  QColor shade = MyTheme::of(app).colors.shadow;
  shade.setAlpha(90);
  shadow->setColor(shade);
  setGraphicsEffect(shadow);

  m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (m_filtered) m_filtered->removeEventFilter(this);
    m_filtered = nullptr;
    if (now && now != this && isAncestorOf(now)) {
      m_filtered = now;
      now->installEventFilter(this);
    }
  });
  requestFocusLater();
}

// The focus moves while the children are deleted, after this class's members are gone: the watch
// must not run then (it would reassign the destroyed m_filtered).
CustomAlertDialog::~CustomAlertDialog() {
  disconnect(m_focusWatch);
  if (m_filtered) m_filtered->removeEventFilter(this);
}

QList<QWidget*> CustomAlertDialog::actions() const {
  QList<QWidget*> out;
  if (!m_actionsRow) return out;
  const auto* row = m_actionsRow->layout();
  for (int i = 0; i < row->count(); ++i)
    if (QWidget* w = row->itemAt(i)->widget()) out << w;
  return out;
}

void CustomAlertDialog::rebuilt() {
  m_tabPressed = false;
  requestFocusLater();
}

void CustomAlertDialog::requestFocusLater() {
  QTimer::singleShot(0, this, [this] {
    // A frame closed meanwhile takes nothing: the keys went back to where they were.
    if (isVisible() && !hasFocusWithin()) setFocus(Qt::OtherFocusReason);
  });
}

bool CustomAlertDialog::hasFocusWithin() const {
  const QWidget* focused = window()->focusWidget();
  return focused && (focused == this || isAncestorOf(focused));
}

QSize CustomAlertDialog::sizeHint() const { return layout()->sizeHint(); }
QSize CustomAlertDialog::minimumSizeHint() const { return layout()->minimumSize(); }

int CustomAlertDialog::heightForWidth(int width) const {
  return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
}

bool CustomAlertDialog::handleKey(QKeyEvent* key, QObject* receiver) {
  const bool press = key->type() == QEvent::KeyPress;
  const bool override = key->type() == QEvent::ShortcutOverride;
  if (key->key() == Qt::Key_Escape) {
    if (override) {
      key->accept(); // the window's shortcuts do not take it from the dialog
      return true;
    }
    if (press && m_onCancel) {
      const auto onCancel = m_onCancel; // may end this frame
      onCancel();
    }
    return true;
  }
  if (isEnter(key->key())) {
    if (m_onSubmit && !m_tabPressed) {
      if (override) {
        key->accept();
        return true;
      }
      if (press) {
        const auto onSubmit = m_onSubmit;
        onSubmit();
      }
      return true;
    }
    // After Tab, Enter belongs to the focused element: a button is pressed by it.
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (button && receiver != this && button->isEnabled()) {
      if (override) {
        key->accept();
        return true;
      }
      if (press) button->click();
      return true;
    }
    return false;
  }
  if (press && isTab(*key)) m_tabPressed = true; // the focus moves on through focusNextPrevChild
  return false;
}

bool CustomAlertDialog::event(QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
    if (handleKey(static_cast<QKeyEvent*>(event), this)) {
      event->accept();
      return true;
    }
  }
  return QFrame::event(event);
}

bool CustomAlertDialog::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == m_filtered && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride)) {
    if (handleKey(static_cast<QKeyEvent*>(event), watched)) {
      event->accept();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

bool CustomAlertDialog::focusNextPrevChild(bool next) {
  m_tabPressed = true;
  // The stops are the frame's own focusable elements, in the window's focus order.
  QList<QWidget*> stops;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
      stops << w;
  }
  if (stops.isEmpty()) return true; // the focus stays inside
  QWidget* focused = window()->focusWidget();
  const qsizetype at = stops.indexOf(focused);
  qsizetype to;
  if (at < 0) to = next ? 0 : stops.size() - 1;
  else to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void CustomAlertDialog::refreshColors() {
  const ThemeData theme = MyTheme::of(m_app);
  m_background = theme.dialog.background;
  m_border = theme.dialog.border;
  m_radius = theme.dialog.radius;
}

void CustomAlertDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    refreshColors(); // the window changed its theme
    update();
  }
  QFrame::changeEvent(event);
}

void CustomAlertDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(m_border.alpha() ? QPen(m_border, 1) : Qt::NoPen);
  painter.setBrush(m_background);
  painter.drawRoundedRect(box, m_radius, m_radius);
}

#include "moc_custom_alert_dialog.cpp"
