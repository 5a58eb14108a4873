/*
 * Two gates steer this code. Core events enter at handleTerminalResponse; decoded output reaches
 * the emulator directly once m_viewReady is set and is buffered before that. What the emulator
 * emits passes through handleInput into one queue, which a single sender coroutine empties while
 * m_opened holds. Only the "opened" event sets m_opened, not the return of the open call. Core
 * calls are awaited with the model possibly destroyed meanwhile, so the coroutines check a
 * QPointer before touching members again. dispose cuts the callbacks first and settles the queued
 * input last.
 */
#include "models/terminal_model.h"

#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_ui.h"
#include "models/terminal_mouse_drag_reporter.h"
#include "plugins/casement/casement.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>
#include <uiengine/engine.h>
#include <uiengine/value.h>

#include <QTimer>

#include <chrono>
#include <limits>
#include <set>
#include <utility>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// A type of its own lets openTerminal tell a slow core from a failed call. It is still a
// std::exception, so closeTerminal handles both in one catch.
class TerminalCallTimeout : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Carries a failure over to the waiting side through the waiter instead of letting it end the
// detached task. Sharing ownership keeps the waiter valid when the call finishes long after the
// wait has timed out.
QCoro::Task<void> runTerminalCall(QCoro::Task<void> task, std::shared_ptr<TerminalCallWaiter> waiter) {
  try {
    co_await std::move(task);
  } catch (...) {
    waiter->error = std::current_exception();
  }
  // Set before the signal, because the step that the signal resumes tests done to tell a finished
  // call from a timeout.
  waiter->done = true;
  emit waiter->finished();
}

// The core call, waited for at most `limit`; past it the wait fails with `timeoutMessage` (the
// call itself goes on).
QCoro::Task<void> terminalCallWithin(QCoro::Task<void> task, std::chrono::milliseconds limit, QString timeoutMessage) {
  auto waiter = std::make_shared<TerminalCallWaiter>();
  startDetached(runTerminalCall(std::move(task), waiter), lcTerminal(), "[TerminalModel] core call");
  // A call that ends without suspending has already emitted finished, and waiting for the signal
  // then would use up the whole limit.
  if (!waiter->done) (void)co_await qCoro(waiter.get(), &TerminalCallWaiter::finished, limit);
  if (!waiter->done) throw TerminalCallTimeout(timeoutMessage.toStdString());
  if (waiter->error) std::rethrow_exception(waiter->error);
}

QString terminalErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString terminalJsonKind(const Json& value) { return QString::fromUtf8(value.type_name()); }

// Strings come back bare, whereas dump would put them in quotes: the JSON text "ok" gives ok, and
// the number 12 gives 12.
QString terminalJsonText(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// An id or exit code: an integer, or a text holding an optional sign and decimal digits.
int terminalIntFromEvt(const Json& evt, const char* key) {
  const auto it = evt.find(key);
  if (it == evt.end()) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Event does not contain %1").arg(QLatin1String(key));
    // A missing key reads as 0, so an event without a terminal id is compared as if it were for
    // terminal 0, and a missing exit code shows as 0.
    return 0;
  }
  if (it->is_number_integer()) return int(it->get<int64_t>());
  if (it->is_string()) {
    // The whole text has to parse: "12" gives 12, while "1x" leaves ok false and ends as 0.
    bool ok = false;
    const int value = QString::fromStdString(it->get<std::string>()).toInt(&ok, 10);
    if (ok) return value;
    qCDebug(lcTerminal).noquote()
        << QStringLiteral("[TerminalModel] Failed to parse %1 as integer: %2. Expected a numeric string.")
               .arg(QLatin1String(key), terminalJsonText(*it));
    return 0;
  }
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Unexpected %1 type: %2, value: %3. Expected int or String.")
                                       .arg(QLatin1String(key), terminalJsonKind(*it), terminalJsonText(*it));
  return 0;
}

} // namespace

