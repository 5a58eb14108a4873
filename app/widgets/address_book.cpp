/*
 * Shows the address book as a stack of three pages (login, network error, content) and opens the
 * dialogs that add an ID or a tag. Values of the model drive the panel: refreshState picks the
 * page and feeds the progress bar and banners, refreshSide refills the books and chips, and
 * rebuildSide replaces the whole side block when its shape changes. Subscriptions to the current
 * book hang on a helper object, which followCurrentBook renews whenever the model names another
 * book or brings a new list of them. Clicks go the other way: they change the model or start
 * detached coroutines on it, and the panel follows once the model's values report the change. The
 * body's layout has to exist before the side block is built into it.
 */
#include "widgets/address_book.h"

#include "common/plain_text.h"
#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_address_book.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_parts.h"
#include "widgets/dialog_security.h"
#include "widgets/hover_tooltip.h"
#include "widgets/login.h"
#include "widgets/peer_card.h"
#include "widgets/peer_tab_page.h"
#include "widgets/toast.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QAction>
#include <QEnterEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcAddressBook, "brisen.home.address_book")

namespace address_book_panel_impl {

// Colours here are written as alpha, red, green, blue; the leading FF makes them opaque, and
// QColor::fromRgba keeps that alpha.
constexpr QRgb kAbAccent = 0xFF0071FF;
constexpr QRgb kAbAmberInfo = 0xFFFFC107;
constexpr int kAccessIconSize = 12;
// Counted as QString::size counts, in UTF-16 units, so a character outside the basic plane takes
// two of the 300.
constexpr int kNoteLimit = 300;
constexpr int kDropdownHeightLandscape = 48;
constexpr int kDropdownHeightPortrait = 40;
constexpr int kDropdownMaxListHeight = 320;
// The book's own name, while the display text holds the translated one. An empty name marks the
// divider row, which the delegate, fillList and the filter all rely on.
constexpr int kNameRole = Qt::UserRole + 1;
constexpr int kSelectorTooltipWaitMs = 500; // the book's name over the selector and its rows

// An icon of the access line: its tooltip shows as soon as the pointer is over it.
class InstantTooltipIcon : public QLabel {
public:
  // The size is fixed here and does not come from the pixmap, so an icon can be made with an empty
  // pixmap and get its picture later, as buildAbPermission does.
  InstantTooltipIcon(const QString& name, const QPixmap& icon, const QString& tip, QWidget* parent = nullptr) : QLabel(parent) {
    setObjectName(name);
    setPixmap(icon);
    setToolTip(tip);
    setFixedSize(kAccessIconSize, kAccessIconSize);
  }

protected:
  void enterEvent(QEnterEvent* event) override {
    // The point is the icon's lower left corner, so the tip opens below the icon and not under the
    // pointer.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
    QLabel::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    QToolTip::hideText();
    QLabel::leaveEvent(event);
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) return true; // shown already, without the toolkit's wait
    return QLabel::event(event);
  }
};

// The selector's rows: the names at 36, the divider a line at 4.
class AbDropdownDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!index.data(kNameRole).toString().isEmpty()) {
      // The option is const, so eliding is set on a copy.
      QStyleOptionViewItem elided(option);
      elided.textElideMode = Qt::ElideRight;
      QStyledItemDelegate::paint(painter, elided, index);
      return;
    }
    painter->fillRect(QRect(option.rect.left() + 8, option.rect.center().y(), option.rect.width() - 16, 1),
                      option.palette.color(QPalette::Mid));
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // fillList adds up the same two heights to size the list, so a new kind of row has to be given
    // its height in both places.
    const int height = index.data(kNameRole).toString().isEmpty() ? AbDropdown::kDividerHeight : AbDropdown::kItemHeight;
    return {QStyledItemDelegate::sizeHint(option, index).width(), height};
  }
};

// Up, Down, Page Up and Page Down typed in the selector's search field move through its list.
class AbSearchKeys : public QObject {
public:
  AbSearchKeys(QListView* list, QObject* parent) : QObject(parent), m_list(list) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !m_list) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown) return false;
    // The list gets the key while the focus stays in the field, so the user can go on typing.
    // Returning true afterwards keeps the field from handling the same key as a cursor move.
    QCoreApplication::sendEvent(m_list, event);
    return true;
  }

private:
  QPointer<QListView> m_list;
};

QLabel* abTitleLabel(const QString& text, int pixelSize, QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setFont(sized(label->font(), pixelSize));
  return label;
}

// ---- The switches of the tag menu

QCoro::Task<bool> readAbSwitch(QPointer<AppContext> app, QString key) {
  // The parameters are taken by value, since a coroutine's frame keeps copies but not what a
  // reference points to. Just the stored text "Y" counts as on; an unset or other value reads as
  // off.
  if (!app) co_return false;
  co_return core(*app).mainGetLocalOption(key) == QLatin1String("Y");
}

enum class AbSwitch { sortTags, filterByIntersection };

// Stores a switch and then sets the matching value of the model. Turning on sortTags, for example,
// writes "Y" under "sync-ab-tags" and then sets ab.sortTags, whose subscription in the panel
// refills the chips in sorted order. Turning a switch off stores the build's own "no" value, not a
// fixed text.
QCoro::Task<void> writeAbSwitch(QPointer<AppContext> app, QPointer<FFI> session, AbSwitch which, bool on) {
  if (!app || !session) co_return;
  const QString key = which == AbSwitch::sortTags ? QStringLiteral("sync-ab-tags") : QStringLiteral("filter-ab-by-intersection");
  // The model follows the store: a refused switch stays as it was.
  if (!co_await writeOrShowStored(*app, core(*app).mainSetLocalOption(key, on ? QStringLiteral("Y") : app->buildFlags().defaultOptionNo())))
    co_return;
  // The app or the session may have gone during the wait, so both are checked again before the
  // model is touched.
  if (!app || !session) co_return;
  AbModel& ab = session->abModel();
  if (which == AbSwitch::sortTags) ab.sortTags.set(on);
  else ab.filterByIntersection.set(on);
}

// Here the model's own setShouldAsync does the storing, so there is no value to set afterwards.
// Nothing is used after the wait, which is why one check at the start is enough.
QCoro::Task<void> writeAbSyncSwitch(QPointer<FFI> session, bool on) {
  if (!session) co_return;
  co_await writeOrShowStored(session->app(), session->abModel().setShouldAsync(on));
}

// The tick is read from the store through `key`, while `setter` does the writing, so both must
// mean the same option or the tick would not follow a click. Whether the entry is enabled is
// worked out once, here; the tag menu builds its entries anew at each opening and so picks up a
// changed restriction then.
std::shared_ptr<MenuEntryBase> abSwitchEntry(AppContext& app, const QString& text, const QString& key,
                                             MenuEntrySwitch::Setter setter) {
  const QPointer<AppContext> appRef(&app);
  MenuEntryOptions options;
  options.dismissOnClicked = true;
  options.enabled = std::make_shared<Rx<bool>>(!isOptionFixed(app, key));
  return std::make_shared<MenuEntrySwitch>(
      SwitchType::scheckbox, translate(app, text), [appRef, key] { return readAbSwitch(appRef, key); }, std::move(setter),
      std::nullopt, options);
}

