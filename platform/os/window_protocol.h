#pragma once
// How a process finds another's top-level window by class and title and talks to it: every window
// listens on a local socket in a per-user folder, named from its class and title. Messages are
// length-prefixed JSON: the window greets with its class, title and process id; a caller then asks
// for one operation and gets a reply.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace os::window_protocol {

using Json = nlohmann::ordered_json;

inline constexpr qsizetype kMaxFrameSize = 1 << 20;
inline constexpr int kTimeoutMs = 3000;

// Operations a caller may ask for.
inline constexpr const char* kOpShowNormal = "show_normal";
inline constexpr const char* kOpSetForeground = "set_foreground";
inline constexpr const char* kOpCopyData = "copy_data";

// The per-user folder of window endpoints (in the user's runtime folder, owner only); empty when
// the user has no runtime folder.
QString EndpointFolder();
// The folder is ours alone: a real folder owned by this user that nobody else can read or write.
bool IsPrivateFolder(const QString& folder);
// The file-name prefix shared by every window of this class and title.
QString EndpointPrefix(const QString& className, const QString& title);

QByteArray EncodeFrame(const Json& message);

// Takes one whole frame off the front of buffer. Nothing while it is incomplete; throws
// (std::exception) for a frame that is too large, not JSON or not an object.
std::optional<Json> TakeFrame(QByteArray& buffer);

} // namespace os::window_protocol