TerminalModel::TerminalModel(FFI& ffi, int terminalId_)
    : peerId(ffi.id), terminalId(terminalId_), m_ffi(&ffi) {
  // The clipboard callbacks are looked up at the moment of use, so they may be set after
  // construction, and dispose can clear them while the emulator still exists.
  m_terminal = std::make_unique<TavrisolTerminal>(
      [this] { return clipboardPermission(); },
      [this](const QString& text) {
        if (onTerminalClipboardWriteBlocked) onTerminalClipboardWriteBlocked(text);
      },
      [this](const QString& text) {
        if (onTerminalClipboardWriteSucceeded) onTerminalClipboardWriteSucceeded(text);
      });
  m_terminal->setMouseHandler(WheelButtonFixMouseHandler());
  m_terminal->onOutput = [this](const QString& text) {
    // While replayed output is written, the emulator may answer queries contained in it. Those
    // answers are dropped here, as the remote program would otherwise receive them as fresh input.
    if (!m_suppressingOutput) handleInput(text);
  };
  m_terminal->onResize = [this](int cols, int rows, int cellWidth, int cellHeight) {
    handleResize(cols, rows, cellWidth, cellHeight);
  };
}

TerminalModel::~TerminalModel() { dispose(); }

// Evaluated on each request from the emulator, so a changed option or permission counts from the
// next clipboard write. A peer that has not stated a clipboard permission counts as having granted
// it.
TerminalClipboardWritePermission TerminalModel::clipboardPermission() {
  QString option;
  bool granted = true;
  if (m_ffi) {
    option = m_ffi->app().platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("allow-terminal-clipboard-write"));
    const auto& permissions = m_ffi->ffiModel().permissions();
    const auto it = permissions.find(QStringLiteral("clipboard"));
    granted = it == permissions.end() || it->second;
  }
  return terminalClipboardWritePermission(option, bool(onTerminalClipboardWriteBlocked), granted);
}

// Only asks for the terminal; input stays held until handleTerminalOpened sees a successful
// answer. force gets past the check for a terminal that is already open.
QCoro::Task<void> TerminalModel::openTerminal(bool force) {
  if (m_opened && !force) co_return;
  if (!m_ffi) co_return;
  // Before layout the emulator may have no size. Each dimension is replaced separately, so 0 rows
  // by 100 columns opens as 24 by 100.
  const int rows = m_terminal->rows() < 1 ? 24 : m_terminal->rows();
  const int cols = m_terminal->cols() < 1 ? 80 : m_terminal->cols();
  const QUuid sessionId = m_ffi->sessionId;
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Opening terminal %1, sessionId: %2, size: %3x%4")
                                       .arg(terminalId)
                                       .arg(sessionId.toString(QUuid::WithoutBraces))
                                       .arg(cols)
                                       .arg(rows);
  // The model can be destroyed during the wait. After the co_await this pointer decides whether
  // members may still be used; the log lines need none.
  QPointer<TerminalModel> self(this);
  try {
    co_await terminalCallWithin(
        m_ffi->app().platformFFI().ffiBind().sessionOpenTerminal(sessionId, terminalId, uint32_t(rows), uint32_t(cols)),
        std::chrono::seconds(5), QStringLiteral("sessionOpenTerminal timed out after 5 seconds"));
    qCDebug(lcTerminal) << "[TerminalModel] sessionOpenTerminal called successfully";
  } catch (const TerminalCallTimeout& e) {
    // This handler has to stand before the std::exception one, which would match the timeout as
    // well. Only a timeout is also shown in the terminal; other failures are just logged.
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Error calling sessionOpenTerminal: %1").arg(terminalErrorText(e));
    if (self) writeToTerminal(QStringLiteral("Failed to open terminal: Connection timeout\r\n"));
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Error calling sessionOpenTerminal: %1").arg(terminalErrorText(e));
  }
}

void TerminalModel::onReady() {
  if (m_ffi) {
    try {
      // A failure to dismiss dialogs must not keep the terminal from opening, so it ends in the
      // log.
      dismissAllDialogs(*m_ffi, m_ffi->dialogManager());
    } catch (const std::exception& e) {
      qCDebug(lcTerminal) << "[TerminalModel] no dialogs to dismiss:" << e.what();
    }
  }
  // Passing m_opened as force makes a repeated ready signal ask the core again, although this
  // model already counts as open.
  startDetached(openTerminal(m_opened), lcTerminal(), "[TerminalModel] Error opening terminal");
}