// ---- The add-ID dialog

QWidget* addIdLabel(AppContext& app, const QString& title, bool idLabel) {
  // The id's label is the same in every language.
  auto* label = idLabel ? abTitleLabel(QStringLiteral("<span style=\"color:red\">*</span>ID"), 14)
                        : abTitleLabel(translate(app, title), 14);
  if (idLabel) label->setTextFormat(Qt::RichText);
  // A common least width lines up the labels of the rows.
  label->setMinimumWidth(100);
  // Level with the middle of the field beside it.
  label->setContentsMargins(0, 8, 0, 0);
  return label;
}


// The add-ID dialog: the id, alias, password of a shared book, a note of at most kNoteLimit
// characters and the book's tags to pick; a submission checks the id and adds the peer.
class AddIdDialog : public DialogBody<bool>, public std::enable_shared_from_this<AddIdDialog> {
public:
  AddIdDialog(AppContext& app, FFI& session, QStringList tags, bool shared, bool portrait)
      : m_app(app), m_context(&app), m_session(session), m_sessionRef(&session), m_shared(shared), m_portrait(portrait),
        m_tags(std::move(tags)) {}

  QWidget* build(QWidget*) override {
    QWidget* content = buildContent();
    // The coroutine holds a shared pointer to the dialog, so the object outlives a close during
    // the wait. shared_from_this needs the dialog to be owned by a shared_ptr, as addIdToCurrentAb
    // makes it; otherwise it throws.
    auto submit = [this] { startDetached(run(shared_from_this()), lcAddressBook(), "adding an id"); };
    auto cancel = [this] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(m_app, dialog_parts::plainTitle(m_app, QStringLiteral("Add ID")), content, submit, cancel);
  }

  // Enter pressed again while the book is asked would add the peer twice: the book's own check
  // reads peers that the pull after the first add has not brought yet.
  static QCoro::Task<void> run(std::shared_ptr<AddIdDialog> self) {
    if (!self->m_context || !self->m_sessionRef || self->m_busy || !self->m_id) co_return;
    // Busy is set before the first wait, so a second Enter ends at the check above. The error of
    // the last attempt goes at the same moment. Busy is taken back in showError; the other ways
    // out close the dialog or find its owners gone.
    self->setState([self] {
      self->m_busy = true;
      self->m_error.reset();
      self->sync();
    });
    const QString id = trimID(self->m_id->text());
    // Submitting without an id counts as a cancel and shows no error.
    if (id.isEmpty()) {
      self->close(std::nullopt);
      co_return;
    }
    AbModel& ab = self->m_session.abModel();
    // An id the book is already known to hold is refused before any call. The dialog stays open
    // with what was typed, so the user can correct the id.
    if (ab.idContainByCurrent(id)) {
      self->showError(translate(self->m_app, QStringLiteral("ID already exists")));
      co_return;
    }
    // The password of a shared book goes as typed: spaces may be part of it.
    const QString alias = self->m_alias ? self->m_alias->text().trimmed() : QString();
    // The form has a password field just for a shared book; for a personal one the password goes
    // out empty.
    const QString password = self->m_shared && self->m_password ? self->m_password->text() : QString();
    const QString note = self->m_note ? self->m_note->toPlainText() : QString();
    const std::optional<QString> error = co_await ab.addIdToCurrent(id, alias, password, self->m_selectedTags(), note);
    // Past the wait the references m_app and m_session can be used only while both guards still
    // hold, since close and showError lead back into the window.
    if (!self->m_context || !self->m_sessionRef) co_return;
    // No text means success. A text is the reason of the refusal and is shown as it came, without
    // translation here.
    if (!error) {
      self->close(true);
      co_return;
    }
    self->showError(*error);
  }

private:
  // Builds the form from top to bottom. The grid has to exist before the first addRow, and sync
  // comes last, since it sets the visibility of the progress bar and the error of the id field
  // that were made above it.
  QWidget* buildContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("addIdContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    m_grid->setColumnStretch(1, 1);
    addIdRow();
    m_alias = new QLineEdit;
    m_alias->setObjectName(QStringLiteral("abAddAlias"));
    addRow(addIdLabel(m_app, QStringLiteral("Alias"), false),
           new DialogTextField(m_app, m_alias, {.title = titleInside(QStringLiteral("Alias")), .autoFocus = false}));
    if (m_shared) addPasswordRow();
    addNoteRow();
    column->addLayout(m_grid);
    if (!m_tags.isEmpty()) addTags(column);
    if (m_shared) addShareWarning(column);
    m_progress = security_dialog_parts::thinProgressBar();
    column->addWidget(m_progress);
    sync();
    return content;
  }

  // A row of the form: the label to the left, or in portrait only the field (its title inside).
  void addRow(QWidget* label, QWidget* field) {
    // The label was made without a parent, so in portrait, where no layout takes it over, it has
    // to be deleted here.
    if (!m_portrait) m_grid->addWidget(label, m_row, 0, Qt::AlignLeft | Qt::AlignTop);
    else delete label;
    field->setMinimumWidth(200);
    // In landscape the field sits in column 1 beside its label. In portrait it starts at column 0
    // and spans both, so it takes the full width.
    m_grid->addWidget(field, m_row, m_portrait ? 0 : 1, 1, m_portrait ? 2 : 1);
    ++m_row;
  }
  // The counterpart of the label dropped in addRow: a portrait field carries its title itself, a
  // landscape one gets an empty title.
  QString titleInside(const QString& title) const { return m_portrait ? translate(m_app, title) : QString(); }

  void addIdRow() {
    m_id = new QLineEdit;
    m_id->setObjectName(QStringLiteral("abAddId"));
    IDTextInputFormatter::attach(*m_id);
    m_idField = new DialogTextField(m_app, m_id, {.title = m_portrait ? QStringLiteral("ID") : QString()});
    m_idField->errorLabel()->setWordWrap(true);
    // A long error wraps, but the label stops growing at five lines: with a line spacing of 16
    // that is 80 pixels.
    m_idField->errorLabel()->setMaximumHeight(m_idField->errorLabel()->fontMetrics().lineSpacing() * 5);
    addRow(addIdLabel(m_app, QStringLiteral("ID"), true), m_idField);
  }

