#include "widgets/api_server_warning.h"

#include "common/options.h"
#include "common/theme.h"
#include "foundation/json_text.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcApiServerWarning, "brisen.account.api_warning")

QString resolveApiServer(AppContext& app, const QString& api, const QString& custom) {
  const nlohmann::ordered_json pair{api.toStdString(), custom.toStdString()};
  const QString key = QStringLiteral("resolve-api-server:") + json_text::dump(pair);
  const nlohmann::ordered_json answer = json_text::parse(core(app).mainGetCommonSync(key));
  const auto error = answer.find("error");
  if (error == answer.end() || error->is_null()) return QString::fromStdString(answer.at("url").get<std::string>());
  throw std::runtime_error("Failed to resolve API server: " + (error->is_string() ? error->get<std::string>() : error->dump()));
}

bool shouldWarnApiServer(const QString& url) {
  const QUrl parsed(url.trimmed(), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  if (parsed.scheme().toLower() != QLatin1String("http")) return false;
  // QUrl gives an IPv6 host without its brackets, lower-cased.
  const QString host = parsed.host().toLower();
  return host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1");
}

ApiServerWarning::ApiServerWarning(AppContext& app, QLineEdit* api, QLineEdit* id, QString filledText, QString emptyText,
                                   ApiServerResolver resolver, QWidget* parent)
    : QLabel(parent), m_api(api), m_id(id), m_filledText(std::move(filledText)), m_emptyText(std::move(emptyText)),
      m_resolver(std::move(resolver)) {
  setObjectName(QStringLiteral("apiServerWarning"));
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setStyleSheet(QStringLiteral("color: %1;").arg(QColor(theme_colors::orange800).name()));
  for (QLineEdit* field : {api, id})
    if (field) connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
  refresh();
}

void ApiServerWarning::refresh() {
  const QString api = m_api ? m_api->text().trimmed() : QString();
  const QString custom = m_id ? m_id->text().trimmed() : QString();
  QString url;
  try {
    url = m_resolver ? m_resolver(api, custom) : api;
  } catch (const std::exception& e) {
    qCWarning(lcApiServerWarning).noquote() << "while resolving the API server warning:" << e.what();
    clear();
    hide();
    return;
  }
  if (!shouldWarnApiServer(url)) {
    clear();
    hide();
    return;
  }
  setText(api.isEmpty() ? m_emptyText : m_filledText);
  show();
}

#include "moc_api_server_warning.cpp"
