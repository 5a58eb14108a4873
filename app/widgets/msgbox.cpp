/*
 * Turns a message's type, title, text and link into a dialog and shows it through an
 * OverlayDialogManager. The type is a string whose words choose the buttons, the icon and its
 * colour, so msgBox works out its flags from it first and hands the manager a builder that makes
 * the widgets later. Insecure-connection types branch off to a box of their own. The content comes
 * from msgboxContent, which translates the texts and makes the links in them clickable. Button
 * actions close the box through the manager and hold guarded pointers, since they run long after
 * the call that made them. msgBoxCommon shows widgets its caller has built.
 */
#include "widgets/msgbox.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "foundation/rx.h"
#include "common/theme.h"
#include "widgets/count_down_button.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "widgets/drawn_icons.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcMsgBox, "brisen.shell.msgbox")

namespace {

// The type colours: the same in both themes, as they name the kind of message.
constexpr QRgb kPasswordColor = 0xFFAD448E;
constexpr QRgb kSuccessColor = 0xFF32BEA6;
constexpr QRgb kErrorColor = 0xFFE04F5F;
constexpr QRgb kDefaultColor = 0xFF2C8CFF;
constexpr int kIconSize = 50;
constexpr int kTitleSize = 21;
constexpr int kTextSize = 15;
// Caps both the text's own size hint and the dialog's content; the two must agree, or text would
// wrap at a width other than the one the dialog offers.
constexpr int kMaxContentWidth = 500;

// Selectable text that asks for its natural width (at most the dialog's content width) and wraps
// below it, so a box is as wide as its text.
class DialogText : public QLabel {
public:
  using QLabel::QLabel;

