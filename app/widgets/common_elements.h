#pragma once
// Small screen elements that several windows share: the app icon and logo, the error banner, the
// unread badges, the blocking of a page while the computer is controlled remotely, the
// preset-password warning, the credit line, platform images, and two generic builders. Each
// element built from observable values follows them while it lives.

#include "foundation/rx.h"

#include <QByteArray>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class AppContext;
class QRadioButton;
class SessionClock;
class UserModel;
class QWheelEvent;
enum class Brightness;

Q_DECLARE_LOGGING_CATEGORY(lcCommonElements)

// A mutable holder of one value, to hand a reference into callbacks and elements.
template <class T> struct SimpleWrapper {
  T value;
};

// The app's asset bundle: the bytes of "assets/..." names, or none when the bundle has no such
// asset. Any other failure is thrown. The default reads the Qt resources (":/assets/...").
using AssetLoader = std::function<std::optional<QByteArray>(const QString& name)>;
AssetLoader defaultAssetLoader();

// "assets/icon.png" at size × size, else "assets/icon.svg" drawn at that size; a null pixmap when
// the bundle has neither.
QPixmap loadIcon(int size, const AssetLoader& assets = defaultAssetLoader());

// A one-colour asset ("assets/folder.svg") at size × size logical pixels in the colour, sharp at the
// device pixel ratio; a null pixmap for an asset the bundle lacks.
QPixmap tintedAssetPixmap(const QString& asset, const QColor& color, int size, qreal devicePixelRatio = 2.0);

// Whether a control leaves the wheel to what scrolls around it: it takes the wheel only once the
// user gave it the focus (and while it takes input), so a wheel that passes over it while a page
// scrolls changes nothing. When it leaves the wheel, the event is ignored and goes on.
bool passesWheelOn(const QWidget& control, QWheelEvent& event, bool takesInput = true);

// The logo for the window's theme: "assets/logo_dark.png" (dark) or "assets/logo_light.png"
// (light), else "assets/logo.png"; at most 300 × 60, scaled to fit, 12 from the left, right and top.
// Nothing when no asset exists, an empty box when the image does not decode. Each brightness is
// looked up once per logo.
class Logo : public QWidget {
  Q_OBJECT
public:
  enum class State { none, image, broken };
  explicit Logo(AppContext& app, AssetLoader assets = defaultAssetLoader(), QWidget* parent = nullptr);

protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  State state() const { return m_state; }
  const QPixmap& pixmap() const { return m_pixmap; }
  QString assetName() const { return m_assetName; }
  int lookups() const { return m_lookups; }

  void refresh();
  std::optional<QString> resolve(Brightness brightness);

  AppContext& m_app;
  AssetLoader m_assets;
  std::map<int, std::optional<QString>> m_resolved; // per brightness: the asset found, if any
  State m_state = State::none;
  QString m_assetName;
  QPixmap m_pixmap;
  int m_lookups = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static State state(const Logo& self) { return self.state(); }
    static const QPixmap& pixmap(const Logo& self) { return self.pixmap(); }
    static QString assetName(const Logo& self) { return self.assetName(); }
    static int lookups(const Logo& self) { return self.lookups(); }
  };
};

// A centred banner in the error-banner colour with an info icon, the translated error (selectable,
// also the tooltip) and a close icon running `onClose`; shown only while not loading and the error
// is not empty.
QWidget* buildErrorBanner(AppContext& app, std::function<void()> onClose, Rx<QString>& error, Rx<bool>& loading,
                          QWidget* parent = nullptr);

// The account views' panel for an API server that could not be reached, centred: the translated
// "network_error_tip" (left out when the server itself answered the failure), "Retry", which asks
// the account (the user model) for the current user again, and the failure in red at 11
// (selectable). It follows the account's failure while it lives.
QWidget* netWorkErrorWidget(AppContext& app, UserModel& user, QWidget* parent = nullptr);

// A one-pixel line in the theme's divider colour across the parent's width (horizontal) or height.
QWidget* buildThemeDivider(AppContext& app, Qt::Orientation orientation, QWidget* parent = nullptr);

// A red circle of size × size with the count in white at fontSize, shown only while the count is 1
// or more (no count: hidden). The whole count is shown, however many digits.
QWidget* unreadMessageCountBuilder(Rx<int>* count, int size = 16, int fontSize = 10, QWidget* parent = nullptr);
// The icon (the chat symbol when none) with a badge of size 12 and font 8 at its top-right corner.
QWidget* unreadTopRightBuilder(Rx<int>& count, QWidget* icon = nullptr, QWidget* parent = nullptr);

// The child, taking no pointer input and no keyboard focus while blocked.
class PreventMouseKey : public QWidget {
  Q_OBJECT
public:
  PreventMouseKey(bool block, QWidget* child, QWidget* parent = nullptr);
  void setBlocked(bool block);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  bool isBlocked() const { return m_blocked; }

  QPointer<QWidget> m_child;
  QWidget* m_absorber = nullptr;
  bool m_blocked = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isBlocked(const PreventMouseKey& self) { return self.isBlocked(); }
  };
};
QWidget* preventMouseKeyBuilder(bool block, QWidget* child, QWidget* parent = nullptr);

