#pragma once
// The incoming clients that the connection manager shows, with their permissions and voice-call
// state. Changes the manager must hear of go out as connection events through the event sink.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

struct CmClient {
  int32_t id = 0;
  bool authorized = false;
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTerminal = false;
  std::string portForward;
  std::string name;
  std::string avatar;
  std::string peerId;
  bool keyboard = true;
  bool clipboard = true;
  bool audio = true;
  bool file = true;
  bool restart = true;
  bool recording = true;
  bool blockInput = true;
  bool privacyMode = false;
  bool disconnected = false;
  bool fromSwitch = false;
  bool inVoiceCall = false;
  bool incomingVoiceCall = false;

  nlohmann::ordered_json toJson() const;
  // The record as the core describes clients; a missing key keeps the default above. Throws
  // std::invalid_argument for a value of the wrong JSON type, or an id outside 32 bits.
  static CmClient fromJson(const nlohmann::ordered_json& record);
};

class CoreCmClients {
public:
  using EventSink = std::function<void(const nlohmann::ordered_json& event)>;

  void setEventSink(EventSink sink);
  // Asked for each new client: when it answers true, "show_elevation" follows "add_connection".
  void setElevationOffer(std::function<bool()> offer);
  // Sends an event to the manager as it is.
  void postEvent(const nlohmann::ordered_json& event) const;

  // A new incoming client; an id of 0 gets the next free one. Answers the id; the manager hears
  // "add_connection".
  int32_t addClient(CmClient client);
  // The client's connection ended by itself: kept and marked, "on_client_remove" with close "false".
  void markDisconnected(int32_t id);
  // A client asks for a voice call.
  void requestVoiceCall(int32_t id);
  // The client is let in: marked authorized, and the manager hears the authorized "add_connection".
  void authorize(int32_t id);
  // A chat message from the client ("chat_server_mode").
  void receiveChat(int32_t id, const std::string& text) const;

  std::string clientsState() const;
  std::size_t count() const;
  // None when the manager shows as many clients as the core holds, else a text saying they differ.
  std::optional<std::string> checkLength(std::size_t shown) const;
  std::optional<CmClient> client(int32_t id) const;

  // Accepted: as authorize; refused: the client is dropped.
  void loginRes(int32_t id, bool accept);
  // One of "keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input",
  // "privacy_mode"; false for any other name or an unknown client.
  bool switchPermission(int32_t id, const std::string& name, bool enabled);
  // Ends the connection and drops the client; the manager hears "on_client_remove" with close "true".
  void closeConnection(int32_t id);
  void removeDisconnected(int32_t id);
  void handleIncomingVoiceCall(int32_t id, bool accept);
  void closeVoiceCall(int32_t id);
  // A client named (or with the peer id) "echo" answers with the same text.
  void sendChat(int32_t id, const std::string& text);
  std::vector<std::pair<int32_t, std::string>> sentChats() const;

  // The time of the latest input of a remote user in the manager's window, in milliseconds since
  // the epoch; 0 when there was none.
  void noteRemoteClick(double msSinceEpoch);
  double lastRemoteClick() const;

  // The manager's calls that act on a client, oldest first: {"op", "id", arguments by name}.
  void noteCall(nlohmann::ordered_json call);
  nlohmann::ordered_json calls() const;

  // Forgets every client, chat and call; ids start at 1 again.
  void clear();

private:
  void send(const nlohmann::ordered_json& event) const;
  CmClient* findLocked(int32_t id);

  mutable std::mutex mutex_;
  EventSink sink_;
  std::function<bool()> elevationOffer_;
  nlohmann::ordered_json calls_ = nlohmann::ordered_json::array();
  std::vector<CmClient> clients_;
  std::vector<std::pair<int32_t, std::string>> chats_;
  int32_t nextId_ = 1;
  double lastRemoteClick_ = 0;
};

} // namespace core
