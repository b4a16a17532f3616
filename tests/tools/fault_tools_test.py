#!/usr/bin/env python3
"""Checks the fault tools on a fixture: the rules of tools/generate-faults
write exactly the rewrites listed below for tests/tools/fault_rules_editor_fixture.cpp,
each one builds, and each one changes what the fixture prints (so none is an
equivalent rewrite or a broken one); and the hash with which
tools/plant-faults tells changed test programs apart ignores a Windows
program's link time and nothing else; and a row finds its file after the
file moved.

Usage: fault_tools_test.py CXX"""

import concurrent.futures
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = "tests/tools/fault_rules_editor_fixture.cpp"
CXX = "c++"


def load(name):
    loader = importlib.machinery.SourceFileLoader(name.replace("-", "_"), os.path.join(ROOT, "tools", name))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


generate_faults = load("generate-faults")
plant_faults = load("plant-faults")

# (rule, the fixture's line, the line as the fault leaves it): every fault the
# rules below give for the fixture, and no other.
ONCE = "if (bool firstPass_ = true) %s if (!firstPass_) break; else if ((firstPass_ = false), true)"
LAST_END = "for (int i = 0; i < count; ++i) end = items[i].offset + items[i].length - items[0].offset;"
PERCENT = "int percent(int value) { return value < 0 ? 0 : (value > 100 ? 100 : value); }"
SPREAD = "int spread(int a, int b) { return std::max(a, b) - std::min(a, b); }"
ORIGIN = "int origin(const Rect& rect) { return corner(rect.left, rect.top); }"
EXPECTED = {
    # A check moved by one, either way.
    ("boundary", "for (int i = 0; i < count; ++i) {", "for (int i = 0; i < count + 1; ++i) {"),
    ("boundary", "for (int i = 0; i < count; ++i) {", "for (int i = 0; i < count - 1; ++i) {"),
    ("boundary", LAST_END, LAST_END.replace("i < count", "i < count + 1")),
    ("boundary", LAST_END, LAST_END.replace("i < count", "i < count - 1")),
    ("boundary", "if (index >= size) return -1;", "if (index >= size + 1) return -1;"),
    ("boundary", "if (index >= size) return -1;", "if (index >= size - 1) return -1;"),
    ("boundary", "const int n = frames <= room ? frames : 0;", "const int n = frames + 1 <= room ? frames : 0;"),
    ("boundary", "const int n = frames <= room ? frames : 0;", "const int n = frames - 1 <= room ? frames : 0;"),
    # Loops of each kind cut to their first pass.
    ("once", "for (int i = 0; i < count; ++i) {", ONCE % "for (int i = 0; i < count; ++i)" + " {"),
    ("once", LAST_END, ONCE % "for (int i = 0; i < count; ++i)" + LAST_END[LAST_END.index(")") + 1:]),
    ("once", "for (const Item& item : items) {", ONCE % "for (const Item& item : items)" + " {"),
    ("once", "while (value >= 10) {", ONCE % "while (value >= 10)" + " {"),
    # Limits left out: a clamp's either side, min and max by either argument,
    # a piece's fit.
    ("clamp", PERCENT, "int percent(int value) { return 0; }"),
    ("clamp", PERCENT, "int percent(int value) { return (value > 100 ? 100 : value); }"),
    ("clamp", PERCENT, "int percent(int value) { return value < 0 ? 0 : (100); }"),
    ("clamp", PERCENT, "int percent(int value) { return value < 0 ? 0 : (value); }"),
    ("clamp", "const int n = frames <= room ? frames : 0;", "const int n = frames;"),
    ("clamp", "const int n = frames <= room ? frames : 0;", "const int n = 0;"),
    ("clamp", SPREAD, SPREAD.replace("std::max(a, b)", "(a)")),
    ("clamp", SPREAD, SPREAD.replace("std::max(a, b)", "(b)")),
    ("clamp", SPREAD, SPREAD.replace("std::min(a, b)", "(a)")),
    ("clamp", SPREAD, SPREAD.replace("std::min(a, b)", "(b)")),
    # Coordinates and intervals off by one step (not the parameters named
    # x and y, not a bare x).
    ("step", ORIGIN, ORIGIN.replace("rect.left", "rect.left + 1")),
    ("step", ORIGIN, ORIGIN.replace("rect.left", "rect.left - 1")),
    ("step", ORIGIN, ORIGIN.replace("rect.top", "rect.top + 1")),
    ("step", ORIGIN, ORIGIN.replace("rect.top", "rect.top - 1")),
    ("step", "const int next = interval;", "const int next = interval + 1;"),
    ("step", "const int next = interval;", "const int next = interval - 1;"),
    # The first element for the current one, and the current for the first.
    ("first", "sum += values[i] * (i + 1);", "sum += values[0] * (i + 1);"),
    ("first", LAST_END, LAST_END.replace("items[i].offset", "items[0].offset")),
    ("first", LAST_END, LAST_END.replace("items[i].length", "items[0].length")),
    ("first", LAST_END, LAST_END.replace("items[0].offset", "items[i].offset")),
    ("first", "return values[index];", "return values[0];"),
}
RULES = sorted({rule for rule, _, _ in EXPECTED})


