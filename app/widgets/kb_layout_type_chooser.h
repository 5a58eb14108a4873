#pragma once
// The local keyboard's layout type ("ISO" or "Not ISO") that the core keeps for sessions with a
// macOS peer: asked once at the first image of such a session while no valid answer is stored,
// and on demand from the toolbar's keyboard menu.

#include "foundation/rx.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

class AppContext;
class OverlayDialogManager;

// The layout type as last read from the core; one per window, empty until read.
Rx<QString>& KBLayoutType(AppContext& app);

// "Windows" (this client's platform name) for a "Mac OS" peer; empty for every other peer.
QString getLocalPlatformForKBLayoutType(const QString& peerPlatform);

// For a macOS peer: reads the stored type and shows the chooser unless it is "ISO" or "Not ISO".
QCoro::Task<void> showKBLayoutTypeChooserIfNeeded(AppContext& app, QString peerPlatform, OverlayDialogManager& dialogManager);
void showKBLayoutTypeChooser(AppContext& app, const QString& localPlatform, OverlayDialogManager& dialogManager);

// The two options side by side, each a picture and a radio button with its type; choosing one
// stores it (the answer says whether the core now holds it).
class KBLayoutTypeChooser : public QWidget {
  Q_OBJECT
public:
  using Select = std::function<QCoro::Task<bool>(QString type)>;
  KBLayoutTypeChooser(AppContext& app, Rx<QString>& chosen, Select onSelect, int width = 360, int height = 200,
                      int dividerWidth = 4, QWidget* parent = nullptr);

  // Chooses an option as a press on it does.
  void select(const QString& type);

private:
  // Presses in flight; tests wait for none.
  int pending() const { return m_pending; }

  Select m_onSelect;
  int m_pending = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int pending(const KBLayoutTypeChooser& self) { return self.pending(); }
  };
};