  void addPasswordRow() {
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("abAddPassword"));
    // The field starts obscured, the eye starts crossed out and m_passwordVisible starts false.
    // The three have to agree, since togglePasswordVisible flips the flag and derives the other
    // two from it.
    m_passwordField = new DialogTextField(
        m_app, m_password, {.title = titleInside(QStringLiteral("Password")), .obscureText = true, .autoFocus = false});
    m_eye = new QAction(m_passwordField);
    m_eye->setObjectName(QStringLiteral("passwordEye"));
    m_eye->setIcon(dialogIcon(DialogIcon::visibilityOff, MyTheme::of(m_app).colorScheme.primary, 20));
    // The field is the connection's context, so the connection ends with it and the lambda is not
    // called for a field that is gone.
    QObject::connect(m_eye, &QAction::triggered, m_passwordField, [this] { setState([this] { togglePasswordVisible(); }); });
    m_passwordField->setSuffixAction(m_eye);
    addRow(addIdLabel(m_app, QStringLiteral("Password"), false), m_passwordField);
  }

  void togglePasswordVisible() {
    m_passwordVisible = !m_passwordVisible;
    if (m_passwordField) m_passwordField->setObscured(!m_passwordVisible);
    if (m_eye)
      m_eye->setIcon(dialogIcon(m_passwordVisible ? DialogIcon::visibility : DialogIcon::visibilityOff,
                                MyTheme::of(m_app).colorScheme.primary, 20));
  }

  void addNoteRow() {
    auto* noteBox = new QWidget;
    auto* noteColumn = new QVBoxLayout(noteBox);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->setSpacing(2);
    if (m_portrait) noteColumn->addWidget(abTitleLabel(translate(m_app, QStringLiteral("Note")), 12));
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("abAddNote"));
    // Tab moves on to the next field instead of being typed into the note.
    m_note->setTabChangesFocus(true);
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                              .arg(MyTheme::of(m_app).hintColor.name()));
    m_noteCounter = new QLabel(QStringLiteral("0/%1").arg(kNoteLimit));
    m_noteCounter->setObjectName(QStringLiteral("abAddNoteCounter"));
    m_noteCounter->setFont(sized(m_noteCounter->font(), 12));
    QObject::connect(m_note, &QPlainTextEdit::textChanged, m_note, [this] { fitNote(); });
    // An empty editor reports no change, so the first height and count are set by hand.
    fitNote();
    noteColumn->addWidget(m_note);
    noteColumn->addWidget(m_noteCounter, 0, Qt::AlignRight);
    addRow(addIdLabel(m_app, QStringLiteral("Note"), false), noteBox);
  }

  // Cuts the note at the limit, keeping the cursor, counts it and sizes the box to its lines.
  void fitNote() {
    if (!m_note) return;
    const QString text = m_note->toPlainText();
    // setPlainText reports a change itself, so fitNote runs once more inside this call; that inner
    // run finds 300 characters and skips the cut, which ends the recursion. The new text resets
    // the cursor, hence the saved position: after a paste up to 320 characters, a cursor at 310
    // goes to 300 and one at 120 stays at 120.
    if (text.size() > kNoteLimit) {
      QTextCursor cursor = m_note->textCursor();
      const int position = std::min(cursor.position(), kNoteLimit);
      m_note->setPlainText(text.left(kNoteLimit));
      cursor = m_note->textCursor();
      cursor.setPosition(position);
      m_note->setTextCursor(cursor);
    }
    // The text is read again, because the cut above may have shortened it.
    if (m_noteCounter) m_noteCounter->setText(QStringLiteral("%1/%2").arg(m_note->toPlainText().size()).arg(kNoteLimit));
    const int blocks = m_note->document()->blockCount();
    const int lines = std::clamp(blocks, 1, 3);
    // Up to 3 lines the box grows; beyond, it scrolls.
    m_note->setVerticalScrollBarPolicy(blocks > 3 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The height is the lines plus the document's margin and the frame on both sides, and 8 to
    // spare. Two lines at a spacing of 17, with a margin of 4 and a frame of 1, give 34 + 8 + 2 +
    // 8 = 52.
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * lines + 2 * int(m_note->document()->documentMargin()) +
                           2 * m_note->frameWidth() + 8);
    refitDialog(m_note);
  }

  void addTags(QVBoxLayout* column) {
    column->addWidget(abTitleLabel(translate(m_app, QStringLiteral("Tags")), 14));
    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("abAddTags"));
    auto* flow = new FlowLayout(4, 4, chips);
    flow->setContentsMargins(0, 0, 0, 0);
    AbModel& ab = m_session.abModel();
    for (const QString& tag : m_tags) {
      // The chips share m_selectedTags, so a tap on one changes the list that they all are given.
      // They get no session, unlike the panel's chips in a book that can be written.
      flow->addWidget(new AddressBookTag(
          m_app, tag, ab.getCurrentAbTagColor(tag), m_selectedTags,
          [this, tag] {
            // A tap toggles the tag in the dialog's own list. The panel's selection is not
            // touched, and the book sees the picks when run submits them.
            m_selectedTags.update([&tag](QStringList& selected) {
              if (selected.contains(tag)) selected.removeAll(tag);
              else selected << tag;
            });
          },
          nullptr));
    }
    column->addWidget(chips);
  }

  void addShareWarning(QVBoxLayout* column) {
    auto* warning = new QWidget;
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(new DialogIconWidget(DialogIcon::info, QColor::fromRgba(kAbAmberInfo), 16), 0, Qt::AlignTop);
    auto* tip = abTitleLabel(translate(m_app, QStringLiteral("share_warning_tip")), 12);
    tip->setObjectName(QStringLiteral("shareWarning"));
    tip->setWordWrap(true);
    row->addWidget(tip, 1);
    column->addWidget(warning);
  }

  void showError(const QString& error) {
    // This is the way back from busy to an editable form: without it a refused submission would
    // leave the dialog ignoring Enter. The text is captured by value, so it does not depend on the
    // caller's string.
    setState([this, error] {
      m_busy = false;
      m_error = error;
      sync();
    });
  }

  void sync() {
    if (m_progress) m_progress->setVisible(m_busy);
    if (m_idField) {
      // An unset error clears the text. The dialog is fitted again either way, as the error line
      // changes the height of the field.
      m_idField->setErrorText(m_error);
      refitDialog(m_idField);
    }
  }

  // Each of the two references has a guarded pointer to the same object beside it. The references
  // serve the code that runs while the dialog is shown; the guards tell a resumed coroutine
  // whether they may still be used.
  AppContext& m_app;
  const QPointer<AppContext> m_context;
  FFI& m_session;
  const QPointer<FFI> m_sessionRef;
  const bool m_shared;
  const bool m_portrait;
  const QStringList m_tags; // the book's, copied at opening
  bool m_busy = false;
  bool m_passwordVisible = false;
  Rx<QStringList> m_selectedTags;
  std::optional<QString> m_error;
  QGridLayout* m_grid = nullptr; // while building
  int m_row = 0;
  QPointer<DialogTextField> m_idField;
  QPointer<QLineEdit> m_id;
  QPointer<QLineEdit> m_alias;
  QPointer<DialogTextField> m_passwordField;
  QPointer<QLineEdit> m_password;
  QPointer<QAction> m_eye;
  QPointer<QPlainTextEdit> m_note;
  QPointer<QLabel> m_noteCounter;
  QPointer<QProgressBar> m_progress;
};