def changed_line(fault):
    """The one line a fault rewrites, before and after, without indent."""
    pairs = [(a, b) for a, b in zip(fault.text.split("\n"), fault.replacement.split("\n")) if a != b]
    assert len(pairs) == 1, fault.row()
    return pairs[0][0].strip(), pairs[0][1].strip()


def build_and_run(source, folder, name):
    """Compiles a version of the fixture and answers (built, output)."""
    path = os.path.join(folder, name + ".cpp")
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(source)
    program = os.path.join(folder, name)
    built = subprocess.run([CXX, "-std=c++17", "-O0", "-w", "-o", program, path],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if built.returncode != 0:
        return False, built.stdout
    ran = subprocess.run([program], stdout=subprocess.PIPE, universal_newlines=True, timeout=60)
    return True, "%s (exit %d)" % (ran.stdout, ran.returncode)


class RuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.faults = generate_faults.faults_of_file(FIXTURE, RULES, None, ("native", "^fixture$"))
        with open(os.path.join(ROOT, FIXTURE), encoding="utf-8") as handle:
            cls.source = handle.read()

    def test_the_rules_write_exactly_the_listed_faults(self):
        written = {(fault.rule,) + changed_line(fault) for fault in self.faults}
        self.assertEqual(sorted(written - EXPECTED), [], "written but not listed")
        self.assertEqual(sorted(EXPECTED - written), [], "listed but not written")

    def test_each_fault_builds_and_changes_the_output(self):
        with tempfile.TemporaryDirectory() as folder:
            built, unchanged = build_and_run(self.source, folder, "unchanged")
            self.assertTrue(built, unchanged)
            variants = [self.source.replace(fault.text, fault.replacement) for fault in self.faults]
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                outcomes = list(pool.map(lambda item: build_and_run(item[1], folder, "fault%d" % item[0]),
                                         enumerate(variants)))
        for fault, (built, output) in zip(self.faults, outcomes):
            with self.subTest(fault=fault.row()):
                self.assertTrue(built, output)
                self.assertNotEqual(output, unchanged, "the fault changes nothing the fixture prints")

    def test_coordinates_move_in_drawing_code_only_and_times_everywhere(self):
        # (path, line, the names the step rule moves by one)
        cases = [
            ("gui/slider.cpp", "  draw(knob.left, knob.top);", ["knob.left", "knob.top"]),
            ("effects/widener/width_editor.cpp", "  place(size.x, size.y);", ["size.x", "size.y"]),
            ("effects/widener/delay_line.cpp", "  mix(highLeft, lowRight, x0);", []),
            ("effects/ducker/ducker_effect.cpp", "  hold = holdMs;", ["holdMs"]),
            ("framework/block_processor.cpp", "  read(buffer, offset, hold_ms);", ["offset", "hold_ms"]),
            ("gui/frame.cpp", "  show(items, Display::kMilliseconds);", []),
            ("gui/frame.cpp", "  void move(int left, int top);", []),
        ]
        for path, line, names in cases:
            with self.subTest(path=path, line=line):
                made = list(generate_faults.rule_step(line, [], path))
                self.assertEqual(sorted(line[start:end] for start, end, _, _ in made), sorted(names * 2))
                self.assertEqual(sorted(new for _, _, new, _ in made),
                                 sorted("%s %s" % (name, step) for name in names for step in ("+ 1", "- 1")))

    def test_a_fault_text_occurs_once(self):
        for fault in self.faults:
            self.assertEqual(self.source.count(fault.text), 1, fault.row())


class DigestTest(unittest.TestCase):
    """A relinked Windows program differs from the last only in its header's
    time stamp and checksum when its code is the same."""

    def program(self, stamp, checksum, code):
        header = 0x80
        data = bytearray(0x200)
        data[0:2] = b"MZ"
        data[0x3c:0x40] = header.to_bytes(4, "little")
        data[header:header + 4] = b"PE\0\0"
        data[header + 8:header + 12] = stamp.to_bytes(4, "little")
        data[header + 88:header + 92] = checksum.to_bytes(4, "little")
        data[0x180:0x180 + len(code)] = code
        return bytes(data)

    def digest(self, data):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "program.exe")
            with open(path, "wb") as handle:
                handle.write(data)
            return plant_faults.Build(folder, "windows", 1, None).digest(path)

    def test_link_time_and_checksum_are_ignored_and_code_is_not(self):
        base = self.digest(self.program(1000, 7, b"\x55\x89\xe5"))
        cases = [("another link time", self.program(2000, 7, b"\x55\x89\xe5"), True),
                 ("another checksum", self.program(1000, 9, b"\x55\x89\xe5"), True),
                 ("another code byte", self.program(1000, 7, b"\x55\x89\xe6"), False),
                 ("a changed header byte beside the time stamp",
                  self.program(1000, 7, b"\x55\x89\xe5")[:0x80 + 12] + b"\x01"
                  + self.program(1000, 7, b"\x55\x89\xe5")[0x80 + 13:], False)]
        for name, data, same in cases:
            with self.subTest(name):
                self.assertEqual(self.digest(data) == base, same)


