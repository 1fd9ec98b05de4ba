"""The result codes' check finds each kind of disagreement it is there for.

  check_result_codes_test.py --table FILE --header FILE --python FILE --readme-ja FILE ...

With the same arguments as check_result_codes.py: copies of the files, each
broken in one way, must make the check fail naming that disagreement; the
copies as they are must pass.
"""

import argparse
import contextlib
import io
import os
import pathlib
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_result_codes  # noqa: E402

PLACES = ["table", "header", "python", "readme-ja", "readme-en", "docs-ja", "docs-en"]
FILES = {}


def row(code):
    """The README table row of a code, up to its meaning cell."""
    return r"^\| %s \| " % re.escape(str(code))


# (what is broken, place, pattern, replacement, what the check must say)
BREAKAGES = [
    ("a value of the header differs from the Python module's", "header", r"BETPILOT_ERR_LIMIT = 306",
     "BETPILOT_ERR_LIMIT = 316", "ERR_LIMIT is 306, BETPILOT_ERR_LIMIT is 316"),
    ("two macros have one value", "header", r"BETPILOT_ERR_LIMIT = 306", "BETPILOT_ERR_LIMIT = 305",
     "BETPILOT_ERR_TRANSITION and BETPILOT_ERR_LIMIT are both 305"),
    ("a macro of the table is not in the header", "header", r"\n *BETPILOT_ERR_TRANSITION = 305,[^\n]*", "",
     "BETPILOT_ERR_TRANSITION is missing"),
    ("the header has a code the table lacks", "header", r"(BETPILOT_ERR_NO_FILE = 900,)",
     r"BETPILOT_ERR_SPARE = 950, /* spare */\n    \1", "BETPILOT_ERR_SPARE is not a result code"),
    ("a comment of the header means something else", "header", r"/\* purchase limit exceeded \*/",
     "/* purchase limit reached */", "the comment of BETPILOT_ERR_LIMIT"),
    ("the table lacks a code of the header", "table", r"\{BETPILOT_ERR_LOGIN_IMPOSSIBLE,[^}]*\},", "",
     "BETPILOT_ERR_LOGIN_IMPOSSIBLE is not a result code"),
    ("the table's text changed and nothing else", "table", r'"the odds of that race are not announced yet"',
     '"the odds of that race are withdrawn"', "the meaning of code 303"),
    ("a member of the Python module has another value", "python", r"ERR_BUSY = 920", "ERR_BUSY = 921",
     "ERR_BUSY is 921, BETPILOT_ERR_BUSY is 920"),
    ("a member of the Python module is missing", "python", r"\n *ERR_NO_PAGE = 990", "", "ERR_NO_PAGE is missing"),
    ("a member of the Python module has another name", "python", r"ERR_SESSION = 304", "ERR_SESSION_LOST = 304",
     "ERR_SESSION is missing"),
    ("a code is missing from the English README", "readme-en", row(306) + r"[^\n]*\n", "", "code 306 is missing"),
    ("the English README has a code the library lacks", "readme-en", "(" + row(999) + ")",
     r"| 400 | not a code | no |\n\1", "code 400 is not a result code"),
    ("the Japanese README gives a code another meaning", "readme-ja", row(307) + r"[^|]*",
     "| 307 | 投票を取り消しました ", "README.md: the meaning of code 307"),
    ("the English README swaps two meanings", "readme-en", r"(?s)(" + row(305) + r")([^|]*)(.*?" + row(306) + r")([^|]*)",
     r"\1\4\3\2", "the meaning of code 305"),
    ("a code is missing from the Japanese list of codes", "docs-ja", r"\n- `930` [^\n]*", "", "code 930 is missing"),
    ("the English list of codes gives a code another meaning", "docs-en", r"- `-1` [^\n]*",
     "- `-1` the browser driver crashed", "the meaning of code -1"),
]


def run_check(paths):
    args = []
    for place in PLACES:
        args += ["--" + place, str(paths[place])]
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = check_result_codes.main(args)
    return status, out.getvalue()


class CheckFindsDisagreements(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.paths = {}
        for place, path in FILES.items():
            self.paths[place] = self.dir / place / os.path.basename(path)
            self.paths[place].parent.mkdir()
            shutil.copyfile(path, self.paths[place])

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_the_files_as_they_are_agree(self):
        status, out = run_check(self.paths)
        self.assertEqual(status, 0, out)
        self.assertEqual(out.count("agrees: "), len(PLACES), out)

    def test_each_breakage_is_named(self):
        for what, place, pattern, replacement, said in BREAKAGES:
            with self.subTest(what):
                path = self.paths[place]
                kept = path.read_text(encoding="utf-8")
                broken, n = re.subn(pattern, lambda m: m.expand(replacement), kept, count=1, flags=re.M)
                self.assertEqual(n, 1, "the breakage does not apply to %s any more: %s" % (FILES[place], pattern))
                path.write_text(broken, encoding="utf-8")
                try:
                    status, out = run_check(self.paths)
                finally:
                    path.write_text(kept, encoding="utf-8")
                self.assertEqual(status, 1, out)
                self.assertIn("result codes disagree: ", out)
                self.assertIn(said, out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for place in PLACES:
        parser.add_argument("--" + place, required=True)
    known, rest = parser.parse_known_args()
    FILES.update({place: getattr(known, place.replace("-", "_")) for place in PLACES})
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
