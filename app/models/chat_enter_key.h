#pragma once
// The chat input's Enter rule: Enter sends, Enter on an empty input does nothing (not even a line
// break), and Enter with the left Shift key breaks the line. Qt reports Shift without its side, so
// the side comes from the native codes of the Shift key's own press (models/shift_key.h).

#include <QtGlobal>

class QKeyEvent;

enum class ChatEnterAction {
  passOn,  // the field takes the key
  consume, // nothing happens
  send,    // the text goes, the field empties
};

class ChatEnterKey {
public:
  // Every key press and release the focused input gets, in order.
  ChatEnterAction onKeyEvent(const QKeyEvent& event, bool inputEmpty);
  // The field lost the focus: the releases that follow go elsewhere.
  void reset();

private:
  bool lineBreakShift(const QKeyEvent& enter) const;

  bool m_left = false;
  bool m_right = false;
  // A Shift press whose side the platform does not tell (no scan code).
  bool m_unsided = false;
};
