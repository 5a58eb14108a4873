// The request card of a waiting client: its fixed texts, its buttons by approve mode, and its two
// layouts around 420 pixels of width.
#include "desktop/pages/server_page_request_card.h"

#include "cm_client_fixture.h"
#include "context/app_context.h"
#include "models/server_model.h"
#include "test_main.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Sets the fields the card's texts depend on over the fixture's client, so that each test's
// expected text follows from its own arguments.
std::shared_ptr<Client> client(ClientType type, bool file, QString name, QString peerId) {
  auto c = cmClient(type);
  c->name = std::move(name);
  c->peerId = std::move(peerId);
  c->file = file;
  return c;
}

} // namespace

// Each test builds a card directly from a client and a flag for the accept button, then finds its
// widgets by object name. Tests of texts alone read the card without showing it, so the
// constructor must have filled them in; tests of wrapping, clicks or layout show it and wait for
// exposure first.
class TestServerPageRequestCard : public CmPartTestBase {
  Q_OBJECT
private slots:
  void init() { makeWindow(); }
  void cleanup() { dropWindow(); }

  void describesTheSession_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("description");
    // Remote is the one type listed with both values of the file flag, which adds the files to its
    // description; the other types have a single text here.
    QTest::newRow("remote with files") << int(ClientType::remote) << true << "Controle de tela, teclado e arquivos";
    QTest::newRow("remote without files") << int(ClientType::remote) << false << "Controle de tela e teclado";
    QTest::newRow("file transfer") << int(ClientType::file) << true << "Transferência de arquivos";
    QTest::newRow("camera") << int(ClientType::camera) << true << "Visualizar a câmera";
    QTest::newRow("port forward") << int(ClientType::portForward) << true << "Túnel de conexão";
    QTest::newRow("terminal") << int(ClientType::terminal) << false << "Terminal";
  }
  void describesTheSession() {
    QFETCH(int, type);
    QFETCH(bool, file);
    QFETCH(QString, description);
    BrisenCartaoPedido card(app(), client(ClientType(type), file, "Ana", "1"), true);
    QCOMPARE(card.findChild<QLabel*>("requestDescription")->text(), description);
  }

  void namesWhoAsks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("initial");
    // The name is trimmed for the title and its first letter capitalised for the initial. A name
    // of blanks counts as none, so the peer id supplies both; with neither, the title keeps its
    // leading space and the initial is a question mark.
    QTest::newRow("a name") << "  ana  " << "100200300" << "ana quer acessar" << "A";
    QTest::newRow("a blank name: the peer id") << "  " << "100200300" << "100200300 quer acessar" << "1";
    QTest::newRow("neither") << "" << "" << " quer acessar" << "?";
    // Names come from the remote side: shown as typed, never as markup.
    QTest::newRow("markup") << "<img src=x>" << "1" << "<img src=x> quer acessar" << "<";
  }
  void namesWhoAsks() {
    QFETCH(QString, name);
    QFETCH(QString, peerId);
    QFETCH(QString, title);
    QFETCH(QString, initial);
    BrisenCartaoPedido card(app(), client(ClientType::remote, true, name, peerId), true);
    auto* label = card.findChild<QLabel*>("requestTitle");
    // The whole title is read from the accessible name because the label's text depends on width:
    // it may hold a line break and an ellipsis, as the long-title test shows.
    QCOMPARE(label->accessibleName(), title);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(card.findChild<QWidget*>("requestInitial")->accessibleName(), initial);
  }

  // A long name wraps onto a second line and no further: what does not fit ends in an ellipsis.
  void aLongTitleStopsAtTwoLines() {
    const QString name = QStringLiteral("Ana Beatriz Carvalho da Silva Figueiredo Monteiro Albuquerque");
    BrisenCartaoPedido card(app(), client(ClientType::remote, true, name, "1"), true);
    card.resize(440, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* label = card.findChild<QLabel*>("requestTitle");
    QTRY_VERIFY(label->width() > 50);
    // The label's text carries its own line break, so the lines can be split and measured one by
    // one. The first must be an unaltered start of the name; the ellipsis belongs to the second.
    const QStringList lines = label->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].endsWith(QChar(0x2026)), qPrintable(label->text()));
    QVERIFY(name.startsWith(lines[0]));
    for (const QString& line : lines) QVERIFY(label->fontMetrics().horizontalAdvance(line) <= label->width());
    // Exactly two line spacings: less would clip the second line, more would leave a gap in the
    // card.
    QCOMPARE(label->height(), 2 * label->fontMetrics().lineSpacing());
    // A short one keeps its one line, whole.
    BrisenCartaoPedido shortCard(app(), client(ClientType::remote, true, "Ana", "1"), true);
    shortCard.resize(440, 120);
    shortCard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shortCard));
    QTRY_COMPARE(shortCard.findChild<QLabel*>("requestTitle")->text(), QStringLiteral("Ana quer acessar"));
  }

  void buttonsFollowTheApproveMode_data() {
    QTest::addColumn<QString>("approveMode");
    QTest::addColumn<bool>("accept");
    QTest::newRow("password only") << "password" << false;
    QTest::newRow("click") << "click" << true;
    QTest::newRow("either") << "" << true;
  }
  void buttonsFollowTheApproveMode() {
    QFETCH(QString, approveMode);
    QFETCH(bool, accept);
    // The rule and the card are checked apart: acceptShown turns the mode into a flag, and the
    // card below gets the expected flag, not the mode. Of the three modes only "password" gives
    // false; the empty text gives true.
    QCOMPARE(BrisenCartaoPedido::acceptShown(approveMode), accept);
    BrisenCartaoPedido card(app(), client(ClientType::remote, true, "Ana", "1"), accept);
    int accepted = 0;
    int refused = 0;
    card.onAccept = [&] { ++accepted; };
    card.onRefuse = [&] { ++refused; };
    card.resize(440, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto* acceptButton = card.findChild<QPushButton*>("acceptButton");
    auto* refuseButton = card.findChild<QPushButton*>("refuseButton");
    QVERIFY(refuseButton);
    QCOMPARE(refuseButton->text(), QStringLiteral("Recusar"));
    // Without the flag the button is not created at all, so the lookup gives null instead of a
    // hidden button.
    QCOMPARE(acceptButton != nullptr, accept);
    // Refusing comes first and the accept click below must still count, so a card does not lock
    // its buttons after an answer.
    QTest::mouseClick(refuseButton, Qt::LeftButton);
    QCOMPARE(refused, 1);
    if (acceptButton) {
      QCOMPARE(acceptButton->text(), QStringLiteral("Aceitar"));
      QTest::mouseClick(acceptButton, Qt::LeftButton);
    }
    QCOMPARE(accepted, accept ? 1 : 0);
  }

  void oneRowFromFourHundredTwenty_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("oneRow");
    QTest::newRow("420") << 420 << true;
    QTest::newRow("419") << 419 << false;
    QTest::newRow("back to 600") << 600 << true;
  }
  void oneRowFromFourHundredTwenty() {
    QFETCH(int, width);
    QFETCH(bool, oneRow);
    BrisenCartaoPedido card(app(), client(ClientType::remote, true, "Ana", "1"), true);
    // The resize that matters comes after the show, so a visible card has to change layout. From
    // 500 down to 419 it goes from one row to two, from 300 up to 600 the other way; 500 to 420
    // must change nothing.
    card.resize(width == 600 ? 300 : 500, 140); // the last row arrives from the other layout
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    card.resize(width, 140);
    QTRY_COMPARE(card.width(), width);
    QCOMPARE(BrisenCartaoPedido::TestAccess::isOneRow(card), oneRow);
    auto* texts = card.findChild<QLabel*>("requestDescription");
    auto* refuse = card.findChild<QPushButton*>("refuseButton");
    // Mapped to the card, since a widget's own position is relative to its parent and the texts
    // and buttons may have different ones.
    const int textsBottom = texts->mapTo(&card, QPoint(0, texts->height())).y();
    const int buttonTop = refuse->mapTo(&card, QPoint(0, 0)).y();
    const int textsRight = texts->mapTo(&card, QPoint(0, 0)).x();
    // One row: the buttons stand beside the texts; two rows: below them, at the right.
    if (oneRow) QVERIFY2(buttonTop < textsBottom && refuse->mapTo(&card, QPoint(0, 0)).x() > textsRight, "beside");
    else QVERIFY2(buttonTop >= textsBottom, "below");
    // Holds in both layouts: the button's right edge stays at least 12 pixels inside the card, at
    // most x = 408 for a width of 420.
    QVERIFY(refuse->mapTo(&card, QPoint(refuse->width(), 0)).x() <= card.width() - 12);
  }
};

BRISEN_TEST_MAIN(TestServerPageRequestCard)
#include "test_server_page_request_card.moc"
