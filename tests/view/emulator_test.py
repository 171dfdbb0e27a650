#!/usr/bin/python3
"""talvek-view's terminal output as an independent terminal emulator shows it.

pyte (Debian's python3-pyte) is fed what talvek-view writes, and its screen
is held against screens this test models itself:

- pager-proof: the output cut at its line ends, each line fed alone to a
  fresh terminal (as a pager that forgets the colours at each line end
  shows it), gives the same cells as the whole output fed at once;
- the PC screen: control bytes are one-column pictures, but a lone CR, a
  lone LF and a backspace move the cursor as a caller's terminal does; a
  line of exactly 80 columns and its line end leave an empty row (none
  with --wrap=terminal); characters and colours land where the PC puts
  them, the blink bit blinking, or with a SAUCE record's iCE colours the
  bright background; a record's width of 132 columns fills a terminal
  that wide;
- ANSI display files: the viewer's rows are the screen pyte draws from the
  same file's sequences.

A missing pyte is a failure, not a skip.

    emulator_test.py --view BINARY --cases DIR
"""
import argparse
import os
import subprocess
import sys
import tempfile

try:
    import pyte
except ImportError:
    sys.exit("emulator_test: no pyte (tools/install-packages browser installs python3-pyte)")

# pyte keeps no blink of its own: it is told to keep SGR 5 as the cell's
# strike-through, which the viewer never writes.
pyte.graphics.TEXT[5] = "+strikethrough"
pyte.graphics.TEXT[25] = "-strikethrough"

COLUMNS = 80
ROWS = 25
# The PC's colours as an ANSI terminal names them: the low three bits, and
# the high one as the bright ("bold") form.
PC_COLOUR_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
# Code page 437's pictures of the control bytes 0x00 to 0x1F, NUL blank.
CONTROL_PICTURES = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DELETE_PICTURE = "⌂"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def view_file(binary, path, *options, data=None):
    environment = dict(os.environ, LC_ALL="C.UTF-8", TERM="xterm")
    environment.pop("NO_COLOR", None)
    result = subprocess.run([binary, *options, path], input=data, capture_output=True, env=environment,
                            timeout=60)
    check(result.returncode == 0, "talvek-view %s exited with %d: %r" % (options, result.returncode, result.stderr))
    return result.stdout.decode("utf-8")


def view(binary, data, *options):
    return view_file(binary, "-", *options, data=data)


def terminal(text, rows, columns=COLUMNS):
    """A fresh terminal of `rows` rows fed `text`, each line end as the tty
    sends it."""
    screen = pyte.Screen(columns, rows)
    stream = pyte.Stream(screen)
    stream.feed(text.replace("\n", "\r\n"))
    return screen


def cells(screen, row):
    line = screen.buffer[row]
    return [(line[x].data, line[x].fg, line[x].bg, line[x].bold) for x in range(COLUMNS)]


def shown_rows(screen):
    return [screen.display[row].rstrip() for row in range(screen.lines)]


def check_pager_split(binary, name, data):
    output = view(binary, data, "--color=always")
    lines = output.split("\n")
    whole = terminal(output, len(lines) + 1)
    for index, line in enumerate(lines):
        alone = terminal(line, 1)
        if not check(cells(alone, 0) == cells(whole, index),
                     "%s: line %d alone differs from the whole output:\n%r\n%r"
                     % (name, index, cells(alone, 0)[:8], cells(whole, index)[:8])):
            return
    check(any(cell[1] != "default" for row in range(len(lines)) for cell in cells(whole, row)),
          "%s: no colour at all" % name)


def expected_colour(pc_colour, ice):
    """As pyte names a cell's colours: it marks a bright background, as a
    bright foreground, with its one "bold". The PC's blink bit blinks, or
    with iCE colours is the bright background."""
    foreground, background = pc_colour & 0x0F, pc_colour >> 4
    blinks = background >= 8 and not ice
    bright = foreground >= 8 or (background >= 8 and ice)
    return PC_COLOUR_NAMES[foreground & 7], PC_COLOUR_NAMES[background & 7], bright, blinks


