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
            "models/model.h": '#pragma once\n\n#include "common/widgets/dialog.h"\n',
            "common/widgets/dialog.h": '#include "models/model.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("app/models/model.h:3: includes common/widgets/dialog.h", out)
        self.assertNotIn("app/common/widgets/dialog.h:", out)

    def test_subfolders_belong_to_their_floor(self):
        # common/widgets/ is a floor of its own above common/, and its subfolders are on it.
        code, out = run({
            "common/widgets/keys/shortcut.h": '#include "common/options.h"\n',
            "common/options.h": '#include "common/widgets/keys/shortcut.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("app/common/options.h:1: includes common/widgets/keys/shortcut.h", out)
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


if __name__ == "__main__":
    unittest.main()
