#pragma once
// A list of texts from the core whose elements are checked when read: a reply that holds a
// non-text element is accepted, and only reading that element fails (uiengine::TypeError).

#include <uiengine/value.h>

#include <QString>
#include <QStringList>

class CoreStringList {
public:
  CoreStringList() = default;
  explicit CoreStringList(uiengine::ValueList elements) : m_elements(std::move(elements)) {}

  qsizetype size() const { return static_cast<qsizetype>(m_elements.size()); }

  // Throws uiengine::TypeError for a non-text element, std::out_of_range past the end.
  QString at(qsizetype index) const;
  QString operator[](qsizetype index) const { return at(index); }

  // Every element, checked in order.
  QStringList toStringList() const;

private:
  uiengine::ValueList m_elements;
};
