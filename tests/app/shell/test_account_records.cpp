// The account's records as the API server and the user model read and write them.
#include "common/account_records.h"

#include "test_main.h"

#include <QTest>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class TestAccountRecords : public QObject {
  Q_OBJECT

private slots:
  // The status is read from numbers only and written back as its code.
  void userStatus_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("name");
    QTest::newRow("-1") << R"({"status": -1})" << -1 << "UserStatus.kUnverified";
    QTest::newRow("0") << R"({"status": 0})" << 0 << "UserStatus.kDisabled";
    QTest::newRow("text 0") << R"({"status": "0"})" << 1 << "UserStatus.kNormal";
    QTest::newRow("5") << R"({"status": 5})" << 1 << "UserStatus.kNormal";
    QTest::newRow("absent") << R"({})" << 1 << "UserStatus.kNormal";
  }
  void userStatus() {
    QFETCH(QString, json);
    QFETCH(int, written);
    QFETCH(QString, name);
    const UserPayload user = UserPayload::fromJson(Json::parse(json.toStdString()));
    QCOMPARE(toString(user.status), name);
    QCOMPARE(user.toJson().at("status").get<int>(), written);
  }

  // What "user_info" keeps: no e-mail, no admin flag; the display name falls back to the name.
  void userPayloadForms() {
    const UserPayload user = UserPayload::fromJson(
        Json::parse(R"({"name": "ann", "display_name": "   ", "email": "a@x.test", "is_admin": "true", "note": null})"));
    QVERIFY(!user.isAdmin);
    QCOMPARE(user.email, QStringLiteral("a@x.test"));
    QCOMPARE(user.displayNameOrName(), QStringLiteral("ann"));
    QCOMPARE(QString::fromStdString(user.toJson().dump()),
             QStringLiteral(R"({"name":"ann","display_name":"   ","avatar":"","status":1})"));
    QCOMPARE(QString::fromStdString(user.toGroupCacheJson().dump()), QStringLiteral(R"({"name":"ann","display_name":"   "})"));
  }

  // A field of the wrong kind fails the whole record.
  void wrongKinds_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("user name") << R"({"user": {"name": 5}})";
    QTest::newRow("user not a map") << R"({"user": "x"})";
    QTest::newRow("token") << R"({"access_token": 1})";
    QTest::newRow("not a map") << R"([1])";
  }
  void wrongKinds() {
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(std::exception, LoginResponse::fromJson(Json::parse(json.toStdString())));
  }

  void loginResponse() {
    const LoginResponse response = LoginResponse::fromJson(
        Json::parse(R"({"type": "email_check", "tfa_type": "tfa_check", "secret": "s", "user": null})"));
    QCOMPARE(response.type, std::optional<QString>(QStringLiteral("email_check")));
    QCOMPARE(response.tfaType, std::optional<QString>(QStringLiteral("tfa_check")));
    QCOMPARE(response.secret, std::optional<QString>(QStringLiteral("s")));
    QVERIFY(!response.user);
    QVERIFY(!response.accessToken);
  }

  // A bare request has exactly these keys, "deviceInfo" last; device information that is no JSON
  // map still sends the request, with {}.
  void loginRequestKeys_data() {
    QTest::addColumn<QString>("deviceInfo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not JSON") << "x" << "{}";
    QTest::newRow("a list") << "[1]" << "{}";
    QTest::newRow("a map") << R"({"os": "linux"})" << R"({"os":"linux"})";
  }
  void loginRequestKeys() {
    QFETCH(QString, deviceInfo);
    QFETCH(QString, expected);
    LoginRequest request;
    request.username = QStringLiteral("bob");
    request.id = QStringLiteral("123");
    request.uuid = QStringLiteral("u");
    request.type = QStringLiteral("account");
    const Json json = request.toJsonWithDeviceInfo(deviceInfo);
    QStringList keys;
    for (const auto& [key, value] : json.items()) keys << QString::fromStdString(key);
    QCOMPARE(keys, (QStringList{"username", "id", "uuid", "autoLogin", "type", "deviceInfo"}));
    QCOMPARE(json.at("autoLogin"), Json(true));
    QCOMPARE(QString::fromStdString(json.at("deviceInfo").dump()), expected);
  }

  void requestExceptionText() {
    QCOMPARE(RequestException(401, QStringLiteral("x")).toString(), QStringLiteral("RequestException, statusCode: 401, error: x"));
  }

  // A parse error's text keeps no excerpt of what was read: a login answer carries the token.
  void parseErrorWithoutExcerpt() {
    try {
      (void)Json::parse("{\"access_token\": \"secret-token");
      QFAIL("no parse error");
    } catch (const std::exception& e) {
      QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("secret-token")));
      QVERIFY(!accountErrorText(e).contains(QLatin1String("secret-token")));
      QVERIFY(accountErrorText(e).contains(QLatin1String("parse error")));
    }
  }
};

BRISEN_TEST_MAIN(TestAccountRecords)
#include "test_account_records.moc"
