"""Checks every place that lists the result codes against the library's table.

The table behind betpilot_result_text (its entries: the code's macro, the
Japanese text, the English text) is where each code's meaning lives; the
macros' values are those of the public header. Every other place must list
the same codes, and where it states what a code means, it says the library's
text word for word (more may stand around it):

  header       the result code enum: each macro with its value, the comment
               beside it holding the English text
  python       ResultCode of the Python module: the macro's name without
               BETPILOT_, the same value
  readme-ja    the README's table of codes (コード | 意味 | ...): the Japanese text
  readme-en    the English README's table (code | meaning | ...): the English text
  docs-ja      a "## 結果コード" list of "- `CODE` meaning" lines: the Japanese text
  docs-en      a "## Result codes" list of the same kind: the English text

  check_result_codes.py --table result_text.cpp --header betpilot.h [--PLACE FILE]...

Texts are compared without Markdown's marks (`, *) and white space, with
full-width forms of ASCII characters as ASCII and letters in one case. Prints the first disagreement and exits
with 1; prints what it checked and exits with 0 when every place agrees.
"""

import argparse
import ast
import re
import sys
import unicodedata


class Disagreement(Exception):
    pass


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def c_strings(text):
    """The value of adjacent C string literals (no escapes but \\" and \\\\ are used)."""
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', text)
    return "".join(re.sub(r"\\(.)", r"\1", p) for p in parts)


def table_entries(path):
    """[(macro, japanese, english)] in the table's order."""
    source = read(path)
    entries = []
    # { MACRO, "..." "...", "..." "..." },  (the texts hold no braces)
    for macro, body in re.findall(r"\{\s*(BETPILOT_[A-Z_]+)\s*,((?:\s*\"(?:[^\"\\]|\\.)*\"\s*,?)+)\s*\}", source):
        literals = re.findall(r'"(?:[^"\\]|\\.)*"(?:\s*"(?:[^"\\]|\\.)*")*', body)
        if len(literals) != 2:
            raise Disagreement("%s: the entry of %s does not hold two texts" % (path, macro))
        entries.append((macro, c_strings(literals[0]), c_strings(literals[1])))
    if not entries:
        raise Disagreement("%s: no entry {BETPILOT_..., \"Japanese\", \"English\"} found" % path)
    return entries


def header_codes(path):
    """{macro: (value, comment)} of the enum that holds BETPILOT_OK, in its order."""
    source = read(path)
    enum = re.search(r"enum\s*\{([^}]*\bBETPILOT_OK\b[^}]*)\}", source)
    if not enum:
        raise Disagreement("%s: no enum holding BETPILOT_OK" % path)
    codes = {}
    for name, value, comment in re.findall(r"(BETPILOT_[A-Z_]+)\s*=\s*(-?\d+)\s*,?\s*(?:/\*(.*?)\*/)?", enum.group(1),
                                           re.S):
        codes[name] = (int(value), " ".join(comment.split()))
    return codes


def python_codes(path):
    """{member: value} of the class ResultCode."""
    tree = ast.parse(read(path), path)
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name == "ResultCode":
            members = {}
            for item in node.body:
                if isinstance(item, ast.Assign) and len(item.targets) == 1 and isinstance(item.targets[0], ast.Name):
                    members[item.targets[0].id] = ast.literal_eval(item.value)
            return members
    raise Disagreement("%s: no class ResultCode" % path)


def split_row(line):
    cells = re.split(r"(?<!\\)\|", line.strip())
    return [c.strip() for c in cells[1:-1]]


def readme_table(path, first, second):
    """{code: meaning} of the Markdown table whose heading row starts with first | second."""
    lines = read(path).splitlines()
    found = None
    for i, line in enumerate(lines):
        if line.startswith("|") and split_row(line)[:2] == [first, second]:
            if found is not None:
                raise Disagreement("%s: two tables headed | %s | %s |" % (path, first, second))
            found = i
    if found is None:
        raise Disagreement("%s: no table headed | %s | %s |" % (path, first, second))
    rows = {}
    for line in lines[found + 2:]:
        if not line.startswith("|"):
            break
        cells = split_row(line)
        if not re.fullmatch(r"-?\d+", cells[0]):
            raise Disagreement("%s: a row of the codes' table that names no code: %s" % (path, line))
        rows[int(cells[0])] = cells[1]
    return rows


