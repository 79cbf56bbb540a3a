"""KivratPdb: the Palm OS dictionaries of kivrat, as a PyGlossary format.

Writing, every entry that PyGlossary reads from any format becomes lines of a
UTF-8 word list in a temporary folder, which ``kivrat --encoding=utf-8``
converts into the two databases: ``out/Dict.pdb`` names the folder out/ and
the title Dict, so that kivrat writes out/Dict.pdb and out/Dict_EnTh.pdb.
Reading, a data database (``Dict_EnTh.pdb`` or ``Dict_ThEn.pdb``) is read
through ``kivrat-dump --words --encoding=utf-8``, one entry at a time.

Copy this file into PyGlossary's plugin folder (``~/.pyglossary/plugins/`` on
Linux; ``make pyglossary-plugin`` in kivrat's source tree does it). It works
with PyGlossary 4.5 and with the releases after it.

What a line of the word list holds:

- one line for every headword of an entry, its alternates included, each
  with the entry's definition;
- the definition as plain text: an HTML (or XDXF) definition loses its tags,
  its entities are decoded, its runs of white space become one space, and a
  no-break space is a space; a line break, a ``<br>`` and the end of a block
  (a paragraph, a ``div``, a list item) are written as "; ";
- a line break in a headword becomes a space, and so does a TAB when TAB is
  the delimiter; a headword that holds any other delimiter would be split by
  it, so it is left out, with a warning that counts those left out and
  names the first: a delimiter that no headword holds keeps them all;
- the bytes 0x00 and 0x1A (Ctrl-Z, which ends a word list for kivrat) are
  dropped; they are no text.

Resource files (images, sounds) are left out: the databases hold text only.
"""

from __future__ import annotations

import html.parser
import logging
import os
import re
import shutil
import subprocess
import tempfile

from pyglossary.option import StrOption

try:
    from pyglossary.glossary_utils import ReadError as _ReadErrorBase
    from pyglossary.glossary_utils import WriteError as _WriteErrorBase
except ImportError:  # PyGlossary 4.5 has no error classes of its own
    _ReadErrorBase = Exception
    _WriteErrorBase = Exception

__all__ = [
    "Reader",
    "Writer",
    "description",
    "enable",
    "extensionCreate",
    "extensions",
    "kind",
    "lname",
    "name",
    "optionsProp",
    "singleFile",
    "website",
    "wiki",
]

log = logging.getLogger("pyglossary")

enable = True
lname = "kivrat_pdb"
name = "KivratPdb"
# PyGlossary 4 takes a format's name from `format`, later releases from `name`.
format = name
description = "Kivrat Palm dictionary (.pdb)"
extensions = (".pdb",)
extensionCreate = ".pdb"
singleFile = True
kind = "binary"
wiki = ""
website = None

DIRECTIONS = ["EnTh", "ThEn"]
UNMAPPABLE = ["refuse", "replace", "skip"]

optionsProp = {
    "creator": StrOption(
        comment="Creator code of both databases: four bytes",
    ),
    "direction": StrOption(
        values=DIRECTIONS,
        customValue=False,
        comment="EnTh (English-Thai) or ThEn (Thai-English)",
    ),
    "delimiter": StrOption(
        values=["\\t", "/", ";", ",", "|"],
        customValue=True,
        comment="Between the headword and the translations: one character"
        " that TIS-620 holds; \\t for a TAB (the default)",
    ),
    "unmappable": StrOption(
        values=UNMAPPABLE,
        customValue=False,
        comment="What kivrat does with a character that TIS-620 cannot hold",
    ),
    "kivrat": StrOption(
        comment="The kivrat program; empty: kivrat on the PATH",
    ),
    "kivrat_dump": StrOption(
        comment="The kivrat-dump program; empty: kivrat-dump on the PATH",
    ),
}


class KivratWriteError(_WriteErrorBase):
    """kivrat cannot be run, or refused the word list or its arguments."""


class KivratReadError(_ReadErrorBase):
    """kivrat-dump cannot be run, or refused the database."""


# kivrat-dump writes each entry as the headword, this character and the
# translations. TIS-620 cannot hold it, and --encoding=utf-8 writes only
# characters of TIS-620, so it never stands in a headword: the first one on a
# line ends the headword, whatever the database holds.
_DUMP_DELIMITER = "\ue000"

