#!/usr/bin/env python3
"""talvek --report in its three forms, on a board whose log holds every
kind of caller name a hostile or careless board gives: markup, control
bytes, code page 437 letters, quotes, a sysop's local session, drops with
no session line, a burst, repeats.

The text form is compared with a golden file (read by eye when it
changes: --update writes it) in a UTF-8 locale, and shows "?" for the
letters a plain ASCII locale lacks. The JSON goes through Python's JSON
parser and its figures are checked against the log and against each
other. The web page is loaded by headless Chromium: the DOM it builds
holds no script and no element or attribute the report does not write,
the caller named <script> is text, and the screenshot shows the bars of
both charts' colours. A missing browser is a failure, not a skip.

    forms_test.py --talvek BINARY --golden FILE --browser-test PATH --out DIR [--update]
"""
import argparse
import html.parser
import importlib.machinery
import json
import os
import shutil
import subprocess
import sys
import tempfile
import types

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


# ------------------------------------------------------------------ the board

def session(time, name, date=b"Thu, 12-17-26", bracket=b"[2400 baud, node 1]"):
    """A session line: the name from the seventh byte to its "["."""
    return time + b" " + name + b" " + bracket + b" - Logged on " + date + b"\r\n"


def drop(time=b"15:59"):
    return time + b" DROPPING CARRIER\r\n"


SCRIPT_NAME = b"<script>alert(1)</script>"
CONTROL_NAME = b"\x1b]0;owned\x07 RED"        # shown as ?]0;owned? RED
CP437_NAME = b"J\x9aRGEN M\x81LLER"           # JÜRGEN MüLLER
QUOTED_NAME = b'&amp; "quoted" \\ back'


def board_log():
    lines = [drop(b"00:01")]  # a drop with no session line before it
    days = [b"Sun, 11-15-26", b"Mon, 11-16-26", b"Tue, 11-17-26", b"Wed, 11-18-26",
            b"Thu, 11-19-26", b"Fri, 11-20-26", b"Sat, 11-21-26"]
    # Plain callers through the week, an hour apart; every fourth drops.
    names = [b"JOHN SMITH", b"MARY JOHNSON", b"AL GARCIA", b"LINDA DAVIS", b"TOM HARRIS"]
    count = 0
    for day in days:
        for hour in range(6, 23, 2):
            name = names[count % len(names)]
            lines.append(session(b"%02d:10" % hour, name, day))
            if count % 4 == 1:
                lines.append(drop(b"%02d:40" % hour))
            count += 1
    lines += [session(b"09:00", SCRIPT_NAME, b"Tue, 12-01-26"), drop(),
              session(b"09:30", CONTROL_NAME, b"Tue, 12-01-26"), drop(),
              session(b"10:00", SCRIPT_NAME, b"Tue, 12-01-26"), drop(), drop(),
              session(b"10:30", CP437_NAME, b"Wed, 12-02-26"), drop(),
              session(b"11:00", QUOTED_NAME, b"Wed, 12-02-26"),
              session(b"11:30", b"SYSOP", b"Wed, 12-02-26", b"[WC1000]"), drop(),
              b"12:00 [x] - a session line with its bracket at the seventh byte Wed, 12-02-26\r\n"]
    # A burst: five drops of five callers in the 15:00 hour of one date.
    for minute in range(5):
        lines += [session(b"15:%02d" % (minute * 10), b"CALLER %d" % minute, b"Thu, 12-03-26"), drop()]
    return b"".join(lines)


def lay_out_board(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "talvek.cfg"), "wb") as f:
        f.write(b"BBS.LOG\r\nDROPS.BBS\r\n")
    with open(os.path.join(folder, "BBS.LOG"), "wb") as f:
        f.write(board_log())


def report(talvek, folder, form, locale="C.UTF-8"):
    arguments = [talvek, "--report"] + ([form] if form else [])
    environment = dict(os.environ, LC_ALL=locale)
    result = subprocess.run(arguments, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                            env=environment, timeout=60)
    check(result.returncode == 0, "talvek %s ended with %d: %r" % (" ".join(arguments[1:]), result.returncode,
                                                                  result.stdout[-300:]))
    return result.stdout


