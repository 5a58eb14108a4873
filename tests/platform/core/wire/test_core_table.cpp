// Every row of the operation table called through the stand-in core's C interface, as the bridge
// calls it: the row's wire_ export found in the loaded library, sample arguments of the row's tags
// (list records from the core's own allocators, the row's constants where it has fixed items), a
// port of a real engine for async and stream rows. The answer must be of the kind the bridge
// decodes for the row's result, and the core must count the call under the row's name and free
// every record it received.

#include "stand_in_core.h"
#include "tavrisol_test_session.h"
#include "wait_until.h"

#include "generated_bridge/op_catalogue.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/value.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using uiengine::Value;

// One C parameter of a row: its tag and name as the table spells them, and the row's constant for
// a fixed item as written there (null for an argument the caller passes).
struct Item {
  std::string_view tag;
  std::string_view name;
  const char* fixed = nullptr;
};

// The demo peer the stand-in core always has; session rows act on a session with it.
constexpr std::string_view kDemoPeer = "100200300";
const QUuid kRowSessionId{QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f}")};

// Text arguments that differ from the sample, and why.
struct SpecialText {
  std::string_view op;
  std::string_view arg;
  std::string_view text;
};
constexpr std::string_view kAFolder = "<a folder>"; // stands for an empty folder of the test's
constexpr SpecialText kSpecialTexts[] = {
    // The session the other session rows act on: with a peer that exists.
    {"session_add_sync", "id", kDemoPeer},
    // Listings of this computer's folders fail for a path that is none.
    {"session_read_local_dir_sync", "path", kAFolder},
    {"session_read_local_empty_dirs_recursive_sync", "path", kAFolder},
};

// Rows whose sample arguments the core refuses, as a real core would, and the answer that says so.
struct RefusedSample {
  std::string_view op;
  std::string_view answer;
};
constexpr RefusedSample kRefusedSamples[] = {
    // Installing into "sample", a relative path: the installation is refused, not attempted.
    {"install_install_me", "not a value: [1, EXECUTE_ASYNC, The installation folder must be an absolute path, null]"},
};

// The core's list allocators, and what the sample of a text argument is.
struct Allocators {
  wire_new_uint_8_list_fn bytes = nullptr;
  wire_new_StringList_fn texts = nullptr;
  wire_new_int_32_list_fn ints = nullptr;
  std::string_view op;
  std::string folder;

  wire_uint_8_list* text(std::string_view value) const {
    wire_uint_8_list* list = bytes(static_cast<int32_t>(value.size()));
    if (!value.empty()) std::memcpy(list->ptr, value.data(), value.size());
    return list;
  }
  std::string_view sampleText(const Item& item) const {
    for (const auto& special : kSpecialTexts)
      if (special.op == op && special.arg == item.name)
        return special.text == kAFolder ? std::string_view(folder) : special.text;
    return "sample";
  }
};

// A fixed text as the row writes it: a plain quoted literal.
std::string_view unquoted(std::string_view literal) {
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"')
    return literal.substr(1, literal.size() - 2);
  qFatal("a fixed text of the table is not a plain literal: %s", std::string(literal).c_str());
}

// One sample per argument tag, as the C type the core's export takes.
template <class Tag> bridge::CType<Tag> cArgument(const Allocators& core, const Item& item) {
  using namespace bridge::tag;
  if constexpr (std::is_same_v<Tag, String>) {
    return core.text(item.fixed ? unquoted(item.fixed) : core.sampleText(item));
  } else if constexpr (std::is_same_v<Tag, OptString>) {
    return item.fixed ? core.text(unquoted(item.fixed)) : nullptr; // none
  } else if constexpr (std::is_same_v<Tag, Uuid>) {
    const QByteArray id = kRowSessionId.toRfc4122();
    return core.text(std::string_view(id.constData(), size_t(id.size())));
  } else if constexpr (std::is_same_v<Tag, StringList>) {
    wire_StringList* list = core.texts(2);
    list->ptr[0] = core.text("a");
    list->ptr[1] = core.text("b");
    return list;
  } else if constexpr (std::is_same_v<Tag, I32List>) {
    wire_int_32_list* list = core.ints(1);
    list->ptr[0] = 0;
    return list;
  } else if constexpr (std::is_same_v<Tag, Bool>) {
    return item.fixed && std::string_view(item.fixed) == "true";
  } else if constexpr (std::is_same_v<Tag, Usize>) {
    return item.fixed ? std::stoull(item.fixed) : 0; // display 0, texture pointer 0
  } else {
    return bridge::CType<Tag>(item.fixed ? std::stoll(item.fixed) : 1);
  }
}

