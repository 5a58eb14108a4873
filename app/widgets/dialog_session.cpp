/*
 * Asks the user before something is done to a running session: closing it, restarting the remote
 * device, switching sides, sending a note or storing an OS password. On closing,
 * allowAskForNoteAtEndOfConnection decides whether a note is wanted; if so, ConnEndAuditDialog
 * takes it, saves it through updateAuditNoteByGuid and then answers. That answer is true when the
 * closing was cancelled, so false lets the caller close the connection. The dialogs outlive single
 * calls, so coroutines and button handlers hold weak pointers to the context, manager or fields
 * and test them after waiting. The note field used by two of the dialogs and two text rules are
 * here too.
 */
#include "widgets/dialog.h"
#include "widgets/dialog_parts.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/option_write.h"
#include "widgets/msgbox.h"
#include "widgets/setting_widgets.h"
#include "models/desktop_tab_controller.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "utils/http_service.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>


using nlohmann::ordered_json;
using namespace dialog_parts;

// --- The note field ----------------------------------------------------------------------------------------

NoteTextField::NoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent)
    : QWidget(parent), m_escape(std::move(escapeAction)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  m_edit = new QPlainTextEdit;
  m_edit->setObjectName(QStringLiteral("noteField"));
  m_edit->setPlaceholderText(translate(app, QStringLiteral("input note here")));
  // Tab moves the focus on to the next widget instead of typing a tab character into the note.
  m_edit->setTabChangesFocus(true);
  m_edit->document()->setDocumentMargin(12);
  m_edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; }")
                            .arg(MyTheme::of(app).hintColor.name()));
  // Room for five lines: 24 is the document margin of 12 at the top and at the bottom, and 4 more
  // leaves space for the border. With a line spacing of 18 this gives 90 + 24 + 4 = 118.
  m_edit->setMinimumHeight(m_edit->fontMetrics().lineSpacing() * 5 + 24 + 4);
  layout->addWidget(m_edit, 1);
  m_counter = new QLabel(QStringLiteral("0/%1").arg(kNoteMaxLength));
  m_counter->setAlignment(Qt::AlignRight);
  m_counter->setFont(sized(m_counter->font(), 12));
  layout->addWidget(m_counter);
  // Connected once the counter exists, because enforceMaxLength writes to it on each change.
  connect(m_edit, &QPlainTextEdit::textChanged, this, &NoteTextField::enforceMaxLength);
  // Ahead of the dialog frame's own filter, which would take Enter for submit.
  QCoreApplication::instance()->installEventFilter(this);
  // Runs when control is back in the event loop, by which time the field can be in its dialog.
  // With m_edit as the context object, the call is dropped if the field is gone by then.
  QTimer::singleShot(0, m_edit, [this] { m_edit->setFocus(Qt::OtherFocusReason); });
}

// The filter sits on the whole application, so it is taken off before the child widgets it
// compares against are torn down.
NoteTextField::~NoteTextField() { QCoreApplication::instance()->removeEventFilter(this); }

// Cuts the text first, so that the textChanged it causes finds nothing to limit and just updates
// the counter and m_lastText.
void NoteTextField::setText(const QString& text) {
  m_edit->setPlainText(text.left(kNoteMaxLength));
  m_edit->moveCursor(QTextCursor::End);
}

// Sees the events of the whole application and picks out the key events of m_edit. Answering true
// stops an event here; false lets it travel on to the dialog and the editor.
bool NoteTextField::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched != m_edit || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The main Enter key only: the keypad's Enter goes on to the dialog, which submits.
  if (key->key() == Qt::Key_Return && !(key->modifiers() & Qt::KeypadModifier)) {
    // One key stroke can arrive as ShortcutOverride, KeyPress and KeyRelease. All three are
    // swallowed but only the press inserts, so a stroke gives one break.
    if (type == QEvent::KeyPress) insertLineBreak();
    // On a ShortcutOverride, accepting claims the key for the field, so Qt delivers it as an
    // ordinary key press and does not fire a matching shortcut.
    event->accept();
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    event->accept();
    // Without an escape action the key is still swallowed, so the dialog does not see it either.
    if (type == QEvent::KeyPress && m_escape) {
      const auto escape = m_escape; // may end this field
      escape();
    }
    return true;
  }
  return false;
}

