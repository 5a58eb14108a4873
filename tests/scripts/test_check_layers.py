#!/usr/bin/env python3
"""scripts/check-layers on small trees: what it must flag and what it must let through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path if path.startswith("plugins/") else os.path.join("app", path))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_downward_and_same_floor_includes_pass(self):
        code, out = run({
            "main/entry.cpp": '#include "desktop/pages/page.h"\n',
            "desktop/pages/page.h": '#include "models/model.h"\n#include "desktop/pages/other.h"\n',
            "desktop/pages/other.h": "",
            "models/model.h": '#include "foundation/rx.h"\n#include "consts.h"\n',
            "foundation/rx.h": "",
            "consts.h": "",
        })
        self.assertEqual((code, out), (0, ""))

    def test_upward_include_fails_with_its_line(self):
        code, out = run({
            "models/model.h": '#pragma once\n\n#include "widgets/dialog.h"\n',
            "widgets/dialog.h": '#include "models/model.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("app/models/model.h:3: includes widgets/dialog.h", out)
        self.assertNotIn("app/widgets/dialog.h:", out)

    def test_subfolders_belong_to_their_floor(self):
        # widgets/ is a floor of its own above common/, and its subfolders are on it.
        code, out = run({
            "widgets/keys/shortcut.h": '#include "common/options.h"\n',
            "common/options.h": '#include "widgets/keys/shortcut.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("app/common/options.h:1: includes widgets/keys/shortcut.h", out)
        self.assertNotIn("shortcut.h:1", out)

    def test_relative_include_is_resolved(self):
        code, out = run({"native/a.cpp": '#include "../models/model.h"\n', "models/model.h": ""})
        self.assertEqual(code, 1)
        self.assertIn("app/native/a.cpp:1: includes models/model.h", out)

    def test_plugins_stand_between_common_and_the_context(self):
        code, out = run({
            "common/titles.cpp": '#include "plugins/casement/casement.h"\n',
            "plugins/casement/casement.h": '#include "generated_bridge/detached_task.h"\n#include "models/model.h"\n',
            "generated_bridge/detached_task.h": "",
            "models/model.h": "",
        })
        self.assertEqual(code, 1)
        self.assertIn("plugins/casement/casement.h:2: includes models/model.h", out)
        self.assertEqual(out.count("includes"), 1)

    def test_folder_on_no_floor_fails(self):
        code, out = run({"gadgets/thing.h": ""})
        self.assertEqual(code, 1)
        self.assertIn("app/gadgets/thing.h: its folder is on no floor", out)

    def test_container_lookup_of_a_higher_floors_type_fails(self):
        code, out = run({
            "desktop/widgets/update.h": "struct UpdateFlowOptions {\n  int clock;\n};\n",
            "models/tabs.h": "class DesktopTabController : public QObject {\n};\n",
            "common/launch.cpp": (
                "// app.container().tryFind<DesktopTabController>() in a comment is no lookup\n"
                "auto* o = app.container().tryFind<UpdateFlowOptions>();\n"
                "c.put(std::make_shared<DesktopTabController>());\n"
                "bool b = container->isRegistered<std::shared_ptr<DesktopTabController>>(tag);\n"),
        })
        self.assertEqual(code, 1)
        self.assertIn("app/common/launch.cpp:2: reaches UpdateFlowOptions in the container, on the floor "
                      "desktop/widgets/ above common/", out)
        self.assertIn("app/common/launch.cpp:3: reaches DesktopTabController in the container, on the floor models/", out)
        self.assertIn("app/common/launch.cpp:4: reaches std::shared_ptr<DesktopTabController> in the container", out)
        self.assertNotIn("launch.cpp:1", out)
        self.assertIn("0 include(s) and 3 run-time lookup(s) run upward", out)

    def test_lookups_on_the_same_floor_or_below_pass(self):
        code, out = run({
            "models/tabs.h": "class DesktopTabController;\nclass SessionUi {\n};\n",
            "desktop/pages/tabs.h": "class DesktopTabController {\n};\n",
            "context/container.h": "template <typename T> class Rx {\n};\n",
            "models/session_ui.cpp": ("auto& ui = app.container().find<SessionUi>();\n"
                                      "auto* rx = app.container().tryFind<Rx<bool>>(tag);\n"),
            # Only declared on models/: its definition is on desktop/pages/, which may look it up.
            "desktop/pages/page.cpp": "app.container().put<DesktopTabController>(tabs);\n",
        })
        self.assertEqual((code, out), (0, ""))

    def test_session_object_below_its_floor_fails(self):
        code, out = run({
            "models/ffi.h": "class FFI : public QObject {\n};\n",
            "context/app_context.h": "class AppContext {\n  FFI& globalFFI();\n};\n",
            "context/app_context.cpp": "FFI& AppContext::globalFFI() { return *m_ffi; }\n",
            "models/chat.cpp": "auto id = app.globalFFI().sessionId;\n",
            "utils/http.cpp": "\nauto id = m_app.globalFFI().sessionId;\n",
        })
        self.assertEqual(code, 1)
        self.assertIn("app/utils/http.cpp:2: reaches the session object (globalFFI()), on the floor models/ above utils/",
                      out)
        self.assertEqual(out.count("reaches"), 1)


    def test_lookup_of_what_the_windows_maker_gives_fails(self):
        # A test's seam comes with the window's options; a page that still looks it up in the
        # container would quietly miss it.
        code, out = run({
            "foundation/clock.h": "class SessionClock {\n};\n",
            "desktop/pages/timing.h": "struct PageTiming {\n  std::shared_ptr<SessionClock> clock;\n};\n",
            "desktop/pages/state.h": "struct PageState {\n};\n",
            "main/window_start.h": "struct WindowStartOptions {\n  PageTiming settingPage;\n};\n",
            "context/app_context.h": ("class AppContext {\npublic:\n  struct Options {\n"
                                      "    std::shared_ptr<SessionClock> frameSaveClock;\n  };\n};\n"),
            "desktop/pages/page.cpp": ("auto* timing = app.container().tryFind<PageTiming>();\n"
                                       "auto& state = app.container().find<PageState>();\n"
                                       "app.container().put(std::make_shared<std::shared_ptr<SessionClock>>(clock));\n"
                                       "PageTiming given = options.settingPage;\n"),
        })
        self.assertEqual(code, 1)
        self.assertIn("app/desktop/pages/page.cpp:1: reaches PageTiming in the container, which the window's maker "
                      "gives through WindowStartOptions", out)
        self.assertIn("app/desktop/pages/page.cpp:3: reaches SessionClock in the container, which the window's maker "
                      "gives through AppContext::Options", out)
        self.assertNotIn("page.cpp:2", out)
        self.assertNotIn("page.cpp:4", out)
        self.assertIn("2 lookup(s) of what the window's maker gives", out)

    def test_options_elsewhere_name_no_seam(self):
        # Only the window maker's options count: a page's own options may name what the container holds.
        code, out = run({
            "desktop/pages/state.h": "struct PageState {\n};\n",
            "desktop/pages/page.h": "class Page {\n  struct Options {\n    PageState* state;\n  };\n};\n",
            "desktop/pages/page.cpp": "auto& state = app.container().find<PageState>();\n",
        })
        self.assertEqual((code, out), (0, ""))


if __name__ == "__main__":
    unittest.main()