// ---- The add-tag dialog

struct AddTagState {
  // Set at a submission and taken back when a name is refused; in between another Enter does
  // nothing. The state is shared by the dialog's builder and its submit callback, while the
  // widgets are held by guarded pointers, as the dialog deletes them.
  bool busy = false;
  QPointer<QLineEdit> field;
  QPointer<QProgressBar> progress;
  void sync() {
    if (progress) progress->setVisible(busy);
  }
};

void submitAddTag(AppContext& app, AbModel& ab, const std::shared_ptr<AddTagState>& state, DialogSetState setState,
                  DialogClose<bool> close) {
  // Checks the typed names and hands them to the book. Closing with no value means a cancel,
  // closing with true a submission; a refused name leaves the dialog open.
  if (state->busy || !state->field) return;
  setState([state] {
    state->busy = true;
    state->sync();
  });
  const QString text = state->field->text().trimmed();
  if (text.isEmpty()) {
    close(std::nullopt);
    return;
  }
  const QStringList names = abSplitTagNames(text);
  // The panel puts a chip named kUntagged before the book's own tags, and chips toggle by name, so
  // a real tag of that name would be selected together with it. The translated name is refused
  // too. One forbidden name among several refuses them all, and nothing is added.
  for (const QString& forbidden : {kUntagged, translate(app, kUntagged)}) {
    if (!names.contains(forbidden)) continue;
    ToastOptions red;
    red.kind = ToastKind::error;
    showToast(app, QStringLiteral("%1 \"%2\"").arg(translate(app, QStringLiteral("Tag name cannot be")), forbidden), red);
    setState([state] {
      state->busy = false;
      state->sync();
    });
    return;
  }
  // A text of separators alone, such as ",;", is not empty but gives no names, so nothing is sent.
  // Otherwise the adding runs detached and the dialog closes without waiting for it.
  if (!names.isEmpty()) startDetached(ab.addTags(names), lcAddressBook(), "adding tags");
  close(true);
}

// Out of sight at once, deleted once the event that replaced it is over: it may be the sender.
void dropLater(QWidget* part) {
  // A hidden widget takes no room in its layout, so the replacement can stand in its place before
  // the deletion has run.
  part->hide();
  part->deleteLater();
}

} // namespace address_book_panel_impl

namespace abpanel = address_book_panel_impl;

// ---- Shared pieces

MenuConfig abMenuConfig() {
  MenuConfig config;
  config.commonColor = QColor::fromRgba(abpanel::kAbAccent);
  config.height = 20;
  config.dividerHeight = 3;
  return config;
}

std::shared_ptr<MenuEntryButton> getEntry(const QString& text, std::function<void()> action) {
  MenuEntryOptions options;
  options.dismissOnClicked = true;
  // The text is copied into the lambda, because the menu calls it later, when it has a style to
  // give.
  return std::make_shared<MenuEntryButton>([text](const MenuTextStyle& style) -> QWidget* { return new MenuText(text, style); },
                                           std::move(action), std::nullopt, options);
}

// Puts the personal book first, then a divider, then the rest sorted without regard to case. The
// names "team", kMyAddressBook and "Alpha" give kMyAddressBook, "", "Alpha", "team". The divider
// is prepended before the personal name, as each prepend goes to the very front. With no other
// book there is no divider.
QStringList abDropdownItems(const QStringList& names) {
  QStringList items = names;
  const bool personal = items.removeAll(kMyAddressBook) > 0;
  std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  if (personal) {
    if (!items.isEmpty()) items.prepend(QString());
    items.prepend(kMyAddressBook);
  }
  return items;
}

QStringList abSplitTagNames(const QString& text) {
  // Runs of separators count as one, so "a, b;;c" gives a, b and c, and a tag name cannot hold a
  // space. The Unicode option makes \s match the spaces of other scripts too. The expression is
  // compiled once, at the first call.
  static const QRegularExpression separators(QStringLiteral("[\\s,;\\n]+"), QRegularExpression::UseUnicodePropertiesOption);
  // A comma at either end would give an empty name, which no book wants.
  return text.trimmed().split(separators, Qt::SkipEmptyParts);
}

// ---- The book selector

AbDropdown::AbDropdown(AppContext& app, const AbModel& ab, const QStringList& names, QString current, bool portrait,
                       QWidget* parent)
    : QWidget(parent), m_app(app), m_ab(ab), m_items(abDropdownItems(names)), m_current(std::move(current)) {
  setObjectName(QStringLiteral("abDropdown"));
  setFixedHeight(portrait ? abpanel::kDropdownHeightPortrait : abpanel::kDropdownHeightLandscape);
  // The widget draws itself and is no button, so it has to ask for focus by Tab and click for
  // keyPressEvent to be reached.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The tip gives the whole name, since paintEvent may cut it short.
  setToolTip(plainToolTip(m_ab.translatedName(m_current)));
  HoverTooltip::install(this, abpanel::kSelectorTooltipWaitMs);
}

AbDropdown::~AbDropdown() = default;

QWidget* AbDropdown::popup() const { return m_popup; }
QLineEdit* AbDropdown::searchField() const { return m_search; }
QListView* AbDropdown::listView() const { return m_list; }

void AbDropdown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
  constexpr int kArrow = 20;
  // Leaves 8 on either side and 20 for the arrow. A selector 200 wide has its text from 8 to 172,
  // where the arrow begins, so a long name is elided before it would run under the arrow.
  const QRect label = rect().adjusted(8, 0, -(8 + kArrow), 0);
  QFont font = sized(p.font(), 14);
  p.setFont(font);
  p.setPen(text);
  const QString name = m_ab.translatedName(m_current);
  p.drawText(label, Qt::AlignCenter, QFontMetrics(font).elidedText(name, Qt::ElideRight, label.width()));
  p.drawPixmap(width() - 8 - kArrow, (height() - kArrow) / 2,
               tintedAssetPixmap(QStringLiteral("assets/arrow_drop_down.svg"), text, kArrow, devicePixelRatioF()));
}

void AbDropdown::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the selector before the release opens nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) showPopup();
}

void AbDropdown::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Down) {
    showPopup();
    return;
  }
  QWidget::keyPressEvent(event);
}

void AbDropdown::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