void NoteTextField::insertLineBreak() {
  QTextCursor cursor = m_edit->textCursor();
  // The selection is counted off because the break replaces it. In a note exactly at its limit,
  // one selected character makes room (limit - 1 + 1), while no selection would give limit + 1 and
  // nothing is inserted.
  const int selected = cursor.selectionEnd() - cursor.selectionStart();
  // The break takes the selection's place, and only while the note stays within its limit.
  if (m_edit->toPlainText().size() - selected + 1 > kNoteMaxLength) return;
  cursor.insertText(QStringLiteral("\n"));
  // textCursor() hands out a copy, so the moved cursor has to be set back for the caret to follow
  // the break.
  m_edit->setTextCursor(cursor);
}

// Runs after every change of the text, however it came about: typing, pasting, insertLineBreak or
// setText.
void NoteTextField::enforceMaxLength() {
  if (m_limiting) return;
  QString text = m_edit->toPlainText();
  if (text.size() > kNoteMaxLength) {
    // setPlainText below emits textChanged at once and so calls this method again; the flag makes
    // that inner call return, and the outer one finishes the bookkeeping with the kept text.
    m_limiting = true;
    // A full note keeps what it had; otherwise the new text is cut at the limit.
    const QString kept = m_lastText.size() == kNoteMaxLength ? m_lastText : text.left(kNoteMaxLength);
    m_edit->setPlainText(kept);
    m_edit->moveCursor(QTextCursor::End);
    m_limiting = false;
    text = kept;
  }
  // Kept for the next change: its length tells whether the note was already full. Typing into a
  // full note then restores it unchanged, while a long paste into a shorter note keeps the part up
  // to the limit.
  m_lastText = text;
  m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kNoteMaxLength));
}

NoteTextField* buildNoteTextField(AppContext& app, std::function<void()> escapeAction, QWidget* parent) {
  return new NoteTextField(app, std::move(escapeAction), parent);
}

// --- Session dialogs -----------------------------------------------------------------------------------------

bool allowAskForNoteAtEndOfConnection(AppContext& app, const SessionDialogTarget* session, bool closing) {
  if (!session) return false;
  TavrisolImpl& bridge = core(app);
  // All four must hold: the local option is on, an audit server is known for "conn", the session
  // has an audit GUID to attach the note to, and no note has been written yet. The first that
  // fails ends the checks.
  const bool ask = mainGetLocalBoolOptionSync(app, QString::fromLatin1(kAllowAskForNote)) &&
                   !bridge.sessionGetAuditServerSync(session->sessionId, QStringLiteral("conn")).isEmpty() &&
                   !bridge.sessionGetAuditGuid(session->sessionId).isEmpty() &&
                   bridge.sessionGetLastAuditNote(session->sessionId).isEmpty();
  if (!ask) return false;
  // When closing, the core has the last word on whether closing this session is a case for asking.
  // It is not consulted when the dialog accompanies a message instead.
  return closing ? bridge.willSessionCloseCloseSession(session->sessionId) : true;
}

QCoro::Task<bool> showConnEndAuditDialogCloseCanceled(AppContext& app, SessionDialogTarget session,
                                                      std::optional<QString> type, std::optional<QString> title,
                                                      std::optional<QString> text) {
  // The order of the three texts turns round here: type, title, text come in, and text, title,
  // type go on. All have the same type, so the compiler would not notice a mix-up.
  const std::optional<bool> answer = co_await showConnEndAuditDialogImpl(app, std::move(session), text, title, type);
  // A dialog that ends without an answer counts as not cancelled.
  co_return answer.value_or(false);
}

namespace {

// The note asked at the end of a connection: the message, the note, whether to ask again, a
// running bar while the note is saved; OK, Retry and "Connect via relay" save before they act.
class ConnEndAuditDialog : public DialogBody<bool>, public std::enable_shared_from_this<ConnEndAuditDialog> {
public:
  // A missing type means the connection is being closed; otherwise the dialog carries the given
  // message. Members are initialised in the order of their declaration, and that matters:
  // m_managerRef reads session before m_session takes it over, and m_closing reads type before
  // m_type does.
  ConnEndAuditDialog(AppContext& app, SessionDialogTarget session, std::optional<QString> text, std::optional<QString> title,
                     std::optional<QString> type)
      : m_app(app), m_context(&app), m_managerRef(session.dialogManager), m_session(std::move(session)),
        m_closing(!type.has_value()), m_text(std::move(text)), m_title(std::move(title)), m_type(std::move(type)),
        m_askAgain(mainGetLocalBoolOptionSync(app, QString::fromLatin1(kAllowAskForNote))),
        m_fixed(isOptionFixed(app, QString::fromLatin1(kAllowAskForNote))) {}