// Calls the export with one sample per item; a sync call answers its record, the others null. One
// function per C signature of the table.
template <bridge::CallKind Kind, class... A, size_t... I>
WireSyncReturn callWith(void* symbol, int64_t port, const Item* items, const Allocators& core, bridge::TypeList<A...>,
                        std::index_sequence<I...>) {
  const auto fn = reinterpret_cast<typename bridge::CFnOf<Kind, bridge::TypeList<A...>>::type>(symbol);
  if constexpr (Kind == bridge::CallKind::sync) {
    return fn(cArgument<A>(core, items[I])...);
  } else {
    fn(port, cArgument<A>(core, items[I])...);
    return nullptr;
  }
}

template <bridge::CallKind Kind, class Args>
WireSyncReturn call(void* symbol, int64_t port, const Item* items, const Allocators& core) {
  return callWith<Kind>(symbol, port, items, core, Args{}, std::make_index_sequence<Args::size>{});
}

struct Row {
  std::string_view symbol;
  bridge::CallKind kind;
  std::string_view result; // the result tag (for a stream: the item's) as the table spells it
  size_t itemCount;
  WireSyncReturn (*call)(void*, int64_t, const Item*, const Allocators&);
  size_t firstItem = 0; // in kItems, filled in by rows()
};

// Every row's items, one row after the other in table order.
#define TABLE_ITEM(item) TABLE_ITEM_##item
#define TABLE_ITEM_arg(Tag, name) , Item{#Tag, #name}
#define TABLE_ITEM_fixed(Tag, name, value) , Item{#Tag, #name, #value}
#define TABLE_COUNT(item) +1
constexpr Item kItems[] = {
    Item{} // unused: each item below comes with a comma before it
#define BRIDGE_OP(kind_, method, symbol, Result_, ...) BRIDGE_FOR_EACH(TABLE_ITEM, __VA_ARGS__)
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    std::vector<Row> out{
#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                 \
  Row{#symbol, bridge::CallKind::kind_, #Result_, 0 BRIDGE_FOR_EACH(TABLE_COUNT, __VA_ARGS__),                         \
      &call<bridge::CallKind::kind_, bridge::op::symbol::Args>},
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
    };
    size_t next = 1;
    for (Row& row : out) {
      row.firstItem = next;
      next += row.itemCount;
    }
    return out;
  }();
  return table;
}

std::span<const Item> itemsOf(const Row& row) { return {kItems + row.firstItem, row.itemCount}; }

bool onASession(const Row& row) {
  for (const Item& item : itemsOf(row))
    if (item.tag == "Uuid") return true;
  return false;
}

const Row& rowNamed(std::string_view symbol) {
  for (const Row& row : rows())
    if (row.symbol == symbol) return row;
  qFatal("no row %s", std::string(symbol).c_str());
}

using FieldCheck = bool (*)(const Value&);
bool isInt(const Value& v) { return v.isInt(); }
bool isText(const Value& v) { return v.isString(); }
bool isBytes(const Value& v) { return v.isBytes(); }
bool isFlag(const Value& v) { return v.isBool(); }

// Whether the list's elements from `from` on are of these kinds, one each (the bridge reads no
// further).
bool fields(const Value& v, size_t from, std::initializer_list<FieldCheck> checks) {
  if (!v.isList() || v.asList().size() < from + checks.size()) return false;
  size_t i = from;
  for (FieldCheck check : checks)
    if (!check(v.asList()[i++])) return false;
  return true;
}

// Why the value is not of the kind the bridge decodes for the tag; empty when it is.
QString kindFault(std::string_view tag, const Value& v) {
  bool ok = false;
  if (tag == "Void") ok = v.isNull();
  else if (tag == "Bool") ok = v.isBool();
  else if (tag == "OptBool") ok = v.isNull() || v.isBool();
  else if (tag == "String") ok = v.isString();
  else if (tag == "OptString") ok = v.isNull() || v.isString();
  else if (tag == "I32" || tag == "I64" || tag == "Usize") ok = v.isInt();
  else if (tag == "OptI32") ok = v.isNull() || v.isInt();
  else if (tag == "F64") ok = v.isDouble();
  else if (tag == "StringList") ok = v.isList() && std::all_of(v.asList().begin(), v.asList().end(), isText);
  else if (tag == "OptI32List") ok = v.isNull() || v.kind() == Value::Kind::Int32List;
  else if (tag == "OptCursorShape") // exactly five, as the bridge demands
    ok = v.isNull() || (fields(v, 0, {isInt, isInt, isInt, isInt, isBytes}) && v.asList().size() == 5);
  else if (tag == "EventToUI") {
    // [0, text] | [1, display] | [2, display, gpu] | [3, id, hotx, hoty, width, height, colors]
    const int64_t variant = v.isList() && !v.asList().empty() && v.asList()[0].isInt() ? v.asList()[0].asInt() : -1;
    ok = (variant == 0 && fields(v, 1, {isText})) || (variant == 1 && fields(v, 1, {isInt})) ||
         (variant == 2 && fields(v, 1, {isInt, isFlag})) ||
         (variant == 3 && fields(v, 1, {isText, isInt, isInt, isInt, isInt, isBytes}));
  } else {
    return QStringLiteral("no check for the result tag ") + QLatin1String(tag);
  }
  return ok ? QString() : v.toString() + QStringLiteral(" is no ") + QLatin1String(tag);
}

