"""Loading the library: what a caller is told when it cannot be loaded.

No simulator and no Windows needed: the architecture of a DLL is read from
its PE header, here of small fixture files.
"""

import ctypes
import os
import pathlib
import tempfile
import unittest

import betpilot


def pe_file(path, machine):
    """A file with the headers of a PE image for machine, as far as the check reads."""
    dos = bytearray(64)
    dos[:2] = b"MZ"
    dos[60:64] = (128).to_bytes(4, "little")
    path.write_bytes(bytes(dos) + bytes(64) + b"PE\0\0" + machine.to_bytes(2, "little") + bytes(18))
    return path


class ArchitectureTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="betpilot-loading-")
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)

    def test_a_dll_of_the_other_architecture_is_named_with_both_and_the_folder_to_use(self):
        # machine | interpreter's bits | the DLL as named | the folder to use (None: it fits)
        cases = [
            (0x8664, 32, "64-bit (x64)", "x86"),
            (0x14C, 64, "32-bit (x86)", "x64"),
            (0x14C, 32, None, None),
            (0x8664, 64, None, None),
            (0xAA64, 64, "machine 0xaa64", "x64"),
        ]
        for machine, bits, named, folder in cases:
            with self.subTest(machine=hex(machine), bits=bits):
                dll = pe_file(self.dir / "BETPILOT.DLL", machine)
                message = betpilot._architecture_mismatch(str(dll), bits)
                if named is None:
                    self.assertIsNone(message)
                    continue
                # Japanese first, then English in parentheses.
                english = message[message.index(" (%s is a " % dll) + 2:]
                said = "%s is a %s library and this Python is %d-bit: " % (dll, named, bits)
                self.assertTrue(english.startswith(said), message)
                self.assertIn("the package's %s\\ folder" % folder, english)
                self.assertIn("made by %s\\betpilot.exe sandbox" % folder, english)
                self.assertTrue(message.startswith("%s は " % dll), message)

    def test_a_file_that_is_no_pe_image_is_not_judged(self):
        unsigned = pe_file(self.dir / "x", 0x14C).read_bytes().replace(b"PE\0\0", b"NE\0\0")
        for name, data in [("elf", b"\x7fELF" + bytes(60)), ("short", b"MZ"), ("empty", b""),
                           ("no PE signature", unsigned),
                           ("header past the end", b"MZ" + bytes(58) + (4096).to_bytes(4, "little"))]:
            with self.subTest(name):
                path = self.dir / "BETPILOT.DLL"
                path.write_bytes(data)
                self.assertIsNone(betpilot._architecture_mismatch(str(path), 32))
                self.assertIsNone(betpilot._architecture_mismatch(str(path), 64))
        self.assertIsNone(betpilot._architecture_mismatch(str(self.dir / "missing.dll"), 32))

    def test_the_load_error_on_windows_names_the_architectures(self):
        bits = ctypes.sizeof(ctypes.c_void_p) * 8
        other = pe_file(self.dir / "BETPILOT.DLL", 0x14C if bits == 64 else 0x8664)
        cause = OSError("[WinError 193] %1 is not a valid Win32 application")
        error = betpilot._load_error(str(other), str(self.dir), cause, windows=True)
        self.assertIsInstance(error, OSError)
        self.assertIn("this Python is %d-bit" % bits, str(error))
        # Its own architecture: another cause, told as it came.
        same = pe_file(self.dir / "BETPILOT.DLL", 0x8664 if bits == 64 else 0x14C)
        error = betpilot._load_error(str(same), str(self.dir), OSError("[WinError 126] not found"), windows=True)
        self.assertIn("cannot load %s: [WinError 126] not found" % same, str(error))


class MissingLibraryTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="betpilot-loading-")
        self.addCleanup(scratch.cleanup)
        self.dir = pathlib.Path(scratch.name)

    def test_a_base_directory_without_the_library_is_named(self):
        try:
            betpilot.Betpilot(self.dir)
        except OSError as e:
            self.assertIn("in the base directory %s, nor found by the system's search" % self.dir, str(e))
            self.assertTrue(str(e).startswith("libbetpilot.so がベースディレクトリ %s になく" % self.dir), str(e))
        else:
            self.skipTest("the system's search finds an installed library")

    def test_a_missing_base_directory_is_named(self):
        with self.assertRaises(FileNotFoundError) as caught:
            betpilot.Betpilot(self.dir / "betpilot-try")
        self.assertIn("no base directory %s" % (self.dir / "betpilot-try"), str(caught.exception))

    def test_a_library_that_cannot_be_loaded_is_named_with_the_cause(self):
        broken = self.dir / "libbetpilot.so"
        broken.write_bytes(b"not a library")
        with self.assertRaises(OSError) as caught:
            betpilot.Betpilot(self.dir)
        self.assertIn("cannot load %s: " % broken, str(caught.exception))
        with self.assertRaises(OSError) as caught:
            betpilot.Betpilot(self.dir, library=self.dir / "elsewhere.so")
        self.assertIn("cannot load %s: " % (self.dir / "elsewhere.so"), str(caught.exception))


if __name__ == "__main__":
    unittest.main()
