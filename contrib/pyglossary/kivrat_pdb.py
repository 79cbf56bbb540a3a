"""KivratPdb: the Palm OS dictionaries of kivrat, as a PyGlossary format.

Writing, every entry that PyGlossary reads from any format becomes lines of a
UTF-8 word list in a temporary folder, which ``kivrat --encoding=utf-8``
converts into the two databases: ``out/Dict.pdb`` names the folder out/ and
the title Dict, so that kivrat writes out/Dict.pdb and out/Dict_EnTh.pdb;
the folder is made when it is missing (and removed again when the
conversion fails). The temporary folder is removed at the end, whether the
conversion went through or failed, and on SIGINT and SIGTERM.
Reading, a data database (``Dict_EnTh.pdb`` or ``Dict_ThEn.pdb``) is read
through ``kivrat-dump --words --encoding=utf-8``, one entry at a time; the
catalog database ``Dict.pdb`` reads as the data database beside it.

A refusal, by kivrat or kivrat-dump, is one error of PyGlossary that
carries what the program said, without a traceback.

Copy this file into PyGlossary's plugin folder (``~/.pyglossary/plugins/`` on
Linux, ``make pyglossary-plugin`` in kivrat's source tree does it;
``%APPDATA%\\PyGlossary\\plugins\\`` on Windows). It works with PyGlossary 4.5
and with the releases after it.

What a line of the word list holds:

- one line for every headword of an entry, its alternates included, each
  with the entry's definition; the dictionary's information about itself
  (dictd's headwords that begin with ``00database`` or ``00-database``, in a
  StarDict dictionary too) is no entry;
- the definition as plain text: an HTML (or XDXF) definition loses its tags,
  its entities are decoded, its runs of white space become one space, and a
  no-break space is a space; a line break, a ``<br>`` and the end of a block
  (a paragraph, a ``div``, a list item) are written as "; ". A plain-text
  definition keeps an entity (``&#234;``) as it is written: an entity alone
  does not make a definition HTML;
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
import signal
import subprocess
import tempfile

from pyglossary.option import StrOption

try:
    from pyglossary.glossary_utils import ReadError as _ReadErrorBase
    from pyglossary.glossary_utils import WriteError as _WriteErrorBase
except ImportError:
    # PyGlossary 4 has no error classes of its own. It prints the message of
    # a FileNotFoundError alone and fails the conversion; any other
    # exception it prints with its traceback, twice.
    _ReadErrorBase = FileNotFoundError
    _WriteErrorBase = FileNotFoundError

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
# What kivrat says of a character that TIS-620 cannot hold.
_UNMAPPABLE_FAULT = "which TIS-620 cannot hold"

# The headwords of a dictionary's information about itself: dictd's
# 00databaseinfo, 00databaseshort and the like (which dictfmt writes as
# 00-database-info, and PyGlossary takes as information), in a dictd
# dictionary and in a StarDict one made from it.
_METADATA = re.compile(r"00-?database", re.IGNORECASE)

# A tag, which makes a definition HTML; an entity alone does not.
_TAG = re.compile(r"<(?:/?[A-Za-z][A-Za-z0-9]*[\s/>]|!--)")

# The type of a catalog database, which holds no entry.
_CATALOG_TYPE = b"Dict"

_CAUGHT_SIGNALS = (signal.SIGINT, signal.SIGTERM)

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


def is_metadata(headword):
    """True for the headword of the dictionary's information about itself,
    which is no entry."""
    return _METADATA.match(headword) is not None


def _definition_format(entry):
    """The entry's definition format: PyGlossary's guess for a definition
    that its reader gives as plain text, but plain text still when only an
    entity (``&#234;``) makes it guess HTML."""
    given = entry.defiFormat
    entry.detectDefiFormat()
    if given == "m" and entry.defiFormat == "h" and not _TAG.search(entry.defi):
        return "m"
    return entry.defiFormat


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
        self._made = []  # the folders that open() made, outermost first
        self._converted = False
        self._kivrat_process = None
        self._handlers = {}  # the handlers of the signals caught meanwhile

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
        self._catch_signals()
        # kivrat checks its arguments on a word list of one line, so that a
        # title, a creator or a folder that it would refuse is refused before
        # the glossary is read.
        try:
            self._make_folder()
            self._work = tempfile.mkdtemp(prefix="kivrat-pyglossary-")
            self._word_list = os.path.join(self._work, "words.txt")
            with open(self._word_list, "wb") as probe:
                probe.write(f"a{delimiter}b\n".encode("utf-8"))
            self._run_kivrat(check=True)
        except BaseException:
            self.finish()
            raise

    def write(self):
        delimiter = self._delimiter_char
        left_out = _Tally()
        metadata = _Tally()
        self._file = open(self._word_list, "wb")
        while True:
            entry = yield
            if entry is None:
                break
            if entry.isData():
                continue
            words = entry.l_term if hasattr(entry, "l_term") else entry.l_word
            if words and is_metadata(words[0]):
                metadata.add(words[0])
                continue
            defi = plain_definition(entry.defi, _definition_format(entry))
            for word in words:
                headword = plain_headword(word, delimiter)
                if headword:
                    line = headword + delimiter + defi + "\n"
                    self._file.write(line.encode("utf-8", "surrogatepass"))
                elif delimiter in word:
                    left_out.add(word)
        self._file.close()
        self._file = None
        if metadata.count:
            log.info(
                f"the dictionary's own information is no entry: {metadata.count} left out,"
                f" the first {metadata.first!r}",
            )
        if left_out.count:
            log.warning(
                f"headwords that hold the delimiter {delimiter!r} are left out: {left_out.count},"
                f" the first {left_out.first!r}; a delimiter that no headword holds"
                " keeps them (delimiter=\\t, the default)",
            )
        self._run_kivrat(check=False)
        self._converted = True

    def finish(self):
        if self._file is not None:
            self._file.close()
            self._file = None
        self._clean_up()
        self._release_signals()

    def _clean_up(self):
        """Removes the work folder, and, unless kivrat converted the word
        list, the folders that open() made (those that are still empty)."""
        if self._work:
            shutil.rmtree(self._work, ignore_errors=True)
            self._work = ""
        made, self._made = self._made, []
        if not self._converted:
            for folder in reversed(made):
                try:
                    os.rmdir(folder)
                except OSError:
                    break

    def _make_folder(self):
        """Makes the output folder and those above it that are missing, as
        PyGlossary's own writers do."""
        missing = []
        folder = self._folder
        while not os.path.isdir(folder) and os.path.dirname(folder) != folder:
            missing.append(folder)
            folder = os.path.dirname(folder)
        for folder in reversed(missing):
            try:
                os.mkdir(folder)
            except FileExistsError:
                if os.path.isdir(folder):
                    continue
                raise KivratWriteError(f"cannot make the folder {folder}: a file has its name") from None
            except OSError as e:
                raise KivratWriteError(f"cannot make the folder {folder}: {e.strerror}") from e
            self._made.append(folder)

    def _catch_signals(self):
        """Has SIGINT and SIGTERM remove the work folder first: a signal that
        PyGlossary's thread cannot catch, or that is ignored, is left as
        it is."""
        for number in _CAUGHT_SIGNALS:
            try:
                handler = signal.getsignal(number)
                if handler in (signal.SIG_IGN, None):
                    continue
                signal.signal(number, self._on_signal)
            except (ValueError, OSError):  # not the main thread
                return
            self._handlers[number] = handler

    def _release_signals(self):
        handlers, self._handlers = self._handlers, {}
        for number, handler in handlers.items():
            signal.signal(number, handler)

    def _on_signal(self, number, frame):
        """Ends kivrat and removes the work folder, then does what the
        signal did before: the default ends the process by it, a handler
        of Python's (KeyboardInterrupt) is called."""
        handler = self._handlers.get(number, signal.SIG_DFL)
        self._release_signals()
        process = self._kivrat_process
        if process is not None:
            # Not waited for: the signal may have come during a wait for it.
            try:
                process.terminate()
            except OSError:
                pass
        # The word list may still be open: the folder goes with it on POSIX,
        # and finish() removes what is left otherwise.
        self._clean_up()
        if callable(handler):
            handler(number, frame)
        else:
            os.kill(os.getpid(), number)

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
            process = self._kivrat_process = subprocess.Popen(
                args,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
            )
        except OSError as e:
            raise KivratWriteError(f"{self._program} cannot be run: {e}") from e
        try:
            stdout, stderr = process.communicate()
        except BaseException:
            process.kill()
            process.wait()
            raise
        finally:
            self._kivrat_process = None
        said = _output_lines(stderr)
        if process.returncode == 0:
            if not check:
                for line in said:
                    log.warning(line)
                log.info(f"kivrat wrote {self._title}.pdb and {self._title}_{self._direction}.pdb")
            return
        # What kivrat says is wrong: its messages, without the count of
        # lines, the closing line and the usage text after a fault.
        for line in _output_lines(stdout):
            if line.startswith("Kivrat v."):
                break
            if not line.startswith(("Total:", "Finish...")):
                said.append(line)
        if process.returncode < 0:
            said.append(f"kivrat was ended by signal {-process.returncode}")
        elif not said:
            said.append(f"kivrat ended with status {process.returncode}")
        if not check:
            said += self._line_of(said)
        what = "the arguments for" if check else "the word list of"
        raise KivratWriteError(
            f"kivrat refused {what} {os.path.join(self._folder, self._title)}.pdb:\n"
            + "\n".join(said),
        )

    def _line_of(self, said):
        """The headword of the first line of the word list that kivrat's
        messages name, read back from the word list, and for a character
        that TIS-620 cannot hold, the write option that takes it."""
        found = next((m for m in map(_LINE_NUMBER.search, said) if m), None)
        if found is None:
            return []
        number = int(found.group(1))
        lines = []
        with open(self._word_list, "rb") as words:
            for index, line in enumerate(words, 1):
                if index == number:
                    text = line.decode("utf-8", "replace").rstrip("\n")
                    headword = text.split(self._delimiter_char, 1)[0]
                    lines.append(f"line {number} of the word list holds the headword {headword[:40]!r}")
                    break
        if _UNMAPPABLE_FAULT in found.string:
            lines.append(
                "--write-options=unmappable=replace stores such a character as ASCII"
                " ('?' where none fits); unmappable=skip leaves its line out",
            )
        return lines


class _Tally:
    """How many of something, and the first of them."""

    def __init__(self):
        self.count = 0
        self.first = ""

    def add(self, what):
        self.count += 1
        self.first = self.first or what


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
        self._program = _find_program(
            self._kivrat_dump,
            "kivrat-dump",
            "kivrat_dump",
            KivratReadError,
        )
        db_name, db_type, count = self._summary(filename)
        if db_type == _CATALOG_TYPE:
            catalog, filename = filename, _data_database_of(filename)
            log.info(f"{catalog} is the catalog database: reading its data database {filename}")
            db_name, db_type, count = self._summary(filename)
        self._filename = filename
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

    def _summary(self, filename):
        """The database's name and type, and the number of entries from its
        table of records, from kivrat-dump's summary."""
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
        return db_name, db_type, count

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


def _data_database_of(catalog):
    """The data database beside a catalog database: title_EnTh.pdb or
    title_ThEn.pdb for title.pdb, whichever of them is there."""
    stem = catalog[:-4] if catalog.lower().endswith(".pdb") else catalog
    names = [f"{stem}_{direction}.pdb" for direction in DIRECTIONS]
    found = [name for name in names if os.path.isfile(name)]
    if len(found) == 1:
        return found[0]
    first, second = (os.path.basename(name) for name in names)
    if found:
        raise KivratReadError(
            f"{catalog} is a catalog database, and both {first} and {second} are beside it:"
            " read the data database meant",
        )
    raise KivratReadError(
        f"{catalog} is a catalog database, and its data database is not beside it:"
        f" neither {first} nor {second}",
    )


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