// Whether the page may be blocked at all: not when a remote controller may change settings.
QCoro::Task<bool> canBeBlocked(AppContext& app);
// The time the remote check runs on: the wall clock in ms since the epoch (the core's mouse time is
// one) and the clock whose timer waits the 120 ms. Empty: the system clock and Qt's timers.
struct RemoteBlockTiming {
  std::function<qint64()> nowMs;
  std::shared_ptr<SessionClock> clock;
};
// Sets the flag when the latest mouse input came from a remote controller (the core saw none of the
// local mouse within 120 ms), clears it otherwise or when `use` answers false. `alive` is the owner
// whose life the flag and the window share: once it is gone (or null from the start) neither the
// flag nor the core is touched.
QCoro::Task<void> shouldBeBlocked(AppContext& app, Rx<bool>& flag, QPointer<QObject> alive,
                                  std::function<QCoro::Task<bool>()> use = {}, RemoteBlockTiming timing = {});

// The child, blocked while the flag is on: checked when the pointer enters, cleared when it leaves;
// with `mask`, a black layer at 50 % covers it while blocked.
class RemoteBlock : public QWidget {
  Q_OBJECT
public:
  RemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
              std::function<QCoro::Task<bool>()> use, QWidget* parent = nullptr);
  RemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
              std::function<QCoro::Task<bool>()> use, RemoteBlockTiming timing, QWidget* parent = nullptr);

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void follow(bool blocked);

  AppContext& m_app;
  Rx<bool>& m_block;
  std::function<QCoro::Task<bool>()> m_use;
  RemoteBlockTiming m_timing;
  PreventMouseKey* m_guard = nullptr;
  QWidget* m_mask = nullptr;
};
// `use` defaults to canBeBlocked.
QWidget* buildRemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
                          std::function<QCoro::Task<bool>()> use = {}, QWidget* parent = nullptr);

// While the core is asked whether a preset password is in use: a spinner. Then, when it is and the
// built-in option "remove-preset-password-warning" is "N", a yellow panel with "Security Alert"
// and "preset_password_warning" in red; an error shows "Error: " and the error; otherwise nothing.
QWidget* buildPresetPasswordWarning(AppContext& app, QWidget* parent = nullptr);

// The credit line; none (nullptr) when the built-in option "hide-powered-by-me" is "Y".
QWidget* loadPowered(AppContext& app, QWidget* parent = nullptr);

// "Mac OS" → "mac", "Linux" → "linux", "Android" → "android", anything else → "win"; the empty name
// has none.
QString platformImageAsset(const QString& platform);
// "assets/<word>.svg" at size × size; an empty box of the size for the empty name or a missing asset.
QWidget* getPlatformImage(const QString& platform, int size = 50, const AssetLoader& assets = defaultAssetLoader(),
                          QWidget* parent = nullptr);

// A 200 × 200 hard-drive symbol for local drives in file lists.
QImage iconHardDrive();

// A radio list tile: the title, and the radio at the trailing end; a click anywhere on the tile (or
// Space on its radio) selects it.
class RadioTile : public QWidget {
  Q_OBJECT
public:
  RadioTile(QWidget* title, bool checked, std::function<void()> onSelected, bool dense, QWidget* parent = nullptr);
  QRadioButton* radio() const { return m_radio; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QRadioButton* m_radio = nullptr;
  std::function<void()> m_onSelected;
};
template <class T>
QWidget* getRadio(QWidget* title, T value, T groupValue, std::function<void(T)> onChanged, bool dense = true,
                  QWidget* parent = nullptr) {
  std::function<void()> selected;
  if (onChanged) selected = [value, onChanged = std::move(onChanged)] { onChanged(value); };
  return new RadioTile(title, value == groupValue, std::move(selected), dense, parent);
}

// An empty box until the task answers, then what the builder makes of the answer. A failed task is
// written to the debug log and leaves the empty box.
class FutureHolder : public QWidget {
  Q_OBJECT
public:
  explicit FutureHolder(QWidget* parent = nullptr);
  void setChild(QWidget* child);

private:
  QWidget* child() const { return m_child; }

  QPointer<QWidget> m_child;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* child(const FutureHolder& self) { return self.child(); }
  };
};
namespace common_elements_detail {
template <class T>
QCoro::Task<void> fill(QCoro::Task<T> task, std::function<QWidget*(T)> builder, QPointer<FutureHolder> holder) {
  try {
    T value = co_await task;
    if (holder) holder->setChild(builder(std::move(value)));
  } catch (const std::exception& e) {
    qCDebug(lcCommonElements).noquote() << "futureBuilder:" << e.what();
  }
}
} // namespace common_elements_detail
template <class T>
QWidget* futureBuilder(QCoro::Task<T>&& task, std::function<QWidget*(T)> builder, QWidget* parent = nullptr) {
  auto* holder = new FutureHolder(parent);
  common_elements_detail::fill<T>(std::move(task), std::move(builder), QPointer<FutureHolder>(holder));
  return holder;
}
