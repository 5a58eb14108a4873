// Listings of a file transfer: decoding, paths, orders and the selection that follows them.

#include "models/file_model.h"

#include "foundation/json_text.h"
#include "models/session_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

using Json = nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcFileModel, "brisen.files")

namespace {

const Json& listingField(const Json& object, const char* key) {
  if (!object.is_object()) throw FileListingError("a listing is not an object");
  auto it = object.find(key);
  if (it == object.end()) throw FileListingError(std::string("a listing lacks \"") + key + '"');
  return *it;
}

int64_t listingInteger(const Json& object, const char* key) {
  const Json& value = listingField(object, key);
  if (!value.is_number_integer()) throw FileListingError(std::string("\"") + key + "\" of a listing is no integer");
  return value.get<int64_t>();
}

QString listingText(const Json& object, const char* key) {
  const Json& value = listingField(object, key);
  if (!value.is_string()) throw FileListingError(std::string("\"") + key + "\" of a listing is no text");
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// The key of the `type` order: what follows the last dot of the lower-case name.
QString extensionKey(const QString& lowerName) {
  const qsizetype dot = lowerName.lastIndexOf(u'.');
  return dot < 0 ? lowerName : lowerName.mid(dot + 1);
}

// Sorts by a key computed once per entry.
template <class Key> void sortByKey(EntryList& list, const std::function<Key(const Entry&)>& keyOf) {
  std::vector<std::pair<Key, EntryPtr>> keyed;
  keyed.reserve(list.size());
  for (EntryPtr& e : list) keyed.emplace_back(keyOf(*e), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) list[i] = std::move(keyed[i].second);
}

// The position of each name in the pairs sorted by the column, the first pair of a name winning:
// one table, rather than a search per entry.
template <class Value, class Before>
std::unordered_map<QString, size_t> positionsByName(const EntryList& entries, const std::function<Value(const Entry&)>& valueOf,
                                                    Before before, bool laterReplaces) {
  std::vector<std::pair<QString, Value>> pairs;
  std::unordered_map<QString, size_t> slot;
  pairs.reserve(entries.size());
  slot.reserve(entries.size());
  for (const EntryPtr& e : entries) {
    auto [it, added] = slot.try_emplace(e->name, pairs.size());
    if (added) pairs.emplace_back(e->name, valueOf(*e));
    else if (laterReplaces) pairs[it->second].second = valueOf(*e);
    else pairs.emplace_back(e->name, valueOf(*e));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) { return before(a.second, b.second); });
  std::unordered_map<QString, size_t> position;
  position.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) position.try_emplace(pairs[i].first, i);
  return position;
}

void sortByPosition(EntryList& list, const std::unordered_map<QString, size_t>& position) {
  sortByKey<size_t>(list, [&](const Entry& e) {
    auto it = position.find(e.name);
    return it == position.end() ? size_t(0) : it->second;
  });
}

} // namespace

QDateTime Entry::lastModified() const { return QDateTime::fromMSecsSinceEpoch(modifiedTime * 1000); }

QString toString(SortBy sort) {
  switch (sort) {
  case SortBy::name: return QStringLiteral("Name");
  case SortBy::type: return QStringLiteral("Type");
  case SortBy::modified: return QStringLiteral("Modified");
  case SortBy::size: return QStringLiteral("Size");
  }
  return QString();
}

FileDirectory FileDirectory::fromJson(const Json& json) {
  FileDirectory out;
  out.id = listingInteger(json, "id");
  out.path = listingText(json, "path");
  const Json& entries = listingField(json, "entries");
  if (!entries.is_array()) throw FileListingError("\"entries\" of a listing is no list");
  out.entries.reserve(entries.size());
  for (const Json& e : entries) {
    auto entry = std::make_shared<Entry>();
    entry->entryType = listingInteger(e, "entry_type");
    entry->modifiedTime = listingInteger(e, "modified_time");
    entry->name = listingText(e, "name");
    entry->size = listingInteger(e, "size");
    out.entries.push_back(std::move(entry));
  }
  return out;
}

FileDirectory FileDirectory::fromJsonText(const QString& text) { return fromJson(json_text::parse(text)); }

void FileDirectory::format(bool isWindows, std::optional<SortBy> sort) {
  for (const EntryPtr& e : entries) e->path = PathUtil::join(path, e->name, isWindows);
  if (sort) changeSortStyle(*sort, true);
}

void FileDirectory::changeSortStyle(SortBy sort, bool ascending) { entries = sortList(entries, sort, ascending); }

void FileDirectory::clear() {
  entries = EntryList();
  id = 0;
  path = QString();
}

EntryList sortList(EntryList& entries, SortBy sort, bool ascending) {
  if (sort == SortBy::modified) {
    const auto position = positionsByName<int64_t>(
        entries, [](const Entry& e) { return e.modifiedTime; }, std::greater<int64_t>(), false);
    sortByPosition(entries, position);
    EntryList out = entries;
    if (!ascending) std::reverse(out.begin(), out.end());
    return out;
  }
  EntryList folders;
  EntryList files;
  for (const EntryPtr& e : entries) (e->isFile() ? files : folders).push_back(e);
  const auto lowerName = [](const Entry& e) { return e.name.toLower(); };
  sortByKey<QString>(folders, lowerName);
  switch (sort) {
  case SortBy::name: sortByKey<QString>(files, lowerName); break;
  case SortBy::type: sortByKey<QString>(files, [](const Entry& e) { return extensionKey(e.name.toLower()); }); break;
  case SortBy::size:
    sortByPosition(files, positionsByName<int64_t>(
                              entries, [](const Entry& e) { return e.size; }, std::greater<int64_t>(), true));
    break;
  case SortBy::modified: break;
  }
  if (!ascending) {
    std::reverse(folders.begin(), folders.end());
    std::reverse(files.begin(), files.end());
  }
  folders.insert(folders.end(), files.begin(), files.end());
  return folders;
}

void SelectedItems::add(const EntryPtr& entry) {
  if (!entry || entry->isDrive()) return;
  if (std::find(items().begin(), items().end(), entry) != items().end()) return;
  items.update([&](EntryList& list) { list.push_back(entry); });
}

void SelectedItems::remove(const EntryPtr& entry) {
  items.update([&](EntryList& list) { std::erase(list, entry); });
}

void SelectedItems::clear() {
  items.update([](EntryList& list) { list.clear(); });
}

void SelectedItems::selectAll(const EntryList& entries) {
  items.update([&](EntryList& list) { list = entries; });
}

bool SelectedItems::valid() const {
  return std::any_of(items().begin(), items().end(), [](const EntryPtr& e) { return !e->isDrive(); });
}

void SelectedItems::reconcile(const EntryList& entries) {
  if (items().empty()) return;
  std::unordered_map<QString, EntryPtr> byPath;
  byPath.reserve(entries.size());
  for (const EntryPtr& e : entries) byPath[e->path] = e;
  EntryList kept;
  for (const EntryPtr& selected : items()) {
    auto it = byPath.find(selected->path);
    if (it != byPath.end() && it->second->entryType == selected->entryType) kept.push_back(it->second);
  }
  items.update([&](EntryList& list) { list = std::move(kept); });
}

std::optional<int64_t> fileEventInteger(const Json& evt, const char* key) {
  const QString text = eventText(evt, key);
  bool ok = false;
  const int64_t value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}
