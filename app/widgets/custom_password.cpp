/*
 * Tests a password against separate rules and rates its strength with three painted bars and a
 * word. Each rule gives its own yes or no and holds only a translated name and, for the length
 * rule, a minimum. The indicator listens to an observed password: a change goes through refresh,
 * which asks the estimator for a number, turns it into bar colours and a label, and asks for a
 * repaint, in which paintEvent reads the colours back.
 */
#include "widgets/custom_password.h"

#include "common/options.h"
#include "context/app_context.h"

#include <QByteArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringView>

#include <zxcvbn.h>

#include <algorithm>

namespace custom_password {
namespace {

// Each code point of the text as its own text (surrogate pairs kept together).
QStringList codePoints(const QString& text) {
  QStringList out;
  for (qsizetype i = 0; i < text.size();) {
    // The bounds check comes before the look ahead, so a lone high surrogate at the end is taken
    // as one unit. "a😀" has size 3 and gives two entries, of 1 and 2 units.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    out << text.mid(i, n);
    i += n;
  }
  return out;
}

} // namespace

DigitValidationRule::DigitValidationRule(AppContext& app) : ValidationRule(translate(app, QStringLiteral("digit"))) {}
bool DigitValidationRule::validate(const QString& text) const {
  // ASCII digits only: digits of other scripts do not satisfy the rule.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

UppercaseValidationRule::UppercaseValidationRule(AppContext& app)
    : ValidationRule(translate(app, QStringLiteral("uppercase"))) {}
bool UppercaseValidationRule::validate(const QString& text) const {
  const QStringList chars = codePoints(text);
  // The second comparison keeps out characters without case: "1" equals both of its forms, so only
  // "A" and its like pass.
  return std::any_of(chars.begin(), chars.end(), [](const QString& c) { return c == c.toUpper() && c != c.toLower(); });
}

LowercaseValidationRule::LowercaseValidationRule(AppContext& app)
    : ValidationRule(translate(app, QStringLiteral("lowercase"))) {}
bool LowercaseValidationRule::validate(const QString& text) const {
  const QStringList chars = codePoints(text);
  return std::any_of(chars.begin(), chars.end(), [](const QString& c) { return c == c.toLower() && c != c.toUpper(); });
}

MinCharactersValidationRule::MinCharactersValidationRule(AppContext& app, int minCount)
    : ValidationRule(translate(app, QStringLiteral("length>=") + QString::number(minCount))), m_min(minCount) {}
// An emoji stored as a surrogate pair counts as two towards the minimum.
bool MinCharactersValidationRule::validate(const QString& text) const { return text.size() >= m_min; }

} // namespace custom_password

double zxcvbnStrength(const QString& password) {
  if (password.isEmpty()) return 0.0;
  const QByteArray utf8 = password.toUtf8();
  // The named byte array keeps the buffer alive during the call. No user dictionary is passed and
  // no match details are requested, so there is nothing to free.
  const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
  // 20 bits give 0.4, while 60 bits would give 1.2 and are capped at 1.
  return std::clamp(bits / 50.0, 0.0, 1.0);
}

PasswordStrengthIndicator::PasswordStrengthIndicator(AppContext& app, Rx<QString>& password,
                                                     PasswordStrengthEstimator estimator, QWidget* parent)
    : QWidget(parent), m_app(app), m_estimator(std::move(estimator)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  m_barsBox = new QWidget;
  m_barsBox->setFixedHeight(8);
  m_barsBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(m_barsBox, 1);
  m_label = new QLabel;
  m_label->setObjectName(QStringLiteral("strengthLabel"));
  row->addWidget(m_label);
  password.subscribe(this, [this](const QString& text) { refresh(text); });
  // Rates the text already there; the label must exist by now, because refresh writes to it.
  refresh(password.value());
}

// isHidden reads the label's own flag, so the answer is right even before the window is shown.
QString PasswordStrengthIndicator::label() const { return m_label->isHidden() ? QString() : m_label->text(); }

QColor PasswordStrengthIndicator::barColor(Bar bar) {
  switch (bar) {
  case Bar::yellow: return QColor(0xFF, 0xC1, 0x07);
  case Bar::blue: return QColor(0x21, 0x96, 0xF3);
  case Bar::green: return QColor(0x4C, 0xAF, 0x50);
  case Bar::grey: break;
  }
  return QColor(0x9E, 0x9E, 0x9E);
}

void PasswordStrengthIndicator::refresh(const QString& password) {
  QString word;
  if (password.isEmpty()) {
    m_bars = {Bar::grey, Bar::grey, Bar::grey};
  } else {
    // Without an estimator any non-empty password scores 0 and rates as Weak. The limits belong to
    // the higher class: exactly 0.33 is Medium.
    const double s = m_estimator ? m_estimator(password) : 0.0;
    if (s < kWeak) {
      m_bars = {Bar::yellow, Bar::grey, Bar::grey};
      word = QStringLiteral("Weak");
    } else if (s < kStrong) {
      m_bars = {Bar::blue, Bar::blue, Bar::grey};
      word = QStringLiteral("Medium");
    } else {
      m_bars = {Bar::green, Bar::green, Bar::green};
      word = QStringLiteral("Strong");
    }
  }
  // No label and no gap before it for an empty password.
  m_label->setText(word.isEmpty() ? QString() : translate(m_app, word));
  m_label->setHidden(word.isEmpty());
  update();
}

void PasswordStrengthIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The box is an empty placeholder that only reserves room in the layout; the bars are painted on
  // this widget at its place.
  const QRect box = m_barsBox->geometry();
  const int gap = 4;
  // Integer division can leave a few pixels at the right: a box 100 wide gives bars of 30 at
  // offsets 0, 34 and 68, ending at 98.
  const int width = (box.width() - 2 * gap) / 3;
  for (int i = 0; i < 3; ++i)
    p.fillRect(QRect(box.x() + i * (width + gap), box.y(), width, box.height()), barColor(m_bars[i]));
}

#include "moc_custom_password.cpp"
