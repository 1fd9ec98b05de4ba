"""The READMEs' examples as a reader copies them.

  readme_examples.py csharp BIN_DIR README...  the C# block, compiled with Mono's mcs and run
                                              with mono against the native library and ipatsim
  readme_examples.py python BIN_DIR README...  the Python block, run with this interpreter
  readme_examples.py vba HEADER README...      the VBA Declare lines and calls against the header

The block of the first README is the one used; every other README must hold
the same code, comments aside. csharp and python run through
tests/support/with-ipatsim; the base directory they get is their first
argument.
"""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request

BETS_XML = """<?xml version="1.0" encoding="shift-jis"?>
<ipat>
<data><date>20090329</date><course>6</course><race>11</race><kind>UMATAN</kind><how>WHEEL1</how><money>100</money><buy>05-0102030708</buy></data>
<data><date>20090329</date><course>6</course><race>1</race><kind>TAN</kind><how>NORMAL</how><money>200</money><buy>03</buy></data>
</ipat>
"""
# The bets of both examples as the simulator records them.
PLACED = [(6, 11, "UMATAN", 100), (6, 1, "TAN", 200)]

COMMENT = {"csharp": r"//.*$", "python": r"#.*$", "vb": r"'.*$"}

failures = []
checks = []


def check(what, ok, detail=""):
    checks.append(what)
    print(("ok - " if ok else "FAILED - ") + what)
    if not ok:
        failures.append(what)
        if detail:
            print("  | " + str(detail).replace("\n", "\n  | "))


def block(readme, language):
    text = pathlib.Path(readme).read_text(encoding="utf-8")
    found = re.findall(r"^```" + language + r"\n(.*?)^```$", text, re.S | re.M)
    if len(found) != 1:
        sys.exit("%s: %d %s blocks, expected one" % (readme, len(found), language))
    return found[0]


def the_example(language, readmes):
    """The block of the first README; the others must agree with it."""
    code = block(readmes[0], language)

    def bare(c):
        return [re.sub(COMMENT[language], "", line).rstrip() for line in c.splitlines()]

    for other in readmes[1:]:
        check("%s holds the %s example of %s" % (os.path.basename(other), language, os.path.basename(readmes[0])),
              bare(block(other, language)) == bare(code))
    return code


