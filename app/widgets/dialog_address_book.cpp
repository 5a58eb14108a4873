/*
 * Builds the address book's dialogs and the tag chip that opens some of them. A dialog function
 * puts its changing values in a shared state object, hands a builder closure to the window's
 * dialog manager, and lets the submit closure start a coroutine. That coroutine awaits the model,
 * then closes the dialog or reports an error. The state is shared because the closures and a
 * running coroutine can both need it after the function has returned. Coroutines that touch the
 * app or the session after an await test a QPointer first, while the dialog model is held by bare
 * pointer and has to outlive the work.
 */
#include "widgets/dialog_address_book.h"

#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_extra_icons.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/dialog_security.h"
#include "widgets/address_book.h"
#include "widgets/popup_menu.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "models/ab_model.h"
#include "models/ffi.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcAbDialogs, "brisen.dialogs.addressbook")

namespace address_book_dialogs_impl {

using json = nlohmann::ordered_json;

// The leading FF is the alpha byte. These values are read with QColor::fromRgba, which keeps
// alpha, so a value without it would be drawn fully transparent.
constexpr QRgb kAbBlue = 0xFF0071FF;
constexpr QRgb kAbAmber = 0xFFFFC107;
// Counted in QString units, so a character outside the basic plane, such as an emoji, takes two of
// the 300. dialog.h has a global constant of the same name with another value; code outside this
// namespace has to write abdlg:: to get this one.
constexpr int kNoteMaxLength = 300;
constexpr int kNoteMaxLines = 3;
// Named, not literal: GCC 12 rejects a string literal passed on inside a coroutine.
constexpr const char* kAddingWhat = "adding peers to an address book";

// The title is shown as given, so callers translate it first where it needs translating. With
// `elide`, a text wider than 400 pixels is cut at its right end and the tooltip carries the whole
// of it.
QWidget* iconTitle(AppContext& app, const QIcon& icon, const QString& title, bool elide = false) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto* iconLabel = new QLabel;
  iconLabel->setPixmap(icon.pixmap(24, 24));
  layout->addWidget(iconLabel);
  auto* label = plainLabel(title); // may hold a peer's alias
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  if (elide) {
    // Measured with the label's font after it was enlarged above; measuring earlier would let too
    // much text through.
    label->setText(QFontMetrics(label->font()).elidedText(title, Qt::ElideRight, 400));
    label->setToolTip(plainToolTip(title));
  }
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

void showErrorToast(AppContext& app, const QString& text) {
  ToastOptions options;
  options.kind = ToastKind::error;
  showToast(app, text, options);
}

QPushButton* iconButton(AppContext& app, const QString& text, std::function<void()> action, bool outline, const QIcon& icon,
                        std::optional<ButtonStyle> style = std::nullopt) {
  DialogButtonOptions options;
  options.isOutline = outline;
  options.icon = icon;
  options.buttonStyle = style;
  return dialogButton(app, text, std::move(action), options);
}

// The icon colours follow the button they sit on: the outlined Cancel takes the primary colour,
// the filled OK takes the colour meant to be read on top of primary.
QIcon closeIcon(AppContext& app) { return dialogIcon(DialogIcon::close, MyTheme::of(app).colorScheme.primary, 18); }
QIcon doneIcon(AppContext& app) { return dialogIcon(DialogIcon::check, MyTheme::of(app).colorScheme.onPrimary, 18); }

// The book's frame: its "Cancel" and "OK" carry icons; Enter submits and Esc cancels.
CustomAlertDialog* iconCancelOkFrame(AppContext& app, QWidget* title, QWidget* content, std::function<void()> submit,
                                     std::function<void()> cancel) {
  // The same two closures serve the buttons and the keys, so a busy check inside `submit` covers a
  // click on OK and a press of Enter alike.
  return new CustomAlertDialog(app, {.title = title,
                                     .content = content,
                                     .actions = QList<QWidget*>{iconButton(app, QStringLiteral("Cancel"), cancel, true, closeIcon(app)),
                                                                iconButton(app, QStringLiteral("OK"), submit, false, doneIcon(app))},
                                     .contentMaxWidth = dialog_parts::kContentMaxWidth,
                                     .onSubmit = submit,
                                     .onCancel = cancel});
}

// --- Add to book ----------------------------------------------------------------------------------------------

QCoro::Task<bool> addingStep(QPointer<AppContext> appRef, AddressBookDialogModel* model, std::vector<Peer> peers, QString name) {
  // The peers go to the model as JSON without their "password" and "hash" entries, so adding a
  // peer to another book does not carry its credentials along.
  std::vector<json> maps;
  maps.reserve(peers.size());
  for (const Peer& peer : peers) {
    json map = peer.toJson();
    map.erase("password");
    map.erase("hash");
    maps.push_back(std::move(map));
  }
  // An empty optional means success; a value is the message to show.
  const std::optional<QString> error = co_await model->addPeersTo(std::move(maps), name);
  // The app may have gone while the model was working, and the toasts below need it.
  if (!appRef) co_return false;
  if (!error) {
    showToast(*appRef, translate(*appRef, QStringLiteral("Successful")));
    co_return true;
  }
  showErrorToast(*appRef, *error);
  co_return false;
}

// Shared by the builder's closures and submitAddToBook. The builder fills in `setState` and
// `close` before the buttons exist, so a submit finds both set; the widget pointers turn null once
// the dialog's widgets are destroyed.
struct AddToBookState {
  bool isInProgress = false;
  // The book's raw name, as the model knows it, not the translated text in the menu.
  QString chosen;
  QPointer<QComboBox> menu;
  QPointer<QProgressBar> progress;
  DialogSetState setState;
  DialogClose<bool> close;
  void sync() {
    if (progress) progress->setVisible(isInProgress);
  }
};

// Shows the progress bar, awaits the adding and closes the dialog on success only. After a failure
// the dialog stays open, so that another book can be chosen.
QCoro::Task<void> submitAddToBook(QPointer<AppContext> appRef, AddressBookDialogModel* model, std::vector<Peer> peers,
                                  std::shared_ptr<AddToBookState> state) {
  state->setState([state] {
    state->isInProgress = true;
    state->sync();
  });
  // The name is copied into addingStep's own parameter here, so a choice made in the menu during
  // the wait does not redirect an adding already under way.
  const bool added = co_await addingStep(appRef, model, std::move(peers), state->chosen);
  if (!appRef) co_return;
  if (added) state->close(true);
  // Clearing the flag is what lets a further OK through after a failure, since the submit closure
  // returns early while it is set.
  state->setState([state] {
    state->isInProgress = false;
    state->sync();
  });
}

// --- Tags ------------------------------------------------------------------------------------------------

struct TagEditState {
  // Set by the first OK and not cleared again, because submitTags ends by closing the dialog.
  bool isInProgress = false;
  // The model's tags as they were when the dialog opened; a tag created later gets no chip in it.
  QStringList allTags;
  Rx<QStringList> selected; // the chips follow it
  QPointer<QProgressBar> progress;
  void sync() {
    if (progress) progress->setVisible(isInProgress);
  }
};

// The dialog stays up until the caller's task has finished, then closes; without a callback it
// closes at once. The parameters are taken by value because the click that started this coroutine
// is over long before it resumes.
QCoro::Task<void> submitTags(AbTagsSubmit onSubmit, QStringList tags, DialogClose<bool> close) {
  if (onSubmit) co_await onSubmit(std::move(tags));
  close(true);
}

// --- Delete, note and shared password --------------------------------------------------------------------------

struct BusyState {
  // Both the guard against a second OK and the switch of the progress bar. The delete dialog uses
  // only the guard and leaves `progress` null, which sync() allows for.
  bool busy = false;
  QPointer<QProgressBar> progress;
  QList<QPointer<QWidget>> guarded;
  void sync() {
    if (progress) progress->setVisible(busy);
  }
};

// The callback is a by-value parameter so that it lives in this coroutine's frame while its task
// runs. A coroutine lambda reads its captures from the function object, which would otherwise be
// destroyed at the first suspension.
QCoro::Task<void> runDelete(std::function<QCoro::Task<void>()> onSubmit, DialogClose<bool> close) {
  if (onSubmit) co_await onSubmit();
  close(true);
}

// changeNote gives no result to act on here, so the dialog closes as soon as the call completes.
QCoro::Task<void> runNote(AddressBookDialogModel* model, QString id, QString note, DialogClose<bool> close) {
  co_await model->changeNote(std::move(id), std::move(note));
  close(true);
}

// Sets a shared password, or removes it when `password` is empty, which is how the Remove button
// calls it. The dialog closes only when the model reports a change.
QCoro::Task<void> runSharedPassword(QPointer<AppContext> appRef, AddressBookDialogModel* model, QString book, QString id,
                                    QString password, std::shared_ptr<BusyState> state, DialogSetState setState,
                                    DialogClose<bool> close) {
  setState([state] {
    state->busy = true;
    state->sync();
  });
  const bool changed = co_await model->changeSharedPassword(std::move(book), std::move(id), std::move(password));
  if (!appRef) co_return;
  // Busy is cleared before the result is looked at, so that after a refusal the user can press OK
  // again in the same dialog.
  setState([state] {
    state->busy = false;
    state->sync();
  });
  if (changed) {
    showToast(*appRef, translate(*appRef, QStringLiteral("Successful")));
    close(true);
    co_return;
  }
  // A refused change is reported and the dialog stays, so that it is not taken for done.
  qCDebug(lcAbDialogs) << "the shared password was not changed";
  showErrorToast(*appRef, translate(*appRef, QStringLiteral("Failed")));
}

} // namespace address_book_dialogs_impl

