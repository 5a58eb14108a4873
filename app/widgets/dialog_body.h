#pragma once
// A dialog kept as an object: its state as members, its steps (layout, checks, the submission, the
// error display) as methods. The manager builds it once through dialogBuilder; the built widget then
// holds the object, so the widget's callbacks may use `this`, and a pending submission holds it by
// taking a shared_ptr as a parameter (the widget may be gone when it resumes).

#include "widgets/dialog_manager.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

template <class T> class DialogBody {
public:
  using Result = T;
  DialogBody() = default;
  DialogBody(const DialogBody&) = delete;
  DialogBody& operator=(const DialogBody&) = delete;
  virtual ~DialogBody() = default;

  // Builds the dialog's widget into the overlay entry `context` (null when built alone, as a test does).
  virtual QWidget* build(QWidget* context) = 0;

  // The manager's callbacks; a body built alone has none (setState runs the change, close does nothing).
  void attach(DialogSetState setState, DialogClose<T> close) {
    m_setState = std::move(setState);
    m_close = std::move(close);
  }

protected:
  // Runs the change and builds the dialog again (see DialogSetState).
  void setState(const std::function<void()>& change) const {
    if (m_setState) m_setState(change);
    else if (change) change();
  }
  void close(std::optional<T> result) const {
    if (m_close) m_close(std::move(result));
  }

private:
  DialogSetState m_setState;
  DialogClose<T> m_close;
};

namespace dialog_body_detail {
// A child of the built widget that keeps the body for the widget's life; made after the widget's
// other children, so it goes last.
class BodyHolder : public QObject {
public:
  BodyHolder(std::shared_ptr<void> body, QObject* parent) : QObject(parent), m_body(std::move(body)) {}

private:
  std::shared_ptr<void> m_body;
};
} // namespace dialog_body_detail

// Builds `body` into a widget that holds it (see above).
template <class Body> QWidget* buildHeld(const std::shared_ptr<Body>& body, QWidget* context) {
  QWidget* widget = body->build(context);
  if (widget) new dialog_body_detail::BodyHolder(body, widget);
  return widget;
}

// The builder the manager's show takes for a dialog body.
template <class Body> DialogBuilder<typename Body::Result> dialogBuilder(std::shared_ptr<Body> body) {
  return [body = std::move(body)](DialogSetState setState, DialogClose<typename Body::Result> close, QWidget* context) {
    body->attach(std::move(setState), std::move(close));
    return buildHeld(body, context);
  };
}
