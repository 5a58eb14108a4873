// A peer's directory listing as the file transfer reads it: the streaming reader must take and refuse
// what the JSON tree's reader takes and refuses, and give the same entries.

#include "fuzz_support.h"

#include "foundation/json_text.h"
#include "models/file_model.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  std::optional<FileDirectory> streamed, tree;
  try {
    streamed = FileDirectory::fromJsonText(text);
  } catch (const std::exception&) {
  }
  try {
    tree = FileDirectory::fromJson(json_text::parse(text));
  } catch (const std::exception&) {
  }
  if (streamed.has_value() != tree.has_value())
    fuzz::fail(streamed ? "the streaming reader took a listing the tree reader refuses"
                        : "the streaming reader refused a listing the tree reader takes");
  if (!streamed) return 0;
  if (streamed->id != tree->id || streamed->path != tree->path || streamed->entries.size() != tree->entries.size())
    fuzz::fail("the two readers disagree on a listing");
  for (size_t i = 0; i < streamed->entries.size(); ++i) {
    const Entry& a = *streamed->entries[i];
    const Entry& b = *tree->entries[i];
    if (a.entryType != b.entryType || a.modifiedTime != b.modifiedTime || a.name != b.name || a.size != b.size)
      fuzz::fail("the two readers disagree on an entry", a.name);
    (void)a.lastModified();
  }
  // What the pane does next: paths by either side's rules, each order.
  streamed->format(size % 2 == 0, SortBy::name);
  for (SortBy sort : {SortBy::name, SortBy::type, SortBy::modified, SortBy::size}) {
    streamed->changeSortStyle(sort, true);
    streamed->changeSortStyle(sort, false);
  }
  return 0;
}
