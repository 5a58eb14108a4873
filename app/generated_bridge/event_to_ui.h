#pragma once
// The item of a session's stream: a closed union of four variants (event text, frame-ready notice,
// texture notice, cursor image). Records are immutable values with equality, hash and a text form.

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <functional>
#include <variant>

struct EventToUI_Event {
  QString field0; // a JSON object as text, or "close"
  bool operator==(const EventToUI_Event&) const = default;
};

struct EventToUI_Rgba {
  int64_t field0 = 0; // display whose new frame can be fetched
  bool operator==(const EventToUI_Rgba&) const = default;
};

struct EventToUI_Texture {
  int64_t field0 = 0; // display
  bool field1 = false; // true: drawn through the GPU texture from now on
  bool operator==(const EventToUI_Texture&) const = default;
};

struct EventToUI_Cursor {
  QString id;
  int64_t hotx = 0;
  int64_t hoty = 0;
  int64_t width = 0;
  int64_t height = 0;
  QByteArray colors; // width x height RGBA pixels
  bool operator==(const EventToUI_Cursor&) const = default;
};

class EventToUI {
public:
  using Variant = std::variant<EventToUI_Event, EventToUI_Rgba, EventToUI_Texture, EventToUI_Cursor>;

  // Out of line (event_to_ui.cpp), so that the many sources that only name the type do not
  // instantiate the variant's copy, move and compare machinery.
  EventToUI(EventToUI_Event e);
  EventToUI(EventToUI_Rgba e);
  EventToUI(EventToUI_Texture e);
  EventToUI(EventToUI_Cursor e);
  EventToUI(const EventToUI& other);
  EventToUI(EventToUI&& other) noexcept;
  EventToUI& operator=(const EventToUI& other);
  EventToUI& operator=(EventToUI&& other) noexcept;
  ~EventToUI();

  const Variant& value() const { return m_value; }
  template <class T> const T* as() const { return std::get_if<T>(&m_value); }
  template <class F> decltype(auto) visit(F&& f) const { return std::visit(std::forward<F>(f), m_value); }

  // Same variant and equal fields; colors compare byte by byte.
  bool operator==(const EventToUI& other) const;

private:
  // The text form: EventToUI.rgba(field0: 0), EventToUI.cursor(id: .., hotx: .., ...).
  QString toString() const;

  Variant m_value;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString toString(const EventToUI& self) { return self.toString(); }
  };
};

size_t qHash(const EventToUI& event, size_t seed = 0) noexcept;

// "[1, 2, 3]": a byte list as its text form shows it.
QString bytesText(const QByteArray& bytes);

template <> struct std::hash<EventToUI> {
  size_t operator()(const EventToUI& event) const noexcept { return qHash(event); }
};
