#pragma once
// The terminal view's scroll position over the active buffer's lines, and the rule that a
// full-screen program's alternate buffer never scrolls under the user's wheel or drag (the wheel
// goes to the program instead). The position counts lines back from the bottom, so a view that
// follows the output stays at its end while lines come.

#include <functional>

class TerminalEmulator;

class TerminalScrollController {
public:
  // Asked at each use: the view's current terminal.
  using TerminalGetter = std::function<TerminalEmulator*()>;
  explicit TerminalScrollController(TerminalGetter terminal) : m_terminal(std::move(terminal)) {}

  // A view attaches while it shows the position; auto-scroll steps need one.
  void attach(std::function<void()> onChanged);
  void detach();
  bool hasClients() const { return static_cast<bool>(m_onChanged); }

  // Lines scrolled back from the bottom (0: following the output), within the scroll-back.
  int linesBack() const;
  // From the top: 0 is the buffer's first line, maxExtent() the bottom.
  int offset() const { return maxExtent() - linesBack(); }
  int minExtent() const { return 0; }
  int maxExtent() const;
  void jumpTo(int offset);
  // The user's scrolling: refused while the terminal shows its alternate buffer.
  bool acceptsUserOffsets() const;
  // A user scroll by lines (positive: back into the scroll-back); false when refused.
  bool userScrollBy(int lines);
  // Back to the bottom (typed keys, a paste).
  void followOutput();

private:
  void setLinesBack(int lines);

  TerminalGetter m_terminal;
  std::function<void()> m_onChanged;
  int m_linesBack = 0;
};
