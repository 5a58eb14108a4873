#include "desktop/pages/server_page_card.h"

#include "desktop/pages/server_page_board.h"
#include "desktop/pages/server_page_control_panel.h"
#include "desktop/pages/server_page_header.h"
#include "generated_bridge/detached_task.h"
#include "models/chat_model.h"
#include "models/cm_click_time.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCmCard, "brisen.cm.card")

bool connectionCardHasBoard(const Client& client) {
  const ClientType type = client.type();
  return !client.disconnected && type != ClientType::file && type != ClientType::portForward &&
         type != ClientType::terminal;
}

QWidget* buildConnectionCard(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, QWidget* parent) {
  auto* card = new QWidget(parent);
  card->setObjectName(QStringLiteral("connectionCard") + QString::number(client->id));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new CmHeader(app, client, ffi.clock(), card);
  const QPointer<FFI> owner(&ffi);
  const int64_t id = client->id;
  // The newly shown client becomes the current one: its chat thread, window title and file log.
  header->afterFirstShown = [owner, id] {
    if (!owner) return;
    DesktopTabController& tabs = owner->serverModel().tabController;
    const QString key = QString::number(id);
    // A page shown on its way to another selection does not take the current client from it.
    const DesktopTabState& state = tabs.state().value();
    if (state.selected >= 0 && state.selected < int(state.tabs.size()) && state.tabs[size_t(state.selected)].key != key)
      return;
    if (tabs.onSelected) tabs.onSelected(key);
  };
  header->onSidePage = [owner, client] {
    if (!owner) return;
    const bool isFile = client->type() == ClientType::file;
    const MessageKey key{client->peerId, client->id};
    startDetached(checkClickTime(*owner, client->id,
                                 [owner, isFile, key] {
                                   if (!owner) return;
                                   ChatModel& chat = owner->chatModel();
                                   if (isFile) startDetached(chat.toggleCMFilePage(), lcCmCard(), "toggleCMFilePage");
                                   else startDetached(chat.toggleCMChatPage(key), lcCmCard(), "toggleCMChatPage");
                                 }),
                  lcCmCard(), "the side-page button");
  };
  column->addWidget(header);
  if (connectionCardHasBoard(*client)) {
    auto* board = new PrivilegeBoard(ffi, client->id, card);
    column->addWidget(board);
  }
  column->addWidget(new CmControlPanel(app, ffi, client, card), 1);
  return card;
}

namespace {

// The record and the server model's elevation flag: the card shows nothing else that changes.
std::string cardShape(const Client& client, const ServerModel& server) {
  return client.toJson().dump() + (server.showElevation ? "+" : "-");
}

} // namespace

ConnectionCardPage::ConnectionCardPage(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, bool takesFocus,
                                       QWidget* parent)
    : QWidget(parent), m_app(&app), m_ffi(&ffi), m_client(std::move(client)), m_takesFocus(takesFocus) {
  setObjectName(QStringLiteral("clientPage") + QString::number(m_client->id));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (!m_takesFocus) setFocusPolicy(Qt::NoFocus);
  build();
  connect(&ffi.serverModel(), &ServerModel::changed, this, &ConnectionCardPage::follow);
}

ConnectionCardPage::~ConnectionCardPage() = default;

void ConnectionCardPage::follow() {
  if (!m_ffi) return;
  ServerModel& server = m_ffi->serverModel();
  // A refresh from the core may have replaced the record; a client no longer listed keeps its last
  // card until its tab goes.
  if (auto current = server.clientById(m_client->id)) m_client = std::move(current);
  if (cardShape(*m_client, server) != m_shape) build();
}

void ConnectionCardPage::build() {
  if (!m_app || !m_ffi) return;
  QWidget* earlier = m_card;
  m_shape = cardShape(*m_client, m_ffi->serverModel());
  m_card = buildConnectionCard(*m_app, *m_ffi, m_client, this);
  if (earlier) {
    auto* before = earlier->findChild<CmHeader*>();
    auto* after = m_card->findChild<CmHeader*>();
    if (before && after) after->continueFrom(*before);
    delete layout()->replaceWidget(earlier, m_card); // the item it answers is the caller's
    earlier->hide();
    earlier->deleteLater(); // the change may come from a press on one of its buttons
  } else {
    layout()->addWidget(m_card);
  }
  if (!m_takesFocus)
    for (QWidget* part : m_card->findChildren<QWidget*>()) part->setFocusPolicy(Qt::NoFocus);
}

#include "moc_server_page_card.cpp"
