#pragma once
// The set-up dialogs of two-factor login and of the Telegram bot. Each entry point looks only at the
// core's state: when the credential is there it removes it (no dialog), otherwise it opens the
// set-up dialog on the window's own dialog manager. The callback lets the settings page refresh its
// switch. The URL, secret, code and token never reach a log.

#include <QImage>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppContext;

QCoro::Task<void> change2fa(AppContext& app, std::function<void()> callback = {});
QCoro::Task<void> changeBot(AppContext& app, std::function<void()> callback = {});

// The "secret" query parameter of a generated URL, or none.
std::optional<QString> twoFactorSecretOf(const QString& url);

// The QR code of a text, drawn black on white into a square box with a quiet zone of four modules.
class QrCodeWidget : public QWidget {
  Q_OBJECT
public:
  QrCodeWidget(const QString& text, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // Modules per side (0 when the text could not be encoded).
  int moduleCount() const { return m_modules.isNull() ? 0 : m_modules.width(); }

  QImage m_modules; // one pixel per module, black for a dark one

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int moduleCount(const QrCodeWidget& self) { return self.moduleCount(); }
  };
};
