#pragma once
// The port-forward window: one PortForwardPage per peer, all of the kind (tunnels or RDP) the
// window was launched for. A call for a peer that has a tab changes nothing; closing a tab or the
// window asks nothing.

#include "desktop/pages/tool_tab_page_state.h"

class PortForwardTabPageState : public ToolTabPageState {
  Q_OBJECT
public:
  explicit PortForwardTabPageState(AppContext& app);

  QCoro::Task<bool> handleWindowCloseButton() override;

protected:
  QString logPrefix() const override { return QStringLiteral("[Port Forward]"); }
  QString openerMethod() const override { return QStringLiteral("new_port_forward"); }
  QString tabAsset(bool selected) const override {
    return selected ? QStringLiteral("assets/forward.svg") : QStringLiteral("assets/forward_outlined.svg");
  }
  QWidget* makePage(const SessionLaunch& launch) override;
  FFI* sessionOfPage(QObject* page) const override;
  void disposePage(QObject* page) override;
  bool addForExisting(const QString& peerId) override;
  std::function<void()> closeCallback(const QString&) override { return {}; }

private:
  bool m_isRdp = false;
};

// The window's body.
class PortForwardTabPage : public ToolTabPage {
  Q_OBJECT
public:
  explicit PortForwardTabPage(AppContext& app, QWidget* parent = nullptr) : ToolTabPage(app, parent) {
    setObjectName(QStringLiteral("PortForwardTabPage"));
  }
};