  // A text 120 wide gives a box 120 wide; one 900 wide gives 500, with the height its wrapped
  // lines need at that width.
  QSize sizeHint() const override {
    const int width = std::min(naturalWidth(), kMaxContentWidth);
    return {width, heightForWidth(width)};
  }

private:
  // The width at which no line has to wrap. Plain text is measured line by line, as a line break
  // does not start a new line for the font metrics; rich text is laid out in a document without a
  // set width. The one pixel added at the end leaves room, so that a line does not wrap at exactly
  // its measured width.
  int naturalWidth() const {
    const QMargins m = contentsMargins();
    const int extra = m.left() + m.right() + 2 * margin();
    if (textFormat() == Qt::PlainText) {
      const QFontMetrics metrics(font());
      int widest = 0;
      for (const QString& line : text().split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
      return widest + extra + 1;
    }
    QTextDocument document;
    document.setDefaultFont(font());
    // A document has a margin of its own by default, which would be counted on top of the label's
    // margins already in `extra`.
    document.setDocumentMargin(0);
    document.setHtml(text());
    return int(std::ceil(document.idealWidth())) + extra + 1;
  }
};

DrawnIcon drawnFor(MsgboxIconKind kind) {
  switch (kind) {
  case MsgboxIconKind::cancel:
    return DrawnIcon::cancel;
  case MsgboxIconKind::hourglass:
    return DrawnIcon::hourglass;
  case MsgboxIconKind::checkCircle:
    return DrawnIcon::checkCircle;
  case MsgboxIconKind::adminSettings:
    return DrawnIcon::adminSettings;
  case MsgboxIconKind::info:
  case MsgboxIconKind::none:
    break;
  }
  // Reached for info and for none; msgboxIcon answers none with a placeholder before it gets here.
  return DrawnIcon::info;
}

void openLink(const QString& link) {
  if (!QDesktopServices::openUrl(QUrl(link))) qCDebug(lcMsgBox).noquote() << "could not open a link of a message box";
}

// The insecure-connection box: Continue goes on; Disconnect, Enter and Esc end the connection.
void showInsecureConnectionBox(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                               const QString& text, const QString& tag, OverlayDialogManager& dialogManager) {
  // The actions below can run after the app context or the manager is gone, so each use checks its
  // pointer first.
  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // Sends "Y" and takes the box down at once, without waiting for the core's answer. A throw while
  // the call is being made is caught here, so the box goes in that case too.
  auto onContinue = [appRef, manager, sessionId] {
    if (appRef) {
      try {
        startDetached(core(*appRef).sessionSetCommon(sessionId, QStringLiteral("Y")), lcMsgBox(),
                      "continuing an insecure connection");
      } catch (const std::exception& e) {
        qCDebug(lcMsgBox).noquote() << "continuing an insecure connection failed:" << e.what();
      }
    }
    if (manager) manager->dismissAll();
  };
  // Unlike Continue, this waits until the core has taken the "N" or failed, then dismisses the box
  // and closes the connection.
  auto onDisconnect = [appRef, manager, sessionId] {
    // The pointers and the id are passed as parameters, not captured: the lambda object is a
    // temporary that is gone once this statement ends, while the coroutine keeps its own copies of
    // its parameters across the co_await.
    startDetached(
        [](QPointer<AppContext> app, QPointer<OverlayDialogManager> manager, QUuid sessionId) -> QCoro::Task<void> {
          if (app) {
            try {
              co_await core(*app).sessionSetCommon(sessionId, QStringLiteral("N"));
            } catch (const std::exception& e) {
              // Whatever the core answers, the connection is left.
              qCDebug(lcMsgBox).noquote() << "refusing an insecure connection failed:" << e.what();
            }
          }
          if (manager) manager->dismissAll();
          // Checked again, as the app may have gone while the coroutine was waiting for the core.
          if (app) closeConnection(*app);
        }(appRef, manager, sessionId),
        lcMsgBox(), "leaving an insecure connection");
  };
  // The texts and actions are captured by value, because the builder may run after this function
  // has returned; `app` is a reference and has to be alive when it does.
  DialogBuilder<bool> builder = [&app, type, title, text, onContinue, onDisconnect](DialogSetState, DialogClose<bool>,
                                                                                    QWidget*) -> QWidget* {
    QList<QWidget*> buttons{dialogButton(app, QStringLiteral("Continue"), onContinue, {.isOutline = true}),
                            dialogButton(app, QStringLiteral("Disconnect"), onDisconnect)};
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = buttons,
                                       .contentMaxWidth = kMaxContentWidth,
                                       .onSubmit = onDisconnect,
                                       .onCancel = onDisconnect});
  };
  startDetached(dialogManager.show<bool>(std::move(builder), {.tag = tag}), lcMsgBox(), "showing a message box");
}

} // namespace

// Joins the five parts with '-', so the same message in the same session gives the same tag. With
// no link the tag ends in '-', as the empty part is still joined.
QString msgBoxTag(QUuid sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link) {
  return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(QLatin1Char('-'));
}