  QWidget* build(QWidget*) override {
    // Enter submits even while saving (a second submit closes at once); Escape cancels even
    // without a Cancel button.
    return new CustomAlertDialog(m_app, {.content = buildBox(),
                                         .actions = buildActions(),
                                         .contentMaxWidth = kContentMaxWidth,
                                         .onSubmit = [this] { submit(); },
                                         .onCancel = [this] { closeWith(true); }});
  }

private:
  QWidget* buildBox() {
    auto* box = new QWidget;
    box->setFixedWidth(350);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_closing ? msgboxContent(m_app, QStringLiteral("info"), QStringLiteral("Close"),
                                                QStringLiteral("Are you sure to close the connection?"))
                                : msgboxContent(m_app, m_type.value_or(QString()), m_title.value_or(QString()),
                                                m_text.value_or(QString())));
    layout->addSpacing(16);
    // The field swallows Escape before the dialog can see it, so it gets the same action as the
    // dialog's own cancel.
    m_note = buildNoteTextField(m_app, [this] { closeWith(true); });
    // The height is 120 plus the counter's. With a counter of 16 the field is 136 high, and after
    // the layout spacing of 2 the editor gets 118.
    m_note->setFixedHeight(120 + m_note->counter()->sizeHint().height());
    layout->addWidget(m_note);
    // When the option is fixed the user cannot change it, so the checkbox is left out and save()
    // skips writing it as well.
    if (!m_fixed) {
      layout->addSpacing(8);
      auto* ask = checkboxRow(translate(m_app, QStringLiteral("note-at-conn-end-tip")), m_askAgain,
                              [this](bool on) { setState([this, on] { m_askAgain = on; }); });
      ask->setObjectName(QStringLiteral("askAgain"));
      ask->setFont(sized(ask->font(), 13));
      layout->addWidget(ask);
    }
    // A thin running bar 4 below, while the note is being saved.
    m_progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 4, 0, 0);
    auto* bar = new QProgressBar;
    // An empty range makes Qt show a busy bar with no percentage, as the length of the save is not
    // known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    progressLayout->addWidget(bar);
    m_progress->hide();
    layout->addWidget(m_progress);
    return box;
  }

  // OK is present in every case. Retry comes with both relay hints, "Connect via relay" only with
  // "relay-hint2", and Cancel only when closing.
  QList<QWidget*> buildActions() {
    QList<QWidget*> actions;
    auto* ok = button(m_app, QStringLiteral("OK"), [this] { submit(); });
    m_guarded << ok;
    actions << ok;
    const QString kind = m_type.value_or(QString());
    if (kind == QLatin1String("relay-hint") || kind == QLatin1String("relay-hint2"))
      actions << button(m_app, QStringLiteral("Retry"), [this] { retry(false); });
    if (kind == QLatin1String("relay-hint2"))
      actions << button(m_app, QStringLiteral("Connect via relay"), [this] { retry(true); });
    if (m_closing) {
      auto* cancelButton = button(m_app, QStringLiteral("Cancel"), [this] { closeWith(true); }, true);
      m_guarded << cancelButton;
      actions << cancelButton;
    }
    return actions;
  }

  // The first answer wins. Escape, Cancel or a second Enter may close the dialog while a save is
  // still waiting, and the later call then does nothing.
  void closeWith(bool result) {
    if (!m_open) return;
    m_open = false;
    close(result);
  }

  void showSaving() {
    // Set once and not taken back: a dialog saves a single time and then closes.
    m_inProgress = true;
    for (const auto& b : m_guarded)
      if (b) b->setEnabled(false);
    if (m_progress) {
      m_progress->show();
      // The bar was hidden when the dialog was laid out, so the dialog is fitted again to the
      // added height.
      refitDialog(m_progress);
    }
  }

  // Answers false when the dialog closed meanwhile: the caller then stops.
  static QCoro::Task<bool> save(std::shared_ptr<ConnEndAuditDialog> self) {
    // A second call during a save writes nothing and reports just whether the dialog is still
    // open, so a second Enter closes it at once. The first save then finds m_open false and
    // answers false, which keeps its caller from acting again.
    if (self->m_inProgress) co_return self->m_open;
    self->setState([self] { self->showSaving(); });
    const QString note = self->m_note ? self->m_note->text() : QString();
    // An empty note is not sent, but the choice about asking again is still stored below.
    if (!note.isEmpty() && self->m_context) {
      const QString guid = core(self->m_app).sessionGetAuditGuid(self->m_session.sessionId);
      // The wait is limited so that a slow server cannot keep the dialog open; after a timeout the
      // closing goes on as after a success.
      const bool inTime = co_await waitAtMost(updateAuditNoteByGuid(self->m_app, guid, note), kAuditNoteWait);
      if (!inTime)
        qCDebug(lcSessionDialogs) << "updateAuditNoteByGuid timeout after 6s";
    }
    // The context is tested again because it may have gone away during the wait above, and m_app
    // must not be touched then.
    if (!self->m_fixed && self->m_context) {
      // Refused, it is said; the note is saved and the dialog closes all the same.
      co_await writeOrShowStored(self->m_app, mainSetLocalBoolOption(self->m_app, QString::fromLatin1(kAllowAskForNote), self->m_askAgain));
    }
    co_return self->m_open && self->m_context;
  }

  // shared_from_this needs the dialog to be owned by a shared_ptr, as showConnEndAuditDialogImpl
  // creates it. The coroutine's own copy keeps the object alive even when the dialog closes before
  // the save ends.
  void submit() { startDetached(saveThenClose(shared_from_this()), lcSessionDialogs(), "saving the note"); }
  static QCoro::Task<void> saveThenClose(std::shared_ptr<ConnEndAuditDialog> self) {
    const bool saved = co_await save(self);
    // False means not cancelled, so the caller goes on to close the connection.
    if (saved) self->closeWith(false);
  }

  void retry(bool forceRelay) {
    startDetached(saveThenReconnect(shared_from_this(), forceRelay), lcSessionDialogs(), "saving the note before reconnecting");
  }
  static QCoro::Task<void> saveThenReconnect(std::shared_ptr<ConnEndAuditDialog> self, bool forceRelay) {
    const bool saved = co_await save(self);
    if (!saved) co_return;
    // Answers true first, so that the caller leaves the connection alone, and only then
    // reconnects. The manager may have gone during the save and the reconnect function may be
    // empty, hence the test.
    self->closeWith(true);
    if (self->m_managerRef && self->m_session.reconnect)
      self->m_session.reconnect(*self->m_managerRef, self->m_session.sessionId, forceRelay);
  }

  AppContext& m_app;
  // Guards m_app, a plain reference that does not tell when the context is destroyed. Test this
  // after each wait before using m_app.
  const QPointer<AppContext> m_context;
  const QPointer<OverlayDialogManager> m_managerRef;
  const SessionDialogTarget m_session;
  const bool m_closing;
  const std::optional<QString> m_text, m_title, m_type;
  // Weak, because a running save keeps this object alive longer than the widgets, which go with
  // the dialog.
  QPointer<NoteTextField> m_note;
  QPointer<QWidget> m_progress;
  QList<QPointer<QPushButton>> m_guarded; // OK and Cancel, disabled while saving
  bool m_askAgain = false;
  const bool m_fixed = false;
  bool m_inProgress = false;
  bool m_open = true; // false once the dialog closed, whoever closed it
};

} // namespace

