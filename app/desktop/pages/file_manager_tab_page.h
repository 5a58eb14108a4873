#pragma once
// The file-transfer window: one FileManagerPage per peer. Closing a tab asks for the
// end-of-connection note first (cancelling it keeps the tab); the window's close button asks for
// the note of a single tab, or confirms the closing of several tabs as the user's option says.

#include "desktop/pages/tool_tab_page_state.h"

class FileManagerTabPageState : public ToolTabPageState {
  Q_OBJECT
public:
  explicit FileManagerTabPageState(AppContext& app);

  QCoro::Task<bool> handleWindowCloseButton() override;
  // A tab's close control: the note first; true when the tab was closed.
  QCoro::Task<bool> closeTab(QString peerId);

protected:
  QString logPrefix() const override { return QStringLiteral("[FileTransfer]"); }
  QString openerMethod() const override { return QStringLiteral("new_file_transfer"); }
  QString tabAsset(bool selected) const override {
    return selected ? QStringLiteral("assets/file_copy.svg") : QStringLiteral("assets/file_copy_outlined.svg");
  }
  QWidget* makePage(const SessionLaunch& launch) override;
  FFI* sessionOfPage(QObject* page) const override;
  void disposePage(QObject* page) override;
  bool addForExisting(const QString&) override { return true; }
  std::function<void()> closeCallback(const QString& peerId) override;
};

// The window's body.
class FileManagerTabPage : public ToolTabPage {
  Q_OBJECT
public:
  explicit FileManagerTabPage(AppContext& app, QWidget* parent = nullptr) : ToolTabPage(app, parent) {
    setObjectName(QStringLiteral("FileManagerTabPage"));
  }
};