# ------------------------------------------------------------------ text

def check_text(talvek, folder, golden, update):
    text = report(talvek, folder, None)
    # The board name is the build's own; the golden file holds a stand-in.
    first, _, rest = text.partition(b"\n")
    shown = b"TALVEK drop report for <board name>\n" + rest
    check(first.startswith(b"TALVEK drop report for "), "text: first line %r" % first)
    if update:
        with open(golden, "wb") as f:
            f.write(shown)
    with open(golden, "rb") as f:
        expected = f.read()
    if not check(shown == expected, "text: differs from %s" % golden):
        for number, (got, want) in enumerate(zip(shown.split(b"\n"), expected.split(b"\n")), 1):
            if got != want:
                failures.append("  line %d: %r\n  golden:  %r" % (number, got, want))
                break
    check("JÜRGEN MüLLER".encode() in text, "text: the code page 437 name is not in UTF-8")
    check(b"?]0;owned? RED" in text, "text: the control bytes are not shown as ?")
    check(b"\x1b" not in text and b"\x07" not in text and b"\r" not in text, "text: a control byte reached the text")
    plain = report(talvek, folder, None, "C")
    check(b"J?RGEN M?LLER" in plain, "text in the C locale: the letters it lacks are not ?")
    check(all(byte < 0x80 for byte in plain), "text in the C locale: not plain ASCII")


# ------------------------------------------------------------------ JSON

