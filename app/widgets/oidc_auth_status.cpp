/*
 * Builds the widgets that let a user finish a login by hand. OidcAuthStatus holds the state label
 * and makes an OidcAuthFallback only when it is given an address, so that address stays fixed for
 * its lifetime and update changes just the text and the copy action. The fallback keeps two
 * widgets for the same address, a one-line link and a full label, and refresh shows one of them
 * according to m_expanded. A press on the link and a resize both end in refresh.
 */
#include "widgets/oidc_auth_status.h"

#include "common/theme.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

OidcAuthFallback::OidcAuthFallback(QString tip, QString url, QString copyLabel, std::function<void()> onCopy, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_copyLabel(std::move(copyLabel)), m_onCopy(std::move(onCopy)) {
  setObjectName(QStringLiteral("oidcFallback"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* tipLabel = new QLabel(tip);
  tipLabel->setAlignment(Qt::AlignCenter);
  tipLabel->setWordWrap(true);
  layout->addWidget(tipLabel);
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("oidcUrlBox"));
  box->setFrameShape(QFrame::StyledPanel);
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(8, 6, 8, 6);
  m_link = new QPushButton;
  m_link->setObjectName(QStringLiteral("oidcUrlLink"));
  m_link->setFlat(true);
  m_link->setCursor(Qt::PointingHandCursor);
  m_link->setStyleSheet(QStringLiteral("text-align: left; text-decoration: underline; border: none;"));
  // Cut to the box's width, never widening it.
  m_link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  if (m_onCopy) m_link->setToolTip(m_copyLabel);
  connect(m_link, &QPushButton::clicked, this, [this] { copyAndExpand(); });
  m_full = new QLabel(m_url);
  m_full->setObjectName(QStringLiteral("oidcUrlFull"));
  m_full->setTextFormat(Qt::PlainText); // the server's address, never markup
  m_full->setWordWrap(true);
  m_full->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Ignored width, as for the link: a long address with no place to wrap can't push the box wider.
  m_full->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  inner->addWidget(m_link);
  inner->addWidget(m_full);
  layout->addWidget(box);
  refresh();
}

void OidcAuthFallback::setOnCopy(std::function<void()> onCopy) {
  m_onCopy = std::move(onCopy);
  m_link->setToolTip(m_onCopy ? m_copyLabel : QString());
}

void OidcAuthFallback::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void OidcAuthFallback::copyAndExpand() {
  // Nothing sets this back, so the full address stays open through later resizes and update calls.
  m_expanded = true;
  refresh();
  if (m_onCopy) m_onCopy();
}

void OidcAuthFallback::refresh() {
  m_link->setVisible(!m_expanded);
  m_full->setVisible(m_expanded);
  // At width 300 the text gets 276 px; at width 50 the floor of 40 applies instead of 26.
  const int room = std::max(40, width() - 24);
  // A button takes "&" for a shortcut mark.
  QString shown = QFontMetrics(m_link->font()).elidedText(m_url, Qt::ElideRight, room);
  // Doubled after the cut, so "&" is measured as the single character that is drawn and the
  // ellipsis can't split a pair.
  m_link->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

OidcAuthStatus::OidcAuthStatus(const QString& stateText, const QString& tip, const QString& url, const QString& copyLabel,
                               std::function<void()> onCopy, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("oidcAuthStatus"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  m_state = new QLabel(stateText);
  m_state->setObjectName(QStringLiteral("oidcState"));
  m_state->setTextFormat(Qt::PlainText);
  m_state->setWordWrap(true);
  m_state->setAlignment(Qt::AlignCenter);
  m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(m_state);
  // No later call adds the fallback: an address that arrives after construction needs a new
  // widget.
  if (!url.isEmpty()) {
    m_fallback = new OidcAuthFallback(tip, url, copyLabel, std::move(onCopy));
    layout->addWidget(m_fallback);
  }
}

QString OidcAuthStatus::url() const { return m_fallback ? m_fallback->url() : QString(); }

void OidcAuthStatus::update(const QString& stateText, std::function<void()> onCopy) {
  m_state->setText(stateText);
  if (m_fallback) m_fallback->setOnCopy(std::move(onCopy));
}

#include "moc_oidc_auth_status.cpp"