_LINE_BREAK = re.compile(r"\r\n|[\r\n\u2028\u2029]")
_WHITE_SPACE = re.compile(r"\s+")
_NO_TEXT = {0x00: None, 0x1A: None}
_LINE_NUMBER = re.compile(r"\b[Ll]ine (\d+)\b")

# The elements whose start or end ends a line of text.
_BLOCKS = frozenset(
    "address article aside blockquote dd div dl dt figcaption figure footer"
    " form h1 h2 h3 h4 h5 h6 header hr li main nav ol p pre section table"
    " tbody thead tfoot tr ul".split(),
)


def _find_program(given, default, option, error):
    """The program named by an option, or found on the PATH."""
    path = shutil.which(os.path.expanduser(given) if given else default)
    if path:
        return path
    if given:
        raise error(f"{given}: no such program (the {option} option)")
    raise error(f"{default} is not on the PATH: name it with the {option} option")


def _argument(text, path=False):
    """An argument as the program is to see it: UTF-8 bytes on POSIX, the
    bytes of its name for a file name; text on Windows, which passes it
    through the wide-character calls."""
    if os.name == "nt":
        return text
    return os.fsencode(text) if path else text.encode("utf-8", "surrogateescape")


def _output_lines(data):
    return [line for line in data.decode("utf-8", "replace").splitlines() if line.strip()]


class _HtmlText(html.parser.HTMLParser):
    """The text of an HTML or XDXF definition, in the pieces between its line
    breaks."""

    def __init__(self, skipped):
        html.parser.HTMLParser.__init__(self, convert_charrefs=True)
        self.pieces = [""]
        self._skipped = skipped
        self._skipping = 0

    def handle_starttag(self, tag, attrs):
        if tag in self._skipped:
            self._skipping += 1
        elif tag == "br" or tag in _BLOCKS:
            self.pieces.append("")

    def handle_endtag(self, tag):
        if tag in self._skipped:
            self._skipping = max(0, self._skipping - 1)
        elif tag in _BLOCKS:
            self.pieces.append("")

    def handle_data(self, data):
        if self._skipping:
            return
        lines = _LINE_BREAK.split(data)
        self.pieces[-1] += lines[0]
        self.pieces.extend(lines[1:])


def plain_definition(defi, defi_format):
    """The definition as one line of plain text (see the module's text)."""
    defi = defi.translate(_NO_TEXT)
    if defi_format in ("h", "x"):
        # An XDXF definition repeats its headword in <k>.
        parser = _HtmlText({"script", "style"} | ({"k"} if defi_format == "x" else set()))
        parser.feed(defi)
        parser.close()
        pieces = (_WHITE_SPACE.sub(" ", piece) for piece in parser.pieces)
    else:
        pieces = _LINE_BREAK.split(defi)
    return "; ".join(text for text in (piece.strip() for piece in pieces) if text)


def plain_headword(word, delimiter):
    """The headword for a line, or "" when the delimiter would split it."""
    word = _LINE_BREAK.sub(" ", word.translate(_NO_TEXT))
    if delimiter == "\t":
        word = word.replace("\t", " ")
    word = word.strip()
    return "" if delimiter in word else word


