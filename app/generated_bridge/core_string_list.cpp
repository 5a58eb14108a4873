/*
 * Converts elements to text on each read; toStringList() gives no partial list when one fails,
 * while at() still reads the others.
 */
#include "generated_bridge/core_string_list.h"

#include <stdexcept>
#include <string>

QString CoreStringList::at(qsizetype index) const {
  // Negative indexes must be refused before the unsigned cast below.
  if (index < 0 || index >= size()) {
    throw std::out_of_range("index " + std::to_string(index) + " out of range 0.." + std::to_string(size()));
  }
  return m_elements[static_cast<size_t>(index)].asString();
}

QStringList CoreStringList::toStringList() const {
  QStringList list;
  list.reserve(size());
  for (const auto& e : m_elements) list << e.asString();
  return list;
}
