#pragma once
// One remote terminal of a terminal session: it owns the emulator that shows the terminal's
// output, sends what the emulator emits (keys, pastes, its replies) to the core in order, asks the
// core to open, resize and close the terminal, and reads the core's "terminal_response" events for
// its terminal id. Typed input waits until the core reports the terminal open; output waits until
// the view has been laid out once (the newest 8192 code units of it).

#include "models/completer.h"
#include "models/input_modifier_utils.h"
#include "models/tavrisol_terminal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QStringConverter>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class FFI;
class TavrisolImpl;

// Resumes a waiting step when a core call finishes (the model's calls wait a limited time).
class TerminalCallWaiter : public QObject {
  Q_OBJECT
public:
  bool done = false;
  std::exception_ptr error;
signals:
  void finished();
};

class TerminalModel : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype kMaxBufferedOutput = 8192;
  // Restored terminals named by one "opened" event at most; ids are positive 32-bit numbers.
  static constexpr int kMaxPersistentSessions = 32;

  TerminalModel(FFI& ffi, int terminalId);
  ~TerminalModel() override;

  const QString peerId;
  const int terminalId;
  TavrisolTerminal& terminal() { return *m_terminal; }
  TerminalController& terminalController() { return m_terminalController; }
  bool isOpened() const { return m_opened; }

  std::function<bool()> isCtrlModifierActive;
  std::function<void()> onCtrlModifierApplied;
  std::function<bool()> isAltModifierActive;
  std::function<void()> onAltModifierApplied;
  std::function<void(int cols, int rows, int cellWidth, int cellHeight)> onTerminalResized;
  std::function<void()> onTerminalClosed;
  std::function<void(const QString&)> onTerminalClipboardWriteBlocked;
  std::function<void(const QString&)> onTerminalClipboardWriteSucceeded;

  QCoro::Task<void> openTerminal(bool force = false);
  void onReady();
  QCoro::Task<void> closeTerminal();
  void handleTerminalResponse(const nlohmann::ordered_json& evt);
  // A paste for a page that handles the paste key itself: its ESCs dropped and bracketed when the
  // remote program asked, in turn with the typed input. Ends once the core has taken it (a failure
  // is logged), at once while it waits for the terminal to open, and without sending once disposed;
  // a paste given to an open terminal before dispose still goes.
  QCoro::Task<void> pasteText(QString text);
  void dispose();

  static int getTerminalIdFromEvt(const nlohmann::ordered_json& evt);
  static int getExitCodeFromEvt(const nlohmann::ordered_json& evt);

signals:
  // The open state changed, or the input held back has been sent.
  void changed();

private:
  bool isViewReady() const { return m_viewReady; }
  qsizetype bufferedCharCount() const { return m_bufferedChars; }
  int bufferedChunkCount() const { return int(m_outputChunks.size()); }
  int pendingInputCount() const { return int(m_pendingInput.size()); }
  static bool getSuccessFromEvt(const nlohmann::ordered_json& evt);
  // The terminals of an "opened" event to restore: valid ids without a model of the session
  // object, in their order, at most kMaxPersistentSessions; what is left out is logged.
  static std::vector<int> persistentSessionsToRestore(const nlohmann::ordered_json& evt, const FFI* ffi);

  void handleInput(const QString& text);
  // sent, when given, completes once the payload went to the core, or is held, or is dropped.
  void sendInputPayload(QString payload, std::shared_ptr<Completer<bool>> sent = nullptr);
  void pumpInput();
  QCoro::Task<void> sendQueuedInput();
  void writeToTerminal(const QString& text, bool suppressTerminalOutput = false);
  void writeTerminalChunk(const QString& text, bool suppress);
  void flushOutputBuffer();
  void scheduleMarkViewReady();
  void markViewReady();
  void handleResize(int cols, int rows, int cellWidth, int cellHeight);
  void handleTerminalOpened(const nlohmann::ordered_json& evt);
  void handleTerminalData(const nlohmann::ordered_json& evt);
  void handleTerminalClosed(const nlohmann::ordered_json& evt);
  void handleTerminalError(const nlohmann::ordered_json& evt);
  TerminalClipboardWritePermission clipboardPermission();

  struct PendingInput {
    QString payload;
    bool buffered = false; // typed before the terminal opened
    std::shared_ptr<Completer<bool>> sent;
  };
  // One queued payload to the core. It uses the bridge only to start the call and nothing of the
  // model, which may be gone when the call ends.
  static QCoro::Task<void> sendInput(TavrisolImpl& bind, QUuid sessionId, int terminalId, PendingInput input);

  QPointer<FFI> m_ffi;
  std::unique_ptr<TavrisolTerminal> m_terminal;
  TerminalController m_terminalController;
  bool m_opened = false;
  bool m_disposed = false;
  // One queue for typed input: held while the terminal is not open, then sent one call at a
  // time, so that new keys never overtake older ones.
  std::deque<PendingInput> m_pendingInput;
  bool m_sending = false;
  std::vector<QString> m_outputChunks;
  std::vector<bool> m_outputSuppress;
  qsizetype m_bufferedChars = 0;
  bool m_viewReady = false;
  bool m_viewCheckScheduled = false;
  bool m_suppressingOutput = false;
  bool m_replayPending = false;
  // The core's chunks end anywhere, also inside a character: one decoder carries the rest over.
  QStringDecoder m_utf8{QStringConverter::Utf8};

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isViewReady(const TerminalModel& self) { return self.isViewReady(); }
    static qsizetype bufferedCharCount(const TerminalModel& self) { return self.bufferedCharCount(); }
    static int bufferedChunkCount(const TerminalModel& self) { return self.bufferedChunkCount(); }
    static int pendingInputCount(const TerminalModel& self) { return self.pendingInputCount(); }
    static bool getSuccessFromEvt(const nlohmann::ordered_json& evt) { return TerminalModel::getSuccessFromEvt(evt); }
    static std::vector<int> persistentSessionsToRestore(const nlohmann::ordered_json& evt, const FFI* ffi) {
      return TerminalModel::persistentSessionsToRestore(evt, ffi);
    }
  };
};
