#pragma once
// What the sessions of one core share: the worker they run on, the demo peers, the per-peer
// options, and the few settings of the core that a session reads.

#include "sessions/demo_peer_directory.h"
#include "sessions/session_options.h"
#include "sessions/session_worker.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tavrisol {

class TerminalParking;

struct SessionContext {
  SessionWorker& worker;
  DemoPeerDirectory& peers;
  SessionPeerStore& options;
  // Frames go into the textures the app registered ("use-texture-render").
  std::function<bool()> useTextureRender = [] { return false; };
  // GPU textures can be drawn; this stand-in has none.
  std::function<bool()> gpuTextureRender = [] { return false; };
  // The user's default for a session setting ("view_style", "image_quality" ...); "" when none.
  std::function<std::string(const std::string& key)> userDefault = [](const std::string&) { return std::string(); };
  // A session got through to its peer: the core lists the peer among the recent ones.
  std::function<void(const DemoPeer& peer)> connected = [](const DemoPeer&) {};
  // The folder that stands for a demo peer's disk; empty when the peer shows no files.
  std::function<std::filesystem::path(const std::string& peerId)> peerFilesRoot = [](const std::string&) {
    return std::filesystem::path();
  };
  // Where shells wait for the peer's next session ("terminal-persistent"); none: never kept.
  TerminalParking* terminalParking = nullptr;
};

} // namespace tavrisol