void AbDropdown::showPopup() {
  // The selector is disabled when the choice of book is fixed (see buildAbDropdown), and then no
  // list opens by mouse or key.
  if (!isEnabled()) return;
  if (m_popup) m_popup->deleteLater();
  auto* popup = new QFrame(this, Qt::Popup);
  popup->setObjectName(QStringLiteral("abDropdownPopup"));
  // Qt closes a popup window at a click outside it, and this attribute then deletes it. The field,
  // the list and the model are its children or grandchildren and go with it.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(4);
  auto* search = new QLineEdit(popup);
  search->setObjectName(QStringLiteral("abDropdownSearch"));
  search->setPlaceholderText(translate(m_app, QStringLiteral("Search")));
  search->setClearButtonEnabled(true);
  column->addWidget(search);
  auto* list = new QListView(popup);
  list->setObjectName(QStringLiteral("abDropdownList"));
  list->setFrameShape(QFrame::NoFrame);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The divider is lower than the names, so the view has to ask the delegate for the height of
  // each row.
  list->setUniformItemSizes(false);
  list->setMouseTracking(true);
  list->setItemDelegate(new abpanel::AbDropdownDelegate(list));
  HoverTooltip::install(list->viewport(), abpanel::kSelectorTooltipWaitMs,
                        [list](QPoint pos) { return list->indexAt(pos).data(Qt::ToolTipRole).toString(); });
  m_model = new QStandardItemModel(list);
  list->setModel(m_model);
  column->addWidget(list);
  m_popup = popup;
  m_search = search;
  m_list = list;
  // fillList works through m_model and m_list, so it comes after they are set. It also fixes the
  // list's height, so it comes before the popup is sized.
  fillList();

  connect(search, &QLineEdit::textChanged, this, &AbDropdown::filter);
  connect(list, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (index.flags().testFlag(Qt::ItemIsEnabled)) choose(index.data(abpanel::kNameRole).toString());
  });
  // Enter takes the highlighted row. If the filter has hidden that row, the first shown row that
  // can be picked takes its place: with "Beta" current and "al" typed, Enter chooses "Alpha".
  connect(search, &QLineEdit::returnPressed, this, [this] {
    if (!m_list) return;
    QModelIndex index = m_list->currentIndex();
    if (!index.isValid() || m_list->isRowHidden(index.row())) {
      for (int row = 0; row < m_model->rowCount(); ++row)
        if (!m_list->isRowHidden(row) && m_model->item(row)->isEnabled()) {
          index = m_model->index(row, 0);
          break;
        }
    }
    if (index.isValid() && index.flags().testFlag(Qt::ItemIsEnabled)) choose(index.data(abpanel::kNameRole).toString());
  });
  search->installEventFilter(new abpanel::AbSearchKeys(list, search));
  // As wide as the selector, but at least 160: under a selector 120 wide the list is still 160.
  popup->setFixedWidth(std::max(width(), 160));
  popup->adjustSize();
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
  // The field has the focus from the start, so typing filters at once, and AbSearchKeys passes the
  // arrow keys on to the list.
  search->setFocus(Qt::PopupFocusReason);
}