// Does nothing for a terminal that is not open. Otherwise the model counts as closed afterwards
// whether the core call succeeded, failed or timed out, and input typed later is held for the next
// open.
QCoro::Task<void> TerminalModel::closeTerminal() {
  if (!m_opened || !m_ffi) co_return;
  QPointer<TerminalModel> self(this);
  try {
    co_await terminalCallWithin(m_ffi->app().platformFFI().ffiBind().sessionCloseTerminal(m_ffi->sessionId, terminalId),
                                std::chrono::seconds(3), QStringLiteral("sessionCloseTerminal timed out after 3 seconds"));
    qCDebug(lcTerminal) << "[TerminalModel] sessionCloseTerminal called successfully";
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Error calling sessionCloseTerminal: %1").arg(terminalErrorText(e));
  }
  // The owner may have deleted the model during the wait of up to 3 seconds.
  if (!self) co_return;
  m_opened = false;
  emit changed();
}

int TerminalModel::getTerminalIdFromEvt(const Json& evt) { return terminalIntFromEvt(evt, "terminal_id"); }

int TerminalModel::getExitCodeFromEvt(const Json& evt) { return terminalIntFromEvt(evt, "exit_code"); }

// Accepts a boolean or the word true in any letter case: "TRUE" is success, "1" is not. A missing
// key or another type counts as failure.
bool TerminalModel::getSuccessFromEvt(const Json& evt) {
  const auto it = evt.find("success");
  if (it == evt.end()) {
    qCDebug(lcTerminal) << "[TerminalModel] Event does not contain success";
    return false;
  }
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return QString::fromStdString(it->get<std::string>()).toLower() == QLatin1String("true");
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Unexpected success type: %1, value: %2. Expected bool or String.")
                                       .arg(terminalJsonKind(*it), terminalJsonText(*it));
  return false;
}

std::vector<int> TerminalModel::persistentSessionsToRestore(const Json& evt, const FFI* ffi) {
  std::vector<int> out;
  const auto it = evt.find("persistent_sessions");
  if (it == evt.end() || it->is_null()) return out;
  if (!it->is_array()) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Ignoring persistent_sessions of type %1").arg(terminalJsonKind(*it));
    return out;
  }
  // The peer's list is not trusted: each id opens a tab, so only real ids count, and only so many.
  std::set<int> seen;
  int beyond = 0;
  for (const Json& item : *it) {
    if (!item.is_number_integer()) continue;
    // The unsigned case is compared as uint64_t, because a value above the int64_t range would
    // change when read as signed. 4294967297 fails here; an unsigned 0 passes and is caught by the
    // test for positive ids below.
    const bool fits = item.is_number_unsigned() ? item.get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                                                : item.get<int64_t>() > 0 &&
                                                      item.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!fits || item.get<int64_t>() <= 0) {
      qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Ignoring invalid persistent session id: %1")
                                           .arg(QString::fromStdString(item.dump()));
      continue;
    }
    const int id = int(item.get<int64_t>());
    // Ids that already have a model and repeated ids are skipped before the limit is applied, so
    // they take no place: 5, 5, 7 fills two of the 32.
    if (ffi && ffi->terminalModels().count(id)) continue;
    if (!seen.insert(id).second) continue;
    // The loop goes on past the limit just to count for the log: 40 new distinct ids give 32
    // results and 8 reported as left out.
    if (int(out.size()) >= kMaxPersistentSessions) {
      ++beyond;
      continue;
    }
    out.push_back(id);
  }
  if (beyond > 0)
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Ignoring %1 persistent sessions beyond the first %2")
                                         .arg(beyond)
                                         .arg(kMaxPersistentSessions);
  return out;
}

// Entry point for core events. Those for other terminals are dropped by id before any handler
// runs, and an unknown type name is ignored without a log line.
void TerminalModel::handleTerminalResponse(const Json& evt) {
  if (m_disposed || !evt.is_object()) return;
  const auto type = evt.find("type");
  if (type != evt.end() && !type->is_string()) return; // not an event of ours
  const int id = getTerminalIdFromEvt(evt);
  if (id != terminalId) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Ignoring event for terminal %1 (not mine)").arg(id);
    return;
  }
  if (type == evt.end()) return;
  // get_ref throws on a value that is not a string; the earlier return for such types rules that
  // out.
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "opened")
    handleTerminalOpened(evt);
  else if (name == "data")
    handleTerminalData(evt);
  else if (name == "closed")
    handleTerminalClosed(evt);
  else if (name == "error")
    handleTerminalError(evt);
}

