#!/usr/bin/env python3
"""Writes the seeds of fuzz_convert that reach each of its modes into
fuzz/corpus/convert/, in the target's compact form (see the opening comment
of fuzz_convert.cpp): every way of writing and reading the word list, each
--unmappable= choice, --check, lines about a piece edge and longer than a
line may hold, lists across the reader's windows; and in the wider form,
CSV with and without --header and --columns, and the Windows code pages.
The other seeds there are kept as they are.

    fuzz/seeds.py
"""
import os

FORMS = {"bytes": 0, "utf-8": 1, "utf-8 mark": 2, "utf-16le": 3, "utf-16le mark": 4,
         "utf-16be mark": 5, "utf-16be": 6, "utf-16 as utf-8": 7}
HOW = {"refuse": 0, "replace": 1, "skip": 2}
# The wider form's ways, and the columns of --columns (None: not given).
WIDER_FORMS = {"bytes": 0, "utf-8": 1, "utf-8 mark": 2, "utf-16le mark": 3, "utf-16be mark": 4, "utf-16le": 5,
               "cp874": 6, "cp1252": 7}
COLUMNS = {None: 0, (1, 2): 1, (2, 1): 2, (1, 3): 3, (3, 1): 4, (2, 4): 5, (4, 2): 6, (5, 9): 7}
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
         sizes="default", title=b"Dict", delimiter=b"/", csv=False, header=False, columns=None,
         on_purpose=False):
    """A seed in the wider form when it asks for CSV, --header, --columns,
    a code page or bytes given on purpose, else in the first."""
    wider = csv or header or columns or on_purpose or form not in FORMS
    mode = (on_purpose if wider else FORMS[form]) | HOW[how] << 3 | check << 5 | short << 6 | then << 7
    head = bytes([delimiter[0], mode, len(title) | SIZES[sizes] << 5]) + title
    if wider:
        head = bytes([0x1A, WIDER_FORMS[form] | csv << 3 | header << 4 | COLUMNS[columns] << 5]) + head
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

# CSV: quoted cells with the separator, doubled quotes and line breaks,
# empty cells, a quote inside an unquoted cell and text after a closing one.
CELLS = lit('word,"a, b","say ""hi""\r\nnext line"\r\ncat,แมว,,\r\n"quoted"after,x\r\nlo"ne\r\n,empty\r\n')
seed("csv-quoted-cells", CELLS, csv=True, delimiter=b",")
seed("csv-quoted-cells-utf16-check", CELLS, form="utf-16le mark", csv=True, check=True, delimiter=b",")
seed("csv-header-columns-past-the-record", lit("en,th\r\ncat,แมว\r\nbank,ธนาคาร,ฝั่ง\r\n"), csv=True,
     header=True, columns=(1, 3), delimiter=b",")
seed("csv-headword-past-the-record", lit("a;b;c\r\nd;e\r\n"), csv=True, columns=(5, 9), delimiter=b";")
# Code page 874: Thai, its quotes and ellipsis at 0x80-0x9F, one byte it
# leaves undefined (0xDB); the translation's column before the headword's.
seed("csv-cp874-translation-first", lit(b"\xbb\xd9\xe8;crab\r\n\x93quote\x94;\x85\r\nbad\xdb;x\r\n"),
     form="cp874", how="replace", csv=True, columns=(2, 1), delimiter=b";")
seed("csv-cp1252-tab-header", lit(b"English\tFrench\r\ncaf\xe9\tcoffee\r\n\x80uro\t\x9cuvre\r\n"),
     form="cp1252", how="skip", csv=True, header=True, delimiter=b"\t")
seed("lines-cp874-header-check", lit(b"head/line\r\n\xbb\xd9\xe8/crab\r\n\x96dash/\x85\r\n"), form="cp874",
     header=True, check=True)
seed("lines-cp1252", lit(b"na\xefve/x\r\n\x93q\x94/y\r\n"), form="cp1252", how="replace")
seed("csv-bytes-on-purpose", lit(b"cat,\xbb\xd9\xe8\r\n\x93q\x94,x\r\n"), form="bytes", csv=True, on_purpose=True,
     delimiter=b",")
seed("csv-unclosed-quote-cut-short", lit('a,b\r\n"open,cell\r\nstill\r\n'), csv=True, short=True, delimiter=b",")
# A translation cell longer than a line may hold, kept while the headword's
# later cell is read; quoted records across small windows.
seed("csv-long-translation-first", lit('"') + run("t", 33000) + lit('",h\r\nx,y\r\n'), csv=True, columns=(2, 1),
     delimiter=b",")
seed("csv-records-across-small-windows", run('a,"b\r\nc",d\r\n', 2000), form="utf-16be mark", csv=True,
     columns=(2, 4), sizes="13/7", delimiter=b",")
# A 0x00 in the headword of a record with no translation (once converted);
# a first entry of more than a record's 10,000 bytes, which leaves the first
# record empty; a Ctrl-Z in a cell that --columns leaves out.
seed("csv-nul-in-headword", lit("a\x00b\r\nc,d\r\n"), csv=True, delimiter=b",")
seed("csv-first-entry-past-a-record", lit("w,") + run("t", 10500) + lit("\r\nx,y\r\n"), csv=True, columns=(1, 2),
     delimiter=b",")
seed("csv-ctrl-z-in-a-cell-left-out", lit("a,b,\x1a\r\nc,d\r\n"), csv=True, columns=(1, 2), delimiter=b",")
