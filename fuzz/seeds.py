#!/usr/bin/env python3
"""Writes the seeds of fuzz_convert that reach each of its modes into
fuzz/corpus/convert/, in the target's compact form (see the opening comment
of fuzz_convert.cpp): every way of writing and reading the word list, each
--unmappable= choice, --check, lines about a piece edge and longer than a
line may hold, lists across the reader's windows. The other seeds there
are kept as they are.

    fuzz/seeds.py
"""
import os

FORMS = {"bytes": 0, "utf-8": 1, "utf-8 mark": 2, "utf-16le": 3, "utf-16le mark": 4,
         "utf-16be mark": 5, "utf-16be": 6, "utf-16 as utf-8": 7}
HOW = {"refuse": 0, "replace": 1, "skip": 2}
SIZES = {"default": 0, "1/1": 1, "13/7": 2, "200/300": 3, "2049/4096": 4, "4095/10007": 5,
         "33000/4000": 6, "70000/65536": 7}


def lit(text):
    """Text as itself: the bytes FE and FF escaped."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    return b"".join(b"\xfe" + bytes([b]) if b >= 0xFE else bytes([b]) for b in text)


def repeat(unit, k, c0, c1):
    """The op that repeats `unit` (1 to 32 bytes) as k, c0 and c1 say."""
    if isinstance(unit, str):
        unit = unit.encode("utf-8")
    assert 1 <= len(unit) <= 32
    return b"\xff" + bytes([k | len(unit) - 1, c0, c1]) + unit


def run(unit, count):
    """`unit` `count` times, fewer than 65,536."""
    return repeat(unit, 0, count & 0xFF, count >> 8)


def near(unit, power, offset):
    """`unit` 2**power + offset times, power below 16, offset -8 to 7."""
    assert power < 16 and -8 <= offset < 8
    return repeat(unit, 0x20, offset + 8, power)


def seed(name, body, form="utf-8", how="refuse", check=False, short=False, then=False,
         sizes="default", title=b"Dict", delimiter=b"/"):
    mode = FORMS[form] | HOW[how] << 3 | check << 5 | short << 6 | then << 7
    head = bytes([delimiter[0], mode, len(title) | SIZES[sizes] << 5]) + title
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "convert", name)
    with open(path, "wb") as f:
        f.write(head + body)


THAI = lit("cat/แมว\r\nbank/ธนาคาร/ฝั่งแม่น้ำ\r\nstudy\r\nไก่/chicken\r\n")
UNMAPPABLE = lit("café/coffee\r\n“quote”/คำพูด…\r\nplain/ธรรมดา\r\nœuvre–work/×\r\n😀 smile/ยิ้ม\r\n")

seed("bytes-tis620-check", lit(b"cat/\xbb\xd9\xe8\r\nbank/\xb8\xb9\xd2\xa4\xd2\xc3\r\n"), form="bytes", check=True)
seed("utf8-refuse", UNMAPPABLE)
seed("utf8-mark-replace", UNMAPPABLE, form="utf-8 mark", how="replace", then=True)
seed("utf8-skip", UNMAPPABLE, how="skip")
seed("utf8-skip-every-line", lit("é/e\r\nß/ss\r\n"), how="skip")
seed("utf16le", THAI, form="utf-16le")
seed("utf16le-mark-replace", UNMAPPABLE, form="utf-16le mark", how="replace")
seed("utf16be-mark-skip", UNMAPPABLE, form="utf-16be mark", how="skip")
seed("utf16be-no-mark", THAI, form="utf-16be")
seed("utf16-as-utf8", THAI, form="utf-16 as utf-8")
# A pair, a lone surrogate (its UTF-8 form), a unit whose low byte is an
# LF, and the last byte of the file cut off.
seed("utf16-surrogates-cut-short", lit("a/😀\r\nb/") + b"\xed\xa0\x80" + lit("\r\nਊ/c\r\nd/e"),
     form="utf-16le mark", how="replace", short=True)
seed("utf16-ctrl-z", lit("a/b\r\nc/d\x1a\r\ne/f\r\n"), form="utf-16le mark")
seed("utf16-nul-delimiter", b"a\x00b\r\nc\x00d\x00e\r\nf\r\n", form="utf-16le", delimiter=b"\x00")
FAULTS = run("x", 33000) + lit("\r\nnul\x00/here\r\nbad/\xc0\xaf\r\ncafé/coffee\r\nok/fine\r\n")
seed("check-faults-utf8", FAULTS, check=True)
seed("check-faults-utf16", FAULTS, form="utf-16le mark", check=True)
seed("check-skip-utf16", UNMAPPABLE, form="utf-16be mark", how="skip", check=True)
# A line measured in pieces: longer than a line may hold, with a character
# that TIS-620 cannot hold a few bytes before the first piece's end.
seed("utf16-long-line-near-piece-edge", near("a", 12, -3) + lit("é") + run("b", 32800) + lit("\r\nx/y\r\n"),
     form="utf-16le")
# The same with the character across the edge, which once read outside the
# line's bytes while counting the bytes of the word list before it.
seed("utf16-long-line-across-piece-edge", near("a", 12, -1) + lit("é") + run("b", 32800) + lit("\r\nx/y\r\n"),
     form="utf-16le")
seed("utf8-long-line-replace-at-piece-edge", near("a", 12, -1) + lit("…") + run("b", 33000) + lit("\nx/y\n"),
     how="replace")
seed("longest-line", lit("w/") + near("t", 15, -5) + lit("\r\nx/y\r\n"), form="bytes")
seed("line-too-long-thai", lit("w/") + run("ก", 32764) + lit("\r\n"), how="replace")
seed("lines-across-small-windows", run("word/คำ\r\n", 400), sizes="200/300")
seed("lines-across-windows-utf16", run("ab/กข\r\n", 4000) + lit("end/จบ\r\n"), form="utf-16le mark",
     sizes="2049/4096")
seed("long-lines-past-the-window", run("s", 20000) + lit("\n") + run("l", 34000) + lit("/ok\n") + run("m/n\n", 9),
     sizes="33000/4000")
seed("records", run("abcdefgh/ijklmnop\r\n", 3000), form="bytes")
seed("utf16-records-big-window", run("abcdef/กขคงจฉช\n", 4000), form="utf-16be mark", sizes="70000/65536")
seed("tiny-windows-utf16", THAI, form="utf-16le mark", how="replace", sizes="1/1")
