#pragma once
// A lambda coroutine keeps its captures in the lambda object, which may go while the coroutine waits
// (a widget rebuilt, a handler unregistered, a std::function replaced): the frame then reads freed
// memory. coroutineWith hands the values to a lambda coroutine without captures as its first
// parameters instead, so each call's frame holds copies of its own.
//
//   coroutineWith([](QPointer<Page> page, QString key) -> QCoro::Task<void> { ... }, QPointer<Page>(this))
//
// is a callable that takes the remaining parameters (here the key). A value meant as a reference is
// passed as std::ref(x) to a parameter of reference type.

#include <type_traits>
#include <utility>

template <class Body, class... Values> auto coroutineWith(Body body, Values... values) {
  static_assert(std::is_empty_v<Body>, "the coroutine captures nothing: what it needs comes as values");
  return [body, values...](auto&&... args) { return body(values..., std::forward<decltype(args)>(args)...); };
}
