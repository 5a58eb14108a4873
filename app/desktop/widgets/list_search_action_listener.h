#pragma once
// Type-to-find in lists: the characters typed within 1.5 s of each other make one search text; the
// same single character again asks for the next match.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

enum class ListSearchAction { search, next };

class TimeoutStringBuffer {
public:
  using Clock = std::function<std::chrono::milliseconds()>; // a monotonic time
  static constexpr std::chrono::milliseconds kTimeout{1500};

  explicit TimeoutStringBuffer(Clock clock = {});

  // `character`: one typed character (lower-cased here).
  ListSearchAction input(const QString& character);
  const QString& buffer() const { return m_buffer; }

private:
  Clock m_clock;
  QElapsedTimer m_elapsed;
  QString m_buffer;
  std::optional<std::chrono::milliseconds> m_last;
};

// Listens to the keys of `focusNode` (taking the focus itself) and turns typed characters into
// search or next actions. It never consumes the key: the list below still gets it.
class ListSearchActionListener : public QWidget {
  Q_OBJECT
public:
  using Callback = std::function<void(const QString& buffer)>;
  ListSearchActionListener(QWidget* focusNode, TimeoutStringBuffer& buffer, QWidget* child, Callback onNext,
                           Callback onSearch, QWidget* parent = nullptr);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> m_focusNode;
  TimeoutStringBuffer& m_buffer;
  Callback m_onNext;
  Callback m_onSearch;

  // One key's text, as a key event carries it.
  void handleText(const QString& text);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void handleText(ListSearchActionListener& self, const QString& text) { self.handleText(text); }
  };
};
