// What a connected session of the stand-in core offers besides its picture: toggles and options
// kept per peer, toggle commands and privacy mode reaching the peer, the input log, terminals, chat
// and voice calls, port forwards kept with the peer, and file listings that stay inside the peer's
// folder.

#include "session_fixture.h"
#include "test_json.h"
#include "platform/core/frames/session_video.h"
#include "platform/core/sessions/session_channels.h"
#include "platform/core/sessions/session_files.h"
#include "platform/core/sessions/session_input.h"
#include "platform/core/sessions/terminal_shell.h"
#include "test_main.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

#include <signal.h>

using namespace tavrisol;
using json = nlohmann::ordered_json;

namespace {

// The terminal events among a stream's items (parsed here: waitFor holds the recorder's lock).
std::vector<json> terminalEventsIn(const std::vector<SessionItem>& items) {
  std::vector<json> out;
  for (const auto& item : items)
    if (auto* e = std::get_if<SessionEventItem>(&item)) {
      // The non-throwing form of parse gives a discarded value for text that isn't JSON.
      // is_object() filters that out, along with arrays and scalars, before value() is called,
      // since value() throws on anything but an object.
      json parsed = json::parse(e->text, nullptr, false);
      if (parsed.is_object() && parsed.value("name", "") == "terminal_response") out.push_back(parsed);
    }
  return out;
}

// The terminal's output so far, decoded.
std::string terminalOutput(const std::vector<SessionItem>& items, int terminalId) {
  // Each chunk is Base64 on its own, so it is decoded before joining. A text split over two chunks
  // is still found in the joined result. The fallback id -1 keeps an event without a terminal_id
  // out.
  std::string out;
  for (const auto& e : terminalEventsIn(items))
    if (e.value("type", "") == "data" && e.value("terminal_id", -1) == terminalId)
      out += QByteArray::fromBase64(QByteArray::fromStdString(e["data"].get<std::string>())).toStdString();
  return out;
}

// The terminal's "opened" event, once it came.
std::optional<json> openedEvent(SessionStreamRecorder& recorder, int terminalId) {
  // Filled from inside the predicate, which runs over the recorded items. If several "opened"
  // events match, the last one wins; if the wait runs out, the result stays empty and the caller's
  // QVERIFY fails.
  std::optional<json> found;
  recorder.waitFor([&](const auto& items) {
    for (const auto& e : terminalEventsIn(items))
      if (e.value("type", "") == "opened" && e.value("terminal_id", -1) == terminalId) found = e;
    return found.has_value();
  });
  return found;
}

// The whole output is rebuilt and searched at each check, so text that arrived before the call
// counts too. A caller must therefore wait for something that earlier output cannot already
// contain.
bool waitForOutput(SessionStreamRecorder& recorder, int terminalId, const std::string& text) {
  return recorder.waitFor(
      [&](const auto& items) { return terminalOutput(items, terminalId).find(text) != std::string::npos; },
      std::chrono::milliseconds(10000));
}

} // namespace

// The slots share no members: each builds its own objects, so each can run alone. A failed check
// returns from its slot at once, which leaves clean-up to the destructors and makes the
// declaration order of locals matter.
class TestCoreSessionsChannels : public QObject {
  Q_OBJECT

private slots:
  void togglesAndOptionsAreKeptPerPeer() {
    SessionRegistry registry({testPeer("111")});
    auto a = registry.add(kSid, desktop("111"));
    // A second session id for the same peer: both sessions are counted under "111", while the
    // options below are looked up by peer id and not by session.
    auto b = registry.add("1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607", desktop("111"));
    QVERIFY(!registry.options().toggle("111", "show-remote-cursor"));
    QVERIFY(registry.options().flipToggle("111", "show-remote-cursor"));
    QVERIFY(registry.options().toggle("111", "show-remote-cursor"));
    registry.options().setOption("111", "codec-preference", "vp9");
    QCOMPARE(registry.options().option("111", "codec-preference"), std::string("vp9"));
    // An option never set reads as an empty string, and so does one of a peer the registry was not
    // given.
    QCOMPARE(registry.options().option("111", "touch-mode"), std::string());
    QCOMPARE(registry.options().option("222", "codec-preference"), std::string());
    QCOMPARE(registry.sessionsOf("111").size(), size_t(2));
  }

