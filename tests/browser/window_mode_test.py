#!/usr/bin/python3
"""Window mode with a real browser: headless Chromium driven by Selenium.

The library is called through its command line front end (`betpilot`, or
`betpilot.exe` under Wine with the Windows NAVIBOT.exe), the driver opens its
session relay, and Chromium plays the person: it reads the confirmation
pages, types the PIN and the total and votes, follows the links of a screen
and closes it. Raw HTTP requests play the intruders. ipatsim runs around this
program (tests/support/with-ipatsim); its ledger lists every request that
reached the service.

    window_mode_test.py --bin BUILD/bin --platform linux|win32 --artifacts DIR [--runner WINE-RUN]

Screenshots of the confirmation page, of the main menu and of the relay's page
for a vote sent already go to DIR.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

INET_ID, SUBSCRIBER, PIN, PARS = "A1B2C3D4", "12345678", "1234", "5678"
HEARTBEAT_TIMEOUT_MS = 3000
ARGS = None


def env(name):
    value = os.environ.get(name, "")
    if not value:
        sys.exit(f"{name} is not set: run this through tests/support/with-ipatsim")
    return value


def sim_json(path, body=None):
    req = urllib.request.Request(env("IPATSIM_HTTP_URL") + path, data=body, method="POST" if body else "GET")
    with urllib.request.urlopen(req, timeout=10) as res:
        return json.loads(res.read())


def sim_requests():
    """The requests that reached the service since the last reset."""
    return [(r["method"], r["path"]) for r in sim_json("/__sim/ledger")["requests"]]


def bets_csv(count):
    """count win bets on Nakayama (course 6) of the simulator's day, on races
    without scratched horses: 100, 200 or 300 yen each."""
    races = [1, 2, 4, 5, 6, 8, 9, 10, 12]
    lines, money = [], []
    for i in range(count):
        money.append(100 * (1 + i % 3))
        lines.append(f"20090329,6,{races[i % len(races)]},TAN,NORMAL,{money[-1]},{1 + i % 9:02d},-")
    return "\r\n".join(lines) + "\r\n", money


class Base:
    """A base folder with the library, NAVIBOT.exe and the command line front
    end, set up as a user would set it up; a call runs in the background."""

    def __init__(self, http="", dll=""):
        """http, dll: further lines of NAVIBOT.ini's [HTTP] and BETPILOT.ini's [DLL]."""
        self.dir = tempfile.mkdtemp(prefix="window-mode-")
        windows = ARGS.platform.startswith("win")
        files = ["NAVIBOT.exe", "BETPILOT.DLL", "betpilot.exe"] if windows else ["NAVIBOT.exe", "libbetpilot.so",
                                                                                  "betpilot"]
        for name in files:
            shutil.copy2(os.path.join(ARGS.bin, name), self.dir)
        self.cli = ([ARGS.runner] if ARGS.runner else []) + [os.path.join(self.dir, files[2])]
        self.urls = os.path.join(self.dir, "urls.txt")
        self.log = os.path.join(self.dir, "navibot.log")
        if windows:
            browser = f"cmd.exe /c echo %URL%>>{self.host_path(self.urls)}"
        else:
            browser = f"sh -c 'echo \"$0\" >> {self.urls}' %URL%"
        with open(os.path.join(self.dir, "NAVIBOT.ini"), "w", newline="\r\n") as f:
            f.write(f"[HTTP]\nCA_FILE={self.host_path(env('IPATSIM_CA_FILE'))}\n{http}"
                    f"[WINDOW]\nBROWSER={browser}\nHEARTBEAT_TIMEOUT_MS={HEARTBEAT_TIMEOUT_MS}\n"
                    f"[LOG]\nFILE={self.host_path(self.log)}\n")
        https = env("IPATSIM_HTTPS_URL")
        with open(os.path.join(self.dir, "BETPILOT.ini"), "w", newline="\r\n") as f:
            # The account's lock in a folder of this test's, not the user's.
            f.write(f"[DLL]\nMODE=1\nACCOUNT_DIR={self.host_path(os.path.join(self.dir, 'accounts'))}\n{dll}"
                    f"[URL]\nIPAT_TOP={env('IPATSIM_HTTP_URL')}\nIPAT={https}\nINFO={https}\nACCOUNT={https}\n")
        subprocess.run(self.cli + ["config", INET_ID, SUBSCRIBER, PIN, PARS], cwd=self.dir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.call_process = None

    def host_path(self, path):
        return "Z:" + path.replace("/", "\\") if ARGS.platform.startswith("win") else path

    def start_call(self, code, bets=None):
        args = ["call", str(code)]
        if bets is not None:
            path = os.path.join(self.dir, "bets.csv")
            with open(path, "w", newline="") as f:
                f.write(bets)
            args += ["--file", self.host_path(path)]
        self.call_process = subprocess.Popen(self.cli + args, cwd=self.dir, stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE)

    def finish_call(self, timeout=60):
        out, err = self.call_process.communicate(timeout=timeout)
        return self.call_process.returncode, out.decode("cp932", "replace"), err.decode("utf-8", "replace")

    def recorded_urls(self):
        try:
            with open(self.urls, encoding="ascii") as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def next_url(self, seen, timeout=60):
        """The address NAVIBOT handed to the browser command after the first `seen`."""
        end = time.time() + timeout
        while time.time() < end:
            urls = self.recorded_urls()
            if len(urls) > seen:
                return urls[seen]
            if self.call_process and self.call_process.poll() is not None:
                raise AssertionError("the call ended before a browser was opened: " + repr(self.finish_call()))
            time.sleep(0.05)
        raise AssertionError("no browser was opened")

    def navibot_log(self):
        with open(self.log, encoding="cp932", errors="replace") as f:
            return f.read()

    def remove(self):
        if self.call_process and self.call_process.poll() is None:
            self.call_process.kill()
            self.call_process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def no_credentials(test, text, where):
    for secret in (INET_ID, SUBSCRIBER, f"p={PIN}", f"r={PARS}", SUBSCRIBER + PIN + PARS):
        test.assertNotIn(secret, text, f"{secret} in {where}")


class WindowMode(unittest.TestCase):
    driver = None

    @classmethod
    def setUpClass(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        cls.profile = tempfile.mkdtemp(prefix="chromium-")
        for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--window-size=800,600", f"--user-data-dir={cls.profile}"):
            options.add_argument(arg)
        cls.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.driver.set_page_load_timeout(60)
        os.makedirs(ARGS.artifacts, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        sim_json("/__sim/reset", b"{}")
        self.base = Base()
        self.addCleanup(self.base.remove)
        self.visited = []

    # -- the person at the browser ------------------------------------------

    def open(self, url):
        self.driver.get(url)
        self.after_navigation()

    def click(self, element):
        """Clicks something that leads to another page and waits for that page."""
        self.driver.execute_script("window.pageBeforeTheClick = true;")
        element.click()
        self.after_navigation()

    def after_navigation(self):
        def loaded(driver):
            try:
                return driver.execute_script(
                    "return !window.pageBeforeTheClick && document.readyState === 'complete';")
            except WebDriverException:  # between two pages
                return False
        WebDriverWait(self.driver, 30).until(loaded)
        self.visited.append(self.driver.current_url)

    def text(self):
        return self.driver.find_element(By.TAG_NAME, "body").text

    def link(self, label):
        return self.driver.find_element(By.LINK_TEXT, label)

    def check_bar(self):
        """The relay's bar is on the page, with its close control; it names no credential."""
        bar = self.driver.find_element(By.ID, "navibot-bar")
        self.assertEqual(self.driver.find_element(By.ID, "navibot-close").text, "閉じる")
        no_credentials(self, bar.get_attribute("outerHTML"), "the bar")

    def close_in_bar(self):
        self.click(self.driver.find_element(By.ID, "navibot-close"))
        self.assertIn("閉じました", self.driver.find_element(By.ID, "navibot-closed").text)

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(ARGS.artifacts, f"{ARGS.platform}-{name}.png"))

    def confirmation(self):
        """The bets and the total the confirmation page shows."""
        rows = self.driver.find_elements(By.XPATH, "//table[.//th[text()='式別・方式']]//tr[td[1][number(.)=number(.)]]")
        total = self.driver.find_element(By.XPATH, "//tr[th[text()='合計']]/td").text
        return [r.find_elements(By.TAG_NAME, "td")[5].text for r in rows], int(re.sub(r"\D", "", total))

    def vote(self, pin, total, screenshot=None):
        for name, value in (("p", pin), ("s", total)):
            field = self.driver.find_element(By.NAME, name)
            field.clear()
            field.send_keys(value)
        pin_field = self.driver.find_element(By.NAME, "p")
        self.assertEqual(pin_field.get_attribute("type"), "password")
        self.assertEqual(pin_field.get_attribute("autocomplete"), "new-password", "no offer to store the PIN")
        if screenshot:
            self.screenshot(screenshot)
        self.click(self.driver.find_element(By.XPATH, "//input[@type='submit'][@value='投票する']"))

    def finish(self):
        code, document, err = self.base.finish_call()
        log = self.base.navibot_log()
        for url in self.visited + self.base.recorded_urls():
            no_credentials(self, url, "a relay address")
        no_credentials(self, log, "NAVIBOT's log")
        return code, document, err, log

    # -- the tests ----------------------------------------------------------

    def test_310_two_batches_voted_by_the_person(self):
        bets, money = bets_csv(51)
        self.base.start_call(310, bets)
        for batch, (first, count) in enumerate(((0, 50), (50, 1)), start=1):
            self.open(self.base.next_url(batch - 1))
            self.check_bar()
            self.assertEqual(self.driver.title, "投票確認")
            shown, total = self.confirmation()
            self.assertEqual(shown, [f"{m:,}円" for m in money[first:first + count]])
            self.assertEqual(total, sum(money[first:first + count]))
            if batch == 1:
                # A wrong PIN, then a wrong total: the service refuses and records nothing.
                for pin, typed, refusal in ((PIN[::-1], total, "加入者番号、暗証番号、P-ARS番号が間違っています。"),
                                            (PIN, total + 100, "合計金額が一致しません。")):
                    self.vote(pin, str(typed))
                    self.assertIn(refusal, self.text())
                    self.assertEqual(sim_json("/__sim/ledger")["votes"], [])
                    self.driver.back()
                    self.after_navigation()
                    self.assertEqual(self.driver.title, "投票確認")
            self.vote(PIN, str(total), "confirmation" if batch == 2 else None)
            self.assertIn("投票を受け付けました。", self.text())
            receipt = self.driver.find_element(By.XPATH, "//tr[th[text()='受付番号']]/td").text
            self.assertEqual(receipt, f"{batch:04d}")
            self.check_bar()
            self.close_in_bar()
        code, document, err, log = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(re.findall(r'<result no="(\d)">(-?\d+)</result>', document), [("1", "0"), ("2", "0")])
        # What became of each batch: the receipts afterwards tell.
        self.assertEqual(re.findall(r"batch (\d): ([^\r\n]*)", err), [("1", "placed 0001"), ("2", "placed 0002")])
        ledger = sim_json("/__sim/ledger")
        self.assertEqual([(v["receipt"], len(v["bets"]), v["total"]) for v in ledger["votes"]],
                         [("0001", 50, sum(money[:50])), ("0002", 1, money[50])])
        self.assertEqual([c["executed"] for c in ledger["confirmations"]], [True, True])
        self.assertEqual(log.count("relay: the person closed the session in the browser"), 2)

    def test_310_a_vote_goes_out_once(self):
        """Reloading the acceptance page, voting again after going back and
        voting from a second tab place no second vote; the relay's page says
        so with the vote's receipt number and leads to the day's receipts."""
        bets, money = bets_csv(2)
        self.base.start_call(310, bets)
        self.open(self.base.next_url(0))
        confirmation_url = self.driver.current_url
        self.vote(PIN, str(sum(money)))
        self.assertIn("投票を受け付けました。", self.text())

        def sent_once(what):
            self.assertEqual(self.driver.find_elements(By.ID, "navibot-vote-sent") != [], what != "the vote", what)
            votes = sim_json("/__sim/ledger")["votes"]
            self.assertEqual(len(votes), 1, what)
            self.assertEqual(sim_requests().count(("POST", "/pw_070_i.cgi")), 1, what)
            if what != "the vote":
                self.assertEqual(self.driver.find_element(By.ID, "navibot-receipt").text, votes[0]["receipt"], what)

        sent_once("the vote")
        self.driver.execute_script("window.pageBeforeTheClick = true;")
        self.driver.refresh()  # the browser sends the vote's form again
        self.after_navigation()
        sent_once("the acceptance page reloaded")
        self.assertIn("照会", self.text())
        self.check_bar()
        self.screenshot("vote-sent")
        self.driver.back()
        self.after_navigation()
        self.assertEqual(self.driver.title, "投票確認")
        self.vote(PIN, str(sum(money)))
        sent_once("voted again after going back")
        self.driver.switch_to.new_window("tab")
        self.open(confirmation_url)
        self.vote(PIN, str(sum(money)))
        sent_once("voted from a second tab")
        # The relay's page leads to the service's receipt list of the day.
        self.click(self.driver.find_element(By.ID, "navibot-receipts"))
        self.assertEqual(self.driver.title, "受付番号照会")
        self.assertIn("受付番号照会（当日）", self.text())
        self.assertEqual(self.link(sim_json("/__sim/ledger")["votes"][0]["receipt"]).tag_name, "a")
        self.check_bar()
        self.close_in_bar()
        code, document, err, log = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(re.findall(r'<result no="(\d)">(-?\d+)</result>', document), [("1", "0")])
        self.assertEqual(re.findall(r"batch (\d): ([^\r\n]*)", err), [("1", "placed 0001")])
        self.assertEqual(log.count("relay: not forwarded"), 3)
        self.assertEqual(sim_json("/__sim/ledger")["refusals"], [])

    def test_310_closed_without_voting(self):
        bets, _ = bets_csv(3)
        self.base.start_call(310, bets)
        self.open(self.base.next_url(0))
        self.assertEqual(self.driver.title, "投票確認")
        self.close_in_bar()
        code, document, err, _ = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(re.findall(r'<result no="(\d)">(-?\d+)</result>', document), [("1", "0")])
        self.assertEqual(re.findall(r"batch (\d): ([^\r\n]*)", err), [("1", "not_placed")])
        ledger = sim_json("/__sim/ledger")
        self.assertEqual(ledger["votes"], [])
        self.assertEqual([c["executed"] for c in ledger["confirmations"]], [False])

    def test_310_a_vote_whose_answer_never_came_is_unknown_until_found(self):
        """The service takes the vote only after the relay gave up waiting for
        it: the window's batch is unknown (980), never "not placed", and the
        next call finds it among the receipts."""
        self.base.remove()
        self.base = Base(http="TIMEOUT_MS=1500\n", dll="VOTE_CHECK_WAIT_MS=1000\n")
        self.addCleanup(self.base.remove)
        late_ms = 25000
        sim_json("/__sim/fault", json.dumps({"path": "/pw_070_i.cgi", "action": "delay", "ms": late_ms}).encode())
        bets, money = bets_csv(2)
        self.base.start_call(310, bets)
        self.open(self.base.next_url(0))
        sent_at = time.time()
        # The late vote must not land in the next test's service.
        self.addCleanup(lambda: time.sleep(max(0.0, sent_at + late_ms / 1000 + 2 - time.time())))
        self.vote(PIN, str(sum(money)))
        self.assertIn("IPATから応答がありませんでした", self.text())
        self.close_in_bar()
        code, document, err, log = self.finish()
        self.assertLess(time.time() - sent_at, late_ms / 1000, "the check ran before the vote landed")
        self.assertEqual(sim_json("/__sim/ledger")["votes"], [])
        self.assertEqual(code, 1, err)  # the front end's status for any result but 0
        self.assertIn("result: 980", err)
        self.assertEqual(re.findall(r'<result no="(\d)">(-?\d+)</result>', document), [("1", "980")])
        self.assertEqual(re.findall(r"batch (\d): ([^\r\n]*)", err), [("1", "unknown")])
        self.assertIn("a vote execution got no answer of the service", log)
        deadline = time.time() + 60
        while not sim_json("/__sim/ledger")["votes"] and time.time() < deadline:
            time.sleep(0.5)
        self.assertEqual([v["receipt"] for v in sim_json("/__sim/ledger")["votes"]], ["0001"])
        # Any call settles the open vote first: found, placed.
        subprocess.run(self.base.cli + ["call", "740"], cwd=self.base.dir, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        with open(os.path.join(self.base.dir, "BETPILOT.journal"), encoding="cp932", errors="replace") as f:
            journal = f.read()
        self.assertRegex(journal, r"outcome id=\S+ result=0 receipt=0001 by=check")

    def test_150_links_onwards_and_back_then_the_tab_is_closed(self):
        self.base.start_call(150)
        self.open(self.base.next_url(0))
        self.assertEqual(self.driver.title, "投票メニュー")
        self.assertIn("本日の開催", self.text())
        self.check_bar()
        self.screenshot("menu")
        self.click(self.link("照会"))
        self.assertEqual(self.driver.title, "照会メニュー")
        self.check_bar()
        self.click(self.link("残高照会"))
        self.assertEqual(self.driver.title, "残高照会")
        self.assertIn("100,000円", self.text())
        self.click(self.link("投票メニュー"))
        self.assertEqual(self.driver.title, "投票メニュー")
        self.click(self.link("通常投票"))
        self.assertEqual(self.driver.title, "通常投票")
        self.click(self.link("投票メニュー"))
        self.assertEqual(self.driver.title, "投票メニュー")
        self.assertIsNone(self.base.call_process.poll(), "the screen must stay open while its page is")
        # The person closes the tab: the heartbeat stops and the call returns.
        relay_tab = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        blank_tab = self.driver.current_window_handle
        self.driver.switch_to.window(relay_tab)
        self.driver.close()
        self.driver.switch_to.window(blank_tab)
        closed_at = time.time()
        code, _, err, log = self.finish()
        self.assertEqual(code, 0, err)
        self.assertLess(time.time() - closed_at, HEARTBEAT_TIMEOUT_MS / 1000 + 20)
        self.assertIn("no heartbeat", log)
        self.assertEqual(sim_json("/__sim/ledger")["refusals"], [], "every link was taken by the service")

    def test_other_screens_open_on_their_sites_and_go_on(self):
        # (code, title of the screen, a link to follow, the title it leads to)
        screens = [(170, "お知らせ", "確認しました", "投票メニュー"),
                   (250, "入出金メニュー", "暗証番号変更", "暗証番号変更"),
                   (650, "情報メニュー", None, None),
                   (750, "照会メニュー", "受付番号照会（前日）", "受付番号照会")]
        for n, (code, title, link, next_title) in enumerate(screens):
            with self.subTest(code=code):
                self.base.start_call(code)
                self.open(self.base.next_url(n))
                self.assertEqual(self.driver.title, title)
                self.check_bar()
                if link:
                    target = (self.driver.find_element(By.XPATH, f"//input[@value='{link}']") if code == 170
                              else self.link(link))
                    self.click(target)
                    self.assertEqual(self.driver.title, next_title)
                    self.check_bar()
                self.close_in_bar()
                code_, _, err, _ = self.finish()
                self.assertEqual(code_, 0, err)
        self.assertEqual(sim_json("/__sim/ledger")["refusals"], [])

    def test_only_the_browser_with_the_cookie_reaches_the_service(self):
        self.base.start_call(150)
        start = self.base.next_url(0)
        port = int(re.match(r"http://127\.0\.0\.1:(\d+)/~navibot/start/[0-9a-f]{32}$", start).group(1))
        path = start[len(f"http://127.0.0.1:{port}"):]
        host = f"127.0.0.1:{port}"

        def request(method, target, headers=None, body=None):
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
            for name, value in (headers or {"Host": host}).items():
                conn.putheader(name, value)
            conn.endheaders(body)
            res = conn.getresponse()
            res.read()
            conn.close()
            return res

        before = sim_requests()
        self.assertEqual(request("GET", path, {"Host": f"evil.example:{port}"}).status, 403)
        res = request("GET", path)
        self.assertEqual(res.status, 303, "a foreign Host must not use up the token")
        cookie = res.getheader("Set-Cookie")
        self.assertRegex(cookie, rf"^navibot_{port}=[0-9a-f]{{32}}; Path=/; HttpOnly; SameSite=Strict$")
        good = cookie.split(";")[0]
        page = res.getheader("Location")
        self.assertRegex(page, rf"^http://127\.0\.0\.1:{port}/~\d+/[^?]*$")
        service = re.match(rf"http://127\.0\.0\.1:{port}(/~\d+/)", page).group(1)
        with_cookie = {"Host": host, "Cookie": good}
        refused = [
            ("start address a second time", "GET", path, {"Host": host}),
            ("no cookie", "GET", service, {"Host": host}),
            ("a wrong cookie", "GET", service, {"Host": host, "Cookie": f"navibot_{port}={'0' * 32}"}),
            ("a foreign Host", "GET", service, {"Host": "evil.example", "Cookie": good}),
            ("localhost as Host", "GET", service, {"Host": f"localhost:{port}", "Cookie": good}),
            ("an origin the session does not have", "GET", "/~7/", with_cookie),
            ("a proxy request", "GET", env("IPATSIM_HTTPS_URL") + "/", with_cookie),
            ("CONNECT", "CONNECT", env("IPATSIM_HTTPS_URL")[len("https://"):], with_cookie),
            ("a post from another site", "POST", service + "pw_100_i.cgi",
             dict(with_cookie, Origin="http://evil.example", **{"Content-Length": "0"})),
            ("a request from another origin of this machine", "GET", service,
             dict(with_cookie, **{"Sec-Fetch-Site": "same-site"})),
        ]
        for what, method, target, headers in refused:
            with self.subTest(what):
                self.assertEqual(request(method, target, headers).status, 403)
        self.assertEqual(sim_requests(), before, "a refused request reached the service")
        # The same cookie and Host do reach the service.
        res = request("GET", service, with_cookie)
        self.assertEqual(res.status, 200)
        self.assertEqual(res.getheader("Content-Type"), "text/html; charset=Shift_JIS")
        self.assertEqual(sim_requests()[len(before):], [("GET", "/")])
        closing = dict(with_cookie, Origin=f"http://127.0.0.1:{port}", **{"Content-Length": "0"})
        self.assertEqual(request("POST", "/~navibot/close", closing).status, 200)
        code, _, err, log = self.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(log.count("relay: 403"), len(refused) + 1)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--platform", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--runner", default="")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