QCoro::Task<std::optional<bool>> showConnEndAuditDialogImpl(AppContext& app, SessionDialogTarget session,
                                                            std::optional<QString> text,
                                                            std::optional<QString> title,
                                                            std::optional<QString> type) {
  const bool closing = !type.has_value();
  // Not asking, or having no manager to show the dialog on, answers false, so closing proceeds
  // without a note.
  if (!allowAskForNoteAtEndOfConnection(app, &session, closing) || !session.dialogManager) co_return false;
  // Taken before session is moved into the dialog below; session must not be read after that.
  OverlayDialogManager& manager = *session.dialogManager;
  // Dialogs already open on this manager are closed, so the question does not stack on top of
  // them.
  manager.dismissAll();
  auto dialog = std::make_shared<ConnEndAuditDialog>(app, std::move(session), std::move(text), std::move(title), std::move(type));
  co_return co_await manager.show<bool>(dialogBuilder(std::move(dialog)));
}

// Sends the note with a PUT to the API server. The outcome is only logged: the caller learns
// neither of a refusal nor of an exception, and so can carry on closing.
QCoro::Task<void> updateAuditNoteByGuid(AppContext& app, QString guid, QString note) {
  qCDebug(lcSessionDialogs).noquote() << QStringLiteral("Updating audit note for GUID: %1, note: %2").arg(guid, note);
  try {
    const QString api = co_await core(app).mainGetApiServer();
    if (api.isEmpty()) {
      qCDebug(lcSessionDialogs) << "API server is empty, cannot update audit note";
      co_return;
    }
    HttpHeaders headers(getHttpHeaders(app));
    // Added to the application's own headers, since the body is JSON text.
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    ordered_json body;
    body["guid"] = guid.toStdString();
    body["note"] = note.toStdString();
    const HttpResponse response = co_await http_service::put(app, api + QStringLiteral("/api/audit"),
                                                             QString::fromStdString(body.dump()), headers);
    if (response.statusCode == 200)
      qCDebug(lcSessionDialogs).noquote() << "Successfully updated audit note for GUID:" << guid;
    else
      qCDebug(lcSessionDialogs).noquote() << QStringLiteral("Failed to update audit note. Status: %1, Body: %2")
                                          .arg(response.statusCode)
                                          .arg(maskedExcerpt(response.body));
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Error updating audit note:" << e.what();
  }
}