void AbDropdown::fillList() {
  m_model->clear();
  const AbModel& ab = m_ab;
  for (const QString& name : m_items) {
    auto* item = new QStandardItem;
    item->setData(name, abpanel::kNameRole);
    if (name.isEmpty()) {
      // Without flags the divider can be neither selected nor chosen.
      item->setFlags(Qt::NoItemFlags);
    } else {
      const QString shown = ab.translatedName(name);
      item->setText(shown);
      item->setToolTip(plainToolTip(shown));
      item->setFont(sized(m_list->font(), 14));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    m_model->appendRow(item);
  }
  const int current = int(m_items.indexOf(m_current));
  // A current book that is not in the list leaves no row highlighted.
  if (current >= 0) m_list->setCurrentIndex(m_model->index(current, 0));
  // With names at 36 and the divider at 4, three books and a divider need 112, and 4 more make
  // 116. Nine books and a divider would need 332 and are held at 320, where the list scrolls.
  int listHeight = 0;
  for (const QString& name : m_items) listHeight += name.isEmpty() ? kDividerHeight : kItemHeight;
  m_list->setFixedHeight(std::min(listHeight + 4, abpanel::kDropdownMaxListHeight));
}

void AbDropdown::setBooks(const QStringList& names, const QString& current) {
  QStringList items = abDropdownItems(names);
  // The lists are compared after ordering, so the same books in another order change nothing.
  // Returning early leaves an open list as it is, with its highlighted row and scroll position.
  if (items == m_items && current == m_current) return;
  m_items = std::move(items);
  m_current = current;
  setToolTip(plainToolTip(m_ab.translatedName(m_current)));
  update();
  if (!m_list) return;
  // Refilling clears the model and with it which rows were hidden, so the typed filter has to be
  // applied again afterwards.
  fillList();
  filter(m_search ? m_search->text() : QString());
  if (m_popup) m_popup->adjustSize();
}

void AbDropdown::filter(const QString& text) {
  if (!m_list) return;
  const QString wanted = text.toLower();
  // An empty search shows every row. Any other text hides the divider as well, since its empty
  // name contains nothing.
  for (int row = 0; row < m_model->rowCount(); ++row)
    m_list->setRowHidden(row, !m_model->item(row)->data(abpanel::kNameRole).toString().toLower().contains(wanted));
}

// The rows left by the filter, by the books' own names, from the top down. A divider that is shown
// appears as an empty string; with no list open the result is empty.
QStringList AbDropdown::visibleItems() const {
  QStringList shown;
  if (!m_list) return shown;
  for (int row = 0; row < m_model->rowCount(); ++row)
    if (!m_list->isRowHidden(row)) shown << m_model->item(row)->data(abpanel::kNameRole).toString();
  return shown;
}

void AbDropdown::choose(const QString& name) {
  // The divider's empty name is refused, and so is a book that setBooks has taken out of the list
  // meanwhile.
  if (name.isEmpty() || !m_items.contains(name)) return;
  if (m_popup) m_popup->close();
  // The selector keeps showing the old book here. Its name changes through setBooks, once the
  // model has reported the new current book.
  emit chosen(name);
}

// ---- The panel

AddressBook::AddressBook(FFI& session, PeersView::Options viewOptions, QWidget* parent)
    : QWidget(parent), m_session(session), m_app(session.app()) {
  AppContext& app = m_app;
  setObjectName(QStringLiteral("AddressBook"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);

  auto* loginPage = new QWidget(this);
  auto* loginColumn = new QVBoxLayout(loginPage);
  auto* login = new QPushButton(translate(app, QStringLiteral("Login")), loginPage);
  login->setObjectName(QStringLiteral("abLogin"));
  connect(login, &QPushButton::clicked, this,
          [this] { startDetached(loginDialog(m_app, m_session), lcAddressBook(), "the login dialog"); });
  loginColumn->addWidget(login, 0, Qt::AlignCenter);
  // The button is kept, not its page; refreshState reaches the page as the button's parent.
  m_login = login;
  m_stack->addWidget(loginPage);

  m_networkError = netWorkErrorWidget(app, m_session.userModel(), this);
  m_stack->addWidget(m_networkError);

  m_content = new QWidget(this);
  m_content->setObjectName(QStringLiteral("abContent"));
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_progress = security_dialog_parts::thinProgressBar();
  m_progress->setObjectName(QStringLiteral("abLoading"));
  column->addWidget(m_progress);
  AbModel& ab = session.abModel();
  // The banners watch the panel's own values, which refreshState copies from the model. They
  // therefore need no new subscription when another book becomes current.
  QWidget* pullBanner = buildErrorBanner(app, [&ab] { ab.clearPullErrors(); }, m_pullError, m_currentLoading, m_content);
  pullBanner->setObjectName(QStringLiteral("abPullError"));
  column->addWidget(pullBanner);
  // The current book is looked up at the click, so the error cleared belongs to the book shown
  // then.
  QWidget* pushBanner = buildErrorBanner(app, [&ab] { ab.current().pushError.set(QString()); }, m_pushError, m_currentLoading,
                                         m_content);
  pushBanner->setObjectName(QStringLiteral("abPushError"));
  column->addWidget(pushBanner);
  m_body = new QWidget(m_content);
  m_body->setObjectName(QStringLiteral("abBody"));
  column->addWidget(m_body, 1);
  m_view = new AddressBookPeersView(session, std::move(viewOptions), m_body);
  m_stack->addWidget(m_content);

  // Three reactions, from the lightest to the heaviest: `state` touches the page, bar and banners,
  // `sideParts` also refills the side block in place, and `side` also builds that block anew. A
  // subscription should take the lightest that shows its change, since a rebuild closes an open
  // book list.
  const auto state = [this] { refreshState(); };
  const auto side = [this] {
    refreshState();
    rebuildSide();
  };
  const auto sideParts = [this] {
    refreshState();
    refreshSide();
  };
  UserModel& user = session.userModel();
  user.userName.subscribe(this, [side](const QString&) { side(); });
  user.networkError.subscribe(this, [state](const QString&) { state(); });
  ab.listPullError.subscribe(this, [state](const QString&) { state(); });
  ab.currentName_.subscribe(this, [this, sideParts](const QString&) {
    followCurrentBook();
    sideParts();
  });
  // A pull may put a new object under the same name, so the current book is followed anew here
  // too, not just when its name changes.
  ab.addressBooks.subscribe(this, [this, sideParts](const AbBooks&) {
    followCurrentBook();
    sideParts();
  });
  ab.legacyMode.subscribe(this, [side](bool) { side(); });
  ab.sortTags.subscribe(this, [sideParts](bool) { sideParts(); });
  app.peerViewState().hideAbTagsPanel.subscribe(this, [this](bool hide) {
    if (m_side) m_side->setVisible(!hide);
  });
  app.stateGlobal().isPortrait.subscribe(this, [this](bool) {
    // The body comes first: rebuildSide inserts its block into the layout that rebuildBody makes.
    rebuildBody();
    rebuildSide();
  });
  followCurrentBook();
  rebuildBody();
  refreshState();
  rebuildSide();
}

AddressBook::~AddressBook() = default;

void AddressBook::followCurrentBook() {
  // Deleting the old watcher ends the subscriptions made in its name, so a book left behind no
  // longer refreshes the panel. The calls to this method come from the constructor and from
  // subscriptions held by the panel itself, so the watcher is not deleted from within one of its
  // own callbacks.
  delete m_bookWatch;
  m_bookWatch = new QObject(this);
  BaseAb& book = m_session.abModel().current();
  const auto state = [this] { refreshState(); };
  const auto side = [this] {
    refreshState();
    refreshSide();
  };
  // Tags and their colours change the chips; the other four values touch just the page, bar and
  // banners, so a load that starts or ends leaves the chips alone.
  book.tags.subscribe(m_bookWatch, [side](const QStringList&) { side(); });
  book.tagColors.subscribe(m_bookWatch, [side](const TagColors&) { side(); });
  book.peers.subscribe(m_bookWatch, [state](const PeerList&) { state(); });
  book.loading.subscribe(m_bookWatch, [state](bool) { state(); });
  book.pullError.subscribe(m_bookWatch, [state](const QString&) { state(); });
  book.pushError.subscribe(m_bookWatch, [state](const QString&) { state(); });
}

void AddressBook::refreshState() {
  UserModel& user = m_session.userModel();
  AbModel& ab = m_session.abModel();
  // The order decides: without a user the login page shows even if there is a network error, and
  // the error page shows before any content.
  if (user.userName().isEmpty()) m_stack->setCurrentWidget(m_login->parentWidget());
  else if (!user.networkError().isEmpty()) m_stack->setCurrentWidget(m_networkError);
  else m_stack->setCurrentWidget(m_content);
  const bool loading = ab.current().loading();
  // The bar is for a book with nothing to show yet; loading a filled book again does not bring it
  // up.
  m_progress->setVisible(loading && ab.currentAbEmpty());
  m_currentLoading.set(loading);
  m_pullError.set(ab.abPullError());
  m_pushError.set(ab.current().pushError());
}

void AddressBook::rebuildBody() {
  const bool portrait = m_app.stateGlobal().isPortrait();
  // An unchanged orientation keeps the layout, so the view is not laid out again for nothing.
  if (m_body->layout() && portrait == m_portraitBody) return;
  m_portraitBody = portrait;
  // A widget can hold one layout, so the old one goes before the new one is made. Deleting a
  // layout leaves its widgets alive: the view stays a child of m_body and is added again below.
  delete m_body->layout();
  QBoxLayout* box = portrait ? static_cast<QBoxLayout*>(new QVBoxLayout(m_body)) : new QHBoxLayout(m_body);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(portrait ? 8 : 12);
  // The block was built for the other orientation. Setting m_side to null keeps the rebuildSide
  // that follows from dropping it a second time.
  if (m_side) abpanel::dropLater(std::exchange(m_side, nullptr));
  box->addWidget(m_view, 1);
}

void AddressBook::rebuildSide() {
  const bool portrait = m_app.stateGlobal().isPortrait();
  // The old block goes once the event that brought the change is over: its selector or a chip may
  // be the sender.
  if (m_side) abpanel::dropLater(m_side); // still a child: it never outlives the window
  // These point into the block that is going away. They are cleared first because the builders
  // below set just the ones they make, and refreshSide reads a null m_selector or m_access as a
  // part that is not shown.
  m_selector = nullptr;
  m_menuButton = nullptr;
  m_tagsScroll = nullptr;
  m_tags = nullptr;
  m_access = nullptr;
  if (m_session.userModel().userName().isEmpty()) {
    m_side = nullptr;
    return;
  }
  const ThemeData theme = MyTheme::of(m_app);
  auto* side = new QFrame(m_body);
  side->setObjectName(QStringLiteral("abSide"));
  side->setStyleSheet(QStringLiteral("QFrame#abSide { border: 1px solid %1; border-radius: 8px; }")
                          .arg(MyTheme::color(m_app).border.name(QColor::HexArgb)));
  auto* column = new QVBoxLayout(side);
  column->setContentsMargins(8, 4, 8, 8);
  column->setSpacing(4);
  if (QWidget* selector = buildAbDropdown(portrait)) column->addWidget(selector);
  column->addWidget(buildTagHeader());
  // In landscape the tags take the height left over; in portrait they get no stretch, and fillTags
  // caps their height.
  column->addWidget(buildTags(portrait), portrait ? 0 : 1);
  if (!portrait) column->addWidget(buildAbPermission());
  if (portrait) {
    side->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  } else {
    side->setFixedWidth(kSideWidth);
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  // The cast holds because rebuildBody makes a QBoxLayout for either orientation. Index 0 puts the
  // block left of the peers in landscape and above them in portrait.
  auto* box = static_cast<QBoxLayout*>(m_body->layout());
  box->insertWidget(0, side);
  side->setVisible(!m_app.peerViewState().hideAbTagsPanel());
  m_side = side;
  Q_UNUSED(theme);
}

bool AddressBook::showsSelector() const {
  const AbModel& ab = m_session.abModel();
  // In legacy mode there is no choice of books, and a current name that is not among the books has
  // no row to stand for it.
  return !ab.legacyMode() && ab.addressBookNames().contains(ab.currentName_());
}

void AddressBook::refreshSide() {
  // Only what shows of the books and tags changed: the block, its selector (with its open list)
  // and its menu button stay, so that a pull landing mid-click takes nothing from under the pointer.
  if (!m_side || showsSelector() != (m_selector != nullptr)) {
    rebuildSide();
    return;
  }
  const AbModel& ab = m_session.abModel();
  if (m_selector) m_selector->setBooks(ab.addressBookNames(), ab.currentName_());
  // setWidget would delete the old chips on the spot, and one of them may be the sender of this
  // change. Taking them out first makes them ours to delete later.
  if (QWidget* old = m_tagsScroll->takeWidget()) abpanel::dropLater(old);
  fillTags(m_app.stateGlobal().isPortrait());
  // The old line is kept in a local, as buildAbPermission overwrites m_access. replaceWidget hands
  // back the old layout item, which the caller has to delete; the widget itself is not part of
  // that and is dropped separately. Portrait has no such line.
  if (QWidget* old = m_access) {
    delete m_side->layout()->replaceWidget(old, buildAbPermission());
    abpanel::dropLater(old);
  }
}

QWidget* AddressBook::buildAbDropdown(bool portrait) {
  if (!showsSelector()) return nullptr;
  AbModel& ab = m_session.abModel();
  auto* selector = new AbDropdown(m_app, ab, ab.addressBookNames(), ab.currentName_(), portrait);
  selector->setEnabled(!isOptionFixed(m_app, QStringLiteral("current-ab-name")));
  const QPointer<AppContext> appRef(&m_app);
  const QPointer<FFI> sessionRef(&m_session);
  connect(selector, &AbDropdown::chosen, this, [appRef, sessionRef](const QString& name) {
    if (!appRef || !sessionRef) return;
    startDetached(sessionRef->abModel().setCurrentName(name), lcAddressBook(), "choosing a book");
    // The model has been told by now. An exception while the storing is being started is logged
    // and goes no further, so the choice still holds for this run.
    try {
      startDetached(core(*appRef).setLocalUiOption(QStringLiteral("current-ab-name"), name), lcAddressBook(),
                    "storing the current book");
    } catch (const std::exception& e) {
      qCDebug(lcAddressBook) << "current-ab-name:" << e.what();
    }
  });
  m_selector = selector;
  return selector;
}

QWidget* AddressBook::buildTagHeader() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("abTagHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(abpanel::abTitleLabel(translate(m_app, QStringLiteral("Tags")), 14));
  row->addStretch(1);
  auto* more = new MoreButton(m_app, true, header);
  more->setObjectName(QStringLiteral("abTagMenu"));
  // The press notes where the menu goes and the release opens it. The point is turned into window
  // coordinates and kept as a rectangle of no size, which _showMenu sets against the window's own
  // rectangle.
  connect(more, &MoreButton::pressed, this, [this](QPoint global) {
    const QPointF at = window()->mapFromGlobal(QPointF(global));
    m_menuPos = QRectF(at, at);
  });
  connect(more, &MoreButton::released, this, [this](QPoint) { _showMenu(); });
  row->addWidget(more);
  m_menuButton = more;
  return header;
}

QWidget* AddressBook::buildTags(bool portrait) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("abTagsScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  if (portrait) scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  // Set before fillTags, which puts the chips into it.
  m_tagsScroll = scroll;
  fillTags(portrait);
  return scroll;
}

void AddressBook::fillTags(bool portrait) {
  AbModel& ab = m_session.abModel();
  QStringList names = ab.current().tags();
  // This order is by character code, so "Zoo" comes before "alpha", unlike the book list.
  // kUntagged is added after the sorting and so stays first.
  if (ab.sortTags()) std::sort(names.begin(), names.end());
  names.prepend(kUntagged);
  const std::shared_ptr<BaseAb> book = ab.currentShared();
  const bool canWrite = book->canWrite();
  auto* grid = new QWidget;
  grid->setObjectName(QStringLiteral("abTags"));
  auto* flow = new FlowLayout(4, 4, grid);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const QString& name : names) {
    // The tap holds the book: a pull may replace the model's entry while the chip is shown.
    flow->addWidget(new AddressBookTag(
        m_app, name, ab.getCurrentAbTagColor(name), book->selectedTags,
        [book, name] {
          book->selectedTags.update([&name](QStringList& selected) {
            if (selected.contains(name)) selected.removeAll(name);
            else selected << name;
          });
        },
        canWrite ? &m_session : nullptr));
  }
  grid->setAutoFillBackground(false);
  m_tagsScroll->setWidget(grid);
  if (portrait) {
    const int windowHeight = window() ? window()->height() : 0;
    // A sixth of the window, but at least 100: a window 900 high allows 150, one 480 high would
    // give 80 and gets 100.
    m_tagsScroll->setMaximumHeight(std::max(windowHeight / 6, 100));
  }
  m_tags = grid;
}

QWidget* AddressBook::buildAbPermission() {
  AbModel& ab = m_session.abModel();
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("abAccess"));
  line->setFixedHeight(abpanel::kAccessIconSize + 8);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(6);
  row->addStretch(1);
  // Set before the early returns: even a line without icons is kept and added to the layout, so
  // that refreshSide has something to replace once the book's details arrive.
  m_access = line;
  const BaseAb& book = ab.current();
  if (ab.legacyMode() || !ab.addressBooks().contains(ab.currentName_())) return line;
  const qreal dpr = devicePixelRatioF();
  const auto icon = [&](const char* name, const char* asset, const QString& tip) {
    auto* mark = new abpanel::InstantTooltipIcon(QString::fromLatin1(name), QPixmap(), tip, line);
    // In the title colour of the theme, also after a switch of it.
    MyTheme::followTheme(m_app, mark, [mark, asset = QString::fromLatin1(asset), dpr](const ThemeData& theme) {
      const QColor color = theme.text.titleLarge.color.value_or(theme.colorScheme.onBackground);
      mark->setPixmap(tintedAssetPixmap(asset, color, abpanel::kAccessIconSize, dpr));
    });
    row->addWidget(mark);
  };
  // A personal book gets its one icon and is done, without a look at a profile.
  if (book.isPersonal()) {
    icon("abAccessPersonal", "assets/cloud_off.svg", translate(m_app, QStringLiteral("Personal")));
    return line;
  }
  const AbProfile* profile = book.profile();
  if (!profile) return line;
  switch (profile->rule) {
  case int(ShareRule::readOnly): icon("abAccessRule", "assets/ab_read_only.svg", shareRuleDesc(m_app, profile->rule)); break;
  case int(ShareRule::readWrite): icon("abAccessRule", "assets/ab_read_write.svg", shareRuleDesc(m_app, profile->rule)); break;
  case int(ShareRule::fullControl): icon("abAccessRule", "assets/ab_full_control.svg", shareRuleDesc(m_app, profile->rule)); break;
  // A rule of another value shows no icon for the access, but the owner's icon still follows.
  default: break;
  }
  if (!profile->owner.isEmpty())
    icon("abAccessOwner", "assets/ab_owner.svg", translate(m_app, QStringLiteral("Owner")) + QStringLiteral(": ") + profile->owner);
  return line;
}

QList<AddressBookTag*> AddressBook::tagChips() const {
  QList<AddressBookTag*> chips;
  if (!m_tags) return chips;
  QLayout* flow = m_tags->layout();
  // Read from the layout, so the chips come in the order shown, with kUntagged first.
  for (int i = 0; i < flow->count(); ++i)
    if (auto* chip = qobject_cast<AddressBookTag*>(flow->itemAt(i)->widget())) chips << chip;
  return chips;
}

// The entries depend on the book. A writable one that is not legacy gets Add ID, Add Tag,
// Unselect, Sync, Filter and, after a divider, the web console; a read-only one that is not legacy
// gets Unselect and Filter. The callbacks hold guarded pointers, since an entry may run after the
// panel's owners have gone.
std::vector<std::shared_ptr<MenuEntryBase>> AddressBook::tagMenuEntries() {
  AppContext& app = m_app;
  const QPointer<AppContext> appRef(&app);
  const QPointer<FFI> sessionRef(&m_session);
  AbModel& ab = m_session.abModel();
  const bool canWrite = ab.current().canWrite();
  const bool legacy = ab.legacyMode();
  std::vector<std::shared_ptr<MenuEntryBase>> entries;
  if (canWrite) {
    entries.push_back(getEntry(translate(app, QStringLiteral("Add ID")), [appRef, sessionRef] {
      if (appRef && sessionRef) addIdToCurrentAb(*appRef, *sessionRef);
    }));
    entries.push_back(getEntry(translate(app, QStringLiteral("Add Tag")), [appRef, sessionRef] {
      if (appRef && sessionRef) abAddTag(*appRef, sessionRef->abModel());
    }));
  }
  entries.push_back(getEntry(translate(app, QStringLiteral("Unselect all tags")), [sessionRef] {
    if (sessionRef) sessionRef->abModel().unsetSelectedTags();
  }));
  if (legacy)
    entries.push_back(abpanel::abSwitchEntry(app, QStringLiteral("Sort tags"), QStringLiteral("sync-ab-tags"),
                                             [appRef, sessionRef](bool on) {
                                               return abpanel::writeAbSwitch(appRef, sessionRef, abpanel::AbSwitch::sortTags, on);
                                             }));
  if (canWrite)
    entries.push_back(abpanel::abSwitchEntry(app, QStringLiteral("Sync with recent sessions"),
                                             QStringLiteral("sync-ab-with-recent-sessions"),
                                             [sessionRef](bool on) { return abpanel::writeAbSyncSwitch(sessionRef, on); }));
  entries.push_back(abpanel::abSwitchEntry(app, QStringLiteral("Filter by intersection"), QStringLiteral("filter-ab-by-intersection"),
                                           [appRef, sessionRef](bool on) {
                                             return abpanel::writeAbSwitch(appRef, sessionRef, abpanel::AbSwitch::filterByIntersection, on);
                                           }));
  if (canWrite && !legacy) {
    entries.push_back(std::make_shared<MenuEntryDivider>());
    entries.push_back(getEntry(translate(app, QStringLiteral("ab_web_console_tip")), [appRef] {
      if (appRef) startDetached(openWebConsole(*appRef), lcAddressBook(), "the web console");
    }));
  }
  return entries;
}

void AddressBook::_showMenu() {
  std::vector<std::shared_ptr<MenuEntryBase>> entries = tagMenuEntries();
  std::vector<PopupMenuEntry*> items = buildMenuItems(m_app, entries, abMenuConfig());
  QWidget* top = window();
  startDetached(
      [](AppContext* app, std::vector<PopupMenuEntry*> items, RelativeRect position,
         std::vector<std::shared_ptr<MenuEntryBase>> keep) -> QCoro::Task<void> {
        co_await showMenu(*app, std::move(items), position, kAbMenuElevation);
        keep.clear();
      }(&m_app, std::move(items), RelativeRect::fromRect(m_menuPos, QRectF(top->rect())), std::move(entries)),
      lcAddressBook(), "the tag menu");
}

// ---- The dialogs

void addIdToCurrentAb(AppContext& app, FFI& session) {
  AbModel& ab = session.abModel();
  // No dialog opens for a book that is already full.
  if (ab.isCurrentAbFull()) return;
  dialog_parts::showDetached(windowDialogManager(app),
                             dialogBuilder(std::make_shared<abpanel::AddIdDialog>(app, session, ab.current().tags(), !ab.current().isPersonal(),
                                                                                  app.stateGlobal().isPortrait())));
}

void abAddTag(AppContext& app, AbModel& ab) {
  // The state lives outside the builder, so the builder and the submit callback work on the same
  // busy flag and field.
  auto state = std::make_shared<abpanel::AddTagState>();
  DialogBuilder<bool> builder = [&app, &ab, state](DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* tip = new QLabel(translate(app, QStringLiteral("whitelist_sep")));
    tip->setWordWrap(true);
    column->addWidget(tip);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("abAddTagNames"));
    state->field = field;
    column->addWidget(new DialogTextField(app, field, {.title = QString()}));
    state->progress = security_dialog_parts::thinProgressBar();
    column->addWidget(state->progress);
    // Nothing is running yet, so this hides the bar at the start.
    state->sync();
    auto submit = [&app, &ab, state, setState, close] { abpanel::submitAddTag(app, ab, state, setState, close); };
    auto cancel = [close] { close(std::nullopt); };
    return dialog_parts::cancelOkFrame(app, dialog_parts::plainTitle(app, QStringLiteral("Add Tag")), content, submit, cancel);
  };
  dialog_parts::showDetached(windowDialogManager(app), std::move(builder));
}

#include "moc_address_book.cpp"