def sauce_record(ice, width=80):
    """A SAUCE record as art tools write it after the end mark: an ANSI file
    `width` columns wide, with iCE colours or without."""
    return (b"\x1a" + b"SAUCE00" + b"colours".ljust(35) + b" " * 40 + b"20261224" + b"\0" * 4
            + bytes([1, 1, width & 0xFF, width >> 8]) + b"\0" * 6 + bytes([0, 1 if ice else 0]) + b"\0" * 22)


# Files drawn for a wider screen, as their record says, on a terminal of
# 132 columns by 40 rows: (file, width, rows shown).
WIDE_CASES = [
    (b"=" * 132 + b"\r\nx\r\n", 132, ["=" * 132, "", "x"]),
    (b"=" * 131 + b"\r\nx\x1b[1;131H12\r\n", 132, ["=" * 130 + "12", "x"]),
    (b"\x1b[2;100Hfar\x1b[1;1Htop\r\n", 132, ["top", " " * 99 + "far"]),
]


def check_wide(binary, directory):
    for data, width, expected in WIDE_CASES:
        path = os.path.join(directory, "wide.ans")
        with open(path, "wb") as out:
            out.write(data + sauce_record(False, width))
        output = view_file(binary, path, "--color=always", "--width=%d" % width)
        rows = shown_rows(terminal(output, 40, width))
        check(rows[:len(expected)] == expected and not any(rows[len(expected):]),
              "%r at %d columns: the screen shows %r, not %r" % (data[:20], width, rows[:len(expected) + 1], expected))


# Files and the screen the PC shows for them, row by row (trailing blanks
# left out), modelled here and not taken from the viewer.
SCREEN_CASES = [
    ("row of 79", b"=" * 79 + b"\r\nx\r\n", [], ["=" * 79, "x"]),
    ("row of 80", b"=" * 80 + b"\r\nx\r\n", [], ["=" * 80, "", "x"]),
    ("row of 80, terminal wrap", b"=" * 80 + b"\r\nx\r\n", ["--wrap=terminal"], ["=" * 80, "x"]),
    ("row of 81", b"=" * 81 + b"\r\nx\r\n", [], ["=" * 80, "=", "x"]),
    ("row of 81, terminal wrap", b"=" * 81 + b"\r\nx\r\n", ["--wrap=terminal"], ["=" * 80, "=", "x"]),
    ("tab to column 80", b"x" * 76 + b"\t\r\ny\r\n", [], ["x" * 76, "", "y"]),
    ("every control byte", bytes(b for b in range(0x20) if b not in (0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B))
     + b"\x7f\r\n", [],
     [CONTROL_PICTURES[:8] + CONTROL_PICTURES[11:13] + CONTROL_PICTURES[14:26] + CONTROL_PICTURES[28:]
      + DELETE_PICTURE]),
    # A CR alone goes back to the row's start, an LF alone down a row in the
    # same column, a backspace one column left, as on a caller's terminal.
    ("lone CR and LF", b"abc\rX\nY\r\n", [], ["Xbc", " Y"]),
    ("backspace", b"abc\b\bX\r\n\bZ\r\n", [], ["aXc", "Z"]),
    # Music is not drawn, as a terminal that plays it shows none of it; nor
    # is the SAUCE record after the end mark.
    ("music", b"A\x1b[MFT120O3CDE\x0eB\x1b[NC\r\nD\x0eC\r\n", [], ["ABC"]),
    ("SAUCE record", b"art\r\n\x1aSAUCE00" + b"title".ljust(121), [], ["art"]),
    ("box and blocks", b"\xc9\xcd\xbb\r\n\xba\xdb\xba\r\n\xc8\xcd\xbc\r\n", [], ["╔═╗", "║█║", "╚═╝"]),
]


def check_screens(binary):
    for name, data, options, expected in SCREEN_CASES:
        output = view(binary, data, "--color=always", *options)
        screen = terminal(output, ROWS)
        rows = shown_rows(screen)
        check(rows[:len(expected)] == expected and not any(rows[len(expected):]),
              "%s: the screen shows %r, not %r" % (name, rows[:len(expected) + 1], expected))