class Writer:
    """Writes the word list, then has kivrat convert it."""

    _creator: str = "Your"
    _direction: str = "EnTh"
    _delimiter: str = "\t"
    _unmappable: str = "refuse"
    _kivrat: str = ""

    def __init__(self, glos):
        self._glos = glos
        self._folder = ""
        self._title = ""
        self._delimiter_char = "\t"
        self._program = ""
        self._work = ""
        self._word_list = ""
        self._file = None

    def open(self, filename):
        folder, base = os.path.split(os.path.abspath(filename))
        self._folder = folder
        self._title = base[:-4] if base.lower().endswith(".pdb") else base
        delimiter = "\t" if self._delimiter == "\\t" else self._delimiter
        if len(delimiter) != 1:
            raise KivratWriteError(
                f"the delimiter must be one character (\\t for a TAB): {self._delimiter!r}",
            )
        if self._direction not in DIRECTIONS:
            raise KivratWriteError(f"the direction must be EnTh or ThEn: {self._direction!r}")
        if self._unmappable not in UNMAPPABLE:
            raise KivratWriteError(
                f"unmappable must be refuse, replace or skip: {self._unmappable!r}",
            )
        self._delimiter_char = delimiter
        self._program = _find_program(self._kivrat, "kivrat", "kivrat", KivratWriteError)
        for direction in DIRECTIONS:
            if self._title.lower().endswith("_" + direction.lower()):
                log.warning(
                    f"{base} names the catalog database: kivrat writes {self._title}.pdb"
                    f" and {self._title}_{self._direction}.pdb",
                )
        # kivrat checks its arguments on a word list of one line, so that a
        # title, a creator or a folder that it would refuse is refused before
        # the glossary is read.
        self._work = tempfile.mkdtemp(prefix="kivrat-pyglossary-")
        self._word_list = os.path.join(self._work, "words.txt")
        try:
            with open(self._word_list, "wb") as probe:
                probe.write(f"a{delimiter}b\n".encode("utf-8"))
            self._run_kivrat(check=True)
        except BaseException:
            self._remove_work()
            raise

    def write(self):
        delimiter = self._delimiter_char
        left_out = 0
        first_left_out = ""
        self._file = open(self._word_list, "wb")
        while True:
            entry = yield
            if entry is None:
                break
            if entry.isData():
                continue
            entry.detectDefiFormat()
            defi = plain_definition(entry.defi, entry.defiFormat)
            words = entry.l_term if hasattr(entry, "l_term") else entry.l_word
            for word in words:
                headword = plain_headword(word, delimiter)
                if headword:
                    line = headword + delimiter + defi + "\n"
                    self._file.write(line.encode("utf-8", "surrogatepass"))
                elif delimiter in word:
                    left_out += 1
                    first_left_out = first_left_out or word
        self._file.close()
        self._file = None
        if left_out:
            log.warning(
                f"headwords that hold the delimiter {delimiter!r} are left out: {left_out},"
                f" the first {first_left_out!r}; a delimiter that no headword holds"
                " keeps them (delimiter=\\t, the default)",
            )
        self._run_kivrat(check=False)

    def finish(self):
        if self._file is not None:
            self._file.close()
            self._file = None
        self._remove_work()

    def _remove_work(self):
        if self._work:
            shutil.rmtree(self._work, ignore_errors=True)
            self._work = ""

    def _run_kivrat(self, check):
        args = [self._program]
        if check:
            args.append("--check")
        args += ["-q", "--encoding=utf-8"]
        if self._unmappable != "refuse":
            args.append(f"--unmappable={self._unmappable}")
        args += [
            "-C",
            _argument(self._folder, path=True),
            _argument(self._word_list, path=True),
            _argument(self._creator),
            _argument(self._direction),
            _argument(self._title, path=True),
            _argument(self._delimiter_char),
        ]
        try:
            done = subprocess.run(
                args,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                check=False,
            )
        except OSError as e:
            raise KivratWriteError(f"{self._program} cannot be run: {e}") from e
        said = _output_lines(done.stderr)
        if done.returncode == 0:
            if not check:
                for line in said:
                    log.warning(line)
                log.info(f"kivrat wrote {self._title}.pdb and {self._title}_{self._direction}.pdb")
            return
        # What kivrat says is wrong: its messages, without the count of
        # lines, the closing line and the usage text after a fault.
        for line in _output_lines(done.stdout):
            if line.startswith("Kivrat v."):
                break
            if not line.startswith(("Total:", "Finish...")):
                said.append(line)
        if done.returncode < 0:
            said.append(f"kivrat was ended by signal {-done.returncode}")
        elif not said:
            said.append(f"kivrat ended with status {done.returncode}")
        if not check:
            said += self._line_of(said)
        what = "the arguments for" if check else "the word list of"
        raise KivratWriteError(
            f"kivrat refused {what} {os.path.join(self._folder, self._title)}.pdb:\n"
            + "\n".join(said),
        )

    def _line_of(self, said):
        """The headword of the first line of the word list that kivrat's
        messages name, read back from the word list."""
        found = next((m for m in map(_LINE_NUMBER.search, said) if m), None)
        if found is None:
            return []
        number = int(found.group(1))
        with open(self._word_list, "rb") as words:
            for index, line in enumerate(words, 1):
                if index == number:
                    text = line.decode("utf-8", "replace").rstrip("\n")
                    headword = text.split(self._delimiter_char, 1)[0]
                    return [f"line {number} of the word list holds the headword {headword[:40]!r}"]
        return []