QCoro::Task<bool> desktopTryShowTabAuditDialogCloseCancelled(AppContext& app, QString peerId,
                                                             DesktopTabController& tabController,
                                                             SessionOfPage sessionOfPage) {
  std::optional<SessionDialogTarget> session;
  // A missing tab and a page without a session are raised as exceptions only to share the one log
  // line below. Both answer false, so a tab that cannot be asked about is not kept from closing.
  try {
    QObject* page = tabController.widget(peerId);
    if (!page) throw std::runtime_error("no tab for the peer");
    if (sessionOfPage) session = sessionOfPage(page);
    if (!session) throw std::runtime_error("the page has no session object");
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog:" << e.what();
    co_return false;
  }
  try {
    // The co_await inside the try block matters: an exception thrown while the dialog runs is
    // raised here and caught below, instead of reaching the caller.
    co_return co_await showConnEndAuditDialogCloseCanceled(app, *session);
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "Failed to show audit dialog:" << e.what();
    co_return false;
  }
}

QCoro::Task<void> clientClose(AppContext& app, SessionDialogTarget session) {
  const QPointer<AppContext> appRef(&app);
  // Checked here to choose between the note dialog and the plain message box;
  // showConnEndAuditDialogImpl runs the same check once more before it shows anything.
  if (allowAskForNoteAtEndOfConnection(app, &session, true)) {
    const bool cancelled = co_await showConnEndAuditDialogCloseCanceled(app, session);
    // The dialog may stay open for long, so the context is looked up through the weak pointer and
    // not through app.
    if (!cancelled && appRef) closeConnection(*appRef);
    co_return;
  }
  if (session.dialogManager)
    msgBox(app, session.sessionId, QStringLiteral("info"), QStringLiteral("Close"),
           QStringLiteral("Are you sure to close the connection?"), QString(), *session.dialogManager);
}

