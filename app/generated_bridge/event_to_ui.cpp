/*
 * Defines a four-way event union's special members, its equality, its text form and its hash. The
 * text form and the hash both go through visit() with a lambda whose if constexpr chain picks a
 * branch by record type. The last else stands for the cursor, so a fifth record type would need
 * its own branch before it. Equality and hash draw on the same fields, so equal events hash alike
 * under the same seed.
 */
#include "generated_bridge/event_to_ui.h"

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

QString bytesText(const QByteArray& bytes) {
  QString text = QStringLiteral("[");
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (i) text += QStringLiteral(", ");
    // Plain char may be signed, so the cast keeps high bytes positive: the bytes 01 FF give "[1,
    // 255]", not "[1, -1]".
    text += QString::number(static_cast<uint8_t>(bytes[i]));
  }
  return text + QLatin1Char(']');
}

EventToUI::EventToUI(EventToUI_Event e) : m_value(std::move(e)) {}
EventToUI::EventToUI(EventToUI_Rgba e) : m_value(std::move(e)) {}
EventToUI::EventToUI(EventToUI_Texture e) : m_value(std::move(e)) {}
EventToUI::EventToUI(EventToUI_Cursor e) : m_value(std::move(e)) {}
EventToUI::EventToUI(const EventToUI& other) = default;
EventToUI::EventToUI(EventToUI&& other) noexcept = default;
EventToUI& EventToUI::operator=(const EventToUI& other) = default;
EventToUI& EventToUI::operator=(EventToUI&& other) noexcept = default;
EventToUI::~EventToUI() = default;
bool EventToUI::operator==(const EventToUI& other) const { return m_value == other.m_value; }

QString EventToUI::toString() const {
  // Concatenation, not QString::arg: a text field may itself contain "%1".
  const auto num = [](int64_t i) { return QString::number(i); };
  // The explicit QString gives every branch the same return type, as std::visit requires, even if
  // string concatenation is configured to yield expression objects.
  return visit([&](const auto& v) -> QString {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, EventToUI_Event>) {
      return QStringLiteral("EventToUI.event(field0: ") + v.field0 + QLatin1Char(')');
    } else if constexpr (std::is_same_v<T, EventToUI_Rgba>) {
      return QStringLiteral("EventToUI.rgba(field0: ") + num(v.field0) + QLatin1Char(')');
    } else if constexpr (std::is_same_v<T, EventToUI_Texture>) {
      return QStringLiteral("EventToUI.texture(field0: ") + num(v.field0) + QStringLiteral(", field1: ") +
             boolText(v.field1) + QLatin1Char(')');
    } else {
      // Every pixel byte is written out as a number, so a 32 x 32 image with four bytes a pixel
      // adds 4096 of them.
      return QStringLiteral("EventToUI.cursor(id: ") + v.id + QStringLiteral(", hotx: ") + num(v.hotx) +
             QStringLiteral(", hoty: ") + num(v.hoty) + QStringLiteral(", width: ") + num(v.width) +
             QStringLiteral(", height: ") + num(v.height) + QStringLiteral(", colors: ") + bytesText(v.colors) +
             QLatin1Char(')');
    }
  });
}

size_t qHash(const EventToUI& event, size_t seed) noexcept {
  // The variant's index stands for its type; then the fields in order.
  seed = qHashMulti(seed, event.value().index());
  return event.visit([seed](const auto& v) -> size_t {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, EventToUI_Event>) return qHashMulti(seed, v.field0);
    else if constexpr (std::is_same_v<T, EventToUI_Rgba>) return qHashMulti(seed, v.field0);
    else if constexpr (std::is_same_v<T, EventToUI_Texture>) return qHashMulti(seed, v.field0, v.field1);
    else return qHashMulti(seed, v.id, v.hotx, v.hoty, v.width, v.height, v.colors);
  });
}