namespace abdlg = address_book_dialogs_impl;

// --- Tag chip --------------------------------------------------------------------------------------------------

AddressBookTag::AddressBookTag(AppContext& app, QString name, QColor color, Rx<QStringList>& selection,
                               std::function<void()> onTap, FFI* menuSession, QWidget* parent)
    : QWidget(parent), m_app(app), m_name(std::move(name)), m_color(std::move(color)), m_onTap(std::move(onTap)),
      m_menuSession(menuSession), m_actionsEnabled(menuSession != nullptr) {
  setObjectName(QStringLiteral("abTag"));
  // Only the reserved name is translated for display. m_name keeps the raw tag, which the
  // selection lookup and the menu actions work with, so the two must not be swapped.
  m_label = m_name == kUntagged ? translate(app, kUntagged) : m_name;
  setCursor(Qt::PointingHandCursor);
  // Maximum lets a layout make the chip narrower than its hint but not wider, which is why
  // paintEvent has to be ready to elide the label.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  setToolTip(plainToolTip(label()));
  m_longPress = new QTimer(this);
  m_longPress->setSingleShot(true);
  m_longPress->setInterval(kLongPress);
  // Opens the menu while the button is still down. The flag tells the release that follows that
  // this press has been used, so that it does not count as a tap as well.
  connect(m_longPress, &QTimer::timeout, this, [this] {
    m_longPressed = true;
    _showMenu(m_menuPos);
  });
  selection.subscribe(this, [this](const QStringList& selected) { follow(selected); });
  // Takes in the selection as it stands now; the subscription above serves the changes that come
  // later.
  follow(selection());
}

// Called for changes of the whole selection, but repaints only when this chip's own membership
// flips. For the chip "work", going from {home} to {home, work} repaints it, and going on to
// {work} does not.
void AddressBookTag::follow(const QStringList& selection) {
  const bool selected = selection.contains(m_name);
  if (selected == m_selected) return;
  m_selected = selected;
  update();
}

