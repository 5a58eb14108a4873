// Outside text on labels and in tooltips: shown letter for letter, whatever markup it holds.
#include "common/plain_text.h"
#include "shown_text.h"
#include "test_main.h"

#include <QLabel>
#include <QTest>

#include <memory>

class TestPlainText : public QObject {
  Q_OBJECT

private slots:
  void outsideTextShowsAsItIs_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("an image") << QStringLiteral("<img src=\"http://198.51.100.7/track.png\">");
    QTest::newRow("a link") << QStringLiteral("<a href=\"http://x\">Support</a>");
    QTest::newRow("a paragraph with an entity") << QStringLiteral("<p>Tom &amp; Jerry</p>");
    QTest::newRow("an entity alone") << QStringLiteral("Tom &amp; Jerry");
    QTest::newRow("angle brackets, no tag") << QStringLiteral("a < b > c");
    QTest::newRow("a name") << QStringLiteral("Office PC");
    QTest::newRow("lines and spaces in markup") << QStringLiteral("<b>one</b>\n  two");
    QTest::newRow("empty") << QString();
  }
  void outsideTextShowsAsItIs() {
    QFETCH(QString, text);
    const std::unique_ptr<QLabel> label(plainLabel(text));
    QCOMPARE(label->text(), text);
    QCOMPARE(shownText(*label), text);
    QCOMPARE(shownToolTip(plainToolTip(text)), text);
  }

  // A tooltip that would be plain anyway is left as it is, so it wraps and spaces as before.
  void plainTooltipsAreUnchanged() {
    const QString text = QStringLiteral("Fingerprint:\nab:cd  ef");
    QCOMPARE(plainToolTip(text), text);
  }
};

BRISEN_TEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
