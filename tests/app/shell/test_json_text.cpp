/*
 * Checks how parsed JSON values are read as integers, first in 64 bits and then in the narrower
 * `int`. Each row gives a JSON text and says which of the two readings must succeed. The test
 * parses the text once and passes the same result to `integerOf` and `intOf`, which report failure
 * as an empty optional.
 */
#include "foundation/json_text.h"
#include "test_main.h"

#include <QTest>

#include <nlohmann/json.hpp>

// Numbers from outside read as integers: what the JSON library would convert without a check (a
// real past the range) has no integer, a whole real has its own.
class TestJsonText : public QObject {
  Q_OBJECT
private slots:
  // Where `read` is false, the 0 in `value` is only a filler and is not compared.
  void integerOf_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("fitsInt");
    QTest::newRow("integer") << "42" << true << qint64(42) << true;
    QTest::newRow("negative") << "-7" << true << qint64(-7) << true;
    QTest::newRow("whole real") << "100.0" << true << qint64(100) << true;
    QTest::newRow("fraction") << "1.5" << false << qint64(0) << false;
    QTest::newRow("real past the range") << "1e300" << false << qint64(0) << false;
    QTest::newRow("2^63 as a real") << "9223372036854775808.0" << false << qint64(0) << false;
    // -2^63 is the smallest `qint64` and exact as a real, while +2^63 is one past the largest, so
    // only the negative bound is readable.
    QTest::newRow("-2^63 as a real") << "-9223372036854775808.0" << true << std::numeric_limits<qint64>::min() << false;
    QTest::newRow("largest unsigned") << "18446744073709551615" << false << qint64(0) << false;
    QTest::newRow("largest signed") << "9223372036854775807" << true << std::numeric_limits<qint64>::max() << false;
    // One past the largest 32-bit `int`, 2147483647: the 64-bit reading succeeds and `intOf` stays
    // empty.
    QTest::newRow("past int") << "2147483648" << true << qint64(2147483648) << false;
    QTest::newRow("text") << "\"5\"" << false << qint64(0) << false;
    QTest::newRow("null") << "null" << false << qint64(0) << false;
  }
  void integerOf() {
    QFETCH(QString, json);
    QFETCH(bool, read);
    QFETCH(qint64, value);
    QFETCH(bool, fitsInt);
    const auto parsed = json_text::parse(json);
    const auto integer = json_text::integerOf(parsed);
    QCOMPARE(integer.has_value(), read);
    // An empty optional must not be dereferenced, hence the guard.
    if (read) QCOMPARE(*integer, value);
    const auto small = json_text::intOf(parsed);
    QCOMPARE(small.has_value(), fitsInt);
    if (fitsInt) QCOMPARE(qint64(*small), value);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestJsonText)
#include "test_json_text.moc"