  void toggleCommandsAndPrivacyModeReachThePeer() {
    auto peer = testPeer("111");
    peer.platformAdditions = {{"idd_impl", "tavrisol_idd"}};
    auto linuxPeer = testPeer("222");
    // This peer lacks the privacy mode feature, so the same request that succeeds for "111" is
    // refused for it further down.
    linuxPeer.features = {{"privacy_mode", false}};
    SessionRegistry registry({peer, linuxPeer});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForEvent("peer_info"));

    s.session->toggleOption("block-input");
    QVERIFY(s.recorder->waitForEvent("update_block_input_state"));
    QCOMPARE((*s.recorder->lastEvent("update_block_input_state"))["input_state"], json("on"));
    QVERIFY(!registry.options().toggle("111", "block-input")); // a command, not a stored flag
    s.session->toggleOption("view-only");
    QVERIFY(registry.options().toggle("111", "view-only"));

    // Unlike block-input, privacy mode is kept: once the peer's update has come, both the flag and
    // the chosen implementation's key can be read from the peer's options.
    s.session->video().togglePrivacyMode("privacy_mode_impl_mag", true);
    QVERIFY(s.recorder->waitForEvent("update_privacy_mode"));
    QVERIFY(registry.options().toggle("111", "privacy-mode"));
    QCOMPARE(registry.options().option("111", "privacy-mode-impl-key"), std::string("privacy_mode_impl_mag"));

    // Index 0 with true plugs in one more display, giving {1} and then {1, 2}. Index 3 adds that
    // display, 1 with false removes it and leaves {2, 3}, and -1 with false removes them all. Each
    // call is answered by one event, hence the count of 5.
    s.session->video().toggleVirtualDisplay(0, true);
    s.session->video().toggleVirtualDisplay(0, true);
    s.session->video().toggleVirtualDisplay(3, true);
    s.session->video().toggleVirtualDisplay(1, false);
    s.session->video().toggleVirtualDisplay(-1, false);
    QVERIFY(s.recorder->waitFor(
        [](const auto& items) { return SessionStreamRecorder::countEvents(items, "sync_platform_additions") == 5; }));
    std::vector<json> plugged;
    // The platform_additions field is itself JSON text inside the event, so it takes a second
    // parse before the display list can be read.
    for (const auto& e : s.recorder->events())
      if (e.value("name", "") == "sync_platform_additions")
        plugged.push_back(test_json::parse(e["platform_additions"].get<std::string>())["tavrisol_virtual_displays"]);
    QCOMPARE(plugged, (std::vector<json>{json{1}, json{1, 2}, json{1, 2, 3}, json{2, 3}, json::array()}));

