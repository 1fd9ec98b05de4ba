"""BETPILOT from Python: the library's C entry points through ctypes.

    import betpilot

    bp = betpilot.Betpilot(r"C:\\betpilot-try")  # NAVIBOT.exe, BETPILOT.ini, BETPILOT.DLL
    code, xml = bp.call(740)                     # balance
    if code == betpilot.ResultCode.OK:
        print(bp.get(xml, "/ipat/buy_limit_money"))
    code, xml = bp.check(open(r"C:\\betpilot-try\\bets.xml", "rb").read())  # the bet check: nothing is sent

The library's base directory is the current directory at the moment it is
loaded, and the progress window looks for the library file in the current
directory at every call: Betpilot loads the library and makes every call with
the base directory as the current directory, and puts the old one back
afterwards. A process loads the library once, so it has one base directory;
make one call at a time.

A library that cannot be loaded raises OSError naming the file or the folder
searched; on Windows, a BETPILOT.DLL of the other architecture than the
interpreter's (a 64-bit one in 32-bit Python, say) is named with both
architectures and the package's folder to take it from.

Texts go in and come out as str: requests, credentials and keys are encoded
to Shift-JIS (code page 932), documents and messages decoded from it. Bytes
are passed as they are.
"""

import ctypes
import enum
import os
import sys

__all__ = ["Betpilot", "BetpilotError", "ResultCode", "JAPANESE", "ENGLISH"]

JAPANESE = 0
ENGLISH = 1

_ENCODING = "cp932"
_WINDOWS = sys.platform == "win32"

# The version of this module, the library's it was made with; the library
# loaded tells its own with Betpilot.version().
__version__ = "1.1.0"
_FUNCTYPE = ctypes.WINFUNCTYPE if _WINDOWS else ctypes.CFUNCTYPE
_MessageHandler = _FUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32)
_ProgressHandler = _FUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32)


class ResultCode(enum.IntEnum):
    """The result codes of the entry points (betpilot.h)."""

    OK = 0
    ERR_DRIVER = -1
    ERR_ARGUMENT = 100
    ERR_XML_STRUCTURE = 110
    ERR_BUFFER_SMALL = 120
    ERR_CREDENTIALS = 200
    ERR_CLOSED = 300
    ERR_LOGIN_REFUSED = 301
    ERR_NO_INFORMATION = 302
    ERR_ODDS_NOT_READY = 303
    ERR_SESSION = 304
    ERR_TRANSITION = 305
    ERR_LIMIT = 306
    ERR_VOTE_REFUSED = 307
    ERR_LOGIN_IMPOSSIBLE = 308
    ERR_NO_FILE = 900
    ERR_BUSY = 920
    ERR_INTERRUPTED = 930
    ERR_OUTCOME_UNKNOWN = 980
    ERR_NO_PAGE = 990
    ERR_EXCEPTION = 999


def _code(value):
    try:
        return ResultCode(value)
    except ValueError:
        return value


class BetpilotError(Exception):
    """A non-zero result code, for callers who want an exception.

    code: the result code; meaning: what it means (English), meaning_ja: the
    same in Japanese; advice: the library's advice for a refusal page (300..308)
    or for a bet request that cannot be sent (100), else "".
    """

    def __init__(self, code, meaning, meaning_ja="", advice=""):
        self.code = _code(code)
        self.meaning = meaning
        self.meaning_ja = meaning_ja
        self.advice = advice
        text = "BETPILOT result %d: %s" % (int(code), meaning)
        if advice:
            text += " (%s)" % advice
        super().__init__(text)


def _bytes(text):
    if text is None:
        return b""
    if isinstance(text, bytes):
        return text
    return str(text).encode(_ENCODING)


def _path_bytes(path):
    # Absolute, since the calls run in the base directory; the library hands
    # paths to the system's narrow-character functions: the ANSI code page
    # on Windows, the file system's bytes elsewhere.
    path = os.path.abspath(os.fspath(path))
    if isinstance(path, bytes):
        return path
    return path.encode("mbcs") if _WINDOWS else os.fsencode(path)


def _decode(data):
    return data.decode(_ENCODING, errors="replace")


# The machine field of a PE file's header: the architecture and its pointer
# width (the package's folders are named after the architecture).
_MACHINES = {0x14C: ("x86", 32), 0x8664: ("x64", 64)}


