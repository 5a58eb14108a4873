/*
 * Shows the account in a bordered card whose content widget is thrown away and built anew whenever
 * the user model's name changes. Signed in, that content is a single name line; otherwise it is a
 * title, a sentence and two buttons. The login button starts the dialog detached, and its result
 * comes back only through the name subscription. m_name is set only in the signed-in form, which
 * is how elideName, called on rebuild and on resize, tells the two apart.
 */
#include "desktop/widgets/brisen_conta.h"

#include "common/plain_text.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "widgets/layout_direction.h"
#include "widgets/login.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcContaCard, "brisen.home.account")

namespace {

constexpr int kContaRadius = 8;
constexpr int kContaPadding = 12;

// The plain-text format keeps markup in a name from being rendered. The weight is on QFont's own
// scale, where 400 is normal and 600 is demi-bold.
QLabel* contaLabel(const QString& text, int weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText); // names come from the server
  label->setText(text);
  QFont font = label->font();
  font.setWeight(QFont::Weight(weight));
  label->setFont(font);
  return label;
}

} // namespace

BrisenContaCard::BrisenContaCard(AppContext& app, FFI& session, QWidget* parent)
    : QWidget(parent), m_app(app), m_session(session), m_user(session.userModel()) {
  setObjectName(QStringLiteral("brisenContaCard"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(kContaPadding, kContaPadding, kContaPadding, kContaPadding);
  m_user.userName.subscribe(this, [this](const QString&) { rebuild(); });
  // Builds the first content directly, without relying on the subscription to report the current
  // name.
  rebuild();
}

void BrisenContaCard::rebuild() {
  // The old labels, buttons and layouts are children of this widget and go with it. It is deleted
  // at once, not later, so the old and new content never stand in the column together.
  delete m_content;
  m_content = new QWidget(this);
  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  UserModel& user = m_user;
  if (user.isLogin()) {
    m_name = contaLabel(user.displayNameOrUserName(), 600, m_content);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setMinimumWidth(1); // cut, not widened
    column->addWidget(m_name);
    elideName();
  } else {
    m_name = nullptr;
    auto* title = contaLabel(QStringLiteral("Conta Brisen Viri"), 600, m_content);
    title->setObjectName(QStringLiteral("accountTitle"));
    alignToLayoutStart(title);
    column->addWidget(title);
    auto* line = contaLabel(QStringLiteral("Entre para acessar outros computadores."), 400, m_content);
    line->setObjectName(QStringLiteral("accountLine"));
    alignToLayoutStart(line);
    line->setWordWrap(true);
    QFont small = line->font();
    small.setPixelSize(12);
    line->setFont(small);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, MyTheme::of(m_app).hintColor);
    line->setPalette(palette);
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* enter = new QPushButton(QStringLiteral("Entrar"), m_content);
    enter->setObjectName(QStringLiteral("accountEnter"));
    enter->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px; "
                                        "padding: 5px 10px; }")
                             .arg(QColor::fromRgba(theme_colors::blue).name()));
    // The handler holds guarded pointers and checks both on the click, because the references the
    // card keeps can't tell whether their objects still exist. With the card as the connection's
    // context, the connection ends when the card goes.
    connect(enter, &QPushButton::clicked, this, [context = QPointer<AppContext>(&m_app), session = QPointer<FFI>(&m_session)] {
      // The dialog sets the user model's name on success, which turns the card over.
      if (context && session) startDetached(loginDialog(*context, *session), lcContaCard(), "the login dialog");
    });
    // The stretch of 1 gives this button the row's spare width; the other button keeps its own
    // size.
    row->addWidget(enter, 1);
    auto* create = new QPushButton(QStringLiteral("Criar conta"), m_content);
    create->setObjectName(QStringLiteral("accountCreate"));
    create->setFlat(true);
    connect(create, &QPushButton::clicked, this, [this] {
      if (!launchUrl(m_app, QUrl(QString::fromLatin1(kCreateAccountUrl))))
        qCDebug(lcContaCard) << "could not open the account page";
    });
    row->addWidget(create);
    column->addLayout(row);
  }
  m_column->addWidget(m_content);
  m_content->show(); // at once, not on the layout's next turn: a logout elsewhere shows the way in now
}

void BrisenContaCard::elideName() {
  if (!m_name) return;
  // Starts from the model's full name, not from the label's text, which may already be cut: a card
  // made wider gets its letters back. The tooltip holds the whole name either way.
  const QString full = m_user.displayNameOrUserName();
  m_name->setToolTip(plainToolTip(full));
  m_name->setText(m_name->fontMetrics().elidedText(full, Qt::ElideRight, std::max(1, m_name->width())));
}

void BrisenContaCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elideName(); // one line, cut to the width there is
}

void BrisenContaCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(MyTheme::color(m_app).border, 1));
  p.setBrush(Qt::NoBrush);
  // The pen is 1 wide and centred on the path, so the half-pixel inset keeps the whole stroke
  // inside the widget: on a card 200 wide the outline runs from 0.5 to 199.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kContaRadius, kContaRadius);
}

#include "moc_brisen_conta.cpp"
