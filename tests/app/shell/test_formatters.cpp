// The shared formatters: colours from texts, sizes, durations and connection texts, and the helpers
// that read the core of a window started against the stand-in core (app name, printers, headers).
#include "common/formatters.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <uiengine/engine.h>

#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace {

// Builds a window on the given engine and spins the event loop until it has started. The result is
// null if that takes more than 30 seconds, so callers check it before use. The engine is declared
// before the window in each test and so outlives it.
std::unique_ptr<AppContext> startWindow(uiengine::Engine& engine) {
  AppContext::Options options;
  // The library is looked up in the directory named by the environment variable; if that is unset,
  // the path becomes "/libtavrisol.so" in the root directory.
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  auto window = makeWindowContext(engine, QStringList{}, options);
  window->setParent(nullptr); // the test owns it
  WindowStart::of(*window).start();
  if (!QTest::qWaitFor([&] { return AppContext::TestAccess::started(*window); }, 30000)) return nullptr;
  return window;
}

// Builds the answer text for a scripted synchronous call: a JSON array of the value and a success
// flag, such as ["Acme",true]. Passing false plays a call that failed.
std::string syncText(const QString& value, bool ok = true) {
  return nlohmann::json::array({value.toStdString(), ok}).dump();
}

// The whole palette as plain colour values, used to mark all tag colours as taken at once.
std::vector<QRgb> allTagColors() {
  std::vector<QRgb> values;
  for (const auto& entry : tagColors()) values.push_back(entry.second);
  return values;
}

} // namespace