# Colours where the PC puts them: (file, row, column, PC colour).
COLOUR_CASES = [
    (b"@1E@yellow", 0, 0, 0x1E),
    (b"@1E@yellow \x1b[31mred", 0, 7, 0x1C),  # ANSI 31 keeps the bright bit the board's code set
    (b"\x1b[1;33;44mbold", 0, 0, 0x1E),
    (b"\x1b[5;37;41mblink", 0, 0, 0xC7),  # blink is the background's high bit
    (b"@C7@blink", 0, 0, 0xC7),
    (b"@C7@@CLS@x\r\n\r\nz", 1, 40, 0xC7),  # a screen cleared while blinking is dim red to its edges
    (b"@4F@@CLS@x\r\n\r\nz", 1, 40, 0x4F),  # a screen cleared in red is red to its edges
    (b"@07@plain\x1b[0m", 0, 0, 0x07),
]


def check_colours(binary, directory):
    for ice in (False, True):
        for data, row, column, pc_colour in COLOUR_CASES:
            # The record stands at the end of a file named on the command line.
            path = os.path.join(directory, "colours.ans")
            with open(path, "wb") as out:
                out.write(data + sauce_record(ice))
            output = view_file(binary, path, "--color=always")
            cell = terminal(output, ROWS).buffer[row][column]
            shown = (cell.fg, cell.bg, cell.bold, cell.strikethrough)
            check(shown == expected_colour(pc_colour, ice),
                  "%r%s: cell %d,%d is %s, not PC colour %02X" % (data, " (iCE)" if ice else "", row, column, shown, pc_colour))


# An ANSI screen: the viewer's rows against pyte's own screen drawn from the
# file itself. The PC's driver homes the cursor at ESC[2J and keeps it at
# ESC[s; pyte is told the same in its own terms.
ANSI_FILE = (b"\x1b[2J\x1b[1;1H\xc9" + b"\xcd" * 30 + b"\xbb"
             + b"".join(b"\x1b[%d;1H\xba\x1b[%d;32H\xba" % (row, row) for row in range(2, 8))
             + b"\x1b[8;1H\xc8" + b"\xcd" * 30 + b"\xbc"
             + b"\x1b[4;5H\x1b[1;33mtitle\x1b[0m\x1b[s\x1b[10;40Hfar\x1b[u!"
             + b"\x1b[6;3Hoverwritten\x1b[6;3H\x1b[Knew\x1b[2Cx\x1b[4Dy\x1b[2Aup\x1b[3Bdown"
             + b"\x1b[12;79Hwrap\x1b[14;1Hcarriage\rCR\nline feed\x1b[16;1Hback\b\bCK\b\b\b\b\b\bB"
             + b"\x1b[20;1H@1E@board code\x1b[0m\r\nlast line\r\n")


def reference_screen(data):
    text = data.decode("cp437").replace("\x1b[2J", "\x1b[2J\x1b[H").replace("\x1b[s", "\x1b7").replace("\x1b[u", "\x1b8")
    text = text.replace("@1E@", "")
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.Stream(screen).feed(text)
    return shown_rows(screen)


def check_ansi(binary):
    output = view(binary, ANSI_FILE, "--color=never", "--wrap=terminal")
    lines = output.split("\n")
    viewer = shown_rows(terminal(output, len(lines) + 1))[:ROWS]
    viewer += [""] * (ROWS - len(viewer))
    reference = reference_screen(ANSI_FILE)
    for row in range(ROWS):
        check(viewer[row] == reference[row], "ANSI file: row %d is %r, the emulator's %r" % (row, viewer[row], reference[row]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--view", required=True)
    parser.add_argument("--cases", required=True)
    options = parser.parse_args()
    pager_files = [(name, open(os.path.join(options.cases, name), "rb").read()) for name in ("DROPS.BBS", "HOSTILE.BBS")]
    pager_files += [("mixed codes", b"@1E@yellow \x1b[31mred@07@ grey\x1b[44m on blue\r\n" * 3),
                    ("blue screen", b"@1F@@CLS@blue\r\n\r\n@4E@text\r\n"),
                    ("ANSI file", ANSI_FILE),
                    ("pause", b"@1E@before@PAUSE@after\r\n@PAUSE@\r\n@2A@last")]
    for name, data in pager_files:
        check_pager_split(options.view, name, data)
    check_screens(options.view)
    with tempfile.TemporaryDirectory() as directory:
        check_colours(options.view, directory)
        check_wide(options.view, directory)
    check_ansi(options.view)
    for failure in failures:
        print("FAILED: " + failure)
    print("emulator_test: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
