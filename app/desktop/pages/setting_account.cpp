// The Account tab (who is logged in, login and logout) and the About tab (version, build date,
// fingerprint, ID and the product's links).

#include "common/options.h"
#include "common/url_launcher.h"
#include "widgets/avatar.h"
#include "widgets/common_elements.h"
#include "widgets/login.h"
#include "context/app_context.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSettingAccount, "brisen.settings.account")

namespace setting_page {

namespace {

constexpr const char* kPrivacyStatementUrl = "https://brisendesk.example/privacy";
constexpr const char* kWebsiteUrl = "https://brisendesk.example";

// Puts a settings page into a scroll area, which takes ownership of content. Being resizable, the
// content follows the width of the view, so wrapped texts and stretches work as they would without
// scrolling.
QWidget* scrollingPage(QWidget* content, const QString& name) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  return scroll;
}

// The account card's two parts, built again whenever the user name changes.
class AccountCardContent : public QWidget {
public:
  AccountCardContent(AppContext& app, FFI& ffi) : m_app(app), m_ffi(ffi), m_user(ffi.userModel()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The label shows the display name too, which the model may set after the user name.
    for (Rx<QString>* field : {&m_user.userName, &m_user.displayName, &m_user.avatar})
      field->subscribe(this, [this](const QString&) { refill(); });
    // The first filling; later ones come from the subscriptions above, which end with this widget.
    refill();
  }

private:
  void refill() {
    // Only direct children are gone through, as their own children go with them. They are hidden
    // at once because deleteLater frees them only back in the event loop, and until then they
    // would show beside the new ones. Deleting on the spot could free the account button while its
    // own click is still being handled.
    for (QWidget* old : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      old->hide();
      old->deleteLater();
    }
    AppContext& app = m_app;
    UserModel& user = m_user;
    // The user name alone decides between the two states; a display name or avatar without it
    // still counts as logged out.
    const bool loggedIn = !user.userName().isEmpty();
    // "Login" is passed as a key because Button translates its label. The logout text is put
    // together here, as the translated word followed by the account in brackets.
    const QString label = loggedIn ? translate(app, QStringLiteral("Logout")) + QStringLiteral(" (") +
                                         user.accountLabelWithHandle() + QStringLiteral(")")
                                   : QStringLiteral("Login");
    // The app-wide session object lasts while the context does.
    auto* button = Button(app, label, [context = QPointer<AppContext>(&app), ffi = &m_ffi, loggedIn] {
      // A click may come when the context is already gone; ffi may be used only after this check.
      if (!context) return;
      if (loggedIn) {
        logOutConfirmDialog(*context, *ffi);
      } else {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone at the end of this statement while the
        // dialog is still open.
        startDetached([](QPointer<AppContext> app, FFI* session) -> QCoro::Task<void> {
          co_await loginDialog(*app, *session);
        }(context, ffi), lcSettingAccount(), "the login dialog");
      }
    });
    // Replaces the name Button made from the label, so the button is found under one name in both
    // states.
    button->setObjectName(QStringLiteral("accountButton"));
    layout()->addWidget(button);
    // Logged out, the card holds the button alone.
    if (!loggedIn) return;
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("userBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 0);
    QString avatar;
    try {
      avatar = core(app).mainResolveAvatarUrl(user.avatar());
    } catch (const CoreCallError& e) {
      // A failed lookup leaves avatar empty and the rest of the box is still built.
      qCDebug(lcSettingAccount).noquote() << "resolving the avatar failed:" << e.code() << e.message();
    }
    // No picture widget means no gap either: the names then start the row.
    if (QWidget* picture = buildAvatarWidget(app, avatar, 44)) row->addWidget(picture);
    auto* names = new QVBoxLayout;
    auto* display = new QLabel(box);
    display->setObjectName(QStringLiteral("displayName"));
    display->setTextFormat(Qt::PlainText);
    // Cut to 300 pixels as measured in the label's own font; a longer name ends in an ellipsis.
    // The plain text format keeps a name that looks like markup from being rendered as such.
    display->setText(display->fontMetrics().elidedText(user.displayNameOrUserName(), Qt::ElideRight, 300));
    auto* handle = new QLabel(QStringLiteral("@") + user.userName(), box);
    handle->setObjectName(QStringLiteral("userHandle"));
    handle->setTextFormat(Qt::PlainText);
    handle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(display);
    names->addWidget(handle);
    row->addLayout(names, 1);
    layout()->addWidget(box);
  }

  AppContext& m_app;
  FFI& m_ffi;
  UserModel& m_user;
};

// An underlined link that opens its address with the URL launcher.
class AboutLink : public QLabel {
public:
  AboutLink(AppContext& app, const QString& text, QUrl url) : QLabel(translate(app, text)), m_app(app), m_url(std::move(url)) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) launchUrl(m_app, m_url);
    // The label still gets the event, whichever button was released.
    QLabel::mouseReleaseEvent(event);
  }

private:
  AppContext& m_app;
  QUrl m_url;
};

struct AboutRecord {
  QString version, buildDate, fingerprint, id;
};

// Asks the core for the four values one after the other. A call that throws ends the coroutine, so
// a half-filled record is not handed on.
QCoro::Task<AboutRecord> fetchAboutRecord(QPointer<AppContext> app) {
  AboutRecord record;
  record.version = co_await core(*app).mainGetVersion();
  record.buildDate = co_await core(*app).mainGetBuildDate();
  record.fingerprint = co_await core(*app).mainGetFingerprint();
  record.id = co_await core(*app).mainGetMyId();
  co_return record;
}

} // namespace

QWidget* makeAccountTab(AppContext& app, FFI& ffi) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // The card and its title stay in place; AccountCardContent rebuilds just what is inside it.
  column->addWidget(Card(app, QStringLiteral("Account"), {new AccountCardContent(app, ffi)}));
  column->addStretch(1);
  return scrollingPage(content, QStringLiteral("settingsPage:account"));
}

QWidget* makeAboutTab(AppContext& app) {
  const QPointer<AppContext> context(&app);
  auto* holder = futureBuilder<AboutRecord>(fetchAboutRecord(context), [context](AboutRecord record) -> QWidget* {
    // The record may arrive after the context has ended; there is nothing to build then.
    if (!context) return nullptr;
    AppContext& app = *context;
    // The label is the translation key and also names the widget, so the build date is found as
    // "about:Build Date" in whatever language. The value can be selected for copying.
    const auto line = [&](const char* label, const QString& value) {
      auto* text = new QLabel(translate(app, QString::fromLatin1(label)) + QStringLiteral(": ") + value);
      text->setObjectName(QStringLiteral("about:") + QString::fromLatin1(label));
      text->setTextFormat(Qt::PlainText);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      return text;
    };
    auto* slogan = new QLabel(translate(app, QStringLiteral("Slogan_tip")));
    slogan->setWordWrap(true);
    slogan->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return Card(app, QStringLiteral("About Tavrisol"),
                {line("Version", record.version), line("Build Date", record.buildDate),
                 line("Fingerprint", record.fingerprint), line("ID", record.id),
                 new AboutLink(app, QStringLiteral("Privacy Statement"), QUrl(QString::fromLatin1(kPrivacyStatementUrl))),
                 new AboutLink(app, QStringLiteral("Website"), QUrl(QString::fromLatin1(kWebsiteUrl))), slogan});
  });
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  // The holder stands in the page from the start and the card appears in it once the record is
  // there.
  layout->addWidget(holder);
  layout->addStretch(1);
  return scrollingPage(column, QStringLiteral("settingsPage:about"));
}

} // namespace setting_page
