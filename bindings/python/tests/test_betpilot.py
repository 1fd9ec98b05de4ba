"""The Python module against ipatsim with the native library.

Run through tests/support/with-ipatsim (IPATSIM_HTTP_URL, IPATSIM_HTTPS_URL,
IPATSIM_CA_FILE) with BETPILOT_LIBRARY naming libbetpilot.so and
BETPILOT_NAVIBOT naming NAVIBOT.exe; ctest does (test betpilot_python).
"""

import json
import os
import pathlib
import shutil
import tempfile
import unittest
import urllib.request

import betpilot
from betpilot import Betpilot, BetpilotError, ResultCode

BETS = """<?xml version="1.0" encoding="shift-jis"?>
<ipat>
<data><date>20090329</date><course>6</course><race>11</race><kind>UMATAN</kind><how>WHEEL1</how><money>100</money><buy>05-0102030708</buy></data>
<data><date>20090329</date><course>6</course><race>1</race><kind>TAN</kind><how>NORMAL</how><money>200</money><buy>03</buy></data>
<data><date>20090329</date><course>9</course><race>2</race><kind>SANFUKU</kind><how>BOX</how><money>300</money><buy>010203</buy></data>
</ipat>
"""
ACCOUNT = ("A1B2C3D4", "12345678", "1234", "5678")


