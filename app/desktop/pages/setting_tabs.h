#pragma once
// The settings tabs the settings page shows, and the scrolling base they are built on. Each tab
// builds its content from the stores and builds it afresh after a change.

#include <QScrollArea>

#include <qcoro/qcorotask.h>

#include <memory>

class AppContext;
class FFI;
class ServerModel;
class UserModel;
struct SettingPageTiming;

namespace setting_page {

// Content made again by rebuild(): a settings tab, or a card inside one that builds its own rows.
//
// A control's write may still be on its way when another change rebuilds the content: the new
// content then reads the store before the write lands, and the control that would have shown the
// stored value is gone. So a control holds every such content around it over each write (holdFor);
// content rebuilt under a hold is built once more when the last hold ends.
class RebuildingContent {
public:
  virtual ~RebuildingContent() = default;
  // The old content goes later: the change that asked for the rebuild may still be running in it.
  virtual void rebuild() = 0;
  // Holds the content that shows `control` until the answer is dropped; empty outside any. Safe to
  // drop after the content is gone.
  static std::shared_ptr<void> holdFor(QWidget* control);

protected:
  // Called by every rebuild().
  void noteRebuild() {
    if (m_holds > 0) m_builtUnderHold = true;
  }

private:
  void release(QObject* self);

  int m_holds = 0;
  bool m_builtUnderHold = false;
};

// A vertically scrolling tab whose content is made by build() and made again by rebuild().
class RebuildingTab : public QScrollArea, public RebuildingContent {
public:
  explicit RebuildingTab(QWidget* parent = nullptr);
  void rebuild() override;

protected:
  virtual QWidget* build() = 0;
};

// A tab whose settings an installed program keeps behind its unlock card until the user unlocks
// them for this tab's life. The subclass's constructor builds the content.
class LockedSettingTab : public RebuildingTab {
protected:
  LockedSettingTab(AppContext& app, const QString& name);
  // The unlock card while locked, else none; unlocking builds the content again.
  QWidget* unlockCard(const QString& label);
  // For a change made from inside the content: it is built again once the change's handler returned.
  void rebuildSoon();

  AppContext& m_app;
  bool m_locked = false;
};

// The tabs that read the window's account or server take them from the window's app-wide session object.
QWidget* makeGeneralTab(AppContext& app, FFI& ffi, const SettingPageTiming& timing);
QWidget* makeSafetyTab(AppContext& app, ServerModel& server);
QWidget* makeNetworkTab(AppContext& app, FFI& ffi);
QWidget* makeDisplayTab(AppContext& app);
QWidget* makePrinterTab(AppContext& app);
QWidget* makeAccountTab(AppContext& app, FFI& ffi);
QWidget* makeAboutTab(AppContext& app);

// The proxy dialog: address, user name and password as the core keeps them. OK tests a non-empty
// address (without its scheme) and stores the three trimmed texts. Completes once it is shown.
QCoro::Task<void> changeSocks5Proxy(AppContext& app);

} // namespace setting_page