void TerminalModel::handleTerminalOpened(const Json& evt) {
  const bool success = getSuccessFromEvt(evt);
  const auto message = evt.find("message");
  const QString text = message == evt.end() ? QString() : terminalJsonText(*message);
  const auto service = evt.find("service_id");
  const QString serviceId = service == evt.end() ? QStringLiteral("null") : terminalJsonText(*service);
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Terminal opened response: success=%1, message=%2, service_id=%3")
                                       .arg(success ? QStringLiteral("true") : QStringLiteral("false"), text, serviceId);
  if (!success) {
    // m_opened is left as it was, so input typed while waiting stays queued for a later attempt.
    writeToTerminal(QStringLiteral("Failed to open terminal: %1\r\n").arg(text));
    return;
  }
  // Has to precede pumpInput below, because the sender's loop stops at once while this is false.
  m_opened = true;
  const auto replay = evt.find("replay_terminal_output");
  // Either the boolean flag or this exact message marks the next data event as a replay of old
  // output. handleTerminalData uses the mark up.
  m_replayPending = (replay != evt.end() && replay->is_boolean() && replay->get<bool>()) ||
                    text == QLatin1String("Reconnected to existing terminal with pending output");
  // The view may have been laid out before this answer came, in which case no further resize need
  // follow to trigger the check.
  if (!m_viewReady && m_terminal->cols() > 0 && m_terminal->rows() > 0) scheduleMarkViewReady();
  // With held input waiting and no sender running, the signal is left to sendQueuedInput, which
  // emits it after that input has gone out.
  if (m_pendingInput.empty() || m_sending)
    emit changed();
  else
    pumpInput();
  const std::vector<int> restore = persistentSessionsToRestore(evt, m_ffi);
  if (restore.empty() || !m_ffi) return;
  const std::optional<int> windowId = m_ffi->app().currentWindowId();
  if (!windowId) return;
  Json ids = Json::array();
  for (int rid : restore) ids.push_back(rid);
  // The window method takes its arguments as one JSON text, for example
  // {"peer_id":"p","persistent_sessions":[3,5]}.
  const Json arg{{"peer_id", peerId.toStdString()}, {"persistent_sessions", ids}};
  startDetached(Casement::forEngine(m_ffi->app().engine())
                    .invokeMethod(*windowId, QStringLiteral("restore_terminal_sessions"),
                                  uiengine::Value(QString::fromStdString(arg.dump()))),
                lcTerminal(), "[TerminalModel] restore_terminal_sessions");
}

void TerminalModel::handleTerminalData(const Json& evt) {
  const auto data = evt.find("data");
  if (data == evt.end()) return;
  // Taken and cleared before decoding, so the mark covers one event even if its data turns out to
  // be unusable. An event with no data at all leaves it pending.
  const bool suppress = m_replayPending;
  m_replayPending = false;
  try {
    QString output;
    if (data->is_string()) {
      const std::string& raw = data->get_ref<const std::string&>();
      // Decoding stops at the first character outside the encoding instead of skipping it, which
      // lets plain text be recognised: "aGk=" becomes hi, while "hi!" is shown as it came, without
      // passing through m_utf8.
      const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(raw),
                                                          QByteArray::AbortOnBase64DecodingErrors);
      output = decoded ? m_utf8(decoded.decoded) : QString::fromStdString(raw);
    } else if (data->is_array()) {
      QByteArray bytes;
      bytes.reserve(qsizetype(data->size()));
      for (const Json& item : *data) {
        // Thrown before m_utf8 has seen any byte of the array, so a bad array leaves the decoder's
        // carried-over state alone and nothing of it is shown.
        if (!item.is_number_integer()) throw std::invalid_argument("a byte of the data is not an integer");
        // Keeps the low 8 bits, so -1 and 255 both give the byte 0xFF.
        bytes.append(char(uint8_t(item.get<int64_t>())));
      }
      output = m_utf8(bytes);
    } else {
      qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Unknown data type: %1").arg(terminalJsonKind(*data));
      return;
    }
    writeToTerminal(output, suppress);
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Failed to process terminal data: %1").arg(terminalErrorText(e));
  }
}

