"""Page values in the real window: numbers become text as the page's own String(x) writes them,
the external object reads as text, and an argument whose conversion to text throws fails the
call instead of arriving as an empty text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                     "number_texts.tsv")


def number_table():
    rows = []
    with open(TABLE, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                literal, text = line.split("\t")
                rows.append((literal, text))
    return rows


class PageValuesTest(ShellTestCase):

    def test_numbers_are_stored_and_passed_as_script_writes_them(self):
        rows = number_table()
        literals = ", ".join(literal for literal, _ in rows)
        s = self.shell(page("""
            var out = [];
            [%s].forEach(function (x, i) {
                var stored = external.OrvReg('n' + i, x);
                var written = external.OrvWriteFile2('n' + i + '.txt', x);
                out.push({page: String(x), stored: stored, reg: external.OrvReg('n' + i, ''),
                          written: written, file: external.OrvReadFile2('n' + i + '.txt')});
            });
            report(out);
        """ % literals))
        out = s.wait_reports(1)[0]
        self.assertEqual(len(out), len(rows))
        for (literal, text), got in zip(rows, out):
            with self.subTest(literal=literal):
                # The table is what the page's own script writes ...
                self.assertEqual(got["page"], text)
                # ... and the shell stores and passes the same text.
                self.assertIs(got["stored"], True)
                self.assertEqual(got["reg"], text)
                self.assertIs(got["written"], True)
                self.assertEqual(got["file"], text)

    def test_the_external_object_reads_as_text(self):
        s = self.shell(page("""
            report({
                string: caught(function () { return String(window.external); }),
                template: caught(function () { return `${window.external}`; }),
                concat: caught(function () { return '' + window.external; }),
                tag: Object.prototype.toString.call(window.external),
                still: typeof external.OrvReg,
            });
        """))
        r = s.wait_reports(1)[0]
        for key in ("string", "template", "concat"):
            self.assertEqual(r[key], {"value": "[object External]"}, key)
        self.assertEqual(r["tag"], "[object External]")
        self.assertEqual(r["still"], "function")

    def test_an_argument_whose_conversion_throws_fails_the_call(self):
        s = self.shell(page("""
            var bad = {toString: function () { throw new Error('no text here'); }};
            report({
                thrown: caught(function () { return external.OrvReg('k', bad); }),
                symbol: caught(function () { return external.OrvReg('k', Symbol('s')); }),
                text: caught(function () { return external.OrvWriteFile2('f.txt', bad); }),
                read: external.OrvReg('k', ''),
                exists: external.OrvFileExists('f.txt', -1),
                after: external.OrvReg('k', 'v') && external.OrvReg('k', ''),
            });
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["thrown"].get("message"), "no text here")
        self.assertIn("message", r["symbol"])
        self.assertNotIn("value", r["symbol"])
        self.assertEqual(r["text"].get("message"), "no text here")
        self.assertEqual(r["read"], "")
        self.assertIs(r["exists"], False)
        self.assertEqual(r["after"], "v")


if __name__ == "__main__":
    unittest.main()