def simulator(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    with urllib.request.urlopen(urllib.request.Request(os.environ["IPATSIM_HTTP_URL"] + path, data=data)) as r:
        return json.loads(r.read())


def base_directory(bin_dir, work):
    """A base directory of the native build's library and driver for the simulator."""
    base = work / "base"
    base.mkdir()
    shutil.copy(bin_dir / "libbetpilot.so", base / "libbetpilot.so")
    shutil.copy(bin_dir / "NAVIBOT.exe", base / "NAVIBOT.exe")
    (base / "NAVIBOT.ini").write_text("[HTTP]\nCA_FILE=%s\n" % os.environ["IPATSIM_CA_FILE"])
    (base / "BETPILOT.ini").write_text(
        "[DLL]\nMODE=1\nACCOUNT_DIR={0}\n[URL]\nIPAT_TOP={1}\nIPAT={2}\nINFO={2}\nACCOUNT={2}\n".format(
            base / "accounts", os.environ["IPATSIM_HTTP_URL"], os.environ["IPATSIM_HTTPS_URL"]))
    simulator("/__sim/reset", {})
    return base


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def check_ledger():
    votes = simulator("/__sim/ledger")["votes"]
    bets = [(b["course"], b["race"], b["kind"], b["yen"]) for v in votes for b in v["bets"]]
    check("the simulator recorded the example's bets once", bets == PLACED, bets)


def csharp(bin_dir, readmes, work):
    (work / "example.cs").write_text(the_example("csharp", readmes), encoding="utf-8")
    status, out, err = run(["mcs", "-out:example.exe", "example.cs"], work)
    check("the C# example compiles with Mono's mcs", status == 0, out + err)
    if status != 0:
        return
    base = base_directory(bin_dir, work)
    # Mono finds the native library for the DLL's name through the map.
    (work / "example.exe.config").write_text(
        '<configuration>\n  <dllmap dll="BETPILOT.DLL" target="%s"/>\n</configuration>\n' % (base / "libbetpilot.so"))
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    status, out, err = run(["mono", "example.exe", str(base)], work, env)
    check("it runs with mono and ends well", status == 0, err)
    lines = out.splitlines()
    want = ["config: 0", "740: 0 100,000円", "320: 0 batch 1: 0", "720: 0 receipt 1: 0001", "999: 100"]
    check("config, 740 read with get_xmldat_s, a 320, its receipt and an error code", lines == want,
          "\n".join(lines) + "\n" + err)
    check("no message of the library", "message" not in err and "NAVIBOT" not in err, err)
    check_ledger()


def python(bin_dir, readmes, work):
    (work / "example.py").write_text(the_example("python", readmes), encoding="utf-8")
    base = base_directory(bin_dir, work)
    # The example's request file lies in its current directory, not the base directory.
    (work / "bets.xml").write_bytes(BETS_XML.encode("cp932"))
    root = pathlib.Path(__file__).resolve().parents[2]
    env = dict(os.environ, PYTHONPATH=str(root / "bindings" / "python"), PYTHONIOENCODING="utf-8",
               PYTHONDONTWRITEBYTECODE="1")
    status, out, err = run([sys.executable, "example.py", str(base)], work, env)
    check("the Python example runs and ends well", status == 0, out + err)
    lines = out.splitlines()
    check("its progress handler sees the steps", "0 IPAT制御開始" in lines and "100 IPAT制御終了" in lines, out)
    check("740 read with get", "100,000円" in lines, out)
    check("the 320 and its first batch", any(re.fullmatch(r"(0|ResultCode\.OK) 0", line) for line in lines), out)
    check("the error code raised with its meaning",
          any(re.match(r"(100|ResultCode\.ERR_ARGUMENT) invalid argument", line) for line in lines), out)
    check_ledger()


# The VBA types of the header's C types: (passing, type).
VBA_OF_C = {
    "int32_t": ("ByVal", "Long"),
    "int32_t*": ("ByRef", "Long"),
    "const char*": ("ByVal", "String"),  # a copy in the system's code page
    "char*": ("ByVal", "String"),  # a buffer the caller filled: written in place
    "void*": ("ByVal", "LongPtr"),
}


def header_functions(header):
    text = pathlib.Path(header).read_text(encoding="utf-8")
    functions = {}
    for result, name, params in re.findall(r"BETPILOT_API\s+([\w ]+\*?)\s*BETPILOT_CALL\s+(\w+)\(([^)]*)\);", text):
        types = []
        for param in params.split(","):
            param = " ".join(param.split())
            types.append(re.sub(r"\s*\*\s*", "*", re.sub(r"\s*\w+$", "", param)).strip())
        functions[name] = (result.strip(), types)
    return functions


def top_level_arguments(text):
    """The arguments of a call whose "(" text starts after, counted at the top level."""
    depth, count, quoted = 0, 1, False
    for i, c in enumerate(text):
        if c == '"':
            quoted = not quoted
        elif quoted:
            continue
        elif c == "(":
            depth += 1
        elif c == ")":
            if depth == 0:
                return count if text[:i].strip() else 0
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return -1


def vba(header, readmes):
    code = the_example("vb", readmes).replace(" _\n", " ")
    functions = header_functions(header)
    check("the header's entry points are read", "ipat_call_s" in functions and len(functions) >= 10, functions)
    declares = re.findall(r'^(?:Private |Public )?Declare PtrSafe Function (\w+) Lib "([^"]+)" \((.*)\) As (\w+)$',
                          code, re.M)
    check("the example declares functions", len(declares) >= 3, code)
    for name, lib, params, result in declares:
        check("%s comes from BETPILOT.DLL" % name, lib.upper().endswith("BETPILOT.DLL"), lib)
        if name not in functions:
            check("%s is an entry point of the header" % name, False)
            continue
        c_result, c_types = functions[name]
        check("%s returns Long (int32_t)" % name, c_result == "int32_t" and result == "Long", (c_result, result))
        declared = [re.fullmatch(r"(ByVal|ByRef) (\w+) As (\w+)", p.strip()) for p in params.split(",")]
        check("%s takes the header's %d arguments" % (name, len(c_types)),
              len(declared) == len(c_types) and all(declared), params)
        for i, (d, c_type) in enumerate(zip(declared, c_types)):
            if d:
                check("%s argument %d (%s) is %s %s" % ((name, i + 1, c_type) + VBA_OF_C.get(c_type, ("?", "?"))),
                      (d.group(1), d.group(3)) == VBA_OF_C.get(c_type), d.group(0))
        calls = re.findall(r"\b" + name + r"\((.*)$", code, re.M)
        calls = [c for c in calls if "Lib " not in c and "ByVal" not in c]
        if calls:
            check("%s is called with %d arguments" % (name, len(c_types)),
                  all(top_level_arguments(c) == len(c_types) for c in calls), calls)


def main():
    kind, where, readmes = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3:]
    if kind == "vba":
        vba(where, readmes)
    else:
        with tempfile.TemporaryDirectory(prefix="betpilot-readme-") as work:
            {"csharp": csharp, "python": python}[kind](where, readmes, pathlib.Path(work))
    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    sys.exit(1 if failures or not checks else 0)


if __name__ == "__main__":
    main()
