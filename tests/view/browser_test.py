#!/usr/bin/env python3
"""talvek-view's web page as a real browser shows it.

Headless Chromium loads the pages of the sample bulletin, of a hostile
one, and of a file of box lines and blocks. From the screenshot: the
screen is 80 columns wide, the rule's cells hold the rule from its 14th
column to its 69th, and every name cell shows light cyan on black, nothing
else; the page has no seams: the pixel columns of a vertical double line
are lit from the top of each screen to its bottom, a column of full blocks
is solid, and coloured backgrounds (of cells and of a whole screen cleared
in a colour) have no gap between rows; every glyph is whole: its pixels
are the same with red rows above and below it as with black ones (the
foot of an underscore, of a descender, of a box line), nothing of it
reaches outside its row, and the box lines and the full block reach
their row's top and bottom pixels. From the DOM the browser built: the
screen's text is exactly the file's characters, the hostile names are
there as text, and there is no element or attribute the viewer did not
write. A missing browser is a failure, not a skip.

    browser_test.py --view BINARY --cases DIR --out DIR
"""
import argparse
import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

COLUMNS = 80
ROW_PIXELS = 19  # the page's line height
SCREEN_ROWS = 25
LIGHT_CYAN = (0x55, 0xFF, 0xFF)
BLACK = (0, 0, 0)
WINDOW = (900, 720)
RULE = "═" * 56
RULE_COLUMN = 13  # the rule and the names start after 13 columns
NAME_COLUMNS = 18  # the name column of a user line, up to its fill
HOSTILE_NAMES = [
    "<script>alert(1)</script>",
    "&amp; &lt;b&gt;",
    '</span></pre><a href="http://example.invalid/">click</a>',
    "<img src=x onerror=alert(2)>",
    "<!-- ]]> \"quoted\" 'single'",
    "\u2190]0;owned\u2022RED NUBS",  # the backspace went back over the L
]
# Every element and attribute the viewer writes; the DOM may hold no other.
ALLOWED = {
    "html": {"lang"},
    "head": set(),
    "meta": {"charset", "http-equiv", "content", "name"},
    "title": set(),
    "style": set(),
    "body": set(),
    "pre": {"class"},
    "span": {"class"},
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


# ------------------------------------------------------------------ browser

def find_browser():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("browser_test: no chromium on PATH (tools/install-packages browser installs it)")


def run_browser(browser, profile, *arguments):
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--hide-scrollbars", "--force-device-scale-factor=1"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    result = subprocess.run(command + list(arguments), stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=120)
    if result.returncode != 0:
        sys.exit("browser_test: chromium failed (%d): %s" % (result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout


# ------------------------------------------------------------------ PNG

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(path):
    """Rows of (r, g, b) tuples from an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("browser_test: %s is no PNG" % path)
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour_type not in (2, 6) or interlace:
                sys.exit("browser_test: unexpected PNG format in %s" % path)
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(compressed)
    stride = width * channels
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        line_start = y * (stride + 1)
        filter_type = raw[line_start]
        line = bytearray(raw[line_start + 1:line_start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 0xFF
            elif filter_type == 2:
                line[i] = (line[i] + up) & 0xFF
            elif filter_type == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif filter_type == 4:
                line[i] = (line[i] + paeth(left, up, up_left)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


# ------------------------------------------------------------------ pixels

def blend_of_light_cyan(pixel, tolerance=12):
    """Black, light cyan, or a mix of the two as text smoothing makes it."""
    r, g, b = pixel
    share = (g + b) / (2 * 0xFF)
    return abs(g - b) <= tolerance and abs(r - share * 0x55) <= tolerance


def is_light_cyan(pixel, tolerance=12):
    return all(abs(c - t) <= tolerance for c, t in zip(pixel, LIGHT_CYAN))


def screen_box(pixels):
    """The bounding box of the pure black pixels: the first screen."""
    black = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if p == BLACK]
    xs = [x for x, _ in black]
    ys = [y for _, y in black]
    return min(xs), min(ys), max(xs), max(ys)


def check_pixels(name, pixels, rows, first_screen_rows):
    left, top, right, _ = screen_box(pixels)
    width = right - left + 1
    rule_row = next((i for i, row in enumerate(rows) if RULE in row), None)
    if not check(rule_row is not None, "%s: no rule in the text" % name):
        return
    band = range(top + rule_row * ROW_PIXELS, top + (rule_row + 1) * ROW_PIXELS)
    cyan_xs = [x for y in band for x in range(left, right + 1) if is_light_cyan(pixels[y][x])]
    if not check(cyan_xs, "%s: the rule shows no light cyan" % name):
        return
    rule_left, rule_right = min(cyan_xs), max(cyan_xs)
    cell = (rule_right - rule_left + 1) / len(RULE)
    check(abs(width / cell - COLUMNS) < 0.5,
          "%s: the screen is %.2f columns wide, not %d (%d px, cells of %.2f px)" % (name, width / cell, COLUMNS, width, cell))
    check(abs((rule_left - left) / cell - RULE_COLUMN) < 0.25,
          "%s: the rule starts at column %.2f, not %d" % (name, (rule_left - left) / cell, RULE_COLUMN))
    # The double line runs unbroken through every one of its cells; where
    # two glyphs meet between pixels, the pixel they share is a blend.
    def unbroken(y):
        line = [pixels[y][x] for x in range(rule_left, rule_right + 1)]
        full = sum(1 for p in line if is_light_cyan(p))
        return all(p != BLACK and blend_of_light_cyan(p) for p in line) and full >= 0.8 * len(line)
    rule_rows = [y for y in band if unbroken(y)]
    check(len(rule_rows) == 2, "%s: the rule is not a double line across its 56 cells (%d lines)" % (name, len(rule_rows)))

    # A user line with its name; the hostile file's "@USER@" line is white on
    # blue on purpose.
    name_rows = [i for i, row in enumerate(rows[:first_screen_rows]) if "DROPPED CARRIER at:" in row
                 and not row.startswith(" " * 31) and "@USER@" not in row]
    check(len(name_rows) >= 4, "%s: only %d name rows found" % (name, len(name_rows)))
    for index in name_rows:
        text = rows[index][RULE_COLUMN:RULE_COLUMN + NAME_COLUMNS]
        y0 = top + index * ROW_PIXELS
        for column, character in enumerate(text):
            x0 = left + round((RULE_COLUMN + column) * cell)
            x1 = left + round((RULE_COLUMN + column + 1) * cell)
            cell_pixels = [pixels[y][x] for y in range(y0, y0 + ROW_PIXELS) for x in range(x0, x1)]
            strange = [p for p in cell_pixels if not blend_of_light_cyan(p)]
            if not check(not strange, "%s: row %d column %d (%r) holds %s, not light cyan on black"
                         % (name, index, RULE_COLUMN + column, character, strange[:3])):
                return
            lit = [p for p in cell_pixels if p != BLACK]
            if character == " ":
                # A neighbour's smoothing may reach one pixel into the cell,
                # and the glyphs of the rows above and below, as tall as
                # their rows, one pixel row.
                inner = [pixels[y][x] for y in range(y0 + 1, y0 + ROW_PIXELS - 1) for x in range(x0 + 1, x1 - 1)]
                check(all(p == BLACK for p in inner),
                      "%s: row %d column %d should be blank" % (name, index, RULE_COLUMN + column))
            else:
                check(any(is_light_cyan(p, 40) for p in lit),
                      "%s: row %d column %d (%r) shows no light cyan" % (name, index, RULE_COLUMN + column, character))


# ------------------------------------------------------------------ seams

RED = (0xAA, 0, 0)
BLUE = (0, 0, 0xAA)
DOUBLE_LINE_COLUMN = 10
BLOCK_COLUMN = 21
RED_COLUMNS = range(32, 52)
BLUE_LINE_COLUMN = 40


def seams_file():
    """A black screen of 25 rows, each a vertical double line, a full block
    and red cells at the same columns, then a screen cleared in blue with a
    double line down its middle. No row ends the screen with a line end, so
    neither scrolls."""
    rows = []
    for _ in range(SCREEN_ROWS):
        rows.append(b"@0F@" + b" " * DOUBLE_LINE_COLUMN + b"\xba" + b" " * (BLOCK_COLUMN - DOUBLE_LINE_COLUMN - 1)
                    + b"\xdb" + b" " * (RED_COLUMNS[0] - BLOCK_COLUMN - 1) + b"@4E@" + b" " * len(RED_COLUMNS))
    blue = [b" " * BLUE_LINE_COLUMN + b"\xba" for _ in range(SCREEN_ROWS)]
    return b"@07@@CLS@" + b"\r\n".join(rows) + b"@1F@@CLS@" + b"\r\n".join(blue)


def box_of(pixels, colour):
    points = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if p == colour]
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs), max(ys)


def lit(pixel):
    return max(pixel) >= 0x40


def near(pixel, colour, tolerance=8):
    return all(abs(c - t) <= tolerance for c, t in zip(pixel, colour))


def check_line_columns(name, pixels, left, top, bottom, cell, column):
    """The pixel columns of the double line, found in the screen's middle
    row, are lit on every pixel row from the screen's top to its bottom."""
    x0, x1 = left + round(column * cell), left + round((column + 1) * cell)
    middle = top + (bottom - top) // 2
    strokes = [x for x in range(x0, x1) if near(pixels[middle][x], (0xFF, 0xFF, 0xFF), 0x30)]
    check(len(strokes) >= 2, "%s: no double line found in column %d" % (name, column))
    for x in strokes:
        dark = [y for y in range(top, bottom + 1) if not lit(pixels[y][x])]
        check(not dark, "%s: the double line's pixel column %d is dark at rows %s" % (name, x, dark[:5]))


def check_seams(name, pixels):
    left, top, right, bottom = box_of(pixels, BLACK)
    cell = (right - left + 1) / COLUMNS
    height = bottom - top + 1
    check(height == SCREEN_ROWS * ROW_PIXELS, "%s: the screen is %d px tall, not %d rows of %d px"
          % (name, height, SCREEN_ROWS, ROW_PIXELS))
    check_line_columns(name, pixels, left, top, bottom, cell, DOUBLE_LINE_COLUMN)
    x0, x1 = left + round(BLOCK_COLUMN * cell), left + round((BLOCK_COLUMN + 1) * cell)
    holes = [(x, y) for y in range(top, bottom + 1) for x in range(x0 + 1, x1 - 1) if not near(pixels[y][x], (0xFF, 0xFF, 0xFF), 0x30)]
    check(not holes, "%s: the column of full blocks has %d pixels not white, first %s" % (name, len(holes), holes[:3]))
    x0 = left + round(RED_COLUMNS[0] * cell)
    x1 = left + round((RED_COLUMNS[-1] + 1) * cell)
    gaps = [(x, y) for y in range(top, bottom + 1) for x in range(x0 + 1, x1 - 1) if pixels[y][x] != RED]
    check(not gaps, "%s: the red cells have %d pixels not red, first %s" % (name, len(gaps), gaps[:3]))

    left, top, right, bottom = box_of(pixels, BLUE)
    check(bottom - top + 1 == SCREEN_ROWS * ROW_PIXELS, "%s: the blue screen is %d px tall" % (name, bottom - top + 1))
    check_line_columns(name, pixels, left, top, bottom, cell, BLUE_LINE_COLUMN)
    x0, x1 = left + round(BLUE_LINE_COLUMN * cell), left + round((BLUE_LINE_COLUMN + 1) * cell)
    gaps = [(x, y) for y in range(top, bottom + 1) for x in range(left, right + 1)
            if not x0 <= x < x1 and pixels[y][x] != BLUE]
    check(not gaps, "%s: the blue screen has %d pixels not blue, first %s" % (name, len(gaps), gaps[:3]))


# ------------------------------------------------------------------ whole glyphs

# The bytes that move the cursor or end the file: every other one is a glyph.
MOVES_THE_CURSOR = {0x08, 0x09, 0x0A, 0x0D, 0x1A}
GLYPHS_PER_ROW = 39  # one every other column, short of the 80th
HALF_LIT = 0x80
# Glyphs that fill their cell from top to bottom, as the PC font draws them.
FULL_HEIGHT = {0xB3: "\u2502", 0xBA: "\u2551", 0xDB: "\u2588"}
UNDERSCORE = 0x5F


def glyph_rows():
    glyphs = [b for b in range(256) if b not in MOVES_THE_CURSOR]
    return [glyphs[i:i + GLYPHS_PER_ROW] for i in range(0, len(glyphs), GLYPHS_PER_ROW)]


def glyphs_file(between):
    """Every glyph, white on black, one every other column, each row of them
    between rows cleared in the board colour `between`."""
    band = b"@" + between + b"@\x1b[K\r\n"
    file = b"@07@@CLS@" + band
    for row in glyph_rows():
        file += b"@0F@" + b"".join(bytes([g]) + b" " for g in row) + b"\r\n" + band
    return file


def check_whole_glyphs(name, reference, between):
    """Each glyph's pixels in its own row are the same with red rows above and
    below as with black ones: no row's background covers the top or the foot
    of a glyph. In the black page nothing of a glyph reaches half its light
    outside its row. The glyphs that fill their cell reach the row's top and
    bottom pixels, so both edges are held to this."""
    left, top, right, _ = screen_box(reference)
    cell = (right - left + 1) / COLUMNS
    reach_bottom, reach_top = set(), set()
    for index, row in enumerate(glyph_rows()):
        screen_row = 2 * index + 1
        y0, y1 = top + screen_row * ROW_PIXELS, top + (screen_row + 1) * ROW_PIXELS
        for position, glyph in enumerate(row):
            x0 = max(left, left + round(2 * position * cell) - 1)
            x1 = left + round((2 * position + 1) * cell) + 1
            covered = [(x - x0, y - y0) for y in range(y0, y1) for x in range(x0, x1)
                       if not near(between[y][x], reference[y][x])]
            check(not covered, "%s: glyph 0x%02X loses pixels (x, y in its cell) %s" % (name, glyph, covered[:4]))
            outside = [(x - x0, y - y0) for y in list(range(y0 - ROW_PIXELS, y0)) + list(range(y1, y1 + ROW_PIXELS))
                       for x in range(x0, x1) if max(reference[y][x]) >= HALF_LIT]
            check(not outside, "%s: glyph 0x%02X reaches outside its row at %s" % (name, glyph, outside[:4]))
            if any(max(reference[y1 - 1][x]) >= HALF_LIT for x in range(x0, x1)):
                reach_bottom.add(glyph)
            if any(max(reference[y0][x]) >= HALF_LIT for x in range(x0, x1)):
                reach_top.add(glyph)
    for glyph, character in FULL_HEIGHT.items():
        check(glyph in reach_bottom and glyph in reach_top,
              "%s: %s does not fill its row from its top pixel to its bottom one" % (name, character))
    check(any(max(p) >= HALF_LIT for y in range(top, top + 25 * ROW_PIXELS) for p in reference[y][left:right]),
          "%s: no glyph drawn at all" % name)
    return reach_bottom


# ------------------------------------------------------------------ the blink bit

LIGHT_RED = (0xFF, 0x55, 0x55)
# A screen cleared in light grey on light red, with the cursor's moves
# after it: a CR alone, an LF alone, backspaces and music, none of them
# drawn; the text the page then holds, as a caller's terminal shows it.
MOVES = b"@C7@@CLS@abc\rX\nY\r\nback\b\b\bACK\x1b[MFT120CDE\x0e!\r\n\x1a"
MOVES_SHOWN = "Xbc\n Y\nbACK!\n"


def sauce_record(ice, width=80):
    """A SAUCE record as art tools write it after the end mark, for an ANSI
    file of `width` columns, with iCE colours or without."""
    return (b"SAUCE00" + b"moves".ljust(35) + b" " * 40 + b"20261224" + b"\0" * 4
            + bytes([1, 1, width & 0xFF, width >> 8]) + b"\0" * 6 + bytes([0, 1 if ice else 0]) + b"\0" * 22)


WIDE_COLUMNS = 132
WIDE = b"@0F@" + b"\xdb" * WIDE_COLUMNS + b"\x1a" + sauce_record(False, WIDE_COLUMNS)


def check_wide(name, pixels):
    """A row of full blocks as long as the record's width fills the screen's
    first row from edge to edge, and no more."""
    left, top, right, bottom = box_of(pixels, BLACK)
    white = screen_box_of_colour(pixels, (0xFF, 0xFF, 0xFF))
    check(abs(white[0] - left) <= 1 and abs(white[2] - right) <= 1 and white[3] + 1 == top,
          "%s: the blocks span %s, the screen %s" % (name, white[::2], (left, right)))
    check(white[3] - white[1] + 1 == ROW_PIXELS, "%s: the blocks take %d px of height, not one row"
          % (name, white[3] - white[1] + 1))


def check_blink_bit(name, pixels, background):
    """The screen's pixels away from its text are all the one background."""
    left, top, right, bottom = screen_box_of_colour(pixels, background)
    check(right - left > 400 and bottom - top > 400,
          "%s: the screen is not painted %s (%d by %d px of it)" % (name, background, right - left, bottom - top))


def screen_box_of_colour(pixels, colour):
    points = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if p == colour]
    if not points:
        return 0, 0, 0, 0
    return min(x for x, _ in points), min(y for _, y in points), max(x for x, _ in points), max(y for _, y in points)


# ------------------------------------------------------------------ DOM

class DomReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []     # (tag, attributes)
        self.screens = []      # the text of each screen, pause bars left out
        self.pause_bars = 0
        self.stack = []

    def handle_starttag(self, tag, attributes):
        self.elements.append((tag, dict(attributes)))
        classes = dict(attributes).get("class", "")
        if tag == "pre":
            self.screens.append("")
        self.stack.append((tag, classes))
        if classes == "pause":
            self.pause_bars += 1

    def handle_endtag(self, tag):
        while self.stack:
            open_tag, _ = self.stack.pop()
            if open_tag == tag:
                break

    def handle_data(self, data):
        inside_screen = any(tag == "pre" for tag, _ in self.stack)
        in_bar = any(classes == "pause" for _, classes in self.stack)
        if inside_screen and not in_bar:
            self.screens[-1] += data


def check_dom(name, dom, plain, hostile):
    reader = DomReader()
    reader.feed(dom)
    for tag, attributes in reader.elements:
        if not check(tag in ALLOWED, "%s: the DOM holds a <%s> element" % (name, tag)):
            continue
        extra = set(attributes) - ALLOWED[tag]
        check(not extra, "%s: <%s> has attributes %s" % (name, tag, sorted(extra)))
        if tag == "span":
            classes = attributes.get("class", "")
            colours = classes[:-len(" blink")] if classes.endswith(" blink") else classes
            check(classes == "pause" or (len(colours) == 5 and colours[0] == "f" and colours[3] == "b"),
                  "%s: a span of class %r" % (name, classes))
        if tag == "pre":
            classes = attributes.get("class", "")
            check(len(classes) == 9 and classes[:8] == "screen s", "%s: a screen of class %r" % (name, classes))
    # The plain form shows each pause as a marker line of its own.
    expected = plain.replace("-- pause --\n", "")
    check("".join(reader.screens) == expected,
          "%s: the screen's text differs from the file's characters:\n%r\n%r" % (name, "".join(reader.screens), expected))
    check(reader.pause_bars == plain.count("-- pause --\n"), "%s: %d pause bars" % (name, reader.pause_bars))
    for hostile_name in hostile:
        check(hostile_name in "".join(reader.screens), "%s: %r is not on the page as text" % (name, hostile_name))


# ------------------------------------------------------------------ main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--view", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    browser = find_browser()
    os.makedirs(options.out, exist_ok=True)
    # The viewer's characters in UTF-8 and without colours, whatever the
    # environment the test runs in.
    os.environ["LC_ALL"] = "C.UTF-8"
    os.environ.pop("NO_COLOR", None)
    seams_source = os.path.join(options.out, "SEAMS.BBS")
    with open(seams_source, "wb") as out:
        out.write(seams_file())
    seams_page = os.path.join(options.out, "SEAMS.html")
    seams_shot = os.path.join(options.out, "SEAMS.png")
    with open(seams_page, "wb") as out:
        subprocess.run([options.view, "--html", seams_source], stdout=out, check=True)
    with tempfile.TemporaryDirectory() as profile:
        run_browser(browser, profile, "--window-size=%d,%d" % (WINDOW[0], 1000), "--screenshot=" + seams_shot,
                    "file://" + os.path.abspath(seams_page))
    check_seams("SEAMS", decode_png(seams_shot))
    print("browser_test: SEAMS checked (%s)" % seams_shot)
    shots = {}
    for name, between in (("GLYPHS_ON_BLACK", b"00"), ("GLYPHS_ON_RED", b"4F")):
        source = os.path.join(options.out, name + ".BBS")
        with open(source, "wb") as out:
            out.write(glyphs_file(between))
        page = os.path.join(options.out, name + ".html")
        shots[name] = os.path.join(options.out, name + ".png")
        with open(page, "wb") as out:
            subprocess.run([options.view, "--html", source], stdout=out, check=True)
        with tempfile.TemporaryDirectory() as profile:
            run_browser(browser, profile, "--window-size=%d,%d" % WINDOW, "--screenshot=" + shots[name],
                        "file://" + os.path.abspath(page))
    # The blink bit blinks on the dim background, and with iCE colours is
    # the bright one; the cursor's moves land as on a caller's terminal.
    for name, ice, background in (("BLINK", False, RED), ("ICE", True, LIGHT_RED)):
        source = os.path.join(options.out, name + ".ANS")
        with open(source, "wb") as out:
            out.write(MOVES + sauce_record(ice))
        page = os.path.join(options.out, name + ".html")
        shot = os.path.join(options.out, name + ".png")
        with open(page, "wb") as out:
            subprocess.run([options.view, "--html", source], stdout=out, check=True)
        with tempfile.TemporaryDirectory() as profile:
            run_browser(browser, profile, "--window-size=%d,%d" % WINDOW, "--screenshot=" + shot,
                        "file://" + os.path.abspath(page))
        with tempfile.TemporaryDirectory() as profile:
            dom = run_browser(browser, profile, "--dump-dom", "file://" + os.path.abspath(page)).decode()
        check_blink_bit(name, decode_png(shot), background)
        reader = DomReader()
        reader.feed(dom)
        check("".join(reader.screens) == MOVES_SHOWN,
              "%s: the page holds %r, not %r" % (name, "".join(reader.screens), MOVES_SHOWN))
        print("browser_test: %s checked (%s)" % (name, shot))
    source = os.path.join(options.out, "WIDE.ANS")
    with open(source, "wb") as out:
        out.write(WIDE)
    page, shot = os.path.join(options.out, "WIDE.html"), os.path.join(options.out, "WIDE.png")
    with open(page, "wb") as out:
        subprocess.run([options.view, "--html", source], stdout=out, check=True)
    with tempfile.TemporaryDirectory() as profile:
        run_browser(browser, profile, "--window-size=1400,720", "--screenshot=" + shot, "file://" + os.path.abspath(page))
    check_wide("WIDE", decode_png(shot))
    print("browser_test: WIDE checked (%s)" % shot)
    reach_bottom = check_whole_glyphs("GLYPHS", decode_png(shots["GLYPHS_ON_BLACK"]), decode_png(shots["GLYPHS_ON_RED"]))
    print("browser_test: GLYPHS checked, %d reach the foot of their row (%s)"
          % (len(reach_bottom), shots["GLYPHS_ON_RED"]))
    for name, hostile in (("DROPS", []), ("HOSTILE", HOSTILE_NAMES)):
        source = os.path.join(options.cases, name + ".BBS")
        page = os.path.join(options.out, name + ".html")
        shot = os.path.join(options.out, name + ".png")
        with open(page, "wb") as out:
            subprocess.run([options.view, "--html", source], stdout=out, check=True)
        plain = subprocess.run([options.view, source], capture_output=True, check=True).stdout.decode()
        with tempfile.TemporaryDirectory() as profile:
            run_browser(browser, profile, "--window-size=%d,%d" % WINDOW, "--screenshot=" + shot,
                        "file://" + os.path.abspath(page))
        with tempfile.TemporaryDirectory() as profile:
            dom = run_browser(browser, profile, "--dump-dom", "file://" + os.path.abspath(page)).decode()
        reader = DomReader()
        reader.feed(dom)
        check_pixels(name, decode_png(shot), plain.split("\n"), reader.screens[0].count("\n"))
        check_dom(name, dom, plain, hostile)
        print("browser_test: %s checked (%s)" % (name, shot))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