// A message of the core to a port: [0, value] for a value or an item; else what it was.
QString itemFault(std::string_view tag, const Value& message) {
  if (!message.isList() || message.asList().size() != 2 || !message.asList()[0].isInt() ||
      message.asList()[0].asInt() != 0)
    return QStringLiteral("not a value: ") + message.toString();
  return kindFault(tag, message.asList()[1]);
}

// JSON written with single quotes: moc misreads raw strings.
QString jsonText(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }
constexpr const char* kNoDrift = "{'unknown_handlers':[],'unhandled_rows':[],'registered_twice':[]}";

} // namespace

class TestCoreTable : public QObject {
  Q_OBJECT

  StandInCore core;
  uiengine::Engine engine;
  QTemporaryDir folder;
  Allocators allocators;
  wire_free_sync_return_fn freeSyncReturn = nullptr;

  template <class F> F coreFunction(const char* name) {
    void* address = dlsym(core.handle(), name);
    if (!address) qFatal("the stand-in core lacks %s", name);
    return reinterpret_cast<F>(address);
  }

  // The sync record's fault: [payload, success flag], the payload of the row's result kind.
  QString syncFault(const Row& row, void* symbol, const Allocators& samples) {
    WireSyncReturn record = row.call(symbol, 0, kItems + row.firstItem, samples);
    const Value answer = uiengine::valueFromNativeObject(record);
    freeSyncReturn(record);
    if (!answer.isList() || answer.asList().size() != 2 || !answer.asList()[1].isBool())
      return QStringLiteral("not a sync record: ") + answer.toString();
    if (!answer.asList()[1].asBool()) return QStringLiteral("failed: ") + answer.asList()[0].toString();
    return kindFault(row.result, answer.asList()[0]);
  }

  // What a port received: each message is judged as it comes and not kept.
  struct Received {
    int count = 0;
    QString firstFault;
  };

  // The fault of an async row's answer (exactly one [0, value] of the row's result kind) or of a
  // stream's items ([0, item] of the row's item kind; it stays open).
  QString portFault(const Row& row, void* symbol, const Allocators& samples) {
    auto received = std::make_shared<Received>();
    const std::string_view tag = row.result;
    auto port = engine.openPort(
        [received, tag](const Value& message) {
          ++received->count;
          if (received->firstFault.isEmpty()) received->firstFault = itemFault(tag, message);
        },
        false);
    row.call(symbol, port->id(), kItems + row.firstItem, samples);
    const bool answerExpected = row.kind == bridge::CallKind::async || onASession(row);
    if (answerExpected && !waitUntil([&] { return received->count > 0; }))
      return row.kind == bridge::CallKind::async ? QStringLiteral("no answer")
                                                 : QStringLiteral("the live session's stream sent nothing");
    // Anything more the core had for the port is posted by now.
    core.waitIdle();
    engine.processQueuedMessages();
    if (row.kind == bridge::CallKind::async && received->count != 1)
      return QString::number(received->count) + QStringLiteral(" answers");
    return received->firstFault;
  }

  // The table against the core's handlers, as the core's test interface reports it.
  QString drift() {
    const auto report = coreFunction<size_t (*)(char*, size_t)>("tavrisol_test_table_drift");
    std::vector<char> text(report(nullptr, 0) + 1);
    report(text.data(), text.size());
    return QString::fromUtf8(text.data());
  }

  void changeHandlers(const char* change, const char* op) {
    QVERIFY(coreFunction<bool (*)(const char*)>(change)(op));
  }