def docs_list(path, heading):
    """{code: meaning} of the "- `CODE` meaning" lines of the section with that heading."""
    lines = read(path).splitlines()
    if heading not in lines:
        raise Disagreement("%s: no section \"%s\"" % (path, heading))
    items = {}
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("#"):
            break
        item = re.match(r"- `(-?\d+)` (.*)$", line)
        if item:
            items[int(item.group(1))] = item.group(2)
    if not items:
        raise Disagreement("%s: the section \"%s\" lists no code" % (path, heading))
    return items


def plain(text):
    """text as compared: Markdown's marks left out, the full-width forms of
    ASCII characters as ASCII (（） as ()), white space left out (the READMEs
    set ASCII words apart from Japanese with spaces) and one case."""
    text = unicodedata.normalize("NFKC", text.replace("\\|", "|"))
    return re.sub(r"[`*\s]", "", text).casefold()


def label(key):
    return "code %d" % key if isinstance(key, int) else key


def same_codes(place, listed, expected):
    """listed and expected: codes or names; the first one missing on either side."""
    for key in expected:
        if key not in listed:
            raise Disagreement("%s: %s is missing" % (place, label(key)))
    for key in listed:
        if key not in expected:
            raise Disagreement("%s: %s is not a result code of the library's table" % (place, label(key)))


def states(place, code, meaning, text):
    if plain(text) not in plain(meaning):
        raise Disagreement("%s: the meaning of code %d differs from the library's text\n  library: %s\n  there:   %s" %
                           (place, code, text, meaning))


PLACES = {
    "readme-ja": (lambda path: readme_table(path, "コード", "意味"), 1),
    "readme-en": (lambda path: readme_table(path, "code", "meaning"), 2),
    "docs-ja": (lambda path: docs_list(path, "## 結果コード"), 1),
    "docs-en": (lambda path: docs_list(path, "## Result codes"), 2),
}


def check(args):
    entries = table_entries(args.table)
    names = [e[0] for e in entries]
    for name in names:
        if names.count(name) > 1:
            raise Disagreement("%s: %s has two entries" % (args.table, name))

    header = header_codes(args.header)
    same_codes("%s (its enum)" % args.header, header, names)
    by_code = {}
    for name, japanese, english in entries:
        value, comment = header[name]
        if value in by_code:
            raise Disagreement("%s: %s and %s are both %d" % (args.header, by_code[value][0], name, value))
        by_code[value] = (name, japanese, english)
        states("%s (the comment of %s)" % (args.header, name), value, comment, english)
    checked = ["%s: %d codes" % (args.table, len(entries)), "%s: macros, values, comments" % args.header]

    if args.python:
        members = python_codes(args.python)
        expected = {name[len("BETPILOT_"):]: value for value, (name, _, _) in by_code.items()}
        same_codes("%s (ResultCode)" % args.python, members, expected)
        for member, value in members.items():
            if value != expected[member]:
                raise Disagreement("%s (ResultCode): %s is %r, BETPILOT_%s is %d" %
                                   (args.python, member, value, member, expected[member]))
        checked.append("%s: names, values" % args.python)

    for place, (parse, column) in PLACES.items():
        path = getattr(args, place.replace("-", "_"))
        if not path:
            continue
        listed = parse(path)
        same_codes(path, listed, by_code)
        for code, (name, *texts) in by_code.items():
            states(path, code, listed[code], texts[column - 1])
        checked.append("%s: codes, meanings" % path)
    return checked


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--python")
    for place in PLACES:
        parser.add_argument("--" + place)
    args = parser.parse_args(argv)
    try:
        checked = check(args)
    except (Disagreement, OSError) as e:
        print("result codes disagree: %s" % e)
        return 1
    for line in checked:
        print("agrees: " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
