#pragma once
// The toolbar's "Display Settings" menu: fitting the window, view style with the custom scale,
// scroll style, image quality, codec, resolution, virtual displays, cursor and display toggles and
// privacy mode. Most entries come from the shared menu builders (widgets/toolbar_display.h,
// toolbar_privacy.h); each section asks the session when the menu opens and shows nothing until
// its answer is in.

#include "desktop/widgets/remote_toolbar_kit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class FFI;

namespace remote_toolbar {

class ScreenAdjustor;
struct HeightAnimationState;

// "1920x1080"
QString resolutionText(int width, int height);

// The "Resolution" submenu of a remote-desktop session's display menu. Its state (the local
// resolution, what was typed into the custom fields) lives as long as the display menu.
class ResolutionsMenu {
public:
  ResolutionsMenu(AppContext& app, QString id, FFI& ffi, ScreenAdjustor& adjustor);
  ~ResolutionsMenu();

  // The submenu, or nothing when there is nothing to choose.
  std::vector<MenuEntry> entries();
  // Reads the local main display once; `rebuild` runs when a later read (Wayland) has an answer.
  void readLocalResolution(std::function<void()> rebuild = {});

  QString customWidth() const { return m_customWidth.value_or(QString()); }
  QString customHeight() const { return m_customHeight.value_or(QString()); }

  // A radio choice (a size text or "custom"); none is remembered too.
  void onChanged(std::optional<QString> value);
  QCoro::Task<void> changeResolution(int width, int height);

private:
  std::optional<QRectF> scaledDisplayRect() const;
  std::optional<std::pair<int, int>> bestFit() const;
  bool remoteFitsLocal() const;
  void initCustomFields();

  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  ScreenAdjustor& m_adjustor;
  QString m_groupValue;
  std::optional<std::pair<int, int>> m_local;
  std::optional<QString> m_customWidth;
  std::optional<QString> m_customHeight;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // Owns the timers of this menu's pauses, which end with it: the last member, so the first to go.
  QObject m_pauses;

  void setCustomSize(QString width, QString height);

  std::optional<std::pair<int, int>> localResolution() const { return m_local; }

  const QString& groupValue() const { return m_groupValue; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void setCustomSize(ResolutionsMenu& self, QString width, QString height) {
      self.setCustomSize(std::move(width), std::move(height));
    }
    static std::optional<std::pair<int, int>> localResolution(const ResolutionsMenu& self) { return self.localResolution(); }
    static const QString& groupValue(const ResolutionsMenu& self) { return self.groupValue(); }
  };
};

class DisplayMenu : public QWidget {
  Q_OBJECT
public:
  // `setFullscreen` turns the window's full screen on or off (the toolbar's).
  DisplayMenu(AppContext& app, QString id, FFI& ffi, std::function<void(bool)> setFullscreen, QWidget* parent = nullptr);
  ~DisplayMenu() override;

  ScreenAdjustor& screenAdjustor();

private:
  struct Sections;
  std::vector<MenuEntry> children(bool fresh);
  void load();
  QCoro::Task<void> loadAdjust(int generation);
  QCoro::Task<void> loadViewStyle(int generation);
  QCoro::Task<void> loadScrollStyle(int generation);
  QCoro::Task<void> loadImageQuality(int generation);
  QCoro::Task<void> loadCodec(int generation);
  QCoro::Task<void> loadCursor(int generation);
  QCoro::Task<void> loadToggles(int generation);
  void sectionDone(int generation);
  // Runs a section's load; a failure leaves the section empty, as a finished one.
  QCoro::Task<void> runSection(int generation, std::optional<std::vector<MenuEntry>> Sections::*slot, QCoro::Task<void> task);
  void refresh();
  std::vector<MenuEntry> privacySection();

  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  std::function<void(bool)> m_setFullscreen;
  std::unique_ptr<ScreenAdjustor> m_adjustor;
  std::unique_ptr<ResolutionsMenu> m_resolutions;
  std::unique_ptr<Sections> m_sections; // shown: the last complete set
  std::unique_ptr<Sections> m_loading; // the answers of the load under way (m_generation)
  std::unique_ptr<HeightAnimationState> m_customReveal;
  IconSubmenuButton* m_button = nullptr;
  int m_generation = 0;
  int m_shownGeneration = 0; // the load whose sections the menu shows
  bool m_reusing = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  // Every section of the latest load has its answer, and the menu shows them.
  bool sectionsLoaded() const;
  IconSubmenuButton* button() const { return m_button; }
  // The entries as they stand now: the last complete set of sections (before the first, the ones
  // whose answers are in).
  std::vector<MenuEntry> menuChildren();
  // Opens the menu, asking every section afresh.
  void openMenu();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool sectionsLoaded(const DisplayMenu& self) { return self.sectionsLoaded(); }
    static IconSubmenuButton* button(const DisplayMenu& self) { return self.button(); }
    static std::vector<MenuEntry> menuChildren(DisplayMenu& self) { return self.menuChildren(); }
    static void openMenu(DisplayMenu& self) { self.openMenu(); }
  };
};

} // namespace remote_toolbar
