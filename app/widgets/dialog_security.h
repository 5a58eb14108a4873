#pragma once
// The dialogs of the settings' security section and of its lock: change ID, the IP and ID
// whitelists, setting and checking the unlock PIN, and the plain confirmation that these, the
// trusted devices and the two-factor switches share. All but the confirmation are shown on the
// window's own dialog manager (windowDialogManager).

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppContext;
class OverlayDialogManager;
class QProgressBar;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcSecurityDialogs)

// Asks for a new ID, checked by its three rules while it is typed, and has the core change it; the
// dialog stays open until the core reports success.
void changeIdDialog(AppContext& app);

// Read the option, then show the dialog; the callback runs after every successful save or clear.
QCoro::Task<void> changeWhiteList(AppContext& app, std::function<void()> callback = {});
QCoro::Task<void> changeIdWhiteList(AppContext& app, std::function<void()> callback = {});

// Sets the PIN that unlocks the settings; the callback runs once the core took it.
void changeUnlockPinDialog(AppContext& app, const QString& oldPin, std::function<void()> callback);
// Asks for the PIN; onSuccess runs when the typed text (trimmed) is the expected one.
void checkUnlockPinDialog(AppContext& app, const QString& correctPin, std::function<void()> onSuccess);

// Cancel and OK around the (translated) text; OK (or Enter) closes first, then runs onSubmit.
void CommonConfirmDialog(AppContext& app, OverlayDialogManager& dialogManager, const QString& content,
                         std::function<void()> onSubmit);

// --- What the whitelist dialogs check -----------------------------------------------------------------

enum class WhitelistKind { ip, id };

// The IPv4 or IPv6 entry of the IP whitelist, with an optional prefix length.
bool isValidWhitelistIp(const QString& piece);

struct WhitelistCheck {
  std::optional<QString> value; // joined with ",": the stored form before the empty-list rule
  QString invalidPiece; // the first invalid entry when value is none
};
// The field's text split into entries (at runs of whitespace, "," and ";") and checked in order.
WhitelistCheck checkWhitelistText(WhitelistKind kind, const QString& text);

// The field's text for a stored option: empty for the empty stored form, else one entry a line.
QString whitelistShownText(const QString& stored, const QString& emptyForm);

namespace security_dialog_parts {

// A thin running bar, hidden until something is in progress.
QProgressBar* thinProgressBar();
QWidget* vspace(int height);

} // namespace security_dialog_parts
