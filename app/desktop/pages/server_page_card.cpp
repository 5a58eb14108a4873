#include "desktop/pages/server_page_card.h"

#include "desktop/pages/server_page_board.h"
#include "desktop/pages/server_page_control_panel.h"
#include "desktop/pages/server_page_header.h"
#include "generated_bridge/detached_task.h"
#include "models/chat_model.h"
#include "models/cm_click_time.h"
#include "models/ffi.h"
#include "models/server_model.h"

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
    if (tabs.onSelected) tabs.onSelected(QString::number(id));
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