// The exit line goes through writeToTerminal like other output, so it is buffered too when the
// view is not ready.
void TerminalModel::handleTerminalClosed(const Json& evt) {
  writeToTerminal(QStringLiteral("\r\nTerminal closed with exit code: %1\r\n").arg(getExitCodeFromEvt(evt)));
  // Half a character left by the ended terminal must not join the first bytes of the next one
  // opened in this model.
  m_utf8.resetState();
  m_opened = false;
  emit changed();
  // Called after m_opened is cleared, so the handler finds the terminal closed.
  if (onTerminalClosed) onTerminalClosed();
}

// Only shows the message; the open state and the queue stay as they are. A message that is not
// text discards the event, and a missing one reads as an unknown error.
void TerminalModel::handleTerminalError(const Json& evt) {
  const auto message = evt.find("message");
  if (message != evt.end() && !message->is_string()) return;
  const QString text = message == evt.end() ? QStringLiteral("Unknown error") : terminalJsonText(*message);
  writeToTerminal(QStringLiteral("\r\nTerminal error: %1\r\n").arg(text));
}

// Before the view is ready, text and its suppress flag go into two vectors that share an index;
// every change has to be made to both, and m_bufferedChars has to match the text kept.
void TerminalModel::writeToTerminal(const QString& text, bool suppressTerminalOutput) {
  if (m_viewReady) {
    writeTerminalChunk(text, suppressTerminalOutput);
    return;
  }
  // Text this long fills the buffer alone, so everything older goes and only its tail stays: of
  // 10000 code units the first 1808 are lost.
  if (text.size() >= kMaxBufferedOutput) {
    m_outputChunks.assign(1, text.right(kMaxBufferedOutput));
    m_outputSuppress.assign(1, suppressTerminalOutput);
    m_bufferedChars = kMaxBufferedOutput;
    return;
  }
  m_outputChunks.push_back(text);
  m_outputSuppress.push_back(suppressTerminalOutput);
  m_bufferedChars += text.size();
  // Older chunks go whole, not cut: 5000 and then 4000 units make 9000, so the first is removed
  // and 4000 remain. The newest chunk is kept, and alone it is below the limit.
  while (m_bufferedChars > kMaxBufferedOutput && m_outputChunks.size() > 1) {
    m_bufferedChars -= m_outputChunks.front().size();
    m_outputChunks.erase(m_outputChunks.begin());
    m_outputSuppress.erase(m_outputSuppress.begin());
  }
}

void TerminalModel::writeTerminalChunk(const QString& text, bool suppress) {
  if (!suppress) {
    m_terminal->write(text);
    return;
  }
  // Restoring the earlier value instead of false keeps an outer suppressed write suppressed if
  // writes nest. The restore on an exception matters as well, since a flag left set would discard
  // everything the user types.
  const bool before = m_suppressingOutput;
  m_suppressingOutput = true;
  try {
    m_terminal->write(text);
  } catch (...) {
    m_suppressingOutput = before;
    throw;
  }
  m_suppressingOutput = before;
}

void TerminalModel::flushOutputBuffer() {
  if (m_outputChunks.empty()) return;
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Flushing %1 buffered chars (%2 chunks)")
                                       .arg(m_bufferedChars)
                                       .arg(m_outputChunks.size());
  // Moved into locals before writing, so that a callback which disposes the model or touches the
  // buffer cannot disturb the loop. Each chunk is written with the flag it arrived with.
  const std::vector<QString> chunks = std::move(m_outputChunks);
  const std::vector<bool> suppress = std::move(m_outputSuppress);
  m_outputChunks.clear();
  m_outputSuppress.clear();
  m_bufferedChars = 0;
  for (size_t i = 0; i < chunks.size(); ++i) writeTerminalChunk(chunks[i], suppress[i]);
}

