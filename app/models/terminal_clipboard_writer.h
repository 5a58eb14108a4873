#pragma once
// Every clipboard write of a terminal goes through here: the platform's clipboard, and the
// completion of a write that the user allowed from the terminal window's notice. The coordinator
// keeps which blocked write the window's one notice stands for, and keeps two actions of the
// notice from running at once (its busy flag is the only guard: everything runs on the window's
// thread).

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Writes a text to a clipboard; true when it took it.
using TerminalClipboardSetter = std::function<QCoro::Task<bool>(QString)>;

// Sets the system clipboard's text; false, logged, when it did not take it.
QCoro::Task<bool> writeTerminalClipboardPlatform(QString text);
// The emulator's default writer of permitted remote writes: the platform's clipboard here.
QCoro::Task<bool> writeTerminalClipboard(QString text);
// False when the check fails (asked now, not earlier) or the write fails; otherwise awaits the
// after-write action, which therefore only runs once the text is in the clipboard, and answers
// true. An error of the action is passed on.
QCoro::Task<bool> completeTerminalClipboardWrite(std::function<bool()> canWrite, QString text,
                                                 std::function<QCoro::Task<void>()> afterWrite = {},
                                                 TerminalClipboardSetter write = writeTerminalClipboardPlatform);

// The tab a blocked write came from.
struct TerminalClipboardSource {
  QString peerId;
  QString tabKey;
  int terminalId = 0;
  bool operator==(const TerminalClipboardSource&) const = default;
};

template <class Source>
struct TerminalClipboardNoticeRequest {
  Source source;
  QString text;
  bool asksPermission = false; // the notice asks for the permission; else it only offers to copy
};

// The coordinator's change notification (a template cannot carry signals itself).
class TerminalClipboardNoticeNotifier : public QObject {
  Q_OBJECT
signals:
  // isBusy changed through claimCurrentAction, releaseAction or beginClose.
  void busyChanged();
};

template <class Source>
class TerminalClipboardNoticeCoordinator : public TerminalClipboardNoticeNotifier {
public:
  using Request = TerminalClipboardNoticeRequest<Source>;
  using CanWrite = std::function<bool(const Source&)>;

  const std::optional<Request>& current() const { return m_current; }
  bool isShowing() const { return m_showing; }
  bool isBusy() const { return m_busy; }

  // A blocked write: the request when the window is to open the notice for it; none when the
  // write is refused, dropped while an action runs, or taken over by the notice already open
  // (which then stands for this newest write and keeps its mode).
  std::optional<Request> recordBlocked(const CanWrite& canWrite, const QString& permission, const Source& source,
                                       const QString& text) {
    if (!canWrite || !canWrite(source)) return std::nullopt;
    if (!permission.isEmpty() && permission != QLatin1String("Y")) return std::nullopt;
    if (m_showing && m_busy) return std::nullopt;
    const bool asks = m_showing && m_current ? m_current->asksPermission : permission.isEmpty();
    m_current = Request{source, text, asks};
    if (m_showing) return std::nullopt;
    m_showing = true;
    return m_current;
  }

  std::optional<Request> currentForSource(const Source& source) const {
    if (m_current && m_current->source == source) return m_current;
    return std::nullopt;
  }

  std::optional<Request> claimCurrentAction() {
    if (!m_showing || m_busy || !m_current) return std::nullopt;
    m_busy = true;
    emit busyChanged();
    return m_current;
  }

  void releaseAction() {
    if (!m_busy) return;
    m_busy = false;
    emit busyChanged();
  }

  bool beginClose() {
    if (!m_showing) return false;
    m_busy = true;
    emit busyChanged();
    return true;
  }

  void clear() {
    m_current.reset();
    m_showing = false;
    m_busy = false;
  }

private:
  std::optional<Request> m_current;
  bool m_showing = false;
  bool m_busy = false;
};

using TerminalClipboardNotice = TerminalClipboardNoticeCoordinator<TerminalClipboardSource>;