def simulator(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    with urllib.request.urlopen(urllib.request.Request(os.environ["IPATSIM_HTTP_URL"] + path, data=data)) as r:
        return json.loads(r.read())


class BetpilotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = pathlib.Path(tempfile.mkdtemp(prefix="betpilot-python-"))
        shutil.copy(os.environ["BETPILOT_LIBRARY"], cls.base / "libbetpilot.so")
        shutil.copy(os.environ["BETPILOT_NAVIBOT"], cls.base / "NAVIBOT.exe")
        (cls.base / "NAVIBOT.ini").write_text("[HTTP]\nCA_FILE=%s\n" % os.environ["IPATSIM_CA_FILE"])
        # The account's lock and claims in the test's own folder; a lost
        # vote answer is looked for once, without waiting.
        (cls.base / "BETPILOT.ini").write_text(
            "[DLL]\nMODE=1\nACCOUNT_DIR=accounts\nVOTE_CHECK_WAIT_MS=0\n"
            "[URL]\nIPAT_TOP={0}\nIPAT={1}\nINFO={1}\nACCOUNT={1}\n".format(
                os.environ["IPATSIM_HTTP_URL"], os.environ["IPATSIM_HTTPS_URL"]))
        cls.bp = Betpilot(cls.base)
        cls.messages = []
        cls.bp.set_message_handler(lambda text, flags: cls.messages.append((text, flags)))

    @classmethod
    def tearDownClass(cls):
        cls.bp.set_message_handler(None)
        shutil.rmtree(cls.base, ignore_errors=True)

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        simulator("/__sim/reset", {})
        # A new day at the simulator: the library's records of the old one go.
        for name in ("BETPILOT.journal", "accounts"):
            shutil.rmtree(self.base / name, ignore_errors=True)
            if (self.base / name).is_file():
                (self.base / name).unlink()
        self.assertEqual(self.bp.config(*ACCOUNT), ResultCode.OK)
        del self.messages[:]

    def tearDown(self):
        self.assertEqual(self.messages, [])  # no message the test did not ask for

    def test_outline_is_a_decoded_document_and_get_reads_it(self):
        code, xml = self.bp.call(110)
        self.assertIs(code, ResultCode.OK)
        self.assertTrue(xml.startswith('<?xml version="1.0" encoding="shift-jis" ?>\r\n<ipat>\r\n'))
        # Elements are named as written, attributes included.
        self.assertEqual(self.bp.get(xml, '/ipat/data no="1"/course_name'), "中山")
        self.assertEqual(self.bp.get(xml, '/ipat/data no="1"/race no="1"/close_time'), "09:55")
        self.assertIsNone(self.bp.get(xml, "/ipat/nothing"))
        self.assertEqual(self.bp.get("<ipat>\r\n<a></a>\r\n</ipat>\r\n", "/ipat/a"), "")

    def test_bets_reach_the_ledger_and_read_back_through_the_receipts(self):
        steps = []
        self.bp.set_progress_handler(lambda label, percent: steps.append((label, percent)))
        try:
            code, result = self.bp.call(320, BETS)
        finally:
            self.bp.set_progress_handler(None)
        self.assertEqual(code, ResultCode.OK)
        self.assertIn('<result no="1">0</result>', result)
        self.assertEqual(steps[0], ("IPAT制御開始", 0))
        self.assertIn(("IPAT投票実行 1/1", 50), steps)
        self.assertEqual(steps[-1], ("IPAT制御終了", 100))
        ledger = simulator("/__sim/ledger")
        bets = [(b["course"], b["race"], b["kind"], b["yen"]) for v in ledger["votes"] for b in v["bets"]]
        self.assertEqual(bets, [(6, 11, "UMATAN", 100), (6, 1, "TAN", 200), (9, 2, "SANFUKU", 300)])
        self.assertEqual(self.bp.votes(), [("placed", ledger["votes"][0]["receipt"])])

        code, receipts = self.bp.call(720)
        self.assertEqual(code, ResultCode.OK)
        number = self.bp.get(receipts, '/ipat/data no="1"/no')
        self.assertEqual(number, "0001")
        # A request file given as a path, and a first buffer far too small for
        # the document: it still comes whole.
        # The path is relative to this process's current directory, which is
        # not the base directory the call runs in.
        request = pathlib.Path(self.scratch.name) / "receipts.xml"
        request.write_bytes(receipts.encode("cp932"))
        small = Betpilot(self.base, buffer_size=64)
        code, contents = small.call(730, pathlib.Path(os.path.relpath(request)))
        self.assertEqual(code, ResultCode.OK)
        self.assertGreater(len(contents.encode("cp932")), 64)
        self.assertTrue(contents.endswith("</ipat>\r\n"))
        self.assertEqual(self.bp.get(contents, "/ipat/no"), number)
        self.assertEqual(self.bp.get(contents, '/ipat/data no="1"/how'), "１着流し")
        self.assertEqual(self.bp.call(730, receipts), (code, contents))

    def test_an_unknown_outcome_is_in_the_journal_and_settled_by_hand(self):
        simulator("/__sim/fault", {"path": "/pw_070_i.cgi", "action": "drop"})
        code, result = self.bp.call(320, BETS)
        self.assertEqual(code, ResultCode.ERR_OUTCOME_UNKNOWN)
        self.assertEqual(self.bp.votes(), [("unknown", "")])
        line = [l for l in self.bp.journal().splitlines() if "結果不明" in l]
        self.assertEqual(len(line), 1)
        vote_id = line[0].rsplit("id=", 1)[1]
        # Repeated, the call takes the open vote's outcome: still unknown, nothing sent.
        self.assertEqual(self.bp.call(320, BETS)[0], ResultCode.ERR_OUTCOME_UNKNOWN)
        self.assertEqual(simulator("/__sim/ledger")["votes"], [])
        # A person finds it missing among the receipts and settles it.
        self.assertEqual(self.bp.settle(vote_id, placed=False), ResultCode.OK)
        self.assertIn("手動で確定", self.bp.advice())
        self.assertIn("id=" + vote_id, self.bp.journal())
        self.assertEqual(self.bp.settle(vote_id, placed=False), ResultCode.ERR_ARGUMENT)
        self.assertIn("settled already", self.bp.advice())
        # Proven not placed: the repetition sends it now.
        self.assertEqual(self.bp.call(320, BETS)[0], ResultCode.OK)
        self.assertEqual(len(simulator("/__sim/ledger")["votes"]), 1)

    def test_the_check_judges_bets_with_the_days_outline_and_sends_nothing(self):
        code, outline = self.bp.call(110)
        self.assertIs(code, ResultCode.OK)
        code, xml = self.bp.check(BETS, outline)
        self.assertIs(code, ResultCode.OK)
        self.assertEqual(self.bp.get(xml, "/ipat/check/combinations"), "7")  # 5 + 1 + 1
        self.assertEqual(self.bp.get(xml, '/ipat/batch no="1"/total'), "600")
        bad = BETS.replace("<kind>TAN</kind>", "<kind>UMAREN</kind>").replace(
            "<course>9</course><race>2</race>", "<course>7</course><race>1</race>")
        code, xml = self.bp.check(bad, outline)
        self.assertIs(code, ResultCode.ERR_ARGUMENT)
        self.assertEqual(self.bp.get(xml, '/ipat/data no="2"/element'), "kind")
        self.assertIn('<reason_en>unknown kind "UMAREN"; the kinds are TAN FUKU WAKU UMAFUKU WIDE UMATAN SANFUKU '
                      'SANTAN</reason_en>', xml)
        self.assertIn("1R", self.bp.get(xml, '/ipat/data no="3"/reason'))  # 中京 1R: sales closed
        self.assertIn("bet 2, batch 1, kind:", self.bp.advice())
        self.assertEqual(simulator("/__sim/ledger")["votes"], [])
        with self.assertRaises(BetpilotError) as caught:
            self.bp.call(320, bad, check=True)
        self.assertEqual(caught.exception.advice, self.bp.advice())
        self.assertEqual(simulator("/__sim/ledger")["votes"], [])

    def test_a_refusal_gives_its_code_meaning_and_advice_or_an_exception(self):
        self.assertEqual(self.bp.config("A1B2C3D4", "12345678", "9999", "5678"), ResultCode.OK)
        code, xml = self.bp.call(110)
        self.assertEqual((code, xml), (ResultCode.ERR_LOGIN_REFUSED, ""))
        self.assertIn("再実行して下さい。", self.bp.advice())
        self.assertEqual(self.bp.meaning(code), "login refused: wrong INET-ID, subscriber number, PIN or P-ARS number")
        self.assertIn("ログイン", self.bp.meaning(code, betpilot.JAPANESE))
        with self.assertRaises(BetpilotError) as caught:
            self.bp.call(110, check=True)
        self.assertEqual(caught.exception.code, ResultCode.ERR_LOGIN_REFUSED)
        self.assertEqual(caught.exception.advice, self.bp.advice())
        self.assertIn("301", str(caught.exception))

        self.assertEqual(self.bp.call(999), (ResultCode.ERR_ARGUMENT, ""))
        self.assertEqual(self.bp.advice(), "")  # the last call met no refusal page

    def test_messages_reach_the_handler_decoded(self):
        ini = self.base / "BETPILOT.ini"
        kept = ini.read_bytes()
        ini.unlink()
        ini.mkdir()  # the settings file cannot be written
        try:
            self.assertEqual(self.bp.config(*ACCOUNT), ResultCode.ERR_EXCEPTION)
            (text, flags), = self.messages
            self.assertTrue(text.endswith("BETPILOT.ini に書き込めません"))
            self.assertEqual(flags, 64)
            del self.messages[:]
            with self.assertRaises(BetpilotError) as caught:
                self.bp.config(*ACCOUNT, check=True)
            self.assertEqual(caught.exception.code, ResultCode.ERR_EXCEPTION)
            del self.messages[:]
        finally:
            ini.rmdir()
            ini.write_bytes(kept)

    def test_the_version_is_one_for_the_module_the_library_and_the_header(self):
        header = pathlib.Path(__file__).resolve().parents[3] / "library" / "include" / "betpilot.h"
        line = [l for l in header.read_text().splitlines() if l.startswith('#define BETPILOT_VERSION "')][0]
        version = line.split('"')[1]
        self.assertEqual(self.bp.version(), version)
        self.assertEqual(betpilot.__version__, version)

    def test_get_returns_a_value_of_any_length_and_refuses_a_broken_document(self):
        value = "値" * 70000  # 140,000 bytes in Shift-JIS
        self.assertEqual(self.bp.get("<ipat>\r\n<a>%s</a>\r\n</ipat>\r\n" % value, "/ipat/a"), value)
        with self.assertRaises(BetpilotError) as caught:
            self.bp.get("<ipat>\r\n<a>1</b>\r\n</ipat>\r\n", "/ipat/x")
        self.assertEqual(caught.exception.code, ResultCode.ERR_XML_STRUCTURE)


if __name__ == "__main__":
    unittest.main()
