#pragma once
// The window's dependency container: objects registered by type and an optional tag. One per window.

#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

class DependencyNotFound : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class DependencyContainer {
public:
  // Registers (or replaces) the instance under its type and tag.
  template <typename T> T& put(std::shared_ptr<T> instance, const QString& tag = {}) {
    T& ref = *instance;
    m_entries[key<T>(tag)] = std::move(instance);
    return ref;
  }
  template <typename T> bool isRegistered(const QString& tag = {}) const { return m_entries.count(key<T>(tag)) > 0; }
  // Throws DependencyNotFound when nothing is registered under the type and tag.
  template <typename T> T& find(const QString& tag = {}) const {
    if (T* found = tryFind<T>(tag)) return *found;
    throw DependencyNotFound(std::string("\"") + typeid(T).name() + "\" not found" +
                             (tag.isEmpty() ? std::string() : " with tag \"" + tag.toStdString() + "\""));
  }
  // Null when nothing is registered under the type and tag: for callers to whom absence is normal.
  template <typename T> T* tryFind(const QString& tag = {}) const {
    auto it = m_entries.find(key<T>(tag));
    return it == m_entries.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // True when something was removed.
  template <typename T> bool remove(const QString& tag = {}) { return m_entries.erase(key<T>(tag)) > 0; }

private:
  using Key = std::pair<std::type_index, QString>;
  template <typename T> static Key key(const QString& tag) { return {std::type_index(typeid(T)), tag}; }
  std::map<Key, std::shared_ptr<void>> m_entries;

  size_t size() const { return m_entries.size(); }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static size_t size(const DependencyContainer& self) { return self.size(); }
  };
};