// Gates both ways to the menu, the long press and the right click. It needs a session to act on
// and a real tag, so the kUntagged chip never offers Rename, Change Color or Delete.
bool AddressBookTag::showsActions() const { return m_actionsEnabled && m_name != kUntagged; }
bool AddressBookTag::hasDot() const { return m_name != kUntagged; }

// An unselected chip keeps the plain background, and its tag colour then shows only in the dot.
QColor AddressBookTag::fillColor() const {
  if (!m_selected) return MyTheme::of(m_app).colorScheme.background;
  return m_name == kUntagged ? QColor::fromRgba(QRgb(kUntaggedColor)) : m_color;
}

// Must agree with the offsets in paintEvent: 6 pixels on either side, the dot and its gap of 4,
// and 2 to spare. A 50 pixel label without a dot asks for 64, which leaves 64 - 6 - 6 = 52 for the
// text, so it is not elided.
QSize AddressBookTag::sizeHint() const {
  const QFontMetrics metrics(font());
  const int dot = hasDot() ? kDotSize + 4 : 0;
  return {metrics.horizontalAdvance(label()) + dot + 14, metrics.height() + 8};
}

void AddressBookTag::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fillColor());
  painter.drawRoundedRect(QRectF(rect()), 4, 4);
  int left = 6;
  if (hasDot()) {
    // A selected chip is already filled with the tag's colour, on which a dot of that colour would
    // not be seen, so the dot turns white.
    painter.setBrush(m_selected ? QColor(Qt::white) : m_color);
    painter.drawEllipse(QRectF(left, (height() - kDotSize) / 2.0, kDotSize, kDotSize));
    left += kDotSize + 4;
  }
  const QRect text(left, 0, width() - left - 6, height());
  painter.setPen(m_selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
  // Elided only when it really does not fit: the eliding measure rounds otherwise than the advance.
  const QFontMetrics metrics(font());
  const QString shown = metrics.horizontalAdvance(label()) <= text.width() ? label()
                                                                          : metrics.elidedText(label(), Qt::ElideRight, text.width());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// Starts a new gesture, so the mark of an earlier long press is dropped first. The press position
// is kept because the menu opens there, whether from the timer or from the release of the right
// button.
void AddressBookTag::mousePressEvent(QMouseEvent* event) {
  m_longPressed = false;
  if (!showsActions()) return;
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) m_menuPos = event->globalPosition().toPoint();
  if (event->button() == Qt::LeftButton) m_longPress->start();
}

void AddressBookTag::mouseMoveEvent(QMouseEvent* event) {
  // A press that wanders off is no long press.
  if (m_longPress->isActive() && (event->globalPosition().toPoint() - m_menuPos).manhattanLength() > QApplication::startDragDistance())
    m_longPress->stop();
}

void AddressBookTag::mouseReleaseEvent(QMouseEvent* event) {
  // Stopped before anything else, or a quick click would still bring up the menu a moment later.
  m_longPress->stop();
  // Letting go outside the chip abandons the click, as with an ordinary button.
  if (!rect().contains(event->position().toPoint())) return;
  if (event->button() == Qt::RightButton) {
    if (showsActions()) _showMenu(m_menuPos);
    return;
  }
  // The exchange reads and clears the long-press mark in one step: the release that ends a long
  // press is swallowed, and the next tap works again.
  if (event->button() != Qt::LeftButton || std::exchange(m_longPressed, false)) return;
  if (m_onTap) {
    const auto onTap = m_onTap; // may rebuild this chip
    onTap();
  }
}

