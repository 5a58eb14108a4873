#pragma once
// The password rules of the set-password dialog and the strength meter beside them.

#include "foundation/rx.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class AppContext;
class QLabel;

namespace custom_password {

// The caller passes the trimmed text.
class ValidationRule {
public:
  explicit ValidationRule(QString name) : m_name(std::move(name)) {}
  virtual ~ValidationRule() = default;
  const QString& name() const { return m_name; }
  virtual bool validate(const QString& text) const = 0;

private:
  QString m_name;
};

class DigitValidationRule : public ValidationRule {
public:
  explicit DigitValidationRule(AppContext& app);
  bool validate(const QString& text) const override;
};

// A character (by code point) that is its own upper-case form and differs from its lower-case one.
// Full case mappings: "ß" upper-cases to "SS", so it counts as lower case only.
class UppercaseValidationRule : public ValidationRule {
public:
  explicit UppercaseValidationRule(AppContext& app);
  bool validate(const QString& text) const override;
};

class LowercaseValidationRule : public ValidationRule {
public:
  explicit LowercaseValidationRule(AppContext& app);
  bool validate(const QString& text) const override;
};

// At least N UTF-16 code units.
class MinCharactersValidationRule : public ValidationRule {
public:
  MinCharactersValidationRule(AppContext& app, int minCount);
  bool validate(const QString& text) const override;

private:
  int m_min;
};

} // namespace custom_password

// Maps a password to a strength from 0 to 1.
using PasswordStrengthEstimator = std::function<double(const QString& password)>;
// zxcvbn-c's entropy in bits, divided by 50 and capped at 1: Medium (0.33) starts near 16.5 bits
// (about 10^5 guesses), Strong (0.67) near 33.5 bits (10^10 guesses, zxcvbn's own top score).
double zxcvbnStrength(const QString& password);

// Three bars and a word rating the observed password while it is typed.
class PasswordStrengthIndicator : public QWidget {
  Q_OBJECT
public:
  static constexpr double kWeak = 0.33;
  static constexpr double kStrong = 0.67;
  enum class Bar { grey, yellow, blue, green };

  PasswordStrengthIndicator(AppContext& app, Rx<QString>& password,
                            PasswordStrengthEstimator estimator = zxcvbnStrength, QWidget* parent = nullptr);

  static QColor barColor(Bar bar);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QList<Bar> bars() const { return m_bars; }
  QString label() const; // the translated word, empty for an empty password

  void refresh(const QString& password);

  AppContext& m_app;
  PasswordStrengthEstimator m_estimator;
  QList<Bar> m_bars{Bar::grey, Bar::grey, Bar::grey};
  QLabel* m_label = nullptr;
  QWidget* m_barsBox = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QList<Bar> bars(const PasswordStrengthIndicator& self) { return self.bars(); }
    static QString label(const PasswordStrengthIndicator& self) { return self.label(); }
  };
};
