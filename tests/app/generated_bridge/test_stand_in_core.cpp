// The stand-in core's own C interface beside the operations: the list allocators, the frame
// export, and the records it frees.

#include "bridge_fixture.h"

#include <dlfcn.h>

#include <QTest>

class TestStandInCore : public QObject {
  Q_OBJECT

  StandInCore core;

  template <class F> F fn(const char* name) { return reinterpret_cast<F>(dlsym(core.handle(), name)); }

private slots:
  void init() { core.reset(); }

  void allocatorsGiveRecordsOfTheAskedSize() {
    auto newBytes = fn<wire_new_uint_8_list_fn>("new_uint_8_list_0");
    auto newTexts = fn<wire_new_StringList_fn>("new_StringList_0");
    auto newInts = fn<wire_new_int_32_list_fn>("new_int_32_list_0");
    QVERIFY(newBytes && newTexts && newInts);
    QCOMPARE(newBytes(-1), nullptr); // a negative count is refused, not allocated
    QCOMPARE(newInts(-5), nullptr);

    // Records handed to an operation belong to the core, which frees them (and every element).
    wire_StringList* texts = newTexts(2);
    QVERIFY(texts && texts->len == 2 && texts->ptr);
    for (int i = 0; i < 2; ++i) {
      texts->ptr[i] = newBytes(1);
      texts->ptr[i]->ptr[0] = static_cast<uint8_t>('a' + i);
    }
    wire_int_32_list* ints = newInts(3);
    QVERIFY(ints && ints->len == 3);
    QCOMPARE(reinterpret_cast<uintptr_t>(ints->ptr) % alignof(int32_t), uintptr_t(0));
    ints->ptr[0] = 1;
    ints->ptr[1] = -1;
    ints->ptr[2] = INT32_MAX;
    core.scriptPosts("query_onlines", "[]");
    core.scriptPosts("session_switch_display", "[]");
    using QueryFn = void (*)(int64_t, wire_StringList*);
    using SwitchFn = void (*)(int64_t, bool, wire_uint_8_list*, wire_int_32_list*);
    fn<QueryFn>("wire_query_onlines")(0, texts); // port 0: nobody listens, the answer is dropped
    fn<SwitchFn>("wire_session_switch_display")(0, true, newBytes(0), ints);
    core.waitIdle();
    QCOMPARE(QString::fromStdString(core.lastArgs("query_onlines")), QString::fromStdString(js("[['a','b']]")));
    QCOMPARE(QString::fromStdString(core.lastArgs("session_switch_display")),
             QString::fromStdString(js("[true,{'u8':[]},{'i32':[1,-1,2147483647]}]")));
    QCOMPARE(core.counter("freed_uint_8_list"), 3);
    QCOMPARE(core.counter("freed_StringList"), 1);
    QCOMPARE(core.counter("freed_int_32_list"), 1);
  }

  void nullRecordsAreNoCrash() {
    using OptionFn = WireSyncReturn (*)(wire_uint_8_list*);
    auto freeResult = fn<wire_free_sync_return_fn>("free_WireSyncReturn");
    core.scriptDefault("main_get_option_sync");
    WireSyncReturn result = fn<OptionFn>("wire_main_get_option_sync")(nullptr);
    QVERIFY(result);
    freeResult(result);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_option_sync")), QStringLiteral("[null]"));
    freeResult(nullptr);
  }

  void frameExport() {
    auto getRgba = fn<wire_session_get_rgba_fn>("session_get_rgba");
    QVERIFY(getRgba);
    const char* session = "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f";
    QCOMPARE(getRgba(session, 0), nullptr); // no frame yet
    QCOMPARE(getRgba(nullptr, 0), nullptr);
    core.putFrame(session, 1, std::string("\x10\x20\x30\x40", 4));
    uint8_t* frame = getRgba(session, 1);
    QVERIFY(frame);
    QCOMPARE(frame[0], uint8_t(0x10));
    QCOMPARE(frame[3], uint8_t(0x40));
    QCOMPARE(getRgba(session, 0), nullptr);
    QCOMPARE(getRgba("00000000-0000-0000-0000-000000000000", 1), nullptr);
  }
};

QTEST_MAIN(TestStandInCore)
#include "test_stand_in_core.moc"