// Called from both the resize and the opened event; m_viewCheckScheduled folds repeated requests
// into one timer. Passing this as the timer's context drops the call if the model is destroyed
// first.
void TerminalModel::scheduleMarkViewReady() {
  if (m_disposed || m_viewReady || m_viewCheckScheduled) return;
  m_viewCheckScheduled = true;
  // After the view's next frame: the zero-time timer runs once the pending paint events are done.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the test, so that if the size is still 0 a later resize can schedule another
    // check.
    m_viewCheckScheduled = false;
    if (!m_disposed && !m_viewReady && m_terminal->cols() > 0 && m_terminal->rows() > 0) markViewReady();
  });
}

void TerminalModel::markViewReady() {
  if (m_viewReady) return;
  // Set before the flush, so text arriving from now on goes to the emulator and is not put in the
  // buffer. Nothing resets it, not even closing the terminal.
  m_viewReady = true;
  flushOutputBuffer();
}

// Called by the emulator on a size change. The owner's callback hears of each valid size, the core
// only while the terminal is open.
void TerminalModel::handleResize(int cols, int rows, int cellWidth, int cellHeight) {
  if (cols < 1 || rows < 1 || cellWidth < 1 || cellHeight < 1) {
    qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Invalid terminal dimensions: %1x%2 (pixel: %3x%4)")
                                         .arg(cols)
                                         .arg(rows)
                                         .arg(cellWidth)
                                         .arg(cellHeight);
    return;
  }
  qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Terminal resized to %1x%2 (pixel: %3x%4)")
                                       .arg(cols)
                                       .arg(rows)
                                       .arg(cellWidth)
                                       .arg(cellHeight);
  if (onTerminalResized) onTerminalResized(cols, rows, cellWidth, cellHeight);
  if (!m_viewReady) scheduleMarkViewReady();
  if (!m_opened || !m_ffi) return;
  // The coroutine captures nothing and takes the call as a parameter, because captures live in the
  // lambda object, which is gone when this function returns. Parameters live in the coroutine's
  // own frame.
  auto resize = [](QCoro::Task<void> call) -> QCoro::Task<void> {
    try {
      co_await std::move(call);
    } catch (const std::exception& e) {
      qCDebug(lcTerminal).noquote() << QStringLiteral("[TerminalModel] Error resizing terminal: %1").arg(terminalErrorText(e));
    }
  };
  // The core takes rows before columns, the reverse of this function's parameters.
  startDetached(resize(m_ffi->app().platformFFI().ffiBind().sessionResizeTerminal(m_ffi->sessionId, terminalId,
                                                                                 uint32_t(rows), uint32_t(cols))),
                lcTerminal(), "[TerminalModel] resize");
}

void TerminalModel::handleInput(const QString& text) {
  if (m_disposed) return;
  const bool ctrl = isCtrlModifierActive && isCtrlModifierActive();
  const bool alt = isAltModifierActive && isAltModifierActive();
  // Tells whether this text really takes the modifier. The applied callbacks run only then, so a
  // modifier that had no effect is not reported as used.
  const bool applies = (ctrl || alt) && shouldApplyTerminalInputModifiers(text);
  QString payload =
      prepareTerminalInputPayload(text, alt, m_terminal->bracketedPasteMode(), ctrl, TerminalInputSource::keyboard);
  if (applies) {
    if (ctrl && onCtrlModifierApplied) onCtrlModifierApplied();
    if (alt && onAltModifierApplied) onAltModifierApplied();
  }
  sendInputPayload(std::move(payload));
}

QCoro::Task<void> TerminalModel::pasteText(QString text) {
  if (m_disposed) co_return;
  auto sent = std::make_shared<Completer<bool>>();
  // Ctrl and Alt are passed as off, so an active modifier neither changes a paste nor is used up
  // by it.
  sendInputPayload(prepareTerminalInputPayload(text, false, m_terminal->bracketedPasteMode(), false, TerminalInputSource::paste),
                   sent);
  (void)co_await sent->wait();
}

