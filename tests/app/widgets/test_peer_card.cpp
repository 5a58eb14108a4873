// The painted parts of a peer card: the user and host line, the tag dots and their hint.
#include "widgets/peer_card.h"
#include "test_main.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// Checks the text and the pixels a peer card paints without building a card or a window. Data rows
// feed a Peer to the second-line formatter, the tag dots are gathered through lambdas given by the
// test, and a TagPainter draws into a small transparent image whose pixels are read back. The
// tests share no state, so their order does not matter.
class TestPeerCard : public QObject {
  Q_OBJECT

private slots:
  void secondLine_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<QString>("line");
    QTest::newRow("host alone") << "" << "pc1" << false << "pc1";
    QTest::newRow("user alone") << "ann" << "" << false << "ann";
    QTest::newRow("both") << "ann" << "pc1" << false << "ann@pc1";
    QTest::newRow("neither") << "" << "" << false << "";
    // Hiding drops the user name together with its @, so ann and pc1 give pc1. Without a host the
    // line stays empty rather than falling back to the user.
    QTest::newRow("hidden user names") << "ann" << "pc1" << true << "pc1";
    QTest::newRow("hidden user names, no host") << "ann" << "" << true << "";
  }
  void secondLine() {
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(bool, hide);
    QFETCH(QString, line);
    Peer peer;
    peer.username = user;
    peer.hostname = host;
    QCOMPARE(peerCardSecondLine(peer, hide), line);
  }

  void tagDotsStopAt25ButTheHintNamesAll() {
    Peer peer;
    // Thirty tags are five over the limit, so the colours are cut while the hint must still reach
    // t29.
    for (int i = 0; i < 30; ++i) peer.tags << QStringLiteral("t%1").arg(i);
    const PeerTagDots dots = peerTagDots(peer, [](const QString& tag) { return QColor(tag == u"t0" ? Qt::red : Qt::blue); },
                                         [](const QString& text) { return text; });
    QCOMPARE(dots.colors.size(), 25);
    QCOMPARE(dots.colors.first(), QColor(Qt::red));
    QVERIFY(dots.hint.startsWith(QStringLiteral("Tags: t0, t1, ")));
    QVERIFY(dots.hint.endsWith(QStringLiteral("t28, t29")));
    QCOMPARE(dots.hint.count(u','), 29);
    // The text callback is passed empty, so a peer without tags must get its empty hint without
    // calling it.
    const PeerTagDots none = peerTagDots(Peer{}, [](const QString&) { return QColor(); }, {});
    QVERIFY(none.colors.isEmpty());
    QVERIFY(none.hint.isEmpty());
  }

  void tagPainterPlacesDotsLeftwards() {
    const TagPainter painter({QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}, 4);
    QCOMPARE(painter.centres(), (QList<QPointF>{{-5, 4}, {-10, 4}, {-15, 4}}));
    // The first colour given is the left-most dot.
    QCOMPARE(TagPainter::TestAccess::centreColors(painter),
             (QList<QColor>{QColor(Qt::blue), QColor(Qt::green), QColor(Qt::red)}));
    QImage image(40, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Centres are relative to this point: from x 30 they land at 25, 20 and 15, which is why
    // pixels 15 and 26 are read below.
    painter.paint(p, QPointF(30, 0));
    p.end();
    QCOMPARE(QColor(image.pixel(15, 4)), QColor(Qt::red)); // the full left-most circle
    QCOMPARE(QColor(image.pixel(26, 4)).alpha(), 255);       // the right-most crescent's body
    QCOMPARE(QColor(image.pixel(26, 4)), QColor(Qt::blue));
  }
};

BRISEN_TEST_MAIN(TestPeerCard)
#include "test_peer_card.moc"