namespace address_book_dialogs_impl {

// The palette of the colour picker's first page: the material primaries, each with its shades made
// towards white and black.
constexpr QRgb kPrimaryColors[] = {0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF673AB7, 0xFF3F51B5, 0xFF2196F3, 0xFF03A9F4,
                                   0xFF00BCD4, 0xFF009688, 0xFF4CAF50, 0xFF8BC34A, 0xFFCDDC39, 0xFFFFEB3B, 0xFFFFC107,
                                   0xFFFF9800, 0xFFFF5722, 0xFF795548, 0xFF9E9E9E, 0xFF607D8B};

// Gives nine colours from light to dark: four mixed towards white, the colour itself, then four
// scaled towards black. For a red channel of 33, the first step gives 33 + 222 * 0.80, about 211,
// and the last gives 33 * 0.40, about 13. Black stays black under the scaling, so its last five
// entries are equal.
QList<QColor> shadesOf(const QColor& primary) {
  QList<QColor> shades;
  for (const int step : {80, 60, 40, 20}) shades << QColor::fromRgbF(primary.redF() + (1 - primary.redF()) * step / 100.0,
                                                                   primary.greenF() + (1 - primary.greenF()) * step / 100.0,
                                                                   primary.blueF() + (1 - primary.blueF()) * step / 100.0);
  shades << primary;
  for (const int step : {15, 30, 45, 60}) shades << QColor::fromRgbF(primary.redF() * (1 - step / 100.0),
                                                                   primary.greenF() * (1 - step / 100.0),
                                                                   primary.blueF() * (1 - step / 100.0));
  return shades;
}

// A round swatch; the picked one is ringed.
class ColorSwatch : public QAbstractButton {
public:
  ColorSwatch(QColor color, int size, QWidget* parent = nullptr) : QAbstractButton(parent), m_color(std::move(color)) {
    setObjectName(QStringLiteral("colorSwatch"));
    setFixedSize(size, size);
    // Checkable only so that the button can hold the ring's state. A click toggles it by itself,
    // so the click handlers end with mark(), which sets the ring right again, for instance when
    // the swatch already picked is clicked.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_color.name(QColor::HexRgb).toUpper());
  }
  QColor color() const { return m_color; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    // The disc is inset by 3 pixels. The ring below is a 2 pixel line centred 1 pixel in, so it
    // covers pixels 0 to 2 and leaves a gap of 1 between itself and the disc.
    p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
    if (isChecked()) {
      p.setPen(QPen(palette().color(QPalette::WindowText), 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

private:
  QColor m_color;
};

// The tag colour picker: a page of primary colours with the shades of the one picked, and a page
// with the toolkit's colour wheel; both follow the colour picked on either.
class TagColorDialog : public DialogBody<QColor> {
public:
  // m_picked is the one record of the choice: swatches and wheel write to it, mark() draws the
  // rings from it, and OK returns it.
  TagColorDialog(AppContext& app, QColor initial) : m_app(app), m_picked(initial) {}

  QWidget* build(QWidget*) override {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("tagColorPicker"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QTabBar;
    pages->setObjectName(QStringLiteral("colorPages"));
    pages->setExpanding(false);
    pages->setDrawBase(false);
    pages->addTab(translate(m_app, QStringLiteral("Primary Color")));
    pages->addTab(translate(m_app, QStringLiteral("HSV Color")));
    column->addWidget(pages, 0, Qt::AlignHCenter);
    // The pages in a column, one shown: a hidden page takes no room there, whereas a stack counts
    // the wheel's minimum size (which it sets once it is laid out) on every page.
    m_pages = new QWidget;
    m_pages->setObjectName(QStringLiteral("colorPageArea"));
    auto* pageColumn = new QVBoxLayout(m_pages);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    // The pages are added in the order of the tabs, because showPage takes the tab's index as the
    // position in this column.
    pageColumn->addWidget(buildPrimaryPage());
    pageColumn->addWidget(buildWheel());
    column->addWidget(m_pages);
    QObject::connect(pages, &QTabBar::currentChanged, m_pages, [this](int index) { showPage(index); });
    // The tab bar chose its first tab while the tabs were added, before the connection above
    // existed, so the first page has to be shown by hand. Otherwise both pages would be visible.
    showPage(0);
    mark();

    auto submit = [this] { close(m_picked); };
    // An empty result is how a cancelled dialog differs from one in which the current colour was
    // confirmed.
    auto cancel = [this] { close(std::nullopt); };
    DialogButtonOptions text;
    text.buttonStyle = MyTheme::of(m_app).textButton;
    QList<QWidget*> actions{dialogButton(m_app, QStringLiteral("Cancel"), cancel, text),
                            dialogButton(m_app, QStringLiteral("OK"), submit, text)};
    return new CustomAlertDialog(m_app, {.title = nullptr,
                                         .content = content,
                                         .actions = actions,
                                         .contentMaxWidth = 560,
                                         .onSubmit = submit,
                                         .onCancel = cancel});
  }

private:
  QWidget* buildPrimaryPage() {
    auto* primary = new QWidget;
    primary->setObjectName(QStringLiteral("colorPrimaryPage"));
    auto* primaryColumn = new QVBoxLayout(primary);
    auto* palette = new QWidget;
    auto* flow = new FlowLayout(2, 2, palette);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QRgb rgb : kPrimaryColors) {
      auto* swatch = new ColorSwatch(QColor::fromRgba(rgb), 36);
      // The order matters: showShades replaces the shade swatches, and only a mark() that comes
      // after it can ring the new ones.
      QObject::connect(swatch, &QAbstractButton::clicked, swatch, [this, swatch] {
        pick(swatch->color());
        showShades(swatch->color());
        mark();
      });
      m_swatches << swatch;
      flow->addWidget(swatch);
    }
    primaryColumn->addWidget(palette);
    m_shades = new QWidget;
    m_shades->setObjectName(QStringLiteral("colorShades"));
    // The row's layout has to exist before the showShades call at the end of this method, which
    // fills it.
    new QHBoxLayout(m_shades);
    m_shades->layout()->setContentsMargins(0, 8, 0, 0);
    m_shades->layout()->setSpacing(2);
    primaryColumn->addWidget(m_shades);
    primaryColumn->addStretch(1);
    // Starts from the tag's present colour, even if it is none of the primaries; it then appears
    // as the fifth swatch of the row.
    showShades(m_picked);
    return primary;
  }

  // The wheel is the toolkit's own colour dialog, embedded without its buttons.
  QWidget* buildWheel() {
    m_wheel = new QColorDialog(m_picked);
    m_wheel->setObjectName(QStringLiteral("colorWheel"));
    // QColorDialog is a window by default; with the plain widget flag it can sit in the page's
    // layout. The non-native option below is needed too, since a platform's own dialog cannot be
    // embedded.
    m_wheel->setWindowFlags(Qt::Widget);
    m_wheel->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    // Moving the wheel updates the choice and the rings but leaves the shade row on its last base
    // colour.
    QObject::connect(m_wheel, &QColorDialog::currentColorChanged, m_wheel, [this](const QColor& color) {
      m_picked = color;
      mark();
    });
    return m_wheel;
  }

  // The shades of `base` replace the row's swatches.
  void showShades(const QColor& base) {
    if (!m_shades) return;
    QLayout* row = m_shades->layout();
    // takeAt gives up the layout's ownership of the item only, so the item is deleted here and its
    // widget separately. The cast holds because this row contains nothing but ColorSwatch widgets.
    while (QLayoutItem* item = row->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        // Dropped from the list at once: deleteLater keeps the old swatch alive until the event
        // loop runs, and mark() would still reach it until then.
        m_swatches.removeAll(QPointer<ColorSwatch>(static_cast<ColorSwatch*>(w)));
        w->deleteLater();
      }
      delete item;
    }
    for (const QColor& shade : shadesOf(base)) {
      auto* swatch = new ColorSwatch(shade, 28);
      // Unlike a primary, a shade does not rebuild the row, so its neighbours stay on offer and
      // the clicked swatch is not deleted in its own handler.
      QObject::connect(swatch, &QAbstractButton::clicked, swatch, [this, swatch] {
        pick(swatch->color());
        mark();
      });
      m_swatches << swatch;
      row->addWidget(swatch);
    }
  }

  // The dialog takes the size of the page shown, not of the largest.
  void showPage(int index) {
    if (!m_pages) return;
    QLayout* column = m_pages->layout();
    for (int i = 0; i < column->count(); ++i)
      if (QWidget* page = column->itemAt(i)->widget()) page->setVisible(i == index);
    // Only after the visibility has changed does the content have its new size to fit the dialog
    // to.
    refitDialog(m_pages);
  }

  // Passing the colour to the wheel makes it emit currentColorChanged, whose handler sets m_picked
  // again and calls mark(). It ends there, because setChecked does not emit clicked.
  void pick(const QColor& color) {
    m_picked = color;
    if (m_wheel) m_wheel->setCurrentColor(m_picked);
  }

  // Compares with rgb(), which is 8 bits a channel and ignores alpha, so the finer values that
  // shadesOf computes still match. More than one swatch can be ringed, such as a primary and the
  // equal middle entry of its shade row.
  void mark() {
    for (const auto& swatch : m_swatches)
      if (swatch) swatch->setChecked(swatch->color().rgb() == m_picked.rgb());
  }

  AppContext& m_app;
  QColor m_picked;
  // Guarded pointers, because the widgets belong to the dialog's widget tree and not to this
  // object.
  QPointer<QWidget> m_pages;
  QPointer<QColorDialog> m_wheel;
  QPointer<QWidget> m_shades;
  // Primaries and shades together, so that mark() treats them alike.
  QList<QPointer<ColorSwatch>> m_swatches;
};

// After a tag action: a menu route still open over the window is closed, as a back step would.
void popTopMenuRoute(const QPointer<QWidget>& window) {
  // Put off to the next turn of the event loop, so that the menu or dialog callback calling this
  // can finish first. The window may be gone by then and is checked inside.
  QTimer::singleShot(0, [window] {
    if (!window) return;
    const QObjectList& children = window->children();
    // Walks from the newest child backwards and pops just one route. Returning right after the pop
    // also matters because the loop runs over the window's live child list.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (auto* route = qobject_cast<PopupMenuRoute*>(*it); route && route->canPop()) {
        route->pop();
        return;
      }
  });
}

// The picker can stay open for as long as the user likes, so app and session are checked again
// after it. Nothing is sent when it was cancelled or when the same colour, alpha included, was
// confirmed.
QCoro::Task<void> changeAbTagColor(QPointer<AppContext> appRef, QPointer<FFI> sessionRef, QString tag) {
  if (!appRef || !sessionRef) co_return;
  const QColor current = sessionRef->abModel().getCurrentAbTagColor(tag);
  const std::optional<QColor> picked = co_await abTagColorDialog(*appRef, current);
  if (!appRef || !sessionRef || !picked || picked->rgba() == current.rgba()) co_return;
  co_await sessionRef->abModel().setTagColor(tag, *picked);
}

void renameAbTag(AppContext& app, FFI& session, QString tag, QPointer<QWidget> window) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<FFI> sessionRef(&session);
  // The tag's own name passes, so confirming without a change is no error. For the tag "work", the
  // input " work " is trimmed to "work" and accepted, and the submit below then sends no rename.
  // The comparison is case-sensitive, so "Work" counts as a different name.
  RenameValidator validator = [appRef, sessionRef, tag](const QString& text) -> std::optional<QString> {
    const QString name = text.trimmed();
    if (!appRef || !sessionRef) return std::nullopt;
    if (name.isEmpty()) return translate(*appRef, QStringLiteral("Can not be empty"));
    if (name != tag && sessionRef->abModel().current().tags().contains(name))
      return translate(*appRef, QStringLiteral("Already exists"));
    return std::nullopt;
  };
  // The name arrives trimmed by renameDialog. The renaming runs detached, so the dialog does not
  // wait for its outcome, and the menu route is popped even if nothing was renamed.
  auto submit = [appRef, sessionRef, tag, window](QString name) {
    if (appRef && sessionRef && name != tag)
      startDetached(sessionRef->abModel().renameTag(tag, name), lcAbDialogs(), "renaming a tag");
    popTopMenuRoute(window);
  };
  startDetached(renameDialog(app, tag, submit, validator, [window] { popTopMenuRoute(window); }), lcAbDialogs(),
                "the rename dialog");
}

} // namespace address_book_dialogs_impl

void AddressBookTag::_showMenu(QPoint globalPos) {
  if (!showsActions()) return;
  AppContext& app = m_app;
  // The entries capture copies and guarded pointers, never this chip, because a tag action can
  // rebuild the chips while the menu or a dialog opened from it is still in use.
  const QPointer<AppContext> appRef(&app);
  const QPointer<FFI> sessionRef = m_menuSession;
  const QString tag = m_name;
  QWidget* top = window();
  const QPointer<QWidget> topRef(top);
  std::vector<std::shared_ptr<MenuEntryBase>> entries{
      getEntry(translate(app, QStringLiteral("Rename")),
               [appRef, sessionRef, tag, topRef] {
                 if (appRef && sessionRef) abdlg::renameAbTag(*appRef, *sessionRef, tag, topRef);
               }),
      getEntry(translate(app, QStringLiteral("Change Color")),
               [appRef, sessionRef, tag] {
                 startDetached(abdlg::changeAbTagColor(appRef, sessionRef, tag), lcAbDialogs(), "changing a tag's colour");
               }),
      getEntry(translate(app, QStringLiteral("Delete")),
               [appRef, sessionRef, tag, topRef] {
                 if (!appRef || !sessionRef) return;
                 startDetached(sessionRef->abModel().deleteTag(tag), lcAbDialogs(), "deleting a tag");
                 abdlg::popTopMenuRoute(topRef);
               }),
  };
  showEntriesMenuAt(app, this, globalPos, std::move(entries), abMenuConfig(), kAbMenuElevation);
}

QCoro::Task<std::optional<QColor>> abTagColorDialog(AppContext& app, QColor initial) {
  // The task completes only when the dialog is answered, which changeAbTagColor relies on.
  co_return co_await windowDialogManager(app).show<QColor>(dialogBuilder(std::make_shared<abdlg::TagColorDialog>(app, initial)));
}

// --- Dialogs ----------------------------------------------------------------------------------------------------

void editAbTagDialog(AppContext& app, AddressBookDialogModel& model, QStringList tags, AbTagsSubmit onSubmit) {
  // A tag passed in that the model does not list gets no chip but stays selected. With the tags
  // {a, b} on offer and {a, c} passed in, ticking b submits {a, c, b}.
  auto state = std::make_shared<abdlg::TagEditState>();
  state->allTags = model.currentTags();
  state->selected.set(std::move(tags));
  AddressBookDialogModel* modelRef = &model;
  DialogBuilder<bool> builder = [&app, state, modelRef, onSubmit](DialogSetState setState, DialogClose<bool> close,
                                                                 QWidget*) -> QWidget* {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    auto* chipsBox = new QWidget;
    chipsBox->setObjectName(QStringLiteral("tags"));
    auto* flow = new FlowLayout(8, 8, chipsBox);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString& tag : state->allTags) {
      // The state outlives the chips: it goes with the dialog's builder.
      auto* chip = new AddressBookTag(app, tag, modelRef->tagColor(tag), state->selected, [state, setState, tag] {
        // New tags are appended, so the submitted list keeps the order of the clicks. The update
        // reaches the chips through their subscription, and each compares its own name.
        setState([state, tag] {
          state->selected.update([&tag](QStringList& selected) {
            if (selected.contains(tag)) selected.removeAll(tag);
            else selected << tag;
          });
        });
      }, nullptr);
      flow->addWidget(chip);
    }
    layout->addWidget(chipsBox);
    state->progress = security_dialog_parts::thinProgressBar();
    layout->addWidget(state->progress);
    auto submit = [state, setState, close, onSubmit] {
      // A second OK would hand the tags over twice.
      if (state->isInProgress) return;
      setState([state] {
        state->isInProgress = true;
        state->sync();
      });
      // The selection is read at the moment of OK; chips toggled while the submit is running no
      // longer count.
      startDetached(abdlg::submitTags(onSubmit, state->selected(), close), lcAbDialogs(), "submitting tags");
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Edit Tag")), content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

QCoro::Task<void> addPeersToAbDialog(AppContext& app, AddressBookDialogModel& model, std::vector<Peer> peers) {
  const QPointer<AppContext> appRef(&app);
  AddressBookDialogModel* modelRef = &model;
  // With a single book that is also the current personal one there is nothing to choose, so the
  // peers are added without a dialog and the task lasts until that is done.
  if (model.bookCount() == 1 && model.currentIsPersonal()) {
    co_await abdlg::addingStep(appRef, modelRef, std::move(peers), model.currentName());
    co_return;
  }
  QStringList names = model.addressBooksCanWrite();
  // On the address book tab the peers come from the current book, so it is no target. With the
  // writable books A, B and C and A current, that tab offers B and C, while other tabs offer all
  // three with A preselected.
  if (model.currentPeerTab() == AddressBookDialogModel::kAddressBookTab) names.removeAll(model.currentName());
  if (names.isEmpty()) {
    qCDebug(lcAbDialogs) << "no address book to add peers to, should not happen";
    co_return;
  }
  auto state = std::make_shared<abdlg::AddToBookState>();
  // first() needs a list that is not empty, which the check above ensures.
  state->chosen = names.contains(model.currentName()) ? model.currentName() : names.first();
  DialogBuilder<bool> builder = [&app, appRef, modelRef, names, peers, state](DialogSetState setState, DialogClose<bool> close,
                                                                             QWidget*) -> QWidget* {
    state->setState = setState;
    state->close = close;
    auto* menu = new QComboBox;
    menu->setObjectName(QStringLiteral("abChooser"));
    menu->setEditable(true);
    // The field is editable only to search the list; typed text must not become a new entry.
    menu->setInsertPolicy(QComboBox::NoInsert);
    // The translated name is what the user sees, the raw name travels as item data and is what
    // goes back to the model.
    for (const QString& name : names) menu->addItem(modelRef->translatedName(name), name);
    menu->setCurrentIndex(int(names.indexOf(state->chosen)));
    if (menu->completer()) {
      // Finds a book by any part of its name; a completer would otherwise match only from the
      // start.
      menu->completer()->setFilterMode(Qt::MatchContains);
      menu->completer()->setCompletionMode(QCompleter::PopupCompletion);
    }
    menu->setStyleSheet(QStringLiteral("QComboBox { border: none; border-bottom: 1px solid %1; border-top-left-radius: 4px; "
                                       "border-top-right-radius: 4px; padding: 2px 4px; }")
                            .arg(MyTheme::of(app).hintColor.name()));
    QObject::connect(menu, &QComboBox::activated, menu, [state, setState, menu](int index) {
      setState([state, value = menu->itemData(index).toString()] { state->chosen = value; });
    });
    state->menu = menu;
    state->progress = security_dialog_parts::thinProgressBar();
    auto* content = dialog_parts::column({menu, state->progress}, 4);

    auto submit = [appRef, modelRef, peers, state] {
      if (!appRef || state->isInProgress || !state->menu) return;
      const QString text = state->menu->currentText();
      // `chosen` changes only when an entry is activated, so half-typed text can differ from it.
      // With "Team" chosen and "Tea" in the field, OK is refused instead of adding to a book the
      // field does not show.
      if (text != modelRef->translatedName(state->chosen)) {
        abdlg::showErrorToast(*appRef, QStringLiteral("illegal address book name: ") + text);
        return;
      }
      startDetached(abdlg::submitAddToBook(appRef, modelRef, peers, state), lcAbDialogs(), abdlg::kAddingWhat);
    };
    auto cancel = [close] { close(std::nullopt); };
    auto* heading = abdlg::iconTitle(app, extraDialogIcon(ExtraDialogIcon::addressBook, QColor::fromRgba(abdlg::kAbBlue)),
                                     translate(app, QStringLiteral("Add to address book")));
    return abdlg::iconCancelOkFrame(app, heading, content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

QCoro::Task<void> deleteConfirmDialog(AppContext& app, std::function<QCoro::Task<void>()> onSubmit, QString title) {
  auto state = std::make_shared<abdlg::BusyState>();
  DialogBuilder<bool> builder = [&app, onSubmit, title, state](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    // The flag is never cleared, as runDelete finishes by closing the dialog.
    auto submit = [state, onSubmit, close] {
      // The caller's deletion runs once, however often OK is pressed meanwhile.
      if (state->busy) return;
      state->busy = true;
      startDetached(abdlg::runDelete(onSubmit, close), lcAbDialogs(), "deleting");
    };
    auto cancel = [close] { close(std::nullopt); };
    const QColor red = QColor::fromRgba(dialog_parts::kRed);
    auto* heading = abdlg::iconTitle(app, extraDialogIcon(ExtraDialogIcon::deleteBin, red), title, true);
    // The title is the whole question, so the content is an empty widget.
    return abdlg::iconCancelOkFrame(app, heading, new QWidget, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
  // The task completes without waiting for an answer. Work that depends on the user's consent
  // belongs in `onSubmit`, not after an await of this function.
  co_return;
}

QCoro::Task<void> renameDialog(AppContext& app, QString oldName, std::function<void(QString)> onSubmit, RenameValidator validator,
                               std::function<void()> onCancel) {
  auto state = std::make_shared<abdlg::BusyState>();
  DialogBuilder<bool> builder = [&app, oldName, onSubmit, validator, onCancel, state](DialogSetState setState, DialogClose<bool> close,
                                                                                      QWidget*) -> QWidget* {
    auto* edit = new QLineEdit(oldName);
    edit->setObjectName(QStringLiteral("name"));
    auto* field = new DialogTextField(app, edit, {.title = translate(app, QStringLiteral("Name"))});
    state->progress = security_dialog_parts::thinProgressBar();
    auto* content = dialog_parts::column({field, state->progress});
    const QPointer<DialogTextField> fieldRef(field);
    auto submit = [state, fieldRef, onSubmit, validator, setState, close] {
      if (state->busy || !fieldRef) return;
      const QString text = fieldRef->controller()->text();
      // The validator sees the text as typed and trims it itself if it cares to, while `onSubmit`
      // below gets the trimmed text.
      if (validator) {
        const std::optional<QString> error = validator(text);
        // The result is passed on even when it is empty, so that an error from an earlier attempt
        // goes away. The dialog is refitted because the error line changes the field's height.
        setState([fieldRef, error] {
          if (!fieldRef) return;
          fieldRef->setErrorText(error);
          refitDialog(fieldRef);
        });
        if (error) return;
      }
      setState([state] {
        state->busy = true;
        state->sync();
      });
      // This callback is synchronous, so the dialog closes once it returns, whatever work it may
      // have started.
      if (onSubmit) onSubmit(text.trimmed());
      close(true);
      state->busy = false;
    };
    auto cancel = [onCancel, close] {
      if (onCancel) onCancel();
      close(std::nullopt);
    };
    auto* heading = abdlg::iconTitle(app, extraDialogIcon(ExtraDialogIcon::edit, QColor::fromRgba(abdlg::kAbBlue)),
                                     translate(app, QStringLiteral("Rename")));
    return abdlg::iconCancelOkFrame(app, heading, content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
  co_return;
}

void editAbPeerNoteDialog(AppContext& app, AddressBookDialogModel& model, QString id) {
  auto state = std::make_shared<abdlg::BusyState>();
  AddressBookDialogModel* modelRef = &model;
  const QString note = model.getPeerNote(id);
  DialogBuilder<bool> builder = [&app, modelRef, id, note, state](DialogSetState setState, DialogClose<bool> close,
                                                                 QWidget*) -> QWidget* {
    auto* title = new QLabel(translate(app, QStringLiteral("Note")));
    title->setFont(sized(title->font(), 12));
    // A stored note longer than the limit is cut as it is loaded, so pressing OK without an edit
    // would save the shortened text.
    auto* edit = new QPlainTextEdit(note.left(abdlg::kNoteMaxLength));
    edit->setObjectName(QStringLiteral("note"));
    // Tab moves on to the buttons instead of putting a tab character in the note.
    edit->setTabChangesFocus(true);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                            .arg(MyTheme::of(app).hintColor.name()));
    const QPointer<QPlainTextEdit> editRef(edit);
    // 1 to 3 lines high, at most 300 characters.
    const auto fit = [editRef] {
      if (!editRef) return;
      const QString text = editRef->toPlainText();
      if (text.size() > abdlg::kNoteMaxLength) {
        QTextCursor cursor = editRef->textCursor();
        // setPlainText throws the cursor back to the start, so its place is saved first. With 305
        // characters and the cursor at the end it moves to 300; after a paste ending at 40 it
        // stays at 40 and the tail of the note is lost. The call also triggers textChanged and so
        // this closure once more, which then finds 300 characters and does not cut again.
        const int position = std::min(cursor.position(), abdlg::kNoteMaxLength);
        editRef->setPlainText(text.left(abdlg::kNoteMaxLength));
        cursor = editRef->textCursor();
        cursor.setPosition(position);
        editRef->setTextCursor(cursor);
      }
      // blockCount counts paragraphs, not wrapped lines, so one long wrapped line still gets the
      // height of one. With a line spacing of 16 and a margin of 4, two paragraphs give 32 + 8 + 6
      // = 46 pixels.
      const int lines = std::clamp(editRef->document()->blockCount(), 1, abdlg::kNoteMaxLines);
      editRef->setFixedHeight(editRef->fontMetrics().lineSpacing() * lines + 2 * int(editRef->document()->documentMargin()) + 6);
      refitDialog(editRef);
    };
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, fit);
    fit();
    // Delayed by one turn of the event loop, since the editor is not yet in the dialog while the
    // builder is running.
    QTimer::singleShot(0, edit, [editRef] {
      if (editRef) editRef->setFocus(Qt::OtherFocusReason);
    });
    state->progress = security_dialog_parts::thinProgressBar();
    auto* content = dialog_parts::column({title, edit, state->progress}, 2);
    auto submit = [state, modelRef, id, editRef, setState, close] {
      if (state->busy || !editRef) return;
      setState([state] {
        state->busy = true;
        state->sync();
      });
      startDetached(abdlg::runNote(modelRef, id, editRef->toPlainText(), close), lcAbDialogs(), "changing a note");
    };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Edit note")), content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

void setSharedAbPasswordDialog(AppContext& app, AddressBookDialogModel& model, QString abName, const Peer& peer) {
  const QPointer<AppContext> appRef(&app);
  AddressBookDialogModel* modelRef = &model;
  // Only the id and whether a password exists are kept; `peer` is a reference that need not
  // outlive this call, whereas the closures do.
  const QString id = peer.id;
  const bool hasPassword = !peer.password.isEmpty();
  const bool personal = model.currentIsPersonal();
  auto state = std::make_shared<abdlg::BusyState>();
  DialogBuilder<bool> builder = [&app, appRef, modelRef, abName, id, hasPassword, personal, state](
                                    DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    const ThemeData theme = MyTheme::of(app);
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("sharedPassword"));
    auto* field = new DialogTextField(app, edit, {.title = QString(), .obscureText = true});
    auto* eye = new QAction(field);
    eye->setObjectName(QStringLiteral("passwordEye"));
    const QColor eyeColor = MyTheme::lightTheme().colorScheme.primary;
    auto visible = std::make_shared<bool>(false);
    eye->setIcon(dialogIcon(DialogIcon::visibilityOff, eyeColor, 20));
    QObject::connect(eye, &QAction::triggered, field, [field, eye, visible, eyeColor] {
      *visible = !*visible;
      field->setObscured(!*visible);
      eye->setIcon(dialogIcon(*visible ? DialogIcon::visibility : DialogIcon::visibilityOff, eyeColor, 20));
    });
    field->setSuffixAction(eye);
    auto* content = dialog_parts::column({field});
    // The warning is for books that are not personal; in a personal one the password field stands
    // alone.
    if (!personal) {
      auto* warning = new QWidget;
      auto* row = new QHBoxLayout(warning);
      row->setContentsMargins(0, 10, 0, 10);
      row->addWidget(new DialogIconWidget(DialogIcon::info, QColor::fromRgba(abdlg::kAbAmber), 18), 0, Qt::AlignTop);
      auto* tip = new QLabel(translate(app, QStringLiteral("share_warning_tip")));
      tip->setObjectName(QStringLiteral("shareWarning"));
      tip->setWordWrap(true);
      tip->setFont(sized(tip->font(), 12));
      row->addWidget(tip, 1);
      content->layout()->addWidget(warning);
    }
    state->progress = security_dialog_parts::thinProgressBar();
    content->layout()->addWidget(state->progress);

    const QPointer<QLineEdit> editRef(edit);
    // Serves both OK and Remove. An empty password means removal, so a caller has to be sure when
    // it passes one.
    auto change = [appRef, modelRef, abName, id, state, setState, close](const QString& password) {
      // One change at a time: a second OK would send the password again.
      if (!appRef || state->busy) return;
      startDetached(abdlg::runSharedPassword(appRef, modelRef, abName, id, password, state, setState, close), lcAbDialogs(),
                    "changing a shared password");
    };
    // Enter reaches this even while the OK button is disabled, so the empty text is refused here
    // too; otherwise it would remove the password.
    auto submit = [editRef, change] {
      if (editRef && !editRef->text().isEmpty()) change(editRef->text());
    };
    auto cancel = [close] { close(std::nullopt); };
    QList<QWidget*> actions{abdlg::iconButton(app, QStringLiteral("Cancel"), cancel, true, abdlg::closeIcon(app))};
    // Remove is offered only when the peer had a password as the dialog opened.
    if (hasPassword) {
      ButtonStyle red = theme.filledButton;
      red.background = QColor::fromRgba(dialog_parts::kRed);
      red.hoverBackground = red.background.darker(110);
      red.pressedBackground = red.background.darker(120);
      auto* remove = abdlg::iconButton(app, QStringLiteral("Remove"), [change] { change(QString()); }, false,
                                       extraDialogIcon(ExtraDialogIcon::deleteBin, Qt::white, 18), red);
      remove->setObjectName(QStringLiteral("remove"));
      actions << remove;
    }
    auto* ok = abdlg::iconButton(app, QStringLiteral("OK"), submit, false, abdlg::doneIcon(app));
    // The field starts empty and textChanged does not fire until something is typed, so the button
    // has to be disabled by hand at first.
    ok->setEnabled(false);
    QObject::connect(edit, &QLineEdit::textChanged, ok, [ok, setState](const QString& text) {
      setState([ok, empty = text.isEmpty()] { ok->setEnabled(!empty); });
    });
    actions << ok;
    const QString title = hasPassword ? QStringLiteral("Change Password") : QStringLiteral("Set shared password");
    return new CustomAlertDialog(
        app, {.title = abdlg::iconTitle(app, dialogIcon(DialogIcon::password, QColor::fromRgba(abdlg::kAbBlue)), translate(app, title)),
              .content = content,
              .actions = actions,
              .contentMaxWidth = dialog_parts::kContentMaxWidth,
              .onSubmit = submit,
              .onCancel = cancel});
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

#include "moc_dialog_address_book.cpp"