def _pe_machine(path):
    """The machine field of the PE file at path, None for a file that is no PE file."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if len(head) < 64 or head[:2] != b"MZ":
                return None
            f.seek(int.from_bytes(head[60:64], "little"))
            pe = f.read(6)
    except OSError:
        return None
    if len(pe) < 6 or pe[:4] != b"PE\0\0":
        return None
    return int.from_bytes(pe[4:6], "little")


def _architecture_mismatch(path, bits=ctypes.sizeof(ctypes.c_void_p) * 8):
    """Why the library at path cannot be loaded into an interpreter of this
    many bits, Japanese first and English in parentheses; None when its
    architecture is the interpreter's or cannot be told."""
    machine = _pe_machine(path)
    if machine is None:
        return None
    name, library_bits = _MACHINES.get(machine, ("machine 0x%04x" % machine, None))
    if library_bits == bits:
        return None
    folder = "x86" if bits == 32 else "x64"
    shown = "%d-bit (%s)" % (library_bits, name) if library_bits else name
    shown_ja = "%dビット (%s)" % (library_bits, name) if library_bits else name
    return ("%s は %s のライブラリで、この Python は %dビットです。パッケージの %s\\ の BETPILOT.DLL を使うか、"
            "%s\\betpilot.exe sandbox で作ったフォルダを使ってください "
            "(%s is a %s library and this Python is %d-bit: take BETPILOT.DLL from the package's %s\\ folder, "
            "or use a base directory made by %s\\betpilot.exe sandbox)"
            % (path, shown_ja, bits, folder, folder, path, shown, bits, folder, folder))


def _load_error(library, base_dir, error, in_base=True, windows=_WINDOWS):
    """The OSError for a library that could not be loaded: it names the file,
    or (in_base: the library looked for in the base directory first) the
    folder searched; on Windows the architecture of a DLL that is not the
    interpreter's."""
    if os.path.isfile(library) or not in_base:
        mismatch = _architecture_mismatch(library) if windows else None
        if mismatch:
            return OSError(mismatch)
        return OSError("%s を読み込めません: %s (cannot load %s: %s)" % (library, error, library, error))
    name = os.path.basename(library)
    return OSError("%s がベースディレクトリ %s になく、システムの検索でも見つかりません: %s "
                   "(no %s in the base directory %s, nor found by the system's search: %s)"
                   % (name, base_dir, error, name, base_dir, error))


class _InDirectory:
    def __init__(self, directory):
        self.directory = directory

    def __enter__(self):
        self.previous = os.getcwd()
        os.chdir(self.directory)

    def __exit__(self, *exc):
        os.chdir(self.previous)


