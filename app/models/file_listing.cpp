// Listings of a file transfer: decoding, paths, orders and the selection that follows them.

#include "models/file_model.h"

#include "models/session_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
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
  // Beyond int64 is no size or time a peer can have; read as int64 it would turn negative.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
    throw FileListingError(std::string("\"") + key + "\" of a listing is no integer");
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

// A time no clock can show (its milliseconds beyond int64) is no time: an invalid QDateTime.
QDateTime Entry::lastModified() const {
  qint64 msecs = 0;
  if (qMulOverflow(qint64(modifiedTime), qint64(1000), &msecs)) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(msecs);
}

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

namespace {

// Decodes a listing text straight into its entries, with the rules of FileDirectory::fromJson,
// without building the JSON tree first: a listing of a large folder is read on every refresh.
// As in the tree, a key given twice counts with its last value: a key's fault (a wrong kind, a bad
// entry) is held until the object ends, and a later value of that key replaces it.
class ListingReader : public nlohmann::json_sax<Json> {
public:
  FileDirectory listing;
  std::string error;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return integer(v); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > number_unsigned_t(std::numeric_limits<int64_t>::max())) return scalar();
    return integer(int64_t(v));
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& v) override {
    if (m_skip) return true;
    if (m_depth == 1 && m_key == "path") {
      listing.path = QString::fromStdString(v);
      m_path.take();
      return true;
    }
    if (m_depth == 3 && m_key == "name") {
      m_entry->name = QString::fromStdString(v);
      m_name.take();
      return true;
    }
    return scalar();
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (m_skip) return ++m_skip, true;
    if (m_depth == 0) return m_depth = 1, true;
    if (m_depth == 2) {
      m_entry = std::make_shared<Entry>();
      m_type = m_modified = m_name = m_size = {};
      return m_depth = 3, true;
    }
    return skipped();
  }
  bool key(string_t& k) override {
    if (!m_skip) m_key = k;
    return true;
  }
  bool end_object() override {
    if (m_skip) return --m_skip, true;
    if (m_depth == 3) {
      m_depth = 2;
      for (const Field* field : {&m_type, &m_modified, &m_name, &m_size}) {
        if (field->state == Field::taken) continue;
        return entriesFault(field->state == Field::absent ? "an entry of a listing lacks a key" : field->fault);
      }
      if (m_entries.state == Field::taken) listing.entries.push_back(std::move(m_entry));
      return true;
    }
    for (const Field* field : {&m_id, &m_path, &m_entries}) {
      if (field->state == Field::taken) continue;
      return fail(field->state == Field::absent ? "a listing lacks a key" : field->fault);
    }
    m_depth = 0;
    return true;
  }
  bool start_array(std::size_t) override {
    if (m_skip) return ++m_skip, true;
    if (m_depth == 1 && m_key == "entries") {
      listing.entries.clear();
      m_entries.take();
      return m_depth = 2, true;
    }
    if (m_depth == 2) {
      entriesFault("an entry of a listing is not an object");
      return m_skip = 1, true;
    }
    return skipped();
  }
  bool end_array() override {
    if (m_skip) return --m_skip, true;
    m_depth = 1;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

private:
  // A key the reader needs: not seen yet, last seen with a value it takes, or last seen faulty.
  struct Field {
    enum State { absent, taken, faulty } state = absent;
    std::string fault;
    void take() { state = taken; }
  };

  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    return false;
  }
  // The key being read, when the reader needs it.
  Field* known() {
    if (m_depth == 1) {
      if (m_key == "id") return &m_id;
      if (m_key == "path") return &m_path;
      if (m_key == "entries") return &m_entries;
    } else if (m_depth == 3) {
      if (m_key == "entry_type") return &m_type;
      if (m_key == "modified_time") return &m_modified;
      if (m_key == "name") return &m_name;
      if (m_key == "size") return &m_size;
    }
    return nullptr;
  }
  // A known key with a value of the wrong kind: a fault unless a later value replaces it.
  void wrongKind() {
    Field* field = known();
    if (!field) return;
    field->state = Field::faulty;
    field->fault = "\"" + m_key + "\" of a listing has the wrong kind";
    if (field == &m_entries) listing.entries.clear();
  }
  bool entriesFault(std::string why) {
    if (m_entries.state != Field::faulty) {
      m_entries.state = Field::faulty;
      m_entries.fault = std::move(why);
      listing.entries.clear();
    }
    return true;
  }
  // An object or a list this reader does not read: passed over, whatever it holds.
  bool skipped() {
    if (m_depth == 0) return fail("a listing is not an object");
    if (m_depth == 2) entriesFault("an entry of a listing is not an object");
    else wrongKind();
    m_skip = 1;
    return true;
  }
  bool scalar() {
    if (m_skip) return true;
    if (m_depth == 0) return fail("a listing is not an object");
    if (m_depth == 2) return entriesFault("an entry of a listing is not an object");
    wrongKind();
    return true;
  }
  bool integer(int64_t v) {
    if (m_skip) return true;
    if (m_depth == 1 && m_key == "id") {
      listing.id = v;
      m_id.take();
      return true;
    }
    if (m_depth == 3) {
      if (m_key == "entry_type") return m_entry->entryType = v, m_type.take(), true;
      if (m_key == "modified_time") return m_entry->modifiedTime = v, m_modified.take(), true;
      if (m_key == "size") return m_entry->size = v, m_size.take(), true;
    }
    return scalar();
  }

  int m_depth = 0; // 1: the listing, 2: its entries, 3: an entry
  int m_skip = 0; // depth inside a value that is passed over
  std::string m_key;
  EntryPtr m_entry;
  Field m_id, m_path, m_entries;
  Field m_type, m_modified, m_name, m_size;
};

} // namespace

FileDirectory FileDirectory::fromJsonText(const QString& text) {
  ListingReader reader;
  const QByteArray utf8 = text.toUtf8();
  const bool read = Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader);
  if (!read || !reader.error.empty())
    throw FileListingError(reader.error.empty() ? std::string("a listing does not decode") : reader.error);
  return std::move(reader.listing);
}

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
  // The index is kept to the selected paths (a later entry of a path replaces an earlier one): a
  // selection is small beside a large listing.
  std::unordered_map<QString, EntryPtr> byPath;
  byPath.reserve(items().size());
  for (const EntryPtr& selected : items()) byPath.try_emplace(selected->path);
  for (const EntryPtr& e : entries)
    if (auto it = byPath.find(e->path); it != byPath.end()) it->second = e;
  EntryList kept;
  for (const EntryPtr& selected : items()) {
    const EntryPtr& fresh = byPath[selected->path];
    if (fresh && fresh->entryType == selected->entryType) kept.push_back(fresh);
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
