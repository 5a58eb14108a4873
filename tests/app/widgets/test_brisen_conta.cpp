// The home page's account card in a main window against the stand-in core and the loopback API
// server: its two forms, the login through "Entrar", the name it shows and the account page.
#include "widgets/custom_alert_dialog.h"
#include "widgets/login.h"
#include "desktop/widgets/brisen_conta.h"
#include "generated_bridge/tavrisol_impl.h"
#include "generated_bridge/window_ended_signal.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "account_window.h"
#include "bridge_fixture.h"
#include "leak_check.h"
#include "loopback_api_server.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

struct ContaWindow : AccountWindow {
  // Started against the server, with a card of its own and the URLs it opens recorded.
  bool startWith(const loopback::ApiServer& server) {
    if (!AccountWindow::startWith(server)) return false;
    card = new BrisenContaCard(*app, global(), &host);
    card->setGeometry(20, 20, 260, 110);
    card->show();
    return true;
  }
  template <class T> T* part(const char* name) const {
    T* found = card ? card->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    return found && found->isVisibleTo(card) ? found : nullptr;
  }
  QString shownName() const {
    auto* name = part<QLabel>("accountName");
    return name ? name->text() : QString();
  }
  bool signedOutForm() const {
    return part<QLabel>("accountTitle") && part<QLabel>("accountTitle")->text() == QStringLiteral("Conta Brisen Viri") &&
           part<QLabel>("accountLine") &&
           part<QLabel>("accountLine")->text() == QStringLiteral("Entre para acessar outros computadores.") &&
           part<QPushButton>("accountEnter") && part<QPushButton>("accountCreate") && !part<QLabel>("accountName");
  }

  BrisenContaCard* card = nullptr;
};

} // namespace

class TestBrisenConta : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() {
    core.reset();
    BridgeWindow bare(core);
    for (const char* key : {"access_token", "user_info"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
  }
  void cleanup() {
    settleFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    BridgeWindow bare(core);
    for (const char* key : {"access_token", "user_info"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
  }

  // Signed out it offers the way in; "Entrar" logs in, and the card shows the account's name (the
  // user name, its display name being blank).
  void entrarLogsInAndShowsTheName() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("alice"), QStringLiteral("  "), QStringLiteral("alice@x.test"),
                              QStringLiteral("pw"), QString()});
    ContaWindow w;
    QVERIFY(w.startWith(server));
    QVERIFY(w.signedOutForm());
    QTest::mouseClick(w.part<QPushButton>("accountEnter"), Qt::LeftButton);
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    auto* userName = w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName"));
    userName->setFocus();
    QTest::keyClicks(userName, QStringLiteral("alice"));
    auto* password = w.top()->findChild<QLineEdit*>(QStringLiteral("loginPassword"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("pw"));
    w.key(Qt::Key_Return);
    QTRY_COMPARE(w.shownName(), QStringLiteral("alice"));
    QVERIFY(!w.part<QPushButton>("accountEnter"));
  }

  // The window ends while "Entrar"'s login is under way (its dialog open, or its login just done
  // and the books being fetched): every coroutine it started ends with the window.
  void theLoginEndsWithTheWindow_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("dialog open") << false;
    QTest::newRow("just logged in") << true;
  }
  void theLoginEndsWithTheWindow() {
    QFETCH(bool, loggedIn);
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("alice"), QString(), QStringLiteral("alice@x.test"), QStringLiteral("pw"),
                              QString()});
    auto w = std::make_unique<ContaWindow>();
    QVERIFY(w->startWith(server));
    QTest::mouseClick(w->part<QPushButton>("accountEnter"), Qt::LeftButton);
    QTRY_VERIFY(w->top() && w->top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    // A second caller waits for the same dialog.
    auto second = std::make_shared<QString>();
    [](AppContext& app, std::shared_ptr<QString> outcome) -> QCoro::Task<void> {
      try {
        co_await loginDialog(app, app.globalFFI());
        *outcome = QStringLiteral("answered");
      } catch (const WindowEndedSignal&) {
        *outcome = QStringLiteral("window ended");
      }
    }(*w->app, second);
    if (loggedIn) {
      w->top()->findChild<QLineEdit*>(QStringLiteral("loginUserName"))->setText(QStringLiteral("alice"));
      w->top()->findChild<QLineEdit*>(QStringLiteral("loginPassword"))->setText(QStringLiteral("pw"));
      w->key(Qt::Key_Return);
      QTRY_COMPARE(w->shownName(), QStringLiteral("alice"));
    }
    w.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Answered, or ended with the window while the books were still being fetched.
    if (loggedIn) QVERIFY(!second->isEmpty());
    else QCOMPARE(*second, QStringLiteral("window ended"));
    QVERIFY(!leaksFound());
  }

  // The name follows the user model, and a logout elsewhere brings the way in back at once.
  void nameFollowsTheUserModel_data() {
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shown");
    QTest::newRow("display name") << "Alice Araújo" << "Alice Araújo";
    QTest::newRow("blank display name") << "   " << "alice";
    QTest::newRow("markup shown as typed") << "<b>x</b>" << "<b>x</b>";
  }
  void nameFollowsTheUserModel() {
    QFETCH(QString, displayName);
    QFETCH(QString, shown);
    loopback::ApiServer server;
    ContaWindow w;
    QVERIFY(w.startWith(server));
    w.user().displayName.set(displayName);
    w.user().userName.set(QStringLiteral("alice"));
    QTRY_COMPARE(w.shownName(), shown);
    QCOMPARE(w.part<QLabel>("accountName")->textFormat(), Qt::PlainText);
    w.user().userName.set(QString());
    QVERIFY(w.signedOutForm());
  }

  void aLongNameIsCutOnOneLine() {
    loopback::ApiServer server;
    ContaWindow w;
    QVERIFY(w.startWith(server));
    const QString longName = QStringLiteral("Maximiliano de Albuquerque Vasconcelos Figueiredo");
    w.user().displayName.set(longName);
    w.user().userName.set(QStringLiteral("max"));
    QTRY_VERIFY(w.shownName().endsWith(QChar(0x2026)));
    QLabel* name = w.part<QLabel>("accountName");
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
    QCOMPARE(name->toolTip(), longName);
    QVERIFY(!name->wordWrap());
  }

  void criarContaOpensTheAccountPage() {
    loopback::ApiServer server;
    ContaWindow w;
    QVERIFY(w.startWith(server));
    QTest::mouseClick(w.part<QPushButton>("accountCreate"), Qt::LeftButton);
    QCOMPARE(w.launched, QStringList{QString::fromLatin1(BrisenContaCard::kCreateAccountUrl)});
    QVERIFY(w.signedOutForm());
  }
};

BRISEN_TEST_MAIN(TestBrisenConta)
#include "test_brisen_conta.moc"