    auto other = start(registry, desktop("222"), "1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607");
    QVERIFY(other.recorder->waitForEvent("peer_info"));
    // A refusal shows up as a toast and leaves the stored flag off, yet the call still goes into
    // the input log as its newest entry.
    other.session->video().togglePrivacyMode("privacy_mode_impl_mag", true);
    QVERIFY(other.recorder->waitForEvent("toast"));
    QVERIFY(!registry.options().toggle("222", "privacy-mode"));
    auto log = other.session->input().log();
    QCOMPARE(log.back()["op"], json("session_toggle_privacy_mode"));
  }

  void theInputLogKeepsTheLatestEntries() {
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));
    // Ten entries too many: messages "0" to "9" are dropped from the front, so the oldest one left
    // is "10" and the newest is total - 1.
    const size_t total = SessionInput::kLogLimit + 10;
    for (size_t i = 0; i < total; ++i) session->input().record("session_send_mouse", {{"msg", std::to_string(i)}});
    auto log = session->input().log();
    QCOMPARE(log.size(), SessionInput::kLogLimit);
    QCOMPARE(log.front()["msg"], json("10"));
    QCOMPARE(log.back()["msg"], json(std::to_string(total - 1)));
  }


  // Each terminal is a shell of this machine on a pseudo-terminal: input reaches it in call order
  // (and the input log), output comes back in Base64 chunks, the size follows, and its end is
  // reported with its exit code.
  void terminalsRunRealShells() {
    auto peer = testPeer("111");
    // A fixed prompt gives the test a known text to wait for. With exec the started shell is
    // replaced by /bin/sh, so the exit code seen later is that of the shell typed into.
    peer.terminalCommand = "PS1='$ ' exec /bin/sh";
    SessionRegistry registry({peer});
    auto params = desktop("111");
    params.isTerminal = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    s.session->channels().openTerminal(1, 24, 80);
    const auto found = openedEvent(*s.recorder, 1);
    QVERIFY(found);
    const json opened = *found;
    QCOMPARE(opened["success"], json(true));
    QCOMPARE(opened["persistent_sessions"], json::array());
    // Typed once the shell asks, as a user would: input typed ahead is echoed at once, and a shell slow
    // to start (a loaded machine) would print its first prompt between that echo and the answer.
    QVERIFY(waitForOutput(*s.recorder, 1, "$ "));
    // One command is split over two calls, so it works only if both pieces arrive in order. The
    // echo of the typing shows "6*7", so "42" on a line of its own can only be the shell's answer.
    s.session->channels().sendTerminalInput(1, "echo $((6");
    s.session->channels().sendTerminalInput(1, "*7))\r");
    // Sent before "stty size", which prints rows and then columns. Output of "30 100" therefore
    // shows that the new size reached the terminal ahead of the command.
    s.session->channels().resizeTerminal(1, 30, 100);
    s.session->channels().sendTerminalInput(1, "stty size\r");
    QVERIFY(waitForOutput(*s.recorder, 1, "\r\n42\r\n"));
    QVERIFY(waitForOutput(*s.recorder, 1, "30 100"));
    // Terminal 2 was never opened. Typing into it must yield an error event carrying that id and
    // must not disturb terminal 1.
    s.session->channels().sendTerminalInput(2, "x");
    s.session->channels().sendTerminalInput(1, "exit 3\r");
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      for (const auto& e : terminalEventsIn(items))
        if (e.value("type", "") == "closed") return true;
      return false;
    }, std::chrono::milliseconds(10000)));
    std::vector<json> closed, errors;
    for (const auto& e : s.recorder->events()) {
      if (e.value("type", "") == "closed") closed.push_back(e);
      if (e.value("type", "") == "error") errors.push_back(e);
      // The limit is checked on the encoded text: 16384 Base64 characters carry 12288 bytes of
      // output.
      if (e.value("type", "") == "data") // chunks of at most 16 KiB
        QVERIFY(e["data"].get<std::string>().size() <= 16384);
    }
    QCOMPARE(closed.size(), size_t(1));
    QCOMPARE(closed[0]["terminal_id"], json(1));
    QCOMPARE(closed[0]["exit_code"], json(3));
    QCOMPARE(errors.size(), size_t(1));
    QCOMPARE(errors[0]["terminal_id"], json(2));
    // The log keeps each call's text as it was sent, pieces unjoined. The stray input for terminal
    // 2 is filtered out by its id.
    std::vector<std::string> typed;
    for (const auto& e : s.session->input().log())
      if (e["op"] == "session_send_terminal_input" && e["terminal_id"] == 1) typed.push_back(e["data"]);
    QCOMPARE(typed, (std::vector<std::string>{"echo $((6", "*7))\r", "stty size\r", "exit 3\r"}));
  }

  // With "terminal-persistent" on, a closed session leaves its shells to the peer's next session,
  // which replays their last output.
  // Once the shell's process is reaped its pid may be another process's: a hang-up then sends no
  // signal, also while the shell's last output is still being read.
  void aReapedShellIsNotSignalled() {
    QTemporaryDir dir;
    // The shell polls for these two files, so creating them lets the test decide when each part of
    // the output is written.
    const std::string go1 = dir.filePath("go1").toStdString(), go2 = dir.filePath("go2").toStdString();
    // Before the shell: its reader still uses them while the shell goes.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, release = false;
    int chunks = 0;
    // Three states are needed: empty means no chunk was read after the reaping, so the test proved
    // nothing; otherwise it holds what hangUp() returned at that moment.
    std::optional<bool> signalledAfterReap;
    // One byte, then (once the reader holds it) less than the terminal buffers, and the end: the
    // shell is gone while its last output is still unread.
    auto shell = TerminalShell::spawn({"while [ ! -e " + go1 + " ]; do sleep 0.01; done; printf a; while [ ! -e " + go2 +
                                           " ]; do sleep 0.01; done; head -c 3000 /dev/zero | tr '\\0' x; exit 0",
                                       "", 24, 80});
    const pid_t pid = shell->pid();
    shell->attach(
        [&](const std::string&) {
          // The first chunk parks the reader here until release is set; the wait gives up the
          // mutex meanwhile, so the test can take it. For later chunks, signal 0 only asks whether
          // the pid exists: a zombie still does, so ESRCH means the shell has been reaped. Only
          // then is hangUp() tried, and only once.
          std::unique_lock lock(mutex);
          if (++chunks == 1) {
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
          } else if (!signalledAfterReap && ::kill(pid, 0) != 0 && errno == ESRCH) {
            signalledAfterReap = shell->hangUp();
          }
        },
        [](int) {}, {});
    struct Release {
      std::mutex& mutex;
      std::condition_variable& changed;
      bool& release;
      Release(std::mutex& m, std::condition_variable& c, bool& r) : mutex(m), changed(c), release(r) {}
      ~Release() { // also when a check fails: the reader may not stay held
        {
          std::lock_guard lock(mutex);
          release = true;
        }
        changed.notify_all();
      }
    };
    // Declared after the shell, so on an early return it is destroyed first and frees the reader
    // before the shell goes. It is built in place because a temporary's destructor would already
    // set release.
    std::optional<Release> held(std::in_place, mutex, changed, release);
    std::ofstream(go1).put('1');
    QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return entered; }(), 10000);
    // Written only once the reader is held in its first callback, so the 3000 bytes stay unread
    // while the shell writes them and exits.
    std::ofstream(go2).put('1');
    // Ended, not yet reaped: a zombie.
    const auto zombie = [pid] {
      // The state letter follows the command name, which stands in parentheses and may itself
      // contain one, hence the search from the end. In "123 (sh) Z" the parenthesis is at 7 and
      // the state at 9. If the file is gone, the line is empty and the result is false.
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    };
    QTRY_VERIFY_WITH_TIMEOUT(zombie(), 10000);
    // Lets the reader go on to the remaining output now that the shell is known to have exited.
    held.reset();
    QTRY_VERIFY_WITH_TIMEOUT(shell->ended(), 10000);
    // The reader's callback writes signalledAfterReap under this mutex, so it is read under it as
    // well.
    std::lock_guard lock(mutex);
    QVERIFY2(signalledAfterReap.has_value(), "no output was read after the shell was reaped");
    QCOMPARE(*signalledAfterReap, false);
    QCOMPARE(shell->hangUp(), false);
  }

  void persistentTerminalsOutliveTheirSession() {
    auto peer = testPeer("111");
    peer.terminalCommand = "PS1='$ ' exec /bin/sh";
    SessionRegistry registry({peer});
    // Set before the first session starts. The option belongs to the peer, so the second session
    // finds it on as well.
    registry.options().flipToggle("111", "terminal-persistent");
    auto params = desktop("111");
    params.isTerminal = true;
    auto first = start(registry, params);
    QVERIFY(first.recorder->waitForEvent("peer_info"));
    first.session->channels().openTerminal(4, 24, 80);
    // The echo of this line shows "$((1+1))", so "kept-2" can only come from the shell having run
    // it.
    first.session->channels().sendTerminalInput(4, "echo kept-$((1+1))\r");
    QVERIFY(waitForOutput(*first.recorder, 4, "kept-2"));
    registry.close(kSid);

    auto second = start(registry, params, "1b1f3c2a-5d6e-4f70-8a91-b2c3d4e5f607");
    QVERIFY(second.recorder->waitForEvent("peer_info"));
    // Terminal 1 is new in this session. Its "opened" event is where the peer's surviving
    // terminals are listed, here just 4.
    second.session->channels().openTerminal(1, 24, 80);
    const auto fresh = openedEvent(*second.recorder, 1);
    QVERIFY(fresh);
    QCOMPARE((*fresh)["persistent_sessions"], json::array({4}));
    second.session->channels().openTerminal(4, 24, 80);
    // This recorder started with the second session, and nothing has been typed into terminal 4
    // since, so the text can only come from the replay.
    QVERIFY(waitForOutput(*second.recorder, 4, "kept-2"));
    const json reopened = openedEvent(*second.recorder, 4).value_or(json());
    QCOMPARE(reopened["message"], json("Reconnected to existing terminal with pending output"));
    QCOMPARE(reopened["replay_terminal_output"], json(true));
    // The reopened terminal must still take input, and the exit code 5 shows that the end of the
    // shell is reported to the new session.
    second.session->channels().sendTerminalInput(4, "exit 5\r");
    QVERIFY(second.recorder->waitFor([](const auto& items) {
      for (const auto& e : terminalEventsIn(items))
        if (e.value("type", "") == "closed" && e["exit_code"] == 5) return true;
      return false;
    }, std::chrono::milliseconds(10000)));
  }

  void chatAndVoiceCallsAreAnswered() {
    SessionRegistry registry({testPeer("111")});
    auto s = start(registry, desktop("111"));
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    s.session->channels().sendChat("hello");
    QVERIFY(s.recorder->waitForEvent("chat_client_mode"));
    QVERIFY((*s.recorder->lastEvent("chat_client_mode"))["text"].get<std::string>().find("hello") != std::string::npos);
    s.session->channels().requestVoiceCall();
    QVERIFY(s.recorder->waitForEvent("on_voice_call_started"));
    s.session->channels().closeVoiceCall();
    QVERIFY(s.recorder->waitForEvent("on_voice_call_closed"));
    auto names = s.recorder->eventNames();
    // find() returns end() for a name that is absent, so the comparison also fails if the waiting
    // event never came.
    QVERIFY(std::find(names.begin(), names.end(), "on_voice_call_waiting") <
            std::find(names.begin(), names.end(), "on_voice_call_started"));
  }

  void portForwardsAreKeptWithThePeer() {
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));
    session->channels().addPortForward(8080, "localhost", 80);
    session->channels().addPortForward(2222, "10.0.0.2", 22);
    session->channels().addPortForward(8080, "web", 8000); // replaces the forward of that port
    // The list is ordered by local port and not by when a forward was added: 2222 comes before
    // 8080, though 8080 was added first.
    QCOMPARE(session->channels().portForwards(), test_json::parse(R"([[2222,"10.0.0.2",22],[8080,"web",8000]])"));
    session->channels().removePortForward(2222);
    // Read through the registry's options instead of the session, which shows that the forwards
    // are stored under the peer.
    QCOMPARE(registry.options().portForwards("111"), test_json::parse(R"([[8080,"web",8000]])"));
  }


  void remoteFilesStayInsideThePeersFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listed");
    QTest::newRow("home") << "" << true;
    QTest::newRow("root") << "C:\\" << true;
    QTest::newRow("sub") << "/docs" << true;
    QTest::newRow("drive") << "C:\\docs" << true;
    QTest::newRow("climbing out") << "/../" << false;
    QTest::newRow("climbing out of a sub") << "/docs/../../etc" << false;
    // The link's target is a folder that does exist, so this row fails only because the target
    // lies outside the peer's root, unlike the "missing" row.
    QTest::newRow("link leading out") << "/outside" << false;
    QTest::newRow("missing") << "/nope" << false;
  }
  void remoteFilesStayInsideThePeersFolder() {
    QFETCH(QString, path);
    QFETCH(bool, listed);
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(root.path()).mkpath("docs/empty"));
    std::ofstream(root.path().toStdString() + "/docs/note.txt") << "hello";
    std::filesystem::create_directory_symlink(elsewhere.path().toStdString(), root.path().toStdString() + "/outside");

    SessionRegistry registry({testPeer("111")});
    // Has to be set before the session starts listing. The lambda refers to root, which is
    // declared before the registry and so outlives it.
    registry.context().peerFilesRoot = [&](const std::string&) {
      return std::filesystem::path(root.path().toStdString());
    };
    auto params = desktop("111");
    params.isFileTransfer = true;
    auto s = start(registry, params);
    QVERIFY(s.recorder->waitForEvent("peer_info"));
    s.session->files().readRemoteDir(path.toStdString(), false);
    // Either outcome ends the wait, so a refused path does not have to run into the timeout.
    QVERIFY(s.recorder->waitFor([](const auto& items) {
      return SessionStreamRecorder::countEvents(items, "file_dir") +
                 SessionStreamRecorder::countEvents(items, "job_error") >
             0;
    }));
    if (!listed) {
      QVERIFY(!s.recorder->lastEvent("file_dir"));
      // Fields of these events are strings, so the id is "0" here, while the listing parsed from
      // the event's value holds the number 0.
      QCOMPARE((*s.recorder->lastEvent("job_error"))["id"], json("0"));
      return;
    }
    auto event = *s.recorder->lastEvent("file_dir");
    QCOMPARE(event["is_local"], json("false"));
    auto listing = test_json::parse(event["value"].get<std::string>());
    QCOMPARE(listing["id"], json(0));
    QVERIFY(listing["path"].get<std::string>().rfind("C:\\", 0) == 0); // a Windows peer shows drive paths
    std::set<std::string> names;
    for (const auto& e : listing["entries"]) names.insert(e["name"]);
    // The rows naming docs list that subfolder, so its contents must match exactly. The other
    // listed rows show the root, where docs itself has to appear.
    if (path.contains("docs")) {
      QCOMPARE(names, (std::set<std::string>{"empty", "note.txt"}));
      for (const auto& e : listing["entries"])
        if (e["name"] == "note.txt") {
          // The five bytes of "hello" written above.
          QCOMPARE(e["size"], json(5));
          QCOMPARE(e["entry_type"], json(4)); // a file
        }
    } else {
      QVERIFY(names.count("docs"));
    }
  }

  void emptyFoldersAndListingsForDeletion() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("a/b/empty"));
    // A folder counts as empty only if it holds nothing: a has subfolders and a/b has a file,
    // which leaves a/b/empty. This hidden one is added only when hidden entries are asked for,
    // making two.
    QVERIFY(QDir(root.path()).mkpath("a/.hidden-empty"));
    std::ofstream(root.path().toStdString() + "/a/b/file.txt") << "x";
    SessionRegistry registry({testPeer("111")});
    auto session = registry.add(kSid, desktop("111"));

    const std::string folder = root.path().toStdString() + "/a";
    auto empties = test_json::parse(session->files().readLocalEmptyDirsRecursive(folder, false));
    QCOMPARE(empties.size(), size_t(1));
    QCOMPARE(empties[0]["path"], json(root.path().toStdString() + "/a/b/empty"));
    auto withHidden = test_json::parse(session->files().readLocalEmptyDirsRecursive(folder, true));
    QCOMPARE(withHidden.size(), size_t(2));

    // The given id comes back in the listing. Files in subfolders are included and named relative
    // to the listed folder, hence "b/file.txt".
    auto listing = listFolder(root.path().toStdString() + "/a", "/a", 42, true, true);
    QCOMPARE(listing["id"], json(42));
    std::set<std::string> names;
    for (const auto& e : listing["entries"]) names.insert(e["name"]);
    QVERIFY(names.count("b/file.txt"));
    // A missing folder is reported by an exception, so a caller can tell it from a folder that is
    // merely empty.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             session->files().readLocalDir(root.path().toStdString() + "/none", false));
  }
};

BRISEN_TEST_MAIN(TestCoreSessionsChannels)
#include "test_core_sessions_channels.moc"