class RenameTest(unittest.TestCase):
    """A row names a file as it was when the row was written; after the file
    moved (committed or not), the row reads the file where it is now, and a
    new file made under the old name keeps only the rows of its own text."""

    def git(self, folder, *arguments):
        subprocess.run(["git", "-c", "user.name=t", "-c", "user.email=t@t", *arguments], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def write(self, folder, path, text):
        os.makedirs(os.path.dirname(os.path.join(folder, path)) or folder, exist_ok=True)
        with open(os.path.join(folder, path), "w", encoding="utf-8") as handle:
            handle.write(text)

    def test_rows_follow_the_files_git_saw_move(self):
        moved = "int moved() { return 1; }\n" * 4
        with tempfile.TemporaryDirectory() as folder:
            self.git(folder, "init", "-q")
            self.write(folder, "effects/kernel.cpp", moved)
            self.write(folder, "effects/stays.cpp", "int stays() { return 2; }\n")
            self.git(folder, "add", "-A")
            self.git(folder, "commit", "-qm", "start")
            os.makedirs(os.path.join(folder, "effects/dsp"))
            self.git(folder, "mv", "effects/kernel.cpp", "effects/dsp/kernel.cpp")
            self.git(folder, "commit", "-qm", "first move")
            # A file of another text under the old name.
            self.write(folder, "effects/kernel.cpp", "int other() { return 3; }\n")
            self.git(folder, "add", "-A")
            self.git(folder, "commit", "-qm", "new file")
            # A second move, not committed.
            os.makedirs(os.path.join(folder, "effects/x/dsp"))
            self.git(folder, "mv", "effects/dsp/kernel.cpp", "effects/x/dsp/kernel.cpp")
            renames = plant_faults.fault_paths.Renames(folder)
            cases = [("moved twice", "effects/kernel.cpp", "return 1;", "effects/x/dsp/kernel.cpp"),
                     ("from the middle of the moves", "effects/dsp/kernel.cpp", "return 1;",
                      "effects/x/dsp/kernel.cpp"),
                     ("the new file under the old name", "effects/kernel.cpp", "return 3;", "effects/kernel.cpp"),
                     ("never moved", "effects/stays.cpp", "return 2;", "effects/stays.cpp"),
                     ("unknown to git", "effects/none.cpp", "return 4;", "effects/none.cpp")]
            for name, path, text, expected in cases:
                with self.subTest(name):
                    self.assertEqual(renames.current(path, text), expected)

    def test_rows_follow_code_that_moved_to_another_file(self):
        with tempfile.TemporaryDirectory() as folder:
            self.git(folder, "init", "-q")
            self.write(folder, "lv2/table.cpp", "int ducker() { return 1; }\nint widener() { return 2; }\n")
            self.git(folder, "add", "-A")
            self.git(folder, "commit", "-qm", "start")
            # The table split in two: no rename, the code moved.
            self.write(folder, "lv2/table.cpp", "int widener() { return 2; }\n")
            self.write(folder, "effects/ducker/lv2/ports.cpp", "int ducker() { return 1; }\n")
            self.write(folder, "tests/ducker_test.cpp", "int other() { return 1; }\n")
            self.write(folder, "effects/a.cpp", "int twice() { return 5; }\n")
            self.write(folder, "effects/b.cpp", "int twice() { return 5; }\n")
            self.git(folder, "add", "-A")
            renames = plant_faults.fault_paths.Renames(folder)
            cases = [("to the one file that holds it", "lv2/table.cpp", "return 1;", "effects/ducker/lv2/ports.cpp"),
                     ("still where it was", "lv2/table.cpp", "return 2;", "lv2/table.cpp"),
                     ("held by two files: left as it is", "lv2/table.cpp", "return 5;", "lv2/table.cpp"),
                     ("never in a test", "lv2/gone.cpp", "int other()", "lv2/gone.cpp")]
            for name, path, text, expected in cases:
                with self.subTest(name):
                    self.assertEqual(renames.current(path, text), expected)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CXX = sys.argv.pop(1)
    unittest.main(verbosity=1)
