#pragma once
// Controls shared by the settings tabs and a few dialogs.

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <vector>
#include <memory>

class AppContext;
class FFI;
class QToolButton;
struct ServerConfigState;
struct ServerConfig;

// A bordered drop-down, 42 high: shows `values`, hands back the matching entry of `keys`. An
// initial key that is not among the keys selects the first entry. Choosing the value already
// selected does nothing; two equal shown values always give the first one's key.
class ComboBox : public QComboBox {
  Q_OBJECT
public:
  ComboBox(AppContext& app, QStringList keys, QStringList values, const QString& initialKey,
           std::function<void(const QString& key)> onChanged, bool enabled = true, QWidget* parent = nullptr);

  // What a pick of that row does (the list's activation).
  void choose(int row);
  // Shows the key's row without calling back: a value stored elsewhere, shown in place (an open
  // list stays open).
  void showKey(const QString& key);
  // Whether picks are taken; a box that takes none keeps its look in the disabled colours.
  void setChoosable(bool choosable);

protected:
  void showPopup() override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  // Whether a pick is taken (a disabled box keeps its look but neither opens nor changes).
  bool isChoosable() const { return m_enabled; }
  QString selectedValue() const { return m_selected; }
  void applyLook();

  AppContext& m_app;
  QStringList m_keys;
  QStringList m_values;
  QString m_selected;
  std::function<void(const QString&)> m_onChanged;
  bool m_enabled;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isChoosable(const ComboBox& self) { return self.isChoosable(); }
    static QString selectedValue(const ComboBox& self) { return self.selectedValue(); }
  };
};

// A 16-pixel help mark whose tip (a translation key) shows on a tap, for 6 seconds, and on hover.
class InfoTooltipIcon : public QWidget {
  Q_OBJECT
public:
  static constexpr int kSize = 16;
  static constexpr int kMargin = 6;
  static constexpr int kHoverDelayMs = 250;
  static constexpr int kTapShowMs = 6000;

  InfoTooltipIcon(AppContext& app, const QString& tipKey, QWidget* parent = nullptr);
  // Shows the tip above the mark, as a tap does.
  void showTip(int forMs = kTapShowMs);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QString tip() const { return m_tip; }

  QString m_tip;
  QColor m_color;
  QTimer m_hover;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString tip(const InfoTooltipIcon& self) { return self.tip(); }
    static QColor color(const InfoTooltipIcon& self) { return self.m_color; }
  };
};

// The on/off defaults of new sessions that the Display tab lists: the label (a translation key or
// English phrase) and the option key.
struct OtherDefaultSetting {
  QString label;
  QString key;
};
std::vector<OtherDefaultSetting> otherDefaultSettings();
// The one row kept in the local store; every other row is a user default.
inline constexpr const char* kTerminalClipboardWriteKey = "allow-terminal-clipboard-write";
QString getOtherDefaultSettingOption(AppContext& app, const QString& key);
// The local row stores only "Y" or "N"; the others store the value as given.
QCoro::Task<void> setOtherDefaultSettingOption(AppContext& app, QString key, QString value);
// Fixed keys; and the local row also while the build disables settings.
bool isOtherDefaultSettingReadOnly(AppContext& app, const QString& key);

// The server dialog's import (paste icon, "Import server config") and export (copy icon, "Export
// Server Config") buttons over its four fields and its state. Export copies the shareable text of
// the trimmed fields, unchecked; import hands the clipboard's text to importConfig.
struct ServerConfigButtons {
  QToolButton* importButton = nullptr;
  QToolButton* exportButton = nullptr;
};
ServerConfigButtons ServerConfigImportExportWidgets(AppContext& app, FFI& session,
                                                    const std::array<QPointer<QLineEdit>, 4>& controllers,
                                                    std::shared_ptr<ServerConfigState> state);
