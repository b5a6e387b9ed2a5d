#!/usr/bin/env python3
"""scripts/lang-coverage on the shipped language files and on small broken copies of them: the
shipped German must cover every text of the windows, the English file must only name texts the
program has, and each kind of fault must be caught and named."""
import importlib.machinery
import os
import re
import subprocess
import sys
import tempfile
import types
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "lang-coverage")
GERMAN = os.path.join(ROOT, "lang", "German")
ENGLISH = os.path.join(ROOT, "lang", "English")


def load_script():
    loader = importlib.machinery.SourceFileLoader("lang_coverage", SCRIPT)
    module = types.ModuleType("lang_coverage")
    module.__file__ = SCRIPT
    loader.exec_module(module)
    return module


def run(*arguments):
    done = subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True, text=True)
    return done.returncode, done.stdout


def without(path, keys):
    """A copy of a language file without the entries of `keys`."""
    with open(path, encoding="utf-8") as f:
        lines = [line for line in f if line.split("=", 1)[0] not in keys]
    copy = tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".lng", delete=False)
    copy.writelines(lines)
    copy.close()
    return copy.name


def written(text):
    copy = tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".lng", delete=False)
    copy.write(text)
    copy.close()
    return copy.name


class ShippedFiles(unittest.TestCase):
    def test_german_has_every_text_of_every_window(self):
        status, output = run(GERMAN)
        self.assertEqual(status, 0, "texts without German:\n" + output)

    def test_english_names_only_texts_of_the_program(self):
        status, output = run("--partial", ENGLISH)
        self.assertEqual(status, 0, output)


class EnglishOnLinux(unittest.TestCase):
    # Words of another desktop, and the misspellings the program's own texts carry.
    FOREIGN = re.compile(r"\bwindows\b|explorer|successfuly|occured|\bMicrosoft\b|\bregistry\b|"
                         r"\.exe\b|Control Panel|My Computer|Recycle Bin", re.I)

    def test_no_text_reads_as_another_system(self):
        coverage = load_script()
        english = coverage.language_entries(ENGLISH)
        shown = {english.get(text, text) for text in coverage.program_texts(loose=True)}
        self.assertEqual(sorted(text for text in shown if self.FOREIGN.search(text)), [])


class MissingTexts(unittest.TestCase):
    # One text of each kind of place that shows texts: the utility library's runner, the
    # wizard frame's buttons, a list a loop fills, the key names, message box buttons.
    CASES = [
        ("runner dialog label", "Total progress", "utilities/builder/CBuilderDlg.cpp"),
        ("wizard button", "&Next >", "gui/wizard/CWizard.cpp"),
        ("file system list", "NTFS (Recommended)", "gui/creation/tWzdInterface.cpp"),
        ("key name", "Num +", "gui/core/options/HotKeyCodes.cpp"),
        ("message box button", "Yes", "platform/ui/src/Dialogs.cpp"),
        ("progress dialog", "Processing %d of %d ...", "utilities/progress/CProgressDialog.cpp"),
        ("a lower-case word handed to translate", "bytes", "gui/tools/WipeManager.cpp"),
    ]

    def test_each_missing_text_is_named_with_its_place(self):
        trimmed = without(GERMAN, {text for _, text, _ in self.CASES})
        try:
            status, output = run(trimmed)
        finally:
            os.unlink(trimmed)
        self.assertEqual(status, 1)
        for name, text, where in self.CASES:
            with self.subTest(name):
                lines = [line for line in output.splitlines() if line.endswith(" %s=" % text)]
                self.assertEqual(len(lines), 1, output)
                self.assertTrue(lines[0].startswith(where + ":"), lines[0])


class PartialFileFaults(unittest.TestCase):
    CASES = [
        ("a key the program does not have", "Explor=Open\n", "no such text in the program: Explor="),
        ("a translation that is another entry's text",
         "Explore=Quit\nQuit=Close Quorlin\n",
         "translation is another entry's text: Explore=Quit"),
    ]

    def test_each_fault_is_named(self):
        for name, text, expected in self.CASES:
            with self.subTest(name):
                path = written(text)
                try:
                    status, output = run("--partial", path)
                finally:
                    os.unlink(path)
                self.assertEqual(status, 1)
                self.assertIn(expected, output.splitlines())

    def test_a_sound_entry_passes(self):
        path = written("; comment\n[section]\nExplore=Open in File Manager\n")
        try:
            self.assertEqual(run("--partial", path), (0, ""))
        finally:
            os.unlink(path)


if __name__ == "__main__":
    unittest.main()