void TerminalModel::sendInputPayload(QString payload, std::shared_ptr<Completer<bool>> sent) {
  if (m_disposed) {
    if (sent) sent->complete(false);
    return;
  }
  if (!m_opened) {
    qCDebug(lcTerminal) << "[TerminalModel] Terminal not opened yet, buffering input";
    // Queued without its completer, which is completed right away; a paste would otherwise wait
    // for as long as the terminal takes to open.
    m_pendingInput.push_back({std::move(payload), true, nullptr});
    if (sent) sent->complete(true);
    return;
  }
  m_pendingInput.push_back({std::move(payload), false, std::move(sent)});
  pumpInput();
}

// The only place that starts the sender. m_sending is set before the start because the coroutine
// may run to its end inside that call and clear the flag again.
void TerminalModel::pumpInput() {
  if (m_sending || m_pendingInput.empty()) return;
  m_sending = true;
  startDetached(sendQueuedInput(), lcTerminal(), "[TerminalModel] sending input");
}

QCoro::Task<void> TerminalModel::sendQueuedInput() {
  QPointer<TerminalModel> self(this);
  bool sentBuffered = false;
  // self is tested first, since the other tests read members. If the terminal closes midway, the
  // rest stays queued until the next successful open.
  while (self && !m_disposed && m_opened && m_ffi && !m_pendingInput.empty()) {
    PendingInput next = std::move(m_pendingInput.front());
    // Removed before the call starts, so dispose, which sends what is left in the queue, cannot
    // send this payload a second time.
    m_pendingInput.pop_front();
    sentBuffered = sentBuffered || next.buffered;
    // Its waiter may run on from here, even end this model: the loop's test looks again.
    co_await sendInput(m_ffi->app().platformFFI().ffiBind(), m_ffi->sessionId, terminalId, std::move(next));
  }
  if (!self) co_return;
  // Allows the next pumpInput to start a new sender.
  m_sending = false;
  if (sentBuffered) emit changed();
}

QCoro::Task<void> TerminalModel::sendInput(TavrisolImpl& bind, QUuid sessionId, int terminalId, PendingInput input) {
  try {
    co_await bind.sessionSendTerminalInput(sessionId, terminalId, input.payload);
  } catch (const std::exception& e) {
    qCDebug(lcTerminal).noquote() << (input.buffered ? QStringLiteral("[TerminalModel] Error sending buffered input: %1")
                                                     : QStringLiteral("[TerminalModel] Error sending terminal input: %1"))
                                          .arg(terminalErrorText(e));
  }
  // Completes with true after a failed call too: the waiter learns that its turn is over, not that
  // the core accepted the input.
  if (input.sent) input.sent->complete(true);
}

void TerminalModel::dispose() {
  if (m_disposed) return;
  // Set before anything else, so calls that come back here during the cleanup return at once.
  m_disposed = true;
  m_terminal->onOutput = nullptr;
  m_terminal->onResize = nullptr;
  isCtrlModifierActive = nullptr;
  onCtrlModifierApplied = nullptr;
  isAltModifierActive = nullptr;
  onAltModifierApplied = nullptr;
  onTerminalResized = nullptr;
  onTerminalClosed = nullptr;
  onTerminalClipboardWriteBlocked = nullptr;
  onTerminalClipboardWriteSucceeded = nullptr;
  // Taken out of the member first, so a paste resumed below, or a sender still waiting on the
  // core, finds an empty queue.
  std::deque<PendingInput> dropped = std::exchange(m_pendingInput, {});
  m_outputChunks.clear();
  m_outputSuppress.clear();
  m_bufferedChars = 0;
  m_viewCheckScheduled = false;
  m_replayPending = false;
  blockSignals(true);
  // Input given while the terminal is open waits only to keep its order: it still goes, entering
  // the core now, ahead of what the session does next (its close). Input held for a terminal that
  // is not open is dropped. Last: a paste waiting for its input runs on from here.
  const bool deliver = m_opened && m_ffi && m_ffi->app().platformFFI().hasBridge();
  for (PendingInput& input : dropped) {
    if (deliver) {
      startDetached(sendInput(m_ffi->app().platformFFI().ffiBind(), m_ffi->sessionId, terminalId, std::move(input)),
                    lcTerminal(), "[TerminalModel] sending input");
    } else if (input.sent) {
      input.sent->complete(false);
    }
  }
}

#include "moc_terminal_model.cpp"
