/*
 * Shows a slider's stored value again once its writes are done. Writes are counted in and out, and
 * the refresh waits until none is running, the handle is released and no report is pending.
 */
#include "widgets/slider_store.h"

#include "widgets/option_write.h"

#include <QAbstractSlider>

SliderStoredValue::SliderStoredValue(QAbstractSlider& slider, std::function<void()> showStored, After after)
    : QObject(&slider), m_slider(slider), m_showStored(std::move(showStored)), m_after(after) {
  connect(&slider, &QAbstractSlider::sliderReleased, this, &SliderStoredValue::showWhenFree);
}

QCoro::Task<bool> SliderStoredValue::write(QPointer<SliderStoredValue> self, AppContext& app, QCoro::Task<void> write) {
  if (self) ++self->m_writes;
  bool stored = false;
  try {
    stored = co_await writeOrShowStored(app, std::move(write));
  } catch (...) {
    // Whatever passes through (the window's end) is no write left to answer.
    if (self) --self->m_writes;
    throw;
  }
  if (!self) co_return stored;
  --self->m_writes;
  // A refused write always owes a refresh, a stored one only under everyWrite; the debt stays set
  // until showWhenFree() finds the slider idle.
  if (!stored || self->m_after == After::everyWrite) self->m_owed = true;
  self->showWhenFree();
  co_return stored;
}

void SliderStoredValue::showWhenFree() {
  if (!m_owed || m_writes > 0 || m_slider.isSliderDown() || (m_pending && m_pending())) return;
  m_owed = false;
  if (m_showStored) m_showStored();
}