void msgBox(AppContext& app, QUuid sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options) {
  // Goes first, so the new box takes the place of the ones before it instead of stacking on them.
  dialogManager.dismissAll();
  const QString tag = msgBoxTag(sessionId, type, title, text, link);
  // Matches the words anywhere in the type. These boxes have fixed buttons: the options are not
  // used, and the link counts only towards the tag.
  if (type.contains(QLatin1String("insecure-connection"))) {
    showInsecureConnectionBox(app, sessionId, type, title, text, tag, dialogManager);
    return;
  }

  const QPointer<AppContext> appRef(&app);
  const QPointer<OverlayDialogManager> manager(&dialogManager);
  // The flags mix exact and substring tests. "error" gives OK without Cancel, "connecting" gives
  // Cancel without OK, and "custom-nocancel-nook-hasclose" gives Close alone. "connecting" and
  // "success" must match in full to drop OK: "connecting-nocancel" has an OK button and no Cancel.
  const bool hasOk = type != QLatin1String("connecting") && type != QLatin1String("success") &&
                     !type.contains(QLatin1String("nook"));
  const bool hasCancel = !type.contains(QLatin1String("error")) && !type.contains(QLatin1String("nocancel")) &&
                         type != QLatin1String("restarting");
  const bool hasClose = type.contains(QLatin1String("hasclose"));
  // The title is compared before translation, so callers must pass the English text. The check for
  // a timeout also guards the dereference where the button is built.
  const bool hasReconnect = bool(options.reconnect) && title == QLatin1String("Connection Error") &&
                            options.reconnectTimeout.has_value();
  const bool hasJumpLink = !link.isEmpty();

  // Dismisses the boxes, then runs the caller's onSubmit in place of the default. Without one, OK
  // closes the connection, except for types containing "custom" and in a port-forward window,
  // where it just dismisses.
  std::function<void()> submit = [appRef, manager, type, onSubmit = options.onSubmit] {
    if (manager) manager->dismissAll();
    if (onSubmit) {
      onSubmit();
      return;
    }
    if (!appRef) return;
    if (!type.contains(QLatin1String("custom")) && appRef->currentWindowType() != WindowType::PortForward)
      closeConnection(*appRef);
  };
  // Leaves the connection alone; it serves Close, Cancel and the dialog's own cancel.
  std::function<void()> cancel = [manager] {
    if (manager) manager->dismissAll();
  };

  DialogBuilder<bool> builder = [&app, sessionId, type, title, text, link, options, submit, cancel, manager, hasOk,
                                 hasCancel, hasClose, hasReconnect,
                                 hasJumpLink](DialogSetState, DialogClose<bool>, QWidget*) -> QWidget* {
    // The order of adding is the order in the list: JumpLink, Reconnect, Close, Cancel, OK.
    QList<QWidget*> buttons;
    if (hasJumpLink) {
      // Links not starting with "http" are ignored, and the box stays open either way.
      buttons << dialogButton(app, QStringLiteral("JumpLink"), [link] {
        if (link.startsWith(QLatin1String("http"))) openLink(link);
      });
    }
    if (hasReconnect) {
      // Pressed once only: the flag goes off and the button with it.
      auto canReconnect = std::make_shared<Rx<bool>>(true);
      auto reconnect = options.reconnect;
      auto* button = new CountDownButton(
          app, QStringLiteral("Reconnect"),
          [canReconnect, reconnect, manager, sessionId] {
            if (!canReconnect->value() || !manager) return;
            // Cleared before the callback runs, so a press that arrives during the reconnect finds
            // the flag off and returns.
            canReconnect->set(false);
            reconnect(*manager, sessionId, false);
          },
          *options.reconnectTimeout, false);
      button->setObjectName(QStringLiteral("reconnectButton"));
      // The flag lives in the button's action, as long as the button.
      canReconnect->subscribe(button, [button](bool on) { button->setEnabled(on); });
      buttons << button;
    }
    if (hasClose) buttons << dialogButton(app, QStringLiteral("Close"), cancel);
    if (hasCancel) buttons << dialogButton(app, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    if (hasOk) {
      // The timeout matters only for types that have an OK button; without a timeout a plain
      // button runs the same action.
      if (options.submitTimeout) {
        auto* ok = new CountDownButton(app, QStringLiteral("OK"), submit, *options.submitTimeout, true);
        ok->setObjectName(QStringLiteral("okCountDownButton"));
        buttons << ok;
      } else {
        buttons << dialogButton(app, QStringLiteral("OK"), submit);
      }
    }
    // Submit and cancel are passed only when their button is there. An "error" box therefore has
    // no cancel action, and a "connecting" box no submit action.
    return new CustomAlertDialog(app, {.content = msgboxContent(app, type, title, text),
                                       .actions = buttons,
                                       .contentMaxWidth = kMaxContentWidth,
                                       .onSubmit = hasOk ? submit : std::function<void()>(),
                                       .onCancel = hasCancel ? cancel : std::function<void()>()});
  };
  startDetached(dialogManager.show<bool>(std::move(builder), {.tag = tag}), lcMsgBox(), "showing a message box");
}

void msgBoxCommon(AppContext& app, OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons) {
  // The function takes over the content and the buttons. With no overlay no dialog would adopt
  // them, so they are deleted here, and callers must not touch them after the call in either case.
  if (!dialogManager.overlayState().state()) {
    qCDebug(lcMsgBox) << "no overlay for a dialog";
    delete content;
    qDeleteAll(buttons);
    return;
  }
  // The builder hands over widgets that already exist, so it can serve for one build only. The
  // content is held by a guarded pointer and becomes null if it is deleted before the build.
  DialogBuilder<bool> builder = [&app, title, content = QPointer<QWidget>(content),
                                 buttons](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* label = new QLabel(translate(app, title));
    label->setObjectName(QStringLiteral("dialogTitle"));
    label->setFont(sized(label->font(), kTitleSize));
    label->setWordWrap(true);
    // Cancelling closes this dialog through its own `close` with no value, where msgBox dismisses
    // everything the manager shows.
    return new CustomAlertDialog(app, {.title = label,
                                       .content = content,
                                       .actions = buttons,
                                       .contentMaxWidth = kMaxContentWidth,
                                       .onCancel = [close] { close(std::nullopt); }});
  };
  startDetached(dialogManager.show<bool>(std::move(builder)), lcMsgBox(), "showing a dialog");
}

// Translates a text in parts where it is put together from several. "Failed to open: Timeout" is
// looked up as "Failed to open" and "Timeout" and joined again with ": ". "some_tip more words" is
// looked up as "some_tip" and "more words". Anything else is looked up whole.
QString msgboxText(AppContext& app, const QString& text) {
  const QString separator = QStringLiteral(": ");
  if (text.startsWith(QLatin1String("Failed")) && text.indexOf(separator) > 0) {
    QStringList pieces = text.split(separator);
    for (QString& piece : pieces) piece = translate(app, piece);
    return pieces.join(separator);
  }
  const QStringList words = text.split(QLatin1Char(' '));
  if (words.size() >= 2 && words.first().endsWith(QLatin1String("_tip"))) {
    const QString first = words.first();
    // The rest is cut from the original text, not joined from the words, so it reaches the lookup
    // as one key: for "some_tip" (8 characters) it starts at index 8 + 1 = 9, past the space.
    return translate(app, first) + QLatin1Char(' ') + translate(app, text.mid(first.size() + 1));
  }
  return translate(app, text);
}

// Drops the punctuation that ends a sentence and not the link: "page?!" becomes "page". A closing
// bracket stops the trimming, so "page)." becomes "page)".
QString dialogLinkTarget(const QString& match) {
  QString target = match;
  target.remove(QRegularExpression(QStringLiteral("[.,;!?]+$")));
  return target;
}

QLabel* createDialogContent(const QString& text, QWidget* parent) {
  auto* label = new DialogText(parent);
  label->setObjectName(QStringLiteral("dialogContent"));
  label->setFont(sized(label->font(), kTextSize));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A link runs to the next white space, so punctuation right after it is shown as part of the
  // link and comes off when it is clicked, in dialogLinkTarget.
  const QRegularExpression links(QStringLiteral("(https?://[^\\s]+)"));
  QString html;
  // The end of the last link handled. Each round appends the text between `from` and the next
  // link, then the link; what follows the last link is added after the loop.
  qsizetype from = 0;
  bool linked = false;
  for (auto it = links.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    // Escaped, so characters such as '<' or '&' in a message show as themselves and are not read
    // as markup.
    html += text.mid(from, match.capturedStart() - from).toHtmlEscaped();
    const QString url = match.captured(1);
    // The three values go into one arg call, which fills the places in a single pass. With chained
    // calls, a percent escape in the link, such as "%20", could be taken for a place to fill.
    html += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                .arg(url.toHtmlEscaped(), QColor::fromRgba(theme_colors::blue).name(), url.toHtmlEscaped());
    from = match.capturedEnd();
    linked = true;
  }
  if (!linked) {
    // Set explicitly, because a label otherwise guesses the format and could render a message that
    // looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  }
  html += text.mid(from).toHtmlEscaped();
  label->setTextFormat(Qt::RichText);
  // pre-wrap keeps the line breaks and repeated spaces that HTML would collapse, so a message with
  // a link is laid out like one without.
  label->setText(QStringLiteral("<div style=\"white-space: pre-wrap;\">%1</div>").arg(html));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                 Qt::LinksAccessibleByKeyboard);
  // With this on, the label would open links itself and not emit linkActivated, and the trimming
  // of the link would be skipped.
  label->setOpenExternalLinks(false);
  QObject::connect(label, &QLabel::linkActivated, label, [](const QString& href) { openLink(dialogLinkTarget(href)); });
  return label;
}

// Later tests override earlier ones, so the order matters: a type containing both "error" and
// "info" gets the info icon. Types that match nothing, such as "input-password", get none.
MsgboxIconKind msgboxIconKind(const QString& type) {
  MsgboxIconKind kind = MsgboxIconKind::none;
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password")) kind = MsgboxIconKind::cancel;
  if (type == QLatin1String("wait-uac") || type == QLatin1String("wait-remote-accept-nook"))
    kind = MsgboxIconKind::hourglass;
  else if (type.contains(QLatin1String("success")))
    kind = MsgboxIconKind::checkCircle;
  if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
    kind = MsgboxIconKind::adminSettings;
  if (type.contains(QLatin1String("info"))) kind = MsgboxIconKind::info;
  return kind;
}

// Here the first match wins, unlike in msgboxIconKind: a type containing "success" and "info" has
// the info icon in the success colour. The password types are compared in full, so
// "re-input-password" gets the error colour.
QColor msgboxIconColor(const QString& type) {
  if (type == QLatin1String("input-password") || type == QLatin1String("custom-os-password"))
    return QColor::fromRgba(kPasswordColor);
  if (type.contains(QLatin1String("success"))) return QColor::fromRgba(kSuccessColor);
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
    return QColor::fromRgba(kErrorColor);
  return QColor::fromRgba(kDefaultColor);
}

QWidget* msgboxIcon(const QString& type, QWidget* parent) {
  const MsgboxIconKind kind = msgboxIconKind(type);
  if (kind == MsgboxIconKind::none) {
    // A widget of no size stands in for the icon, so callers get a widget for every type and can
    // tell from its width that there is nothing to show.
    auto* placeholder = new QWidget(parent);
    placeholder->setObjectName(QStringLiteral("msgboxIconPlaceholder"));
    placeholder->setFixedSize(0, 0);
    return placeholder;
  }
  auto* icon = new DrawnIconWidget(drawnFor(kind), msgboxIconColor(type), kIconSize, parent);
  icon->setObjectName(QStringLiteral("msgboxIcon"));
  icon->setProperty("iconKind", int(kind));
  icon->setProperty("iconColor", icon->color());
  return icon;
}

// Returns a widget without a parent; the caller has to give it to a dialog, which both boxes here
// do as their content.
QWidget* msgboxContent(AppContext& app, const QString& type, const QString& title, const QString& text) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("msgboxContent"));
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  QWidget* icon = msgboxIcon(type);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  // The zero-width placeholder gets no gap, so a box without an icon starts its text at the left
  // edge.
  if (icon->width() > 0) row->addSpacing(16);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleLabel = new DialogText(translate(app, title));
  titleLabel->setObjectName(QStringLiteral("msgboxTitle"));
  // Keeps a title that contains markup characters from being rendered as rich text.
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setFont(sized(titleLabel->font(), kTitleSize));
  titleLabel->setWordWrap(true);
  titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(titleLabel);
  column->addSpacing(10);
  // The text is translated before links are searched for, so a link that comes in with the
  // translation is clickable too.
  QLabel* body = createDialogContent(msgboxText(app, text));
  body->setObjectName(QStringLiteral("msgboxText"));
  column->addWidget(body);
  row->addLayout(column, 1);
  return content;
}
