#pragma once
// A cursor image fetched again by id: hot spot and size in pixels, and width x height RGBA pixels,
// row by row from the top. Deliberately without value equality: two records are the same only if
// they are the same object.

#include <QByteArray>
#include <QString>

#include <cstdint>

struct CursorShape {
  int64_t hotx = 0;
  int64_t hoty = 0;
  int64_t width = 0;
  int64_t height = 0;
  QByteArray colors;

private:
  // The text form: CursorShape(hotx: 1, hoty: 2, width: 3, height: 4, colors: [..]).
  QString toString() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString toString(const CursorShape& self) { return self.toString(); }
  };
};