def check_json(talvek, folder):
    data = report(talvek, folder, "--json")
    try:
        figures = json.loads(data.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        failures.append("json: not one JSON object in UTF-8: %s" % error)
        return
    log = board_log().split(b"\r\n")
    sessions = sum(1 for line in log if b"] - " in line)
    drops = sum(1 for line in log if b"DROPPING CARRIER" in line)
    check(figures["format"] == "talvek drop report" and figures["version"] == 1, "json: format and version")
    check(figures["sessions"] == sessions, "json: %d sessions, the log has %d" % (figures["sessions"], sessions))
    check(figures["drops"] == drops, "json: %d drops, the log has %d" % (figures["drops"], drops))
    without = figures["drops_without_caller"]
    check(without == {"no_session_line": 1, "sysop": 1, "no_name": 0}, "json: drops without caller %r" % without)
    callers = {caller["name"]: caller for caller in figures["callers"]}
    check(sum(c["drops"] for c in figures["callers"]) + sum(without.values()) == drops,
          "json: the callers' drops and the drops without caller do not add up")
    script = callers.get("<script>alert(1)</script>")
    if check(script is not None, "json: no caller <script>alert(1)</script>"):
        check((script["sessions"], script["drops"], script["dropped_sessions"], script["longest_run"]) == (2, 3, 2, 2),
              "json: the <script> caller's figures %r" % script)
    check("?]0;owned? RED" in callers, "json: the control bytes are not ?")
    check("JÜRGEN MüLLER" in callers, "json: the code page 437 name is not in UTF-8")
    check('&amp; "quoted" \\ back' in callers, "json: the quoted name did not come through")
    check("" in callers, "json: the empty name of a bracket at the seventh byte")
    check("<script>alert(1)</script>" in figures["every_session_dropped"], "json: every session dropped")
    keys = [warning["key"] for warning in figures["warnings"]]
    check("bursts" in keys and "drops_without_session" in keys, "json: warnings %r" % keys)
    check(figures["bursts"]["count"] == 1 and figures["bursts"]["largest"][0]["drops"] == 5
          and figures["bursts"]["largest"][0]["hour"] == 15, "json: the burst %r" % figures["bursts"])
    for table, size in (("hours", 24), ("weekdays", 7), ("months", 2)):
        rows = figures[table]
        check(len(rows) == size, "json: %d %s" % (len(rows), table))
        unknown = figures[table[:-1] + "_unknown"]
        check(sum(r["sessions"] for r in rows) + unknown["sessions"] == sessions,
              "json: the %s' sessions do not add up" % table)
        check(sum(r["drops"] for r in rows) + unknown["drops"] == drops - without["no_session_line"],
              "json: the %s' drops do not add up" % table)
    check([m["month"] for m in figures["months"]] == ["11-26", "12-26"], "json: months %r" % figures["months"])
    check(figures["period"] == {"first": "Sun, 11-15-26", "last": "Thu, 12-03-26"}, "json: %r" % figures["period"])


# ------------------------------------------------------------------ the page

ALLOWED = {
    "html": {"lang"}, "head": set(), "meta": {"charset", "http-equiv", "content", "name"}, "title": set(),
    "style": set(), "body": set(), "h1": set(), "h2": set(), "p": {"class"}, "b": set(), "ul": {"class"},
    "li": {"id"}, "table": set(), "tbody": set(), "tr": set(), "th": {"class"}, "td": {"class"},
    "div": {"class"}, "svg": {"xmlns", "class", "width", "height", "viewbox"}, "text": {"x", "y"},
    "rect": {"class", "x", "y", "width", "height"},
}


class PageParser(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = []
        self.text = []
        self.rects = []

    def handle_starttag(self, tag, attrs):
        self.elements.append((tag, dict(attrs)))
        if tag == "rect":
            self.rects.append(dict(attrs))

    def handle_data(self, data):
        self.text.append(data)


def check_page(talvek, folder, browser_test, out):
    page = os.path.join(out, "report.html")
    with open(page, "wb") as f:
        f.write(report(talvek, folder, "--html"))
    loader = importlib.machinery.SourceFileLoader("browser_test", browser_test)
    browser = types.ModuleType(loader.name)
    loader.exec_module(browser)
    path = browser.find_browser()
    profile = tempfile.mkdtemp(prefix="talvek-report-browser-")
    try:
        dom = browser.run_browser(path, profile, "--dump-dom", "file://" + os.path.abspath(page)).decode()
        shot = os.path.join(out, "report.png")
        browser.run_browser(path, profile, "--window-size=1200,4000", "--screenshot=" + shot,
                            "file://" + os.path.abspath(page))
        pixels = browser.decode_png(shot)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    parser = PageParser()
    parser.feed(dom)
    for tag, attrs in parser.elements:
        if check(tag in ALLOWED, "page: an element the report does not write: <%s>" % tag):
            extra = set(attrs) - ALLOWED[tag]
            check(not extra, "page: <%s> with attributes the report does not write: %r" % (tag, extra))
    text = "".join(parser.text)
    check("<script>alert(1)</script>" in text, "page: the <script> caller is not shown as text")
    check("JÜRGEN MüLLER" in text and "?]0;owned? RED" in text, "page: the names are not as the bulletin shows them")
    # Two charts (sessions, drops) of each table: 24 hours, 7 weekdays, 2 months.
    check(len(parser.rects) == 2 * (24 + 7 + 2), "page: %d bars" % len(parser.rects))
    drawn = {pixel for row in pixels for pixel in row}
    for name, colour in (("sessions", (0x4A, 0x7A, 0xB0)), ("drops", (0xC0, 0x50, 0x2A))):
        check(colour in drawn, "page: no bar of the %s colour is drawn" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--talvek", required=True)
    parser.add_argument("--golden", required=True)
    parser.add_argument("--browser-test", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--update", action="store_true")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    folder = os.path.join(options.out, "board")
    shutil.rmtree(folder, ignore_errors=True)
    lay_out_board(folder)
    before = sorted(os.listdir(folder))
    check_text(options.talvek, folder, options.golden, options.update)
    check_json(options.talvek, folder)
    check_page(options.talvek, folder, options.browser_test, options.out)
    check(sorted(os.listdir(folder)) == before, "the board folder changed: %r" % sorted(os.listdir(folder)))
    for failure in failures:
        print("forms_test: " + failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