class Betpilot:
    """The library loaded for one base directory.

    base_dir: the folder with NAVIBOT.exe and BETPILOT.ini.
    library: the library file; by default the one in base_dir
    (BETPILOT.DLL on Windows, libbetpilot.so elsewhere), else the system's
    search for it.
    buffer_size: the first size of the result buffer; a larger document is
    fetched whole afterwards (never cut, never asked for twice).
    """

    def __init__(self, base_dir, library=None, buffer_size=1 << 20):
        self.base_dir = os.path.abspath(os.fspath(base_dir))
        self.buffer_size = buffer_size
        if not os.path.isdir(self.base_dir):
            raise FileNotFoundError("ベースディレクトリ %s がありません (no base directory %s)"
                                    % (self.base_dir, self.base_dir))
        given = searched = library
        if library is None:
            name = "BETPILOT.DLL" if _WINDOWS else "libbetpilot.so"
            library = searched = os.path.join(self.base_dir, name)
            if not os.path.exists(library):
                library = name if _WINDOWS else "libbetpilot.so.1"
        loader = ctypes.WinDLL if _WINDOWS else ctypes.CDLL
        try:
            with _InDirectory(self.base_dir):
                self._lib = loader(os.fspath(library))
        except OSError as e:
            raise _load_error(os.fspath(searched), self.base_dir, e, in_base=given is None) from e
        self._declare()
        self._message_handler = None
        self._progress_handler = None

    def _declare(self):
        lib = self._lib
        i32, p_i32, cp, vp = ctypes.c_int32, ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, ctypes.c_void_p
        for name, result, args in (
            ("ipat_call_s", i32, [i32, i32, cp, vp, i32, p_i32, cp]),
            ("ipat_config", i32, [cp, cp, cp, cp]),
            ("get_xmldat_s", i32, [cp, cp, vp, i32]),
            ("betpilot_last_document", i32, [vp, i32, p_i32]),
            ("betpilot_last_advice", i32, [vp, i32, p_i32]),
            ("betpilot_last_votes", i32, [vp, i32, p_i32]),
            ("betpilot_set_message_handler", None, [_MessageHandler, vp]),
            ("betpilot_set_progress_handler", None, [_ProgressHandler, vp]),
            ("betpilot_result_text", cp, [i32, i32]),
            ("betpilot_check_bets", i32, [i32, cp, cp, vp, i32, p_i32]),
            ("betpilot_settle_vote", i32, [cp, i32, cp]),
            ("betpilot_journal_text", i32, [vp, i32, p_i32]),
            ("betpilot_interrupt", None, []),
            ("betpilot_version", ctypes.c_char_p, []),
        ):
            function = getattr(lib, name)
            function.restype = result
            function.argtypes = args

    # ---- The three operations ------------------------------------------

    def call(self, code, request=None, log=None, check=False):
        """Carries out one IPAT operation: returns (result code, document).

        request: the request as text (str or bytes; for example a bet list,
        or a 720 document for 730), or a path (os.PathLike) of a file that
        holds it; None for codes that need none. log: a file for the call's
        two log lines. Relative paths are taken from the current directory
        of the caller, not from the base directory. The document is the result XML as str ("" when the
        call returned none). check=True raises BetpilotError for a non-zero
        result code instead.
        """
        if request is None:
            kind, data = 2, b""
        elif isinstance(request, os.PathLike):
            kind, data = 1, _path_bytes(request)
        else:
            kind, data = 2, _bytes(request)
        log_path = _path_bytes(log) if log is not None else b""
        buffer = ctypes.create_string_buffer(self.buffer_size)
        length = ctypes.c_int32(0)
        with _InDirectory(self.base_dir):
            result = self._lib.ipat_call_s(int(code), kind, data, buffer, len(buffer), ctypes.byref(length),
                                           log_path)
        if length.value <= len(buffer):
            document = buffer.raw[: length.value]
        else:
            document = self._fetch(self._lib.betpilot_last_document, length.value)
        if check:
            self._check(result)
        return _code(result), _decode(document)

    def check(self, request, outline=None):
        """The bet check: reads a bet request as 310 and 320 read it and judges
        every bet, sending nothing. Returns (result code, document): OK when
        every bet can be sent, ERR_ARGUMENT when one cannot (advice() names
        the first). request as for call(); outline: a 110 document (str or
        bytes) to judge the bets against the day as well."""
        if isinstance(request, os.PathLike):
            kind, data = 1, _path_bytes(request)
        else:
            kind, data = 2, _bytes(request)
        buffer = ctypes.create_string_buffer(self.buffer_size)
        length = ctypes.c_int32(0)
        with _InDirectory(self.base_dir):
            result = self._lib.betpilot_check_bets(kind, data, _bytes(outline), buffer, len(buffer),
                                                   ctypes.byref(length))
        if length.value <= len(buffer):
            document = buffer.raw[: length.value]
        else:
            document = self._fetch(self._lib.betpilot_last_document, length.value)
        return _code(result), _decode(document)

    def config(self, inet_id, member_no, pin, pars, check=False):
        """Stores the four credentials, scrambled, in BETPILOT.ini of the base directory."""
        with _InDirectory(self.base_dir):
            result = self._lib.ipat_config(_bytes(inet_id), _bytes(member_no), _bytes(pin), _bytes(pars))
        if check:
            self._check(result)
        return _code(result)

    def get(self, xml, key):
        """The text of the first element whose path is key ("/ipat/data/no"),
        None when there is none. A malformed document raises BetpilotError."""
        document = _bytes(xml)
        size = 4096
        while True:
            # Filled with a byte no Shift-JIS text starts with: a buffer the
            # library left untouched means that nothing matched.
            value = ctypes.create_string_buffer(b"\xff" * size, size)
            result = self._lib.get_xmldat_s(document, _bytes(key), value, size)
            if result != ResultCode.ERR_BUFFER_SMALL or size > len(document):
                break
            size *= 2
        self._check(result)
        if value.raw[:1] == b"\xff":
            return None
        return _decode(value.value)

    # ---- What the last call left ------------------------------------------

    def advice(self):
        """The library's advice for the refusal page the last call met, or for
        the first bet of a request that cannot be sent ("" for none)."""
        length = ctypes.c_int32(0)
        self._lib.betpilot_last_advice(None, 0, ctypes.byref(length))
        return _decode(self._fetch(self._lib.betpilot_last_advice, length.value)) if length.value else ""

    def votes(self):
        """What became of each batch of the last 310/320 call: a list of
        (status, receipt) in batch order, status "placed", "not_placed",
        "unknown" or "not_sent"; [] after any other call."""
        length = ctypes.c_int32(0)
        self._lib.betpilot_last_votes(None, 0, ctypes.byref(length))
        if not length.value:
            return []
        text = _decode(self._fetch(self._lib.betpilot_last_votes, length.value))
        out = []
        for record in text.split("<vote no=")[1:]:
            status = record.split("<status>", 1)[1].split("</status>", 1)[0]
            receipt = record.split("<receipt>", 1)[1].split("</receipt>", 1)[0]
            out.append((status, receipt))
        return out

    # ---- The vote journal ---------------------------------------------------

    def journal(self):
        """The vote journal of the base directory for a person: one line a
        batch with its id and what became of it, and the damaged records of
        the journal and of the account's claims. A file that cannot be read
        raises BetpilotError (its message names the file)."""
        length = ctypes.c_int32(0)
        with _InDirectory(self.base_dir):
            result = self._lib.betpilot_journal_text(None, 0, ctypes.byref(length))
            text = self._fetch(self._lib.betpilot_journal_text, length.value) if length.value else b""
        if result not in (ResultCode.OK, ResultCode.ERR_BUFFER_SMALL):
            raise BetpilotError(result, self.advice(), self.meaning(result, JAPANESE))
        return _decode(text)

    def settle(self, vote_id, placed, receipt=None):
        """Settles by hand an open vote of the journal (its id as journal()
        shows it) after looking at the day's receipts: placed (with its
        receipt number when known, which the vote then claims) or not. Returns
        the result code; advice() says what became of it, or why not."""
        with _InDirectory(self.base_dir):
            return _code(self._lib.betpilot_settle_vote(_bytes(vote_id), 1 if placed else 0, _bytes(receipt or "")))

    def version(self):
        """The version of the library loaded ("1.1.0")."""
        return _decode(self._lib.betpilot_version())

    def interrupt(self):
        """Asks the running call (of another thread) to stop at its next safe
        point: no batch begins after it. The call then returns the code of
        its last batch, or ERR_INTERRUPTED when that was 0."""
        self._lib.betpilot_interrupt()

    def meaning(self, code, language=ENGLISH):
        """What a result code means, in English (ENGLISH) or Japanese (JAPANESE)."""
        return _decode(self._lib.betpilot_result_text(int(code), language) or b"")

    # ---- Hooks ----------------------------------------------------------------

    def set_message_handler(self, handler):
        """handler(text, flags) gets every message instead of a message box
        (flags: 289 question, 48 exclamation, 64 information, 16 error);
        None restores the box (standard error outside Windows)."""
        self._message_handler = None
        if handler:
            self._message_handler = _MessageHandler(lambda _, text, flags: handler(_decode(text), flags))
        self._lib.betpilot_set_message_handler(self._message_handler or _MessageHandler(), None)

    def set_progress_handler(self, handler):
        """handler(label, percent) gets every progress step of a call (percent
        -1: the bar stays); None: none."""
        self._progress_handler = None
        if handler:
            self._progress_handler = _ProgressHandler(lambda _, text, percent: handler(_decode(text), percent))
        self._lib.betpilot_set_progress_handler(self._progress_handler or _ProgressHandler(), None)

    # ---- Helpers ----------------------------------------------------------------

    def _fetch(self, function, length):
        buffer = ctypes.create_string_buffer(length + 1)
        if function(buffer, len(buffer), None) != ResultCode.OK:
            return b""
        return buffer.raw[:length]

    def _check(self, result):
        if result != ResultCode.OK:
            raise BetpilotError(result, self.meaning(result, ENGLISH), self.meaning(result, JAPANESE),
                                self.advice() if 300 <= result <= 308 or result == ResultCode.ERR_ARGUMENT else "")