QCoro::Task<void> showRestartRemoteDevice(AppContext& app, PeerNames peerInfo, QString peerId, QUuid sessionId,
                                          OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  // For the user ann on the host pc with the ID 123 this reads "ann@pc(123) ?", the end of the
  // question below.
  const QString target = peerInfo.username + QLatin1Char('@') + peerInfo.hostname + QLatin1Char('(') + peerId + QStringLiteral(") ?");
  DialogBuilder<bool> builder = [&app, target](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* text = new QLabel(translate(app, QStringLiteral("Are you sure you want to restart")) + QStringLiteral(" \n") + target);
    text->setWordWrap(true);
    auto ok = [close] { close(true); };
    auto cancel = [close] { close(std::nullopt); };
    return new CustomAlertDialog(
        app, {.title = iconTitle(app, DialogIcon::warning, QColor::fromRgba(kRed), QStringLiteral("Restart remote device"), 28),
              .content = text,
              .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true, DialogIcon::close),
                                         button(app, QStringLiteral("OK"), ok, false, DialogIcon::check)},
              .contentMaxWidth = kContentMaxWidth,
              .onSubmit = ok,
              .onCancel = cancel});
  };
  const std::optional<bool> result = co_await dialogManager.show<bool>(std::move(builder));
  // Only an explicit OK restarts the device; Cancel and a dismissed dialog both come back without
  // a value.
  if (result.value_or(false) && appRef) co_await core(*appRef).sessionRestartRemoteDevice(sessionId);
}

