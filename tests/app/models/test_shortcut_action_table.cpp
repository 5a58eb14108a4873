// The shortcut action table of the settings: the rules its rows keep and the groups built from
// them, a few labels, the platform filter (which always drops "reset_canvas" and empties nothing it
// need not), and the stored configuration's filter, which follows the same table.
#include "widgets/keyboard_shortcuts/shortcut_actions.h"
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

} // namespace

class TestShortcutActionTable : public QObject {
  Q_OBJECT
private slots:
  // The rows' rules, whatever the table holds: each id once with a label, a group's rows together,
  // a subgroup's rows together at one place in their group. The groups built from the rows and the
  // flat ids keep the rows' order.
  void tableKeepsItsRules() {
    const auto rows = shortcutTableRows();
    QVERIFY(!rows.empty());
    QSet<QString> ids, closedGroups, closedSubgroups;
    QString group, subgroup; // the previous row's, a subgroup named with its group
    QStringList rowIds;
    for (const ShortcutTableRow& row : rows) {
      QVERIFY(row.group && row.id && row.label);
      const QString id = QString::fromLatin1(row.id);
      QVERIFY2(!id.isEmpty() && *row.label, qPrintable(id));
      QVERIFY2(!ids.contains(id), qPrintable(id + QStringLiteral(" twice")));
      ids << id;
      rowIds << id;
      const QString rowGroup = QString::fromLatin1(row.group);
      const QString rowSubgroup = row.subgroup ? rowGroup + u'/' + QString::fromLatin1(row.subgroup) : QString();
      if (!group.isEmpty() && rowGroup != group) closedGroups << group;
      if (!subgroup.isEmpty() && rowSubgroup != subgroup) closedSubgroups << subgroup;
      QVERIFY2(!closedGroups.contains(rowGroup), qPrintable(id + QStringLiteral(" is apart from its group ") + rowGroup));
      QVERIFY2(!closedSubgroups.contains(rowSubgroup),
               qPrintable(id + QStringLiteral(" is apart from its subgroup ") + rowSubgroup));
      group = rowGroup;
      subgroup = rowSubgroup;
    }

    const auto groups = keyboardShortcutActionGroups();
    QSet<QString> titles;
    for (const auto& g : groups) {
      QVERIFY2(!titles.contains(g.title), qPrintable(g.title));
      titles << g.title;
      QVERIFY(!g.children.empty());
      QSet<QString> subgroupTitles;
      for (const auto& child : g.children) {
        const auto* sub = std::get_if<KeyboardShortcutActionSubgroup>(&child);
        if (!sub) continue;
        QVERIFY(!sub->entries.empty());
        QVERIFY2(!subgroupTitles.contains(sub->title), qPrintable(g.title + u'/' + sub->title));
        subgroupTitles << sub->title;
      }
    }
    QStringList entryIds, flatIds;
    for (const auto& entry : allActionEntries(groups)) entryIds << entry.id;
    for (const char* id : keyboardShortcutActionIds()) flatIds << QString::fromLatin1(id);
    QCOMPARE(entryIds, rowIds);
    QCOMPARE(flatIds, rowIds);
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
    QTest::addColumn<int>("dropped"); // of the table's rows, "reset_canvas" included
    QTest::addColumn<QStringList>("missingTitles");
    QTest::newRow("nothing excluded") << QStringList{} << 1 << QStringList{};
    QTest::newRow("a subgroup's only entry") << QStringList{"plug_out_all_virtual_displays"} << 2
                                             << QStringList{"Virtual display"};
    QTest::newRow("a whole group") << QStringList{"toggle_chat", "toggle_voice_call"} << 3 << QStringList{"Chat"};
    QTest::newRow("part of a subgroup") << QStringList{"codec_av1", "codec_h265"} << 3 << QStringList{};
  }
  void platformFilter() {
    QFETCH(QStringList, excluded);
    QFETCH(int, dropped);
    const int actions = int(shortcutTableRows().size()) - dropped;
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
    QCOMPARE(allActionEntries(keyboardShortcutActionGroups()).size(), shortcutTableRows().size());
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
