/*
 * Supplies the scripted steps of a connection manager demo, taken from the built-in script or from
 * a JSON file, as an environment variable says. cmDemoSteps picks and parses the source, and both
 * kinds pass through the same CoreCmPlayer::checkSteps, so its caller gets checked steps or
 * nothing. playCmDemo reads the variable and hands accepted steps to the player. A file that
 * cannot be used ends in a logged warning and nothing is played.
 */
#include "service/core_cm_demo.h"

#include "stores/core_domain_log.h"
#include "stores/core_json_text.h"

#include <QFile>

namespace core {
namespace {

// A waiting client who chats now and then, a file-transfer client whose log goes on for a while,
// and a caller who came by switching sides. Ids are fixed so that later steps can name them.
constexpr const char* kBuiltInCmDemo = R"([
  {"after_ms": 0, "add": {"id": 1, "name": "Alice Moreau", "peer_id": "418223907"}},
  {"after_ms": 300, "add": {"id": 2, "name": "Ben Okafor", "peer_id": "562019384", "is_file_transfer": true,
                            "authorized": true}},
  {"after_ms": 300, "add": {"id": 3, "name": "Chen Li", "peer_id": "733104586", "authorized": true,
                            "from_switch": true}},
  {"after_ms": 1500, "chat": [1, "Hello! Could you let me in, please?"]},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 1, "dataSource": "/home/ben/Documents/report.pdf",
                                               "isRemote": false, "totalSize": 8388608, "finishedSize": 1048576,
                                               "transferred": 1048576}}},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 1, "dataSource": "/home/ben/Documents/report.pdf",
                                               "isRemote": false, "totalSize": 8388608, "finishedSize": 3145728,
                                               "transferred": 3145728}}},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 1, "dataSource": "/home/ben/Documents/report.pdf",
                                               "isRemote": false, "totalSize": 8388608, "finishedSize": 6291456,
                                               "transferred": 6291456}}},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 1, "dataSource": "/home/ben/Documents/report.pdf",
                                               "isRemote": false, "totalSize": 8388608, "finishedSize": 8388608,
                                               "transferred": 8388608, "done": true}}},
  {"after_ms": 1000, "file_log": {"create_dir": {"connId": 2, "id": 2, "path": "/home/ben/Documents/photos",
                                                 "dir": true}}},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 3, "dataSource": "/home/ben/Documents/photos/beach.jpg",
                                               "isRemote": true, "totalSize": 2097152, "finishedSize": 2097152,
                                               "transferred": 2097152, "done": true}}},
  {"after_ms": 1000, "file_log": {"rename": {"connId": 2, "path": "/home/ben/Documents/notes.txt",
                                             "newName": "notes-2023.txt"}}},
  {"after_ms": 1000, "file_log": {"remove": {"connId": 2, "id": 4, "path": "/home/ben/Documents/old.log"}}},
  {"after_ms": 1000, "file_log": {"transfer": {"connId": 2, "id": 5, "dataSource": "/home/ben/Videos/talk.mp4",
                                               "isRemote": true, "totalSize": 52428800, "error": "skipped"}}},
  {"after_ms": 20000, "chat": [1, "Are you there?"]},
  {"after_ms": 40000, "chat": [1, "I can wait a little longer."]},
  {"after_ms": 60000, "chat": [1, "Still here whenever you are ready."]}
])";

} // namespace

// The value "1" picks the built-in script and any other text is taken as a file path, so a file
// called 1 has to be given as ./1.
std::optional<nlohmann::ordered_json> cmDemoSteps(const QString& value) {
  nlohmann::ordered_json steps;
  if (value == QLatin1String("1")) {
    steps = parseJson(kBuiltInCmDemo);
  } else {
    QFile file(value);
    if (!file.open(QIODevice::ReadOnly)) {
      qCWarning(lcCoreDomain).noquote() << "BRISENDESK_CM_DEMO: cannot read" << value << file.errorString();
      return std::nullopt;
    }
    const QByteArray text = file.readAll();
    // A parse failure comes back as a discarded value, which the next check turns into a warning.
    // The view borrows the bytes of `text`, so `text` must stay alive during the call.
    steps = parseJsonOrDiscarded(std::string_view(text.constData(), std::size_t(text.size())));
    if (steps.is_discarded()) {
      qCWarning(lcCoreDomain).noquote() << "BRISENDESK_CM_DEMO:" << value << "is not JSON";
      return std::nullopt;
    }
  }
  // A filled optional means refusal and holds the reason. This catches files that are JSON but not
  // valid steps, and also a built-in script broken by a later edit.
  if (auto wrong = CoreCmPlayer::checkSteps(steps)) {
    qCWarning(lcCoreDomain).noquote() << "BRISENDESK_CM_DEMO:" << value << QString::fromStdString(*wrong);
    return std::nullopt;
  }
  return steps;
}

void playCmDemo(CoreCmPlayer& player) {
  const QString value = qEnvironmentVariable("BRISENDESK_CM_DEMO");
  // Unset and empty both mean that no demo is wanted, so the player is left untouched.
  if (value.isEmpty()) return;
  // An empty optional needs no message here, since cmDemoSteps has already logged the reason.
  if (auto steps = cmDemoSteps(value)) player.play(*steps);
}

} // namespace core
