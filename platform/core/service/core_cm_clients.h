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
};

class CoreCmClients {
public:
  using EventSink = std::function<void(const nlohmann::ordered_json& event)>;

  void setEventSink(EventSink sink);

  // A new incoming client; an id of 0 gets the next free one. Answers the id; the manager hears
  // "add_connection".
  int32_t addClient(CmClient client);
  // The client's connection ended by itself: kept and marked, "on_client_remove" with close "false".
  void markDisconnected(int32_t id);
  // A client asks for a voice call.
  void requestVoiceCall(int32_t id);

  std::string clientsState() const;
  std::size_t count() const;
  // None when the manager shows as many clients as the core holds, else a text saying they differ.
  std::optional<std::string> checkLength(std::size_t shown) const;
  std::optional<CmClient> client(int32_t id) const;

  void loginRes(int32_t id, bool accept);
  // One of "keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input",
  // "privacy_mode"; false for any other name or an unknown client.
  bool switchPermission(int32_t id, const std::string& name, bool enabled);
  // Ends the connection and drops the client; the manager hears "on_client_remove" with close "true".
  void closeConnection(int32_t id);
  void removeDisconnected(int32_t id);
  void handleIncomingVoiceCall(int32_t id, bool accept);
  void closeVoiceCall(int32_t id);
  void sendChat(int32_t id, const std::string& text);
  std::vector<std::pair<int32_t, std::string>> sentChats() const;

  // The time of the latest input of a remote user in the manager's window, in milliseconds since
  // the epoch; 0 when there was none.
  void noteRemoteClick(double msSinceEpoch);
  double lastRemoteClick() const;

private:
  void send(const nlohmann::ordered_json& event) const;
  CmClient* findLocked(int32_t id);

  mutable std::mutex mutex_;
  EventSink sink_;
  std::vector<CmClient> clients_;
  std::vector<std::pair<int32_t, std::string>> chats_;
  int32_t nextId_ = 1;
  double lastRemoteClick_ = 0;
};

} // namespace core