  // Calls the row with its samples and checks the answer; empty when all is well.
  QString fault(const Row& row) {
    void* symbol = dlsym(core.handle(), ("wire_" + std::string(row.symbol)).c_str());
    if (!symbol) return QStringLiteral("no export");
    const std::string op(row.symbol);
    const int64_t callsBefore = core.calls(op.c_str());
    Allocators samples = allocators;
    samples.op = row.symbol;

    const QString answerFault =
        row.kind == bridge::CallKind::sync ? syncFault(row, symbol, samples) : portFault(row, symbol, samples);
    if (!answerFault.isEmpty()) return answerFault;

    core.waitIdle();
    const int64_t counted = core.calls(op.c_str()) - callsBefore;
    if (counted != 1) return QStringLiteral("the core counted %1 calls").arg(counted);
    for (const char* list : {"uint_8_list", "StringList", "int_32_list"}) {
      const int64_t kept = core.counter(("new_" + std::string(list) + "_0").c_str()) -
                           core.counter(("freed_" + std::string(list)).c_str());
      if (kept != 0) return QStringLiteral("%1 %2 records kept").arg(kept).arg(QLatin1String(list));
    }
    return {};
  }

private slots:
  void initTestCase() {
    allocators.bytes = coreFunction<wire_new_uint_8_list_fn>("new_uint_8_list_0");
    allocators.texts = coreFunction<wire_new_StringList_fn>("new_StringList_0");
    allocators.ints = coreFunction<wire_new_int_32_list_fn>("new_int_32_list_0");
    QVERIFY(folder.isValid());
    allocators.folder = folder.path().toStdString();
    freeSyncReturn = coreFunction<wire_free_sync_return_fn>("free_WireSyncReturn");
    coreFunction<wire_store_post_cobject_fn>("store_post_cobject")(uiengine::Engine::postFunction());
  }

  void init() {
    core.reset();
    coreFunction<void (*)()>("tavrisol_test_session_reset")();
  }

  // Runs first: the core checks its table once, when it dispatches its first call.
  void driftIsLoggedOnTheFirstCall() {
    changeHandlers("tavrisol_test_register_handler", "main_get_optoin");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("no operation: main_get_optoin$")));
    const QString found = fault(rowNamed("translate"));
    QVERIFY2(found.isEmpty(), qPrintable(found));
  }

  void theCoreHandlesEveryRowAndNothingElse() { QCOMPARE(drift(), jsonText(kNoDrift)); }

  // Each kind of drift, made through the test interface; a reset puts the core's handlers back.
  void driftIsReported_data() {
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QByteArray>("op");
    QTest::addColumn<QString>("expected");
    const QByteArray add("tavrisol_test_register_handler");
    const QByteArray forget("tavrisol_test_forget_handler");
    QTest::newRow("a handler under a name that is no row")
        << add << QByteArray("main_get_optoin")
        << jsonText("{'unknown_handlers':['main_get_optoin'],'unhandled_rows':[],'registered_twice':[]}");
    QTest::newRow("a row without its handler")
        << forget << QByteArray("main_get_option")
        << jsonText("{'unknown_handlers':[],'unhandled_rows':['main_get_option'],'registered_twice':[]}");
    QTest::newRow("a row without its declared default")
        << forget << QByteArray("main_wol")
        << jsonText("{'unknown_handlers':[],'unhandled_rows':['main_wol'],'registered_twice':[]}");
    QTest::newRow("a row registered twice")
        << add << QByteArray("translate")
        << jsonText("{'unknown_handlers':[],'unhandled_rows':[],'registered_twice':['translate']}");
  }

  void driftIsReported() {
    QFETCH(QByteArray, change);
    QFETCH(QByteArray, op);
    QFETCH(QString, expected);
    changeHandlers(change.constData(), op.constData());
    QCOMPARE(drift(), expected);
    core.reset();
    QCOMPARE(drift(), jsonText(kNoDrift));
  }

  void everyRowAnswersWithItsResultKind_data() {
    QTest::addColumn<QByteArray>("symbol");
    for (const Row& row : rows()) {
      const QByteArray symbol(row.symbol.data(), qsizetype(row.symbol.size()));
      QTest::newRow(symbol.constData()) << symbol;
    }
  }

  void everyRowAnswersWithItsResultKind() {
    QFETCH(QByteArray, symbol);
    const Row& row = rowNamed(symbol.toStdString());
    // Rows on a session meet a live one, with the demo peer.
    if (onASession(row) && row.symbol != "session_add_sync") {
      const QString added = fault(rowNamed("session_add_sync"));
      QVERIFY2(added.isEmpty(), qPrintable(QStringLiteral("session_add_sync: ") + added));
    }
    const QString found = fault(row);
    QString refused;
    for (const RefusedSample& sample : kRefusedSamples)
      if (sample.op == row.symbol) refused = QString::fromUtf8(sample.answer.data(), qsizetype(sample.answer.size()));
    QCOMPARE(found, refused);
  }
};

BRISEN_TEST_GUILESS_MAIN(TestCoreTable)
#include "test_core_table.moc"
