"""The READMEs' examples as a reader copies them.

  readme_examples.py csharp BIN_DIR README...  the C# block, compiled with Mono's mcs and run
                                              with mono, the map of the xml block beside it
  readme_examples.py python BIN_DIR README...  the Python block, run with this interpreter
  readme_examples.py vba HEADER README...      the VBA Declare lines and calls against the header

The block of the first README is the one used; every other README must hold
the same code, comments aside. csharp and python run against the sandbox of
BIN_DIR (betpilot sandbox, as the READMEs start it), whose folder they get
as their first argument in the place of the READMEs' /tmp/betpilot-try.
"""

import ctypes.util
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time
import urllib.request

# The bets of the C# example and of the sandbox's bets.xml (the Python
# example's) as the simulator records them.
PLACED_CSHARP = [(6, 11, "UMATAN", 100), (6, 1, "TAN", 200)]
PLACED_SANDBOX = PLACED_CSHARP + [(9, 2, "SANFUKU", 300)]
# The sandbox's folder as the READMEs name it on Linux.
README_FOLDER = "/tmp/betpilot-try"

COMMENT = {"csharp": r"//.*$", "python": r"#.*$", "vb": r"'.*$", "xml": r"<!--.*?-->"}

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


class Sandbox:
    """The sandbox of the build, started as the READMEs start it, on a free port."""

    def __init__(self, bin_dir, work):
        self.folder = work / "betpilot-try"
        self.out = open(work / "sandbox.out", "w+b")
        self.err = open(work / "sandbox.err", "w+b")
        env = dict(os.environ, HOME=str(work / "home"), XDG_RUNTIME_DIR="")
        (work / "home").mkdir()
        self.process = subprocess.Popen([str(bin_dir / "betpilot"), "sandbox", str(self.folder), "--port", "0"],
                                        cwd=work, env=env, stdout=self.out, stderr=self.err)
        self.url = None
        for _ in range(600):
            self.out.seek(0)
            found = re.search(rb"^what the simulator recorded: (http://127\.0\.0\.1:\d+)/__sim/ledger$",
                              self.out.read(), re.M)
            if found:
                self.url = found.group(1).decode()
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not self.url:
            self.out.seek(0)
            self.err.seek(0)
            said = self.out.read() + self.err.read()
            self.stop()
            sys.exit("the sandbox did not start:\n" + said.decode(errors="replace"))
        # What the sandbox stored there, which no example may write, not
        # even the same credentials again (the same bytes, a new time).
        self.settings = self.written()

    def written(self):
        ini = self.folder / "BETPILOT.ini"
        return ini.read_bytes(), ini.stat().st_mtime_ns

    def simulator(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        with urllib.request.urlopen(urllib.request.Request(self.url + path, data=data)) as r:
            return json.loads(r.read())

    def check_ledger(self, placed):
        votes = self.simulator("/__sim/ledger")["votes"]
        bets = [(b["course"], b["race"], b["kind"], b["yen"]) for v in votes for b in v["bets"]]
        check("the simulator recorded the example's bets once", bets == placed, bets)
        check("the example wrote nothing into the sandbox's BETPILOT.ini (its account, its addresses)",
              self.written() == self.settings)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=60)
        self.out.close()
        self.err.close()


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def csharp(bin_dir, readmes, work):
    (work / "example.cs").write_text(the_example("csharp", readmes), encoding="utf-8")
    status, out, err = run(["mcs", "-out:example.exe", "example.cs"], work)
    check("the C# example compiles with Mono's mcs", status == 0, out + err)
    if status != 0:
        return
    sandbox = Sandbox(bin_dir, work)
    try:
        # Mono finds the library for the DLL's name through the map printed
        # beside the example.
        config = the_example("xml", readmes)
        check("the map names the library the sandbox put into its folder",
              'target="%s/libbetpilot.so"' % README_FOLDER in config and (sandbox.folder / "libbetpilot.so").exists(),
              config)
        (work / "example.exe.config").write_text(config.replace(README_FOLDER, str(sandbox.folder)))
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        status, out, err = run(["mono", "example.exe", str(sandbox.folder)], work, env)
        check("it runs with mono against the sandbox and ends well", status == 0, err)
        lines = out.splitlines()
        want = ["740: 0 100,000円", "320: 0 batch 1: 0", "720: 0 receipt 1: 0001", "999: 100"]
        check("740 read with get_xmldat_s, a 320, its receipt and an error code", lines == want,
              "\n".join(lines) + "\n" + err)
        check("no message of the library", "message" not in err and "NAVIBOT" not in err, err)
        sandbox.check_ledger(PLACED_CSHARP)
    finally:
        sandbox.stop()


def python(bin_dir, readmes, work):
    (work / "example.py").write_text(the_example("python", readmes), encoding="utf-8")
    sandbox = Sandbox(bin_dir, work)
    try:
        root = pathlib.Path(__file__).resolve().parents[2]
        env = dict(os.environ, PYTHONPATH=str(root / "bindings" / "python"), PYTHONIOENCODING="utf-8",
                   PYTHONDONTWRITEBYTECODE="1")
        status, out, err = run([sys.executable, "example.py", str(sandbox.folder)], work, env)
        check("the Python example runs against the sandbox and ends well", status == 0, out + err)
        lines = out.splitlines()
        check("its progress handler sees the steps", "0 IPAT制御開始" in lines and "100 IPAT制御終了" in lines, out)
        check("740 read with get", "100,000円" in lines, out)
        check("the check of the sandbox's bets.xml: 7 combinations", "7 " in lines, out)
        check("the 320 and its first batch", any(re.fullmatch(r"(0|ResultCode\.OK) 0", line) for line in lines), out)
        check("the error code raised with its meaning",
              any(re.match(r"(100|ResultCode\.ERR_ARGUMENT) invalid argument", line) for line in lines), out)
        sandbox.check_ledger(PLACED_SANDBOX)
        # Without the library in the folder given (and none installed), the
        # module names that folder.
        if not ctypes.util.find_library("betpilot"):
            empty = work / "empty"
            empty.mkdir()
            status, out, err = run([sys.executable, "example.py", str(empty)], work, env)
            check("given a folder without the library, it names the folder",
                  status != 0 and "no libbetpilot.so in the base directory %s" % empty in err, err)
    finally:
        sandbox.stop()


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
    kind, where, readmes = sys.argv[1], pathlib.Path(sys.argv[2]).resolve(), sys.argv[3:]
    if kind == "vba":
        vba(where, readmes)
    else:
        with tempfile.TemporaryDirectory(prefix="betpilot-readme-") as work:
            {"csharp": csharp, "python": python}[kind](where, readmes, pathlib.Path(work))
    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    sys.exit(1 if failures or not checks else 0)


if __name__ == "__main__":
    main()
