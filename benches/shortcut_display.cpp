// The session toolbar's control menu asks for the hint of every command entry each time it is built.
// BM_FormatForCached: ShortcutDisplay::formatFor for every action of the table over one unchanged
// option of 60 bindings (decoded once, then taken from the cache); BM_FormatForDecodingEachCall: the
// same with the option decoded on every call (a fresh cache per call), the cost the cache saves.
// The option is read from memory here: in the program each call also makes one synchronous core call.
#include "widgets/keyboard_shortcuts/display.h"
#include "models/shortcut_action_table.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <QString>

#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// 60 bindings: every action of the table once, the first few twice, with varied modifiers.
QString sixtyBindings() {
  static const char* const mods[][3] = {{"primary", "alt", "shift"}, {"alt", nullptr, nullptr}, {"primary", "shift", nullptr}, {"ctrl", nullptr, nullptr}};
  static const char* const keys[] = {"a", "f5", "delete", "digit3", "page_down", "arrow_left", "enter", "k"};
  Json bindings = Json::array();
  const auto ids = keyboardShortcutActionIds();
  for (int i = 0; i < 60; ++i) {
    Json record{{"action", ids[size_t(i) % ids.size()]}, {"mods", Json::array()}, {"key", keys[i % 8]}};
    for (const char* m : mods[i % 4])
      if (m) record["mods"].push_back(m);
    bindings.push_back(std::move(record));
  }
  return QString::fromStdString(Json{{"enabled", true}, {"pass_through", false}, {"bindings", bindings}}.dump());
}

std::vector<QString> actionIds() {
  std::vector<QString> out;
  for (const char* id : keyboardShortcutActionIds()) out.push_back(QString::fromLatin1(id));
  return out;
}

void BM_FormatForCached(benchmark::State& state) {
  const QString option = sixtyBindings();
  const std::vector<QString> ids = actionIds();
  ShortcutDisplay display([&option] { return option; });
  for (auto _ : state)
    for (const QString& id : ids) benchmark::DoNotOptimize(display.formatFor(id));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_FormatForCached);

void BM_FormatForDecodingEachCall(benchmark::State& state) {
  const QString option = sixtyBindings();
  const std::vector<QString> ids = actionIds();
  for (auto _ : state)
    for (const QString& id : ids) {
      ShortcutDisplay display([&option] { return option; });
      benchmark::DoNotOptimize(display.formatFor(id));
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ids.size()));
}
BENCHMARK(BM_FormatForDecodingEachCall);

} // namespace

BENCHMARK_MAIN();
