#pragma once
// The line under the server settings' API-server field that warns when the API server the core would
// use is reached over plain HTTP at another machine. The effective server is the core's to say: an
// empty API field makes it derive one from the ID server, so the line asks again on every change of
// either field.

#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>

class AppContext;
class QLineEdit;

// (api, custom ID server), both trimmed → the URL of the effective API server; throws when the core
// cannot say.
using ApiServerResolver = std::function<QString(const QString& api, const QString& custom)>;

// The core's answer to "resolve-api-server:" + [api, custom]; throws std::runtime_error
// "Failed to resolve API server: <error>" when it reports an error or gives no URL.
QString resolveApiServer(AppContext& app, const QString& api, const QString& custom);

// Plain http at a host other than this machine's loopback names.
bool shouldWarnApiServer(const QString& url);

class ApiServerWarning : public QLabel {
  Q_OBJECT
public:
  // Texts already translated: one for a filled API field, one for an empty one.
  ApiServerWarning(AppContext& app, QLineEdit* api, QLineEdit* id, QString filledText, QString emptyText,
                   ApiServerResolver resolver, QWidget* parent = nullptr);

private:
  void refresh();

  QPointer<QLineEdit> m_api;
  QPointer<QLineEdit> m_id;
  QString m_filledText;
  QString m_emptyText;
  ApiServerResolver m_resolver;
};
