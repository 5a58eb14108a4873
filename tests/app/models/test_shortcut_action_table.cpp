// The shortcut action table of the settings: its groups, subgroups and labels in display order,
// the platform filter (which always drops "reset_canvas" and empties nothing it need not), and the
// stored configuration's filter, which follows the same table.
#include "common/widgets/keyboard_shortcuts/shortcut_actions.h"
#include "models/shortcut_config.h"

#include "test_main.h"

#include <QSet>
#include <QTest>

#include <variant>

namespace {

// "Group: id id [Subgroup: id id] id", one text per group, for comparing the table's shape.
QStringList tableShape(const std::vector<KeyboardShortcutActionGroup>& groups) {
  QStringList out;
  for (const auto& group : groups) {
    QStringList parts{group.title + u':'};
    for (const auto& child : group.children) {
      if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) {
        parts << entry->id;
        continue;
      }
      const auto& subgroup = std::get<KeyboardShortcutActionSubgroup>(child);
      QStringList ids;
      for (const auto& e : subgroup.entries) ids << e.id;
      parts << u'[' + subgroup.title + QStringLiteral(": ") + ids.join(u' ') + u']';
    }
    out << parts.join(u' ');
  }
  return out;
}

int countEntries(const KeyboardShortcutActionGroup& group) {
  int n = 0;
  for (const auto& child : group.children)
    n += std::holds_alternative<KeyboardShortcutActionEntry>(child)
             ? 1
             : int(std::get<KeyboardShortcutActionSubgroup>(child).entries.size());
  return n;
}

} // namespace