QCoro::Task<void> showConfirmSwitchSidesDialog(AppContext& app, QUuid sessionId, QString peerId,
                                               OverlayDialogManager& dialogManager) {
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, sessionId, peerId](DialogSetState, DialogClose<bool> close,
                                                                  QWidget*) -> QWidget* {
    auto ok = [appRef, sessionId, peerId] {
      // The values are passed as parameters, not captured: parameters are copied into the
      // coroutine's frame, while captures would die with the temporary lambda at the first
      // suspension.
      startDetached(
          [](QPointer<AppContext> appRef, QUuid sessionId, QString peerId) -> QCoro::Task<void> {
            if (!appRef) co_return;
            co_await core(*appRef).sessionSwitchSides(sessionId);
            if (appRef) closeConnection(*appRef, peerId); // the dialog goes with the tab
          }(appRef, sessionId, peerId),
          lcSessionDialogs(), "switching sides");
    };
    auto cancel = [close] { close(std::nullopt); };
    return new CustomAlertDialog(app, {.content = msgboxContent(app, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                                                                QStringLiteral("Please confirm if you want to share your desktop?")),
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
  // The dialog is not awaited. With no co_await in the body, this statement is what makes the
  // function a coroutine.
  co_return;
}

QCoro::Task<void> showAuditDialog(AppContext& app, SessionDialogTarget session) {
  if (!session.dialogManager) co_return;
  // The field starts with the last note, so that it can be edited and sent again.
  const QString last = core(app).sessionGetLastAuditNote(session.sessionId);
  const QPointer<AppContext> appRef(&app);
  DialogBuilder<bool> builder = [&app, appRef, session, last](DialogSetState, DialogClose<bool> close,
                                                              QWidget*) -> QWidget* {
    auto cancel = [close] { close(std::nullopt); };
    auto* note = buildNoteTextField(app, cancel);
    note->setText(last);
    note->setFixedSize(250, 120 + note->counter()->sizeHint().height());
    const QPointer<NoteTextField> noteRef(note);
    // Sends whatever the field holds, including an emptied text, and closes without waiting for
    // the sending to finish.
    auto ok = [appRef, session, noteRef, close] {
      if (appRef && noteRef)
        startDetached(core(*appRef).sessionSendNote(session.sessionId, noteRef->text()), lcSessionDialogs(), "sending the note");
      close(std::nullopt);
    };
    return new CustomAlertDialog(app, {.title = plainTitle(app, QStringLiteral("Note")),
                                       .content = note,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(*session.dialogManager, std::move(builder));
}

QCoro::Task<void> showSetOSPassword(AppContext& app, QUuid sessionId, bool loginNow, OverlayDialogManager& dialogManager,
                                    std::optional<QString> osPassword, std::function<void()> callback) {
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // Tells a password read from the session's options from one handed in by the caller; only the
  // former has its reveal button held back. An empty string handed in still counts as given, and
  // the store is not read.
  const bool stored = !osPassword.has_value();
  QString prefill;
  if (osPassword) {
    prefill = *osPassword;
  } else {
    prefill = (co_await core(app).sessionGetOption(sessionId, QStringLiteral("os-password"))).value_or(QString());
  }
  const std::optional<QString> autoLoginValue = co_await core(app).sessionGetOption(sessionId, QStringLiteral("auto-login"));
  // Both reads above may suspend, so the context and the manager are tested before the dialog is
  // built on them.
  if (!appRef || !manager) co_return;
  // Any stored text that is not empty means on, matching the "Y" or empty string written below.
  // The value is shared because the checkbox and the OK handler both need it after this coroutine
  // has ended.
  auto autoLogin = std::make_shared<bool>(autoLoginValue.value_or(QString()) != QString());
  DialogBuilder<bool> builder = [&app, appRef, sessionId, loginNow, prefill, stored, autoLogin,
                                 callback](DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* edit = new QLineEdit(prefill);
    edit->setObjectName(QStringLiteral("osPassword"));
    // A password read back from the store may not be revealed: the eye waits for an edit.
    auto* field = new PasswordWidget(app, edit, {.autoFocus = true, .revealOnlyAfterEdit = stored && !prefill.isEmpty()});
    auto* content = column({field});
    content->layout()->addWidget(checkboxRow(translate(app, QStringLiteral("Auto Login")), *autoLogin,
                                             [autoLogin, setState](bool on) { setState([autoLogin, on] { *autoLogin = on; }); }));
    const QPointer<QLineEdit> editRef(edit);
    auto ok = [appRef, sessionId, loginNow, autoLogin, editRef, close, callback] {
      const QString password = editRef ? editRef->text().trimmed() : QString();
      if (appRef) {
        TavrisolImpl& bridge = core(*appRef);
        // Written even when the field is empty, so clearing it also replaces the stored password.
        startDetached(bridge.sessionPeerOption(sessionId, QStringLiteral("os-password"), password), lcSessionDialogs(),
                      "storing the OS password");
        startDetached(bridge.sessionPeerOption(sessionId, QStringLiteral("auto-login"),
                                               *autoLogin ? QStringLiteral("Y") : QString()),
                      lcSessionDialogs(), "storing auto-login");
        // Storing and typing in are separate: the password goes to the remote side now only if the
        // caller asked for it and there is something to send.
        if (!password.isEmpty() && loginNow)
          startDetached(bridge.sessionInputOsPassword(sessionId, password), lcSessionDialogs(), "sending the OS password");
      }
      close(std::nullopt);
      if (callback) callback();
    };
    // The callback runs after Cancel too, so it tells the caller that the dialog was answered, not
    // that a password was set.
    auto cancel = [close, callback] {
      close(std::nullopt);
      if (callback) callback();
    };
    return new CustomAlertDialog(app, {.title = iconTitle(app, DialogIcon::password, QColor::fromRgba(kBlue), QStringLiteral("OS Password")),
                                       .content = content,
                                       .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                  button(app, QStringLiteral("OK"), ok)},
                                       .contentMaxWidth = kContentMaxWidth,
                                       .onSubmit = ok,
                                       .onCancel = cancel});
  };
  showDetached(dialogManager, std::move(builder));
}

// --- ID rules ----------------------------------------------------------------------------------------------------

namespace dialog {

// The placeholders are filled in after translation, so each language can place them freely. With 6
// and 16 the untranslated label becomes "length 6 to 16".
LengthRangeValidationRule::LengthRangeValidationRule(AppContext& app, int minLength, int maxLength)
    : ValidationRule(translate(app, QStringLiteral("length %min% to %max%"))
                         .replace(QStringLiteral("%min%"), QString::number(minLength))
                         .replace(QStringLiteral("%max%"), QString::number(maxLength))),
      m_min(minLength), m_max(maxLength) {}

// Both ends belong to the range: with 6 and 16, lengths of 6 and 16 pass while 5 and 17 fail.
bool LengthRangeValidationRule::validate(const QString& text) const {
  return m_min <= text.size() && text.size() <= m_max;
}

RegexValidationRule::RegexValidationRule(AppContext& app, const QString& label, QString pattern)
    : ValidationRule(translate(app, label)), m_pattern(std::move(pattern)) {}

bool RegexValidationRule::validate(const QString& text) const {
  // No Unicode properties: "\w" stays [A-Za-z0-9_], as the ID server reads it.
  const QRegularExpression regex(m_pattern);
  // A match anywhere in the text is enough, so a rule for the whole text needs anchors in its
  // pattern: "[a-z]+" accepts "1a2", "^[a-z]+$" does not. Empty text fails whatever the pattern.
  return !text.isEmpty() && regex.match(text).hasMatch();
}

} // namespace dialog
