#pragma once
// A box whose height moves between zero and its content's height over a short animation, for a menu
// row that appears or goes while its menu is open. The menu is told of each step, so it follows.

#include <QPointer>
#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace remote_toolbar {

// Where a reveal or a collapse stands, kept by the menu's owner: a menu rebuilt while it runs gives
// its new box the same progress, so the motion carries on instead of starting again.
struct HeightAnimationState {
  bool known = false;  // set by the first state after the menu opened, which is shown without motion
  bool shown = false;  // the content is (or is becoming) visible
  int height = 0;      // the content's full height, last measured
  std::chrono::steady_clock::time_point startedAt{};
  bool running = false;
  bool begun = false;  // its first box is built: the motion's time runs from there
  // A motion that has not begun stands at its start.
  double progress(std::chrono::milliseconds duration) const;
  // The state to build a box from; the first box of a motion begins it, so that a menu built late
  // (its answers slow to come) still shows the whole motion rather than its end.
  HeightAnimationState forBox();
};

class AnimatedHeightBox : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kDuration{220};
  // Reveals `content` (expanding) or shrinks an empty box of `state.height` to nothing (content null),
  // from the progress `state` has reached.
  AnimatedHeightBox(QWidget* content, const HeightAnimationState& state, QWidget* parent = nullptr);

  // The height at progress p (0..1): ease-out while expanding, ease-in while collapsing.
  static int heightAt(double p, int full, bool expanding);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void apply(double p);

  QPointer<QWidget> m_content;
  QVariantAnimation* m_animation = nullptr;
  int m_full = 0;
  int m_height = 0;
  bool m_expanding = true;

  bool isAnimating() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isAnimating(const AnimatedHeightBox& self) { return self.isAnimating(); }
  };
};

} // namespace remote_toolbar