class TestShortcutActionTable : public QObject {
  Q_OBJECT
private slots:
  void groupsInDisplayOrder() {
    const auto groups = kKeyboardShortcutActionGroups();
    QStringList titles;
    QList<int> counts;
    for (const auto& g : groups) {
      titles << g.title;
      counts << countEntries(g);
    }
    QCOMPARE(titles, (QStringList{"Monitor", "Control Actions", "Display", "Keyboard", "Chat", "Other"}));
    QCOMPARE(counts, (QList<int>{3, 10, 25, 9, 2, 6}));
    const QStringList shape = tableShape(groups);
    QCOMPARE(shape[2],
             QStringLiteral("Display: [View Mode: view_mode_original view_mode_adaptive view_mode_custom] "
                            "[Image Quality: image_quality_best image_quality_balanced image_quality_low] "
                            "[Codec: codec_auto codec_vp8 codec_vp9 codec_av1 codec_h264 codec_h265] "
                            "[Virtual display: plug_out_all_virtual_displays] toggle_show_remote_cursor "
                            "toggle_follow_remote_cursor toggle_follow_remote_window toggle_zoom_cursor "
                            "toggle_quality_monitor toggle_mute toggle_enable_file_copy_paste toggle_disable_clipboard "
                            "toggle_lock_after_session_end toggle_true_color [Privacy mode: privacy_mode_1 privacy_mode_2]"));
    QCOMPARE(shape[3], QStringLiteral("Keyboard: [Keyboard mode: keyboard_mode_legacy keyboard_mode_map "
                                      "keyboard_mode_translate] toggle_view_only toggle_show_my_cursor "
                                      "toggle_swap_ctrl_cmd toggle_relative_mouse_mode toggle_reverse_mouse_wheel "
                                      "toggle_swap_left_right_mouse"));
    // The flat ids follow the table, and each id is there once.
    const auto entries = allActionEntries(groups);
    const auto ids = keyboardShortcutActionIds();
    QCOMPARE(entries.size(), size_t(55));
    QCOMPARE(ids.size(), entries.size());
    QSet<QString> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
      QCOMPARE(entries[i].id, QString::fromLatin1(ids[i]));
      QVERIFY2(!seen.contains(entries[i].id), qPrintable(entries[i].id));
      seen << entries[i].id;
    }
  }

  void labels_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::newRow("view only has the subgroup's text") << "toggle_view_only" << "View Mode";
    QTest::newRow("reset canvas is still found") << "reset_canvas" << "Reset canvas";
    QTest::newRow("ctrl alt del") << "send_ctrl_alt_del" << "Insert Ctrl + Alt + Del";
    QTest::newRow("privacy mode is a tip key") << "privacy_mode_2" << "privacy_mode_impl_virtual_display_tip";
    QTest::newRow("true color") << "toggle_true_color" << "True color (4:4:4)";
    QTest::newRow("unknown") << "toggle_input_source" << "";
  }
  void labels() {
    QFETCH(QString, id);
    QFETCH(QString, label);
    QCOMPARE(keyboardShortcutActionLabel(id), label);
  }

  // The filter drops "reset_canvas" and the excluded ids, and a subgroup or group only when it is
  // left empty; the table itself stays whole.
  void platformFilter_data() {
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QStringList>("missingTitles");
    QTest::newRow("nothing excluded") << QStringList{} << 54 << QStringList{};
    QTest::newRow("a subgroup's only entry") << QStringList{"plug_out_all_virtual_displays"} << 53
                                             << QStringList{"Virtual display"};
    QTest::newRow("a whole group") << QStringList{"toggle_chat", "toggle_voice_call"} << 52 << QStringList{"Chat"};
    QTest::newRow("part of a subgroup") << QStringList{"codec_av1", "codec_h265"} << 52 << QStringList{};
  }
  void platformFilter() {
    QFETCH(QStringList, excluded);
    QFETCH(int, actions);
    QFETCH(QStringList, missingTitles);
    const ShortcutPlatformCapabilities caps(std::set<QString>(excluded.begin(), excluded.end()));
    const auto filtered = filterKeyboardShortcutActionGroupsForPlatform(caps);
    const auto entries = allActionEntries(filtered);
    QCOMPARE(int(entries.size()), actions);
    for (const auto& e : entries) {
      QVERIFY(e.id != QLatin1String("reset_canvas"));
      QVERIFY(!excluded.contains(e.id));
    }
    const QString shape = tableShape(filtered).join(u'\n');
    for (const QString& title : {"Monitor", "Control Actions", "Display", "Keyboard", "Chat", "Other", "View Mode",
                                 "Image Quality", "Codec", "Virtual display", "Privacy mode", "Keyboard mode"}) {
      const bool present = shape.contains(title + u':');
      QVERIFY2(present != missingTitles.contains(title), qPrintable(title));
    }
    QCOMPARE(allActionEntries(kKeyboardShortcutActionGroups()).size(), size_t(55));
    // The ids of the same filter as the stored configuration uses.
    const auto ids = filterShortcutActionIdsForPlatform(caps);
    QCOMPARE(int(ids.size()), actions);
  }

  // The stored configuration drops the bindings of ids the table has and the platform cannot run;
  // ids the table does not know (one of an older table, say) stay.
  void configurationFollowsTheTable() {
    const ShortcutConfig config = ShortcutConfig::parse(QStringLiteral(
        R"({"enabled": true, "bindings": [{"action": "reset_canvas", "key": "r", "mods": ["alt"]},)"
        R"({"action": "toggle_swap_left_right_mouse", "key": "m", "mods": ["alt"]},)"
        R"({"action": "lock_screen", "key": "l", "mods": ["alt"]}]})"));
    const ShortcutConfig active =
        config.forPlatform(ShortcutPlatformCapabilities({QStringLiteral("toggle_swap_left_right_mouse")}));
    QStringList kept;
    for (const auto& b : active.bindings()) kept << b.action;
    QCOMPARE(kept, QStringList{"lock_screen"});
    kept.clear();
    const ShortcutConfig everything = config.forPlatform(ShortcutPlatformCapabilities());
    for (const auto& b : everything.bindings()) kept << b.action;
    QCOMPARE(kept, (QStringList{"toggle_swap_left_right_mouse", "lock_screen"}));
  }
};

BRISEN_TEST_APPLESS_MAIN(TestShortcutActionTable)
#include "test_shortcut_action_table.moc"