// Tests of pure functions come first and call them directly. Those that need the core start a
// window, script the core's next answers by function name, and then check both the result and what
// the core was asked.
class TestFormatters : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  // Scripted answers belong to the core object, which all tests share, so it is reset before each
  // test and each data row.
  void init() { core.reset(); }

  // Expected values worked out by hand: h = h*31 + unit over UTF-16 units, kept to 64 bits, then
  // alpha<<24 | (h & 0xFF7FFF).
  void str2colorHashesTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<uint>("expected");
    QTest::newRow("empty: alpha with black") << QString() << 255 << 0xFF000000u;
    QTest::newRow("empty, half alpha") << QString() << 0x80 << 0x80000000u;
    QTest::newRow("a = 0x61") << QStringLiteral("a") << 255 << 0xFF000061u;
    QTest::newRow("ab = 97*31+98 = 0xC21") << QStringLiteral("ab") << 255 << 0xFF000C21u;
    // The alpha is shifted in above the hash: 0x80 << 24 = 0x80000000, and with 0xC21 that gives
    // 0x80000C21.
    QTest::newRow("ab, alpha 0x80") << QStringLiteral("ab") << 0x80 << 0x80000C21u;
    // 0x8000 sits exactly on the masked green bit.
    QTest::newRow("U+8000: green high bit dropped") << QString(QChar(0x8000)) << 255 << 0xFF000000u;
    // Two surrogates, not one code point: 0xD83D*31 + 0xDE00 = 0x1B0D63.
    QTest::newRow("emoji as UTF-16 units") << QStringLiteral("\U0001F600") << 255 << 0xFF1B0D63u;
    // Wraps past 64 bits: h = 0xFDCEB8DEDBACDD53; green 0xDD loses its high bit.
    QTest::newRow("long text wraps") << QStringLiteral("The quick brown fox jumps over the lazy dog") << 255
                                     << 0xFFAC5D53u;
  }
  void str2colorHashesTheText() {
    QFETCH(QString, text);
    QFETCH(int, alpha);
    QFETCH(uint, expected);
    // The raw value and the QColor built from it are checked separately, so a lost alpha in the
    // conversion would show.
    QCOMPARE(str2colorValue(text, alpha), QRgb(expected));
    const QColor color = str2color(text, alpha);
    QCOMPARE(color.rgba(), QRgb(expected));
    // Follows from the mask 0xFF7FFF, whose green byte is 0x7F: green never passes half strength.
    QVERIFY(color.green() <= 0x7F);
    QCOMPARE(str2color(text, alpha), color); // the same text, the same colour
  }

  // The rows follow the order of the choices: a known colour name in any case wins outright;
  // otherwise the sum of the character codes modulo 12 picks from the list; if that colour is
  // taken, the first free one is used; if none is free, the pick by sum stands.
  void str2color2PicksATagColor_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::vector<QRgb>>("inUse");
    QTest::addColumn<uint>("expected");
    const std::vector<QRgb> none;
    QTest::newRow("red") << QStringLiteral("red") << none << 0xFFF44336u;
    QTest::newRow("GREEN") << QStringLiteral("GREEN") << none << 0xFF4CAF50u;
    QTest::newRow("Pink is shade 200") << QStringLiteral("Pink") << none << 0xFFF48FB1u;
    QTest::newRow("bRoWn") << QStringLiteral("bRoWn") << none << 0xFF795548u;
    // Yellow is recognised by name only. It is not among the twelve list entries, so the sum can
    // never pick it.
    QTest::newRow("Yellow, not in the list") << QStringLiteral("Yellow") << none << 0xFFFFEB3Bu;
    // A name keeps its colour even when that colour is taken.
    QTest::newRow("red taken") << QStringLiteral("Red") << std::vector<QRgb>{0xFFF44336} << 0xFFF44336u;
    // 97+98 = 195, 195 mod 12 = 3: orange.
    QTest::newRow("ab by sum") << QStringLiteral("ab") << none << 0xFFFF9800u;
    // 87+111+114+107 = 419, mod 12 = 11: brown.
    QTest::newRow("Work by sum") << QStringLiteral("Work") << none << 0xFF795548u;
    QTest::newRow("ab, other colours taken") << QStringLiteral("ab") << std::vector<QRgb>{0xFFF44336, 0xFF4CAF50}
                                             << 0xFFFF9800u;
    // The search for a free colour starts at the head of the list, not after the taken entry:
    // orange is at index 3, yet the result is red at index 0.
    QTest::newRow("ab, orange taken: first free") << QStringLiteral("ab") << std::vector<QRgb>{0xFFFF9800}
                                                  << 0xFFF44336u;
    // With red taken as well, the search moves on to index 1, which is green.
    QTest::newRow("ab, orange and red taken") << QStringLiteral("ab")
                                              << std::vector<QRgb>{0xFFF44336, 0xFFFF9800} << 0xFF4CAF50u;
    QTest::newRow("ab, all taken: its own pick") << QStringLiteral("ab") << allTagColors() << 0xFFFF9800u;
  }
  void str2color2PicksATagColor() {
    QFETCH(QString, text);
    QFETCH(std::vector<QRgb>, inUse);
    QFETCH(uint, expected);
    QCOMPARE(str2color2(text, inUse).rgba(), QRgb(expected));
  }

  // The order matters as much as the names, because the sum modulo 12 is an index into this list.
  // Moving an entry would change the colours of existing tags.
  void tagColorsAreTheTwelveNamesInOrder() {
    QStringList names;
    for (const auto& entry : tagColors()) names << entry.first;
    QCOMPARE(names, QStringList({"red", "green", "blue", "orange", "purple", "grey", "cyan", "lime", "teal", "pink",
                                 "indigo", "brown"}));
  }

  void readableFileSizeUsesTwoDecimalsAndAUnit_data() {
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << 0.0 << "0.00 B";
    QTest::newRow("1023") << 1023.0 << "1023.00 B";
    QTest::newRow("1024") << 1024.0 << "1.00 KB";
    QTest::newRow("1536") << 1536.0 << "1.50 KB";
    // The unit is chosen before rounding: 1048575 is below 1024 * 1024, so it stays in KB, and
    // 1048575 / 1024 = 1023.999 then rounds up to 1024.00.
    QTest::newRow("just below 1 MB") << 1048575.0 << "1024.00 KB";
    QTest::newRow("1 MB") << 1048576.0 << "1.00 MB";
    QTest::newRow("2.25 MB") << 2.25 * 1048576.0 << "2.25 MB";
    QTest::newRow("1 GB") << 1073741824.0 << "1.00 GB";
    // GB is the largest unit, so larger sizes just grow in number instead of moving on to TB.
    QTest::newRow("5000 GB stays GB") << 5000.0 * 1073741824.0 << "5000.00 GB";
  }
  void readableFileSizeUsesTwoDecimalsAndAUnit() {
    QFETCH(double, size);
    QFETCH(QString, expected);
    QCOMPARE(readableFileSize(size), expected);
  }

  void formatDurationToTimePadsEachPart_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0") << qint64(0) << "00:00:00";
    QTest::newRow("59 s") << qint64(59'000) << "00:00:59";
    // The part below a second is cut off, not rounded; rounding would give 00:01:00.
    QTest::newRow("59.999 s: whole seconds") << qint64(59'999) << "00:00:59";
    QTest::newRow("61 s") << qint64(61'000) << "00:01:01";
    QTest::newRow("3599 s") << qint64(3599'000) << "00:59:59";
    QTest::newRow("3601 s") << qint64(3601'000) << "01:00:01";
    // Hours are padded to two digits but may take more, and they do not roll over into days.
    QTest::newRow("100 h not capped") << qint64(100) * 3600'000 << "100:00:00";
  }
  void formatDurationToTimePadsEachPart() {
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    QCOMPARE(formatDurationToTime(std::chrono::milliseconds(ms)), expected);
  }

  // Coarser chrono durations convert to milliseconds implicitly, so callers can pass seconds or
  // hours without a cast.
  void formatDurationToTimeTakesSeconds() {
    QCOMPARE(formatDurationToTime(std::chrono::seconds(3601)), QStringLiteral("01:00:01"));
    QCOMPARE(formatDurationToTime(std::chrono::hours(100)), QStringLiteral("100:00:00"));
  }

  void getConnectionTextDescribesTheConnection_data() {
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("streamType");
    QTest::addColumn<QString>("expected");
    QTest::newRow("secure direct") << true << true << "UDP" << "<Direct and encrypted connection> (UDP)";
    QTest::newRow("secure relayed") << true << false << "UDP" << "<Relayed and encrypted connection> (UDP)";
    QTest::newRow("plain direct") << false << true << "UDP" << "<Direct and unencrypted connection> (UDP)";
    QTest::newRow("plain relayed") << false << false << "UDP" << "<Relayed and unencrypted connection> (UDP)";
    // Only the exact text "Relay" is shown as TCP; the next row shows that the comparison is
    // case-sensitive.
    QTest::newRow("Relay reads TCP") << true << false << "Relay" << "<Relayed and encrypted connection> (TCP)";
    QTest::newRow("relay in lower case is kept") << true << false << "relay"
                                                 << "<Relayed and encrypted connection> (relay)";
    // An empty stream type leaves out the brackets and the space before them, not just the text
    // between them.
    QTest::newRow("no stream type") << true << true << "" << "<Direct and encrypted connection>";
  }
  void getConnectionTextDescribesTheConnection() {
    QFETCH(bool, secure);
    QFETCH(bool, direct);
    QFETCH(QString, streamType);
    QFETCH(QString, expected);
    // Marks what went through translation: the phrase, never the stream type.
    const auto translate = [](const QString& t) { return QLatin1Char('<') + t + QLatin1Char('>'); };
    QCOMPARE(getConnectionText(secure, direct, streamType, translate), expected);
  }

  // Covers the overload that takes a window: the phrase goes to the core for translation, and the
  // stream type is added to the answer afterwards.
  void getConnectionTextTranslatesThroughTheCore() {
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    core.scriptSync("translate", syncText(QStringLiteral("Verbindung direkt")));
    // Starting the window may already have translated texts, so the calls are counted from here
    // rather than from zero.
    const auto before = core.calls("translate");
    QCOMPARE(getConnectionText(*window, true, true, QStringLiteral("Relay")),
             QStringLiteral("Verbindung direkt (TCP)"));
    QCOMPARE(core.calls("translate"), before + 1);
    // The core must get the English phrase as its key, without the stream type having replaced any
    // of it.
    QVERIFY(QString::fromStdString(core.lastArgs("translate")).contains("Direct and encrypted connection"));
  }

  void updateTextAndPreserveSelection_data() {
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectLength"); // 0: only a cursor
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selectedAfter");
    // Selecting 2 characters from position 1 of "original" marks "ri". Afterwards the whole new
    // text is selected, not the same two positions.
    QTest::newRow("part selected: all of the new text") << 1 << 2 << "replacement" << "replacement";
    QTest::newRow("all selected") << 0 << 8 << "other" << "other";
    QTest::newRow("cursor only: nothing selected") << 3 << 0 << "replacement" << "";
    // There is nothing to select in an empty text, so the field ends without a selection although
    // it had one.
    QTest::newRow("selected, new text empty") << 0 << 3 << "" << "";
  }
  // This slot has the same name as the function under test and hides it inside the class, so the
  // call below needs the leading :: to avoid naming the slot itself.
  void updateTextAndPreserveSelection() {
    QFETCH(int, selectFrom);
    QFETCH(int, selectLength);
    QFETCH(QString, text);
    QFETCH(QString, selectedAfter);
    QLineEdit field(QStringLiteral("original"));
    if (selectLength > 0) field.setSelection(selectFrom, selectLength);
    else field.setCursorPosition(selectFrom);
    // Confirms the starting state, so that a row cannot pass merely because the selection was
    // never made.
    QCOMPARE(field.hasSelectedText(), selectLength > 0);

    ::updateTextAndPreserveSelection(field, text);

    QCOMPARE(field.text(), text);
    QCOMPARE(field.selectedText(), selectedAfter);
    QCOMPARE(field.hasSelectedText(), !selectedAfter.isEmpty());
  }

  void decodeHttpResponseReplacesMalformedUtf8_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QByteArray("{\"ok\":1}") << "{\"ok\":1}";
    // Covers sequences of two, three and four bytes; the last one becomes a surrogate pair in the
    // QString.
    QTest::newRow("multi-byte") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
                                << QStringLiteral("caf\u00e9 \u20ac \U0001F600");
    // 0x80 can only continue a sequence, never start one, so it alone becomes U+FFFD and the
    // letters around it stay.
    QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << QStringLiteral("a\uFFFDz");
    // Each byte of a cut-off sequence is replaced on its own; the text before it survives.
    QTest::newRow("truncated sequence at the end") << QByteArray("ok\xe2\x82") << QStringLiteral("ok\uFFFD\uFFFD");
    QTest::newRow("empty") << QByteArray() << "";
  }
  void decodeHttpResponseReplacesMalformedUtf8() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(decode_http_response(body), expected);
  }

  void svgColorTintsTheIconShape() {
    // No colour means no filter at all, so the icon keeps its own colours.
    QVERIFY(!svgColor(std::nullopt));
    const auto filter = svgColor(QColor(Qt::red));
    QVERIFY(filter);
    // SourceIn takes the colour from the tint and the coverage from the icon's alpha, so only the
    // shape is coloured. A mode such as SourceOver would fill the transparent area too.
    QCOMPARE(filter->mode, QPainter::CompositionMode_SourceIn);

    QImage icon(3, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(0, 0, 0, 0));      // outside the shape
    icon.setPixel(1, 0, qRgba(0, 0, 255, 255));  // the shape
    icon.setPixel(2, 0, qRgba(0, 255, 0, 128));  // its soft edge
    // Converted back to plain ARGB32, so that the pixels compare as unpremultiplied values
    // whatever format the filter returned.
    const QImage tinted = ColorFilter::TestAccess::applied(*filter, icon).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(tinted.size(), icon.size());
    QCOMPARE(tinted.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(tinted.pixel(1, 0), qRgba(255, 0, 0, 255));
    // Painting at half alpha may go through premultiplied colour, which rounds, so the edge pixel
    // gets a small tolerance while the other two must match exactly.
    const QRgb edge = tinted.pixel(2, 0);
    QVERIFY2(qAbs(qAlpha(edge) - 128) <= 1, qPrintable(QString::number(edge, 16)));
    QVERIFY2(qRed(edge) >= 253 && qGreen(edge) <= 1 && qBlue(edge) <= 1, qPrintable(QString::number(edge, 16)));
  }

  void appNameIsTheDisplayNameKeptPerWindow() {
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("BrisenDesk")));
    // The core's name "BrisenDesk" is shown as "Brisen Viri", while "Acme" further down comes back
    // unchanged.
    QCOMPARE(appName(*window), QStringLiteral("Brisen Viri"));
    const auto asked = core.calls("main_get_app_name_sync");
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("Other")));
    QCOMPARE(appName(*window), QStringLiteral("Brisen Viri")); // kept
    // The unchanged count proves that the second answer came from the kept name and not from
    // another call to the core.
    QCOMPARE(core.calls("main_get_app_name_sync"), asked);

    // Another window asks for itself.
    uiengine::Engine otherEngine;
    auto other = startWindow(otherEngine);
    QVERIFY(other);
    // Both windows use the same scripted core, so only a name kept per window lets this one say
    // "Acme" while the first keeps its own.
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("Acme")));
    QCOMPARE(appName(*other), QStringLiteral("Acme"));
    QCOMPARE(appName(*window), QStringLiteral("Brisen Viri"));
  }

  void appNameAsksAgainAfterAFailedCall() {
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    // The false flag marks the call as failed. Its value "no name" must not be used, and the empty
    // result must not be kept, or the next call would never ask the core again.
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("no name"), false));
    QCOMPARE(appName(*window), QString());
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("Acme")));
    QCOMPARE(appName(*window), QStringLiteral("Acme"));
  }

  // The app's own printer is its name followed by " Printer", here "Acme Printer". Only an exact
  // match is left out, so a longer name or another case stays in the list.
  void getPrinterNamesLeavesOutTheAppsPrinter_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty answer") << "" << QStringList();
    QTest::newRow("empty array") << "[]" << QStringList();
    QTest::newRow("own printer left out") << R"(["Office", "Acme Printer", "PDF"])"
                                          << QStringList({"Office", "PDF"});
    QTest::newRow("only the own printer") << R"(["Acme Printer"])" << QStringList();
    QTest::newRow("similar names kept") << R"(["Acme Printer 2", "acme printer", "Acme"])"
                                        << QStringList({"Acme Printer 2", "acme printer", "Acme"});
    // Entries that are not strings are kept as their JSON text instead of being dropped or failing
    // the whole list.
    QTest::newRow("entries as text") << R"(["A", 7, true])" << QStringList({"A", "7", "true"});
  }
  void getPrinterNamesLeavesOutTheAppsPrinter() {
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    core.scriptSync("main_get_app_name_sync", syncText(QStringLiteral("Acme")));
    core.scriptSync("main_get_printer_names", syncText(answer));
    QCOMPARE(getPrinterNames(*window), expected);
    QCOMPARE(core.calls("main_get_printer_names"), 1);
  }

  // The stand-in core's printers, less the app's own virtual one.
  void getPrinterNamesOfTheStandInCore() {
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    QCOMPARE(getPrinterNames(*window), QStringList({"Office Laser", "Photo Inkjet", "Label Printer"}));
  }

  void getPrinterNamesOfABadAnswerIsEmpty_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("not JSON") << "Office, PDF";
    QTest::newRow("cut short") << R"(["Office")";
    // This row and the next are valid JSON but not arrays, so they must take the same path as text
    // that does not parse.
    QTest::newRow("an object") << R"({"name": "Office"})";
    QTest::newRow("a string") << R"("Office")";
  }
  void getPrinterNamesOfABadAnswerIsEmpty() {
    QFETCH(QString, answer);
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    core.scriptSync("main_get_printer_names", syncText(answer));
    // Has to be set up before the call. Besides hiding the line, it makes the test fail if the
    // message never comes, so the failure cannot pass unlogged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^failed to parse printer names, err: .+"));
    QCOMPARE(getPrinterNames(*window), QStringList());
  }

  void getHttpHeadersCarryTheBearerToken_data() {
    QTest::addColumn<QString>("token");
    QTest::newRow("token") << "tok-123.abc";
    // With no token the header is still sent, as "Bearer " with its trailing space and nothing
    // after it.
    QTest::newRow("no token yet") << "";
  }
  void getHttpHeadersCarryTheBearerToken() {
    QFETCH(QString, token);
    uiengine::Engine engine;
    auto window = startWindow(engine);
    QVERIFY(window);
    // Runs the event loop until the option is stored, so the headers below are built from the new
    // token.
    QCoro::waitFor(window->platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("access_token"), token));
    const QMap<QString, QString> expected{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    const QMap<QString, QString> headers = getHttpHeaders(*window);
    // Read before the next write to the core, and compared only after the token is cleared, so
    // that a failed comparison cannot leave a login behind.
    const std::string asked = core.lastArgs("main_get_local_option");
    // Logged out again: the next main window would refresh a stored login from the API server.
    QCoro::waitFor(window->platformFFI().ffiBind().mainSetLocalOption(QStringLiteral("access_token"), QString()));
    QCOMPARE(headers, expected);
    QCOMPARE(QString::fromStdString(asked), QStringLiteral("[\"access_token\"]"));
  }
  // The search is compared with id, host name, user name and alias on each tab, but with the note
  // only on the address book and group tabs. The peer's texts are lower-cased for this; the search
  // is taken as it comes.
  void matchPeerSearchesTheTabsFields_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("expected");
    const int recent = int(PeerTabIndex::recent), ab = int(PeerTabIndex::ab), group = int(PeerTabIndex::group);
    QTest::newRow("empty search matches") << QString() << recent << true;
    QTest::newRow("part of the id") << QStringLiteral("234") << recent << true;
    QTest::newRow("host name in any case") << QStringLiteral("office-pc") << recent << true;
    QTest::newRow("user name") << QStringLiteral("alice") << recent << true;
    QTest::newRow("alias") << QStringLiteral("printer room") << recent << true;
    QTest::newRow("note outside the book tabs") << QStringLiteral("backup") << recent << false;
    QTest::newRow("note in the address book") << QStringLiteral("backup") << ab << true;
    QTest::newRow("note in accessible devices") << QStringLiteral("backup") << group << true;
    QTest::newRow("nowhere") << QStringLiteral("zzz") << ab << false;
    // The caller lower-cases the search; an upper-case one finds nothing.
    QTest::newRow("search not lower case") << QStringLiteral("ALICE") << recent << false;
  }
  void matchPeerSearchesTheTabsFields() {
    QFETCH(QString, search);
    QFETCH(int, tab);
    QFETCH(bool, expected);
    Peer peer;
    peer.id = QStringLiteral("123456789");
    peer.hostname = QStringLiteral("Office-PC");
    peer.username = QStringLiteral("Alice");
    peer.alias = QStringLiteral("Printer Room");
    peer.note = QStringLiteral("Nightly BACKUP box");
    // Starts as the opposite of the expected value, so a result that was never assigned cannot
    // pass.
    bool result = !expected;
    bool done = false;
    // The coroutine reaches these locals through the lambda's captures, which live in the lambda
    // object and not in the task. Keeping it in a named variable keeps them valid until the task
    // ends.
    auto run = [&]() -> QCoro::Task<void> {
      result = co_await matchPeer(search, peer, PeerTabIndex(tab));
      done = true;
    };
    auto task = run();
    // The match may finish at once or after a suspension; waiting for the flag covers both.
    QTRY_VERIFY(done);
    QCOMPARE(result, expected);
  }
};


BRISEN_TEST_MAIN(TestFormatters)
#include "test_formatters.moc"