class Reader:
    """Reads a data database through kivrat-dump."""

    useByteProgress = False

    _kivrat_dump: str = ""

    def __init__(self, glos):
        self._glos = glos
        self._filename = ""
        self._program = ""
        self._count = 0
        self._process = None

    def open(self, filename):
        self._filename = filename
        self._program = _find_program(
            self._kivrat_dump,
            "kivrat-dump",
            "kivrat_dump",
            KivratReadError,
        )
        # The summary gives the database's name and type, and the number of
        # entries from its table of records.
        db_name = b""
        db_type = b""
        count = 0
        with tempfile.TemporaryFile() as errors:
            process = self._start([_argument(filename, path=True)], errors)
            with process.stdout:
                for line in process.stdout:
                    if line.startswith(b"  name "):
                        db_name = line[23:].rstrip(b"\r\n")
                    elif line.startswith(b"  type "):
                        db_type = line[23:].rstrip(b"\r\n")
                    else:
                        fields = line.split()
                        if len(fields) > 5 and fields[0].isdigit() and fields[5].isdigit():
                            count += int(fields[5])
            process.wait()
            errors.seek(0)
            refused = _output_lines(errors.read())
        if refused:
            raise KivratReadError("\n".join(refused))
        directions = {b"EZip": "EnTh", b"TZip": "ThEn"}
        if db_type not in directions:
            raise KivratReadError(
                f"{filename}: not a data database: its type is {db_type.decode('latin-1')}",
            )
        direction = directions[db_type]
        title = re.sub(
            rb"\\x([0-9A-F]{2})",
            lambda m: bytes([int(m.group(1), 16)]),
            db_name,
        ).decode("tis-620", "replace")
        if title.endswith("_" + direction):
            title = title[: -len(direction) - 1]
        self._count = count
        self._glos.setInfo("name", title)
        english, thai = "English", "Thai"
        self._glos.setInfo("sourceLang", english if direction == "EnTh" else thai)
        self._glos.setInfo("targetLang", thai if direction == "EnTh" else english)

    def close(self):
        process, self._process = self._process, None
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()

    def __len__(self):
        return self._count

    def countResourceFiles(self):
        return 0

    def __iter__(self):
        glos = self._glos
        with tempfile.TemporaryFile() as errors:
            process = self._process = self._start(
                [
                    "--words",
                    "--encoding=utf-8",
                    _argument("--delimiter=" + _DUMP_DELIMITER),
                    _argument(self._filename, path=True),
                ],
                errors,
            )
            complete = False
            try:
                with process.stdout:
                    for headword, translations in _dumped_entries(process.stdout):
                        yield glos.newEntry(headword, translations, defiFormat="m")
                complete = True
            finally:
                if not complete:
                    process.kill()
                status = process.wait()
                self._process = None
            errors.seek(0)
            refused = _output_lines(errors.read())
        if status != 0:
            raise KivratReadError(
                "\n".join(refused) or f"kivrat-dump ended with status {status}",
            )

    def _start(self, args, errors):
        try:
            return subprocess.Popen(
                [self._program, *args],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=errors,
            )
        except OSError as e:
            raise KivratReadError(f"{self._program} cannot be run: {e}") from e


def _dumped_entries(stream):
    """(headword, translations) of each entry that kivrat-dump writes: the
    headword, _DUMP_DELIMITER, the translations, CR LF. Databases that kivrat
    writes hold no line break; one that another program wrote may: an LF
    alone stays in place, and a line without the delimiter, after a CR LF
    inside an entry, goes with the translations before it (or, first of all,
    with the headword after it)."""
    delimiter = _DUMP_DELIMITER.encode("utf-8")
    pending = None  # the entry read last, which the next line may go on
    carried = b""  # a line begun before a lone LF, or the start of a headword
    for piece in stream:
        carried += piece
        if not carried.endswith(b"\r\n"):
            continue
        line, carried = carried[:-2], b""
        headword, found, translations = line.partition(delimiter)
        if not found:
            if pending is None:
                carried = line + b"\n"
            else:
                pending[1] += b"\n" + line
            continue
        if pending is not None:
            yield _decoded(pending)
        pending = [headword, translations]
    if pending is not None:
        if carried:
            pending[1] += b"\n" + carried
        yield _decoded(pending)


def _decoded(entry):
    return entry[0].decode("utf-8", "replace"), entry[1].decode("utf-8", "replace")
