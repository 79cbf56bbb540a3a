"""The PyGlossary plugin contrib/pyglossary/kivrat_pdb.py, run as a user runs
it: PyGlossary's own command line, with the plugin copied into the user
plugin folder of a temporary home. Every conversion runs in a fresh folder;
databases are compared whole with what kivrat itself makes of the word list
that the entries should give.

    plugin_test.py KIVRAT KIVRAT_DUMP

Exits 77 (skipped) where this Python cannot import pyglossary.
"""

import importlib.util
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

if importlib.util.find_spec("pyglossary") is None:
    print(f"{sys.executable} cannot import pyglossary (Debian package python3-pyglossary): skipped")
    sys.exit(77)

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PLUGIN = os.path.join(SOURCE_DIR, "contrib", "pyglossary", "kivrat_pdb.py")
KIVRAT = ""
KIVRAT_DUMP = ""

TAB = "\t"

# Tab files (headword, TAB, definition) of plain entries, and the databases'
# direction.
EN_TH = "bank\tธนาคาร/ฝั่งแม่น้ำ\ncat\tแมว\nriver\tแม่น้ำ\nwater\tน้ำ/ดื่มน้ำ\n"
TH_EN = "แมว\tcat\nน้ำ\twater/drink\nบ้าน\thouse/home\n"


def sample():
    """The bundled sample of 326 entries as a tab file: the headword, a TAB
    and the translations, which the slash still separates."""
    with open(os.path.join(SOURCE_DIR, "examples", "sample-utf8.txt"), encoding="utf-8") as f:
        return "".join(line.replace("/", TAB, 1) for line in f)


def write_text(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def from_tab_file(source, output, write_options):
    """PyGlossary's arguments for a tab file to the plugin's format."""
    args = [source, output, "--read-format=Tabfile"]
    if write_options:
        args.append("--write-options=" + ";".join(write_options))
    return args


# The digits of the numbers in a dictd index.
DICTD_DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def dictd_number(number):
    digits = ""
    while True:
        number, digit = divmod(number, 64)
        digits = DICTD_DIGITS[digit] + digits
        if not number:
            return digits


def write_dictd(stem, entries):
    """A dictd dictionary, stem.index and stem.dict, of (headword,
    definition) pairs, as dictfmt writes one: its own information is
    entries too."""
    index = b""
    data = b""
    for headword, definition in entries:
        text = definition.encode("utf-8")
        index += f"{headword}\t{dictd_number(len(data))}\t{dictd_number(len(text))}\n".encode("utf-8")
        data += text
    with open(stem + ".index", "wb") as f:
        f.write(index)
    with open(stem + ".dict", "wb") as f:
        f.write(data)


def write_stardict(stem, entries, types="m"):
    """A StarDict dictionary, stem.ifo, stem.idx and stem.dict, of
    (headword, definition) pairs whose definitions are of one type."""
    index = b""
    data = b""
    for headword, definition in entries:
        text = definition.encode("utf-8")
        index += headword.encode("utf-8") + b"\0" + struct.pack(">II", len(data), len(text))
        data += text
    with open(stem + ".idx", "wb") as f:
        f.write(index)
    with open(stem + ".dict", "wb") as f:
        f.write(data)
    write_text(stem + ".ifo", f"StarDict's dict ifo file\nversion=2.4.2\nwordcount={len(entries)}\n"
               f"idxfilesize={len(index)}\nbookname=Test\nsametypesequence={types}\n")


def write_palm_database(path, name, db_type, strings):
    """A Palm database of one record: the strings in TIS-620, each ending
    in a zero byte."""
    data = b"".join(s.encode("tis-620") + b"\0" for s in strings)
    header = struct.pack(">32sHHIIIIII4s4sIIH", name, 0, 0, 0, 0, 0, 0, 0, 0, db_type, b"Othr", 0, 0, 1)
    with open(path, "wb") as f:
        f.write(header + struct.pack(">IB3s", 78 + 8, 0, b"\0\0\0") + data)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class PluginTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kivrat-plugin-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.home = self.path("home")
        plugins = os.path.join(self.home, ".pyglossary", "plugins")
        os.makedirs(plugins)
        shutil.copy(PLUGIN, plugins)
        # The plugin's temporary folders go here, so that a test sees them.
        self.tmp = self.path("tmp")
        os.mkdir(self.tmp)
        self.path_dirs = [os.path.dirname(os.path.abspath(program)) for program in (KIVRAT, KIVRAT_DUMP)]

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def pyglossary(self, *args):
        """Runs PyGlossary's command line; returns its status and output."""
        env = dict(os.environ)
        env.update(HOME=self.home, TMPDIR=self.tmp, PATH=os.pathsep.join(self.path_dirs))
        done = subprocess.run(
            [
                sys.executable,
                "-c",
                "from pyglossary.ui.main import main; main()",
                *args,
                "--ui=cmd",
                "--no-progress-bar",
                "--no-color",
            ],
            cwd=self.work,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            check=False,
        )
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def convert(self, source, output, *options):
        status, said = self.pyglossary(source, output, *options)
        self.assertEqual(status, 0, said)
        return said

    def kivrat(self, word_list, folder, creator="Your", direction="EnTh", title="Dict"):
        """kivrat's own conversion of a UTF-8 word list with TAB as the
        delimiter, in a fresh folder."""
        os.makedirs(folder)
        list_path = os.path.join(folder, "..", os.path.basename(folder) + ".txt")
        write_text(list_path, word_list)
        subprocess.run(
            [KIVRAT, "-q", "--encoding=utf-8", "-C", folder, os.path.abspath(list_path),
             creator, direction, title, TAB],
            check=True,
            stdout=subprocess.DEVNULL,
        )

    def assert_same_databases(self, got, want, direction="EnTh", title="Dict"):
        """Both databases of the two folders byte for byte, and nothing else in
        `got`: no work file, no word list."""
        names = [f"{title}.pdb", f"{title}_{direction}.pdb"]
        self.assertEqual(sorted(os.listdir(got)), sorted(names))
        for name in names:
            self.assertEqual(
                read_bytes(os.path.join(got, name)), read_bytes(os.path.join(want, name)), name,
            )
        self.assertEqual(os.listdir(self.tmp), [], "the plugin's temporary folder is left")

    def tab_file(self, name, text):
        path = self.path(name)
        write_text(path, text)
        return path

    # A tab file through PyGlossary and the plugin gives the databases that
    # kivrat gives for the same list, whatever the delimiter of the word list
    # in between: only the headword and the translations are stored.
    def test_tab_file_converts_as_kivrat_converts_it(self):
        cases = [
            ("default options", EN_TH, "EnTh", []),
            ("Thai headwords", TH_EN, "ThEn", ["direction=ThEn"]),
            ("TAB written \\t", EN_TH, "EnTh", ["delimiter=\\t"]),
            ("slash and a creator", EN_TH, "EnTh", ["delimiter=/", "creator=Cre8"]),
            ("a Thai delimiter", EN_TH, "EnTh", ["delimiter=ฯ"]),
            ("the bundled sample", sample(), "EnTh", []),
        ]
        for index, (name, text, direction, options) in enumerate(cases):
            with self.subTest(name):
                creator = "Cre8" if "creator=Cre8" in options else "Your"
                self.kivrat(text, self.path(f"want{index}"), creator, direction)
                source = self.tab_file(f"words{index}.txt", text)
                os.mkdir(self.path(f"got{index}"))
                self.convert(*from_tab_file(source, f"got{index}/Dict.pdb", options))
                self.assert_same_databases(self.path(f"got{index}"), self.path(f"want{index}"), direction)

    # What the word list holds for entries that are not one plain line.
    def test_entries_become_lines(self):
        cases = [
            ("every headword of an entry gives a line",
             "colour|color\tสี\n", [], "colour\tสี\ncolor\tสี\n"),
            ("a line break is a semicolon",
             "river\tแม่น้ำ\\nลำธาร\\n\\nคลอง\n", [], "river\tแม่น้ำ; ลำธาร; คลอง\n"),
            ("HTML becomes text",
             "bank\t<b>ธนาคาร</b><br>ฝั่ง&nbsp;แม่น้ำ<div>เงิน &amp; <i>ทอง</i></div>\n", [],
             "bank\tธนาคาร; ฝั่ง แม่น้ำ; เงิน & ทอง\n"),
            ("list items are lines",
             "two\t<ol><li>สอง</li><li>คู่</li></ol>\n", [], "two\tสอง; คู่\n"),
            ("a Ctrl-Z is dropped",
             "stop\tหยุด\x1aนะ\n", [], "stop\tหยุดนะ\n"),
            ("a TAB or a line break in a headword is a space",
             "ice\\tcream\tไอศกรีม\nnew\\nyear\tปีใหม่\n", [],
             "ice cream\tไอศกรีม\nnew year\tปีใหม่\n"),
            ("a headword that holds the delimiter is left out",
             "and/or\tและ/หรือ\ncat\tแมว\n", ["delimiter=/"], "cat\tแมว\n"),
        ]
        for index, (name, text, options, word_list) in enumerate(cases):
            with self.subTest(name):
                self.kivrat(word_list, self.path(f"want{index}"))
                source = self.tab_file(f"words{index}.txt", text)
                os.mkdir(self.path(f"got{index}"))
                said = self.convert(*from_tab_file(source, f"got{index}/Dict.pdb", options))
                self.assert_same_databases(self.path(f"got{index}"), self.path(f"want{index}"))
                if options:
                    self.assertIn(
                        "headwords that hold the delimiter '/' are left out: 1, the first 'and/or'",
                        said,
                    )

    # The data database read back through the plugin and written as a tab
    # file gives the entries back, and the dictionary's name and languages.
    def test_data_database_reads_back(self):
        cases = [
            ("EnTh", EN_TH, "English", "Thai"),
            ("ThEn", TH_EN, "Thai", "English"),
        ]
        for direction, text, source_lang, target_lang in cases:
            with self.subTest(direction):
                self.kivrat(text, self.path(direction), direction=direction)
                self.convert(f"{direction}/Dict_{direction}.pdb", f"{direction}.txt",
                             "--write-format=Tabfile")
                with open(self.path(f"{direction}.txt"), encoding="utf-8") as f:
                    lines = f.read().splitlines(keepends=True)
                self.assertEqual("".join(line for line in lines if not line.startswith("##")), text)
                info = [line for line in lines if line.startswith("##")]
                self.assertEqual(
                    info,
                    ["##name\tDict\n", f"##sourceLang\t{source_lang}\n", f"##targetLang\t{target_lang}\n"],
                )

    # A database that another program wrote may hold line breaks in its
    # entries, which kivrat-dump writes as they are.
    def test_line_breaks_inside_entries_read_back(self):
        strings = ["one\r\nกัน", "แรก\r\nสอง", "a\nb", "x", "two", "ท\nง"]
        write_palm_database(self.path("Foreign_EnTh.pdb"), b"Foreign_EnTh", b"EZip", strings)
        self.convert("Foreign_EnTh.pdb", "foreign.json", "--write-options=enable_info=False")
        with open(self.path("foreign.json"), encoding="utf-8") as f:
            entries = list(json.load(f).items())
        self.assertEqual(entries, [("one\nกัน", "แรก\nสอง"), ("a\nb", "x"), ("two", "ท\nง"), ("", "")])

    # Dictionaries that PyGlossary itself makes from a tab file, with HTML,
    # line breaks and alternate headwords, convert. The entries come in the
    # order of the dictionary's index. The DICT writer is told not to install
    # its dictionary into the system's dictd (/usr/share/dictd), which it
    # does by default wherever that folder exists, and where it is missing
    # says that it skips.
    def test_other_formats_convert(self):
        text = "river\tแม่น้ำ\\nลำธาร\nbank\t<b>ธนาคาร</b><br>ฝั่ง\ncolour|color\tสี\n"
        cases = [
            ("Stardict", "dict.ifo", [],
             "bank\tธนาคาร; ฝั่ง\ncolour\tสี\ncolor\tสี\nriver\tแม่น้ำ; ลำธาร\n"),
            ("DictOrg", "dict.index", ["--write-options=install=False"],
             "bank\tธนาคาร; ฝั่ง\ncolor\tสี\ncolour\tสี\nriver\tแม่น้ำ; ลำธาร\n"),
        ]
        source = self.tab_file("words.txt", text)
        for index, (form, name, write_options, word_list) in enumerate(cases):
            with self.subTest(form):
                os.mkdir(self.path(form))
                said = self.convert(source, f"{form}/{name}", "--read-format=Tabfile", f"--write-format={form}",
                                    *write_options)
                self.assertNotIn("/usr/share/dictd", said)
                self.kivrat(word_list, self.path(f"want{index}"))
                os.mkdir(self.path(f"got{index}"))
                self.convert(f"{form}/{name}", f"got{index}/Dict.pdb")
                self.assert_same_databases(self.path(f"got{index}"), self.path(f"want{index}"))

    # A dictionary's information about itself, which dictd keeps as entries
    # whose headwords begin with 00database (00-database- as dictfmt writes
    # them), is no entry of the databases, in a dictd dictionary and in a
    # StarDict one made from it.
    def test_dictionary_information_is_no_entry(self):
        licence = "This dictionary is free.\nCopy it under the terms of the GPL."
        cases = [
            ("dictd", write_dictd, "dict.index",
             [("00databasealphabet", "abcdefghijklmnopqrstuvwxyz"), ("00databaseinfo", licence),
              ("00databaseshort", "Test"), ("bank", "ธนาคาร")],
             "3 left out, the first '00databasealphabet'"),
            ("dictfmt's headwords", write_dictd, "dict.index",
             [("00-database-info", licence), ("00-database-url", "http://example.org/"), ("bank", "ธนาคาร")],
             "2 left out, the first '00-database-info'"),
            ("StarDict", write_stardict, "dict.ifo",
             [("00databaseinfo", licence), ("00databaseutf8", "yes"), ("bank", "ธนาคาร")],
             "2 left out, the first '00databaseinfo'"),
        ]
        for index, (name, write, source, entries, left_out) in enumerate(cases):
            with self.subTest(name):
                os.mkdir(self.path(f"source{index}"))
                write(self.path(f"source{index}", source.partition(".")[0]), entries)
                self.kivrat("bank\tธนาคาร\n", self.path(f"want{index}"))
                os.mkdir(self.path(f"got{index}"))
                said = self.convert(f"source{index}/{source}", f"got{index}/Dict.pdb")
                self.assert_same_databases(self.path(f"got{index}"), self.path(f"want{index}"))
                self.assertIn(f"the dictionary's own information is no entry: {left_out}", said)

    # Entities are HTML: a plain-text definition keeps them as they are
    # written, an HTML one has them decoded.
    def test_entities_are_decoded_in_html_only(self):
        cases = [
            ("a plain tab file", "tab", "m", "กาแฟ &#234; &amp; co", "กาแฟ &#234; &amp; co"),
            ("a tab file of HTML", "tab", "m", "<b>กาแฟ</b> &#3585; &amp; co", "กาแฟ ก & co"),
            ("a plain StarDict", "stardict", "m", "กาแฟ &#234; &lt;", "กาแฟ &#234; &lt;"),
            ("an HTML StarDict", "stardict", "h", "กาแฟ &#3585; &lt;", "กาแฟ ก <"),
        ]
        for index, (name, form, types, definition, stored) in enumerate(cases):
            with self.subTest(name):
                if form == "tab":
                    source = self.tab_file(f"words{index}.txt", f"cafe\t{definition}\n")
                    options = ["--read-format=Tabfile"]
                else:
                    os.mkdir(self.path(f"source{index}"))
                    write_stardict(self.path(f"source{index}", "dict"), [("cafe", definition)], types)
                    source, options = f"source{index}/dict.ifo", []
                self.kivrat(f"cafe\t{stored}\n", self.path(f"want{index}"))
                os.mkdir(self.path(f"got{index}"))
                self.convert(source, f"got{index}/Dict.pdb", *options)
                self.assert_same_databases(self.path(f"got{index}"), self.path(f"want{index}"))

    # The writer makes the output folder and those above it that are
    # missing; a refused word list leaves none of them behind.
    def test_output_folder_is_made(self):
        cases = [
            ("one folder", "new", EN_TH, True),
            ("two folders", "new2/deeper", EN_TH, True),
            ("refused", "new3/deeper", "café\tกาแฟ\n", False),
        ]
        for index, (name, folder, text, converts) in enumerate(cases):
            with self.subTest(name):
                source = self.tab_file(f"words{index}.txt", text)
                status, said = self.pyglossary(*from_tab_file(source, f"{folder}/Dict.pdb", []))
                self.assertEqual(status == 0, converts, said)
                if converts:
                    self.kivrat(text, self.path(f"want{index}"))
                    self.assert_same_databases(self.path(folder), self.path(f"want{index}"))
                else:
                    self.assertFalse(os.path.exists(self.path(folder.partition("/")[0])), said)
                    self.assertEqual(os.listdir(self.tmp), [])

    # A refusal is an error that carries kivrat's message, once and without
    # a traceback, and for a character that TIS-620 cannot hold the write
    # option that takes it; the output folder is left as it was, and so is
    # the temporary folder.
    def test_refusals_carry_the_message(self):
        hint = "--write-options=unmappable=replace stores such a character as ASCII"
        cases = [
            ("a character that TIS-620 cannot hold", "Dict", [],
             ["kivrat: line 2, byte 4: U+00E9, which TIS-620 cannot hold",
              "line 2 of the word list holds the headword 'café'", hint]),
            ("a title of the work files", "Qel", [], ["Title error: Qel is the name of the work files"]),
            ("a title that TIS-620 cannot hold", "Café", [],
             ["Title error: the title holds U+00E9, which TIS-620 cannot hold"]),
            ("a creator of five bytes", "Dict", ["creator=Yours"],
             ['kivrat: the creator must be exactly 4 bytes: "Yours"']),
            ("a delimiter of two characters", "Dict", ["delimiter=//"],
             ["the delimiter must be one character (\\t for a TAB): '//'"]),
            ("a file where the folder would be", "Dict", [],
             ["cannot make the folder {folder}: a file has its name"]),
        ]
        source = self.tab_file("words.txt", "bank\tธนาคาร\ncafé\tกาแฟ\n")
        for index, (name, title, options, messages) in enumerate(cases):
            with self.subTest(name):
                folder = self.path(f"out{index}")
                if name.startswith("a file where"):
                    write_text(folder, "")
                else:
                    os.mkdir(folder)
                status, said = self.pyglossary(*from_tab_file(source, f"{folder}/{title}.pdb", options))
                self.assertNotEqual(status, 0, said)
                for message in messages:
                    self.assertEqual(said.count(message.format(folder=folder)), 1, said)
                self.assertNotIn("Traceback", said)
                if hint not in messages:
                    self.assertNotIn("unmappable", said)
                if os.path.isdir(folder):
                    self.assertEqual(os.listdir(folder), [])
                self.assertEqual(os.listdir(self.tmp), [])

    def test_kivrat_is_found_or_named(self):
        source = self.tab_file("words.txt", EN_TH)
        self.kivrat(EN_TH, self.path("want"))
        os.mkdir(self.path("empty"))
        self.path_dirs = [self.path("empty")]
        status, said = self.pyglossary(source, "Dict.pdb", "--read-format=Tabfile")
        self.assertNotEqual(status, 0, said)
        self.assertIn("kivrat is not on the PATH: name it with the kivrat option", said)
        os.mkdir(self.path("got"))
        self.convert(source, "got/Dict.pdb", "--read-format=Tabfile",
                     "--write-options=kivrat=" + os.path.abspath(KIVRAT))
        self.assert_same_databases(self.path("got"), self.path("want"))

    # The command lines that the plugin gives kivrat, seen by a stand-in that
    # writes down its arguments: --unmappable only where it is not refuse
    # (kivrat's own default), the TAB as the byte itself.
    def test_kivrat_command_line(self):
        stand_in = self.path("bin", "kivrat")
        os.mkdir(self.path("bin"))
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%s|" "$a"; done >> "$0.log"\necho >> "$0.log"\n')
        os.chmod(stand_in, 0o755)
        self.path_dirs = [self.path("bin")]
        source = self.tab_file("words.txt", EN_TH)
        out = self.path("out")
        os.mkdir(out)
        cases = [
            ("refuse", []),
            ("replace", ["--unmappable=replace"]),
            ("skip", ["--unmappable=skip"]),
        ]
        for unmappable, option in cases:
            with self.subTest(unmappable):
                self.convert(source, "out/Dict.pdb", "--read-format=Tabfile",
                             f"--write-options=unmappable={unmappable}")
                with open(stand_in + ".log", encoding="utf-8") as f:
                    runs = [line.rstrip("\n").split("|")[:-1] for line in f]
                os.remove(stand_in + ".log")
                self.assertEqual(len(runs), 2, runs)
                for run, check in zip(runs, [["--check"], []]):
                    word_list = run[len(check) + len(option) + 4]
                    self.assertTrue(word_list.startswith(self.tmp + os.sep), word_list)
                    self.assertEqual(
                        run,
                        [*check, "-q", "--encoding=utf-8", *option, "-C", out, word_list,
                         "Your", "EnTh", "Dict", TAB],
                    )

    # A signal that ends PyGlossary while kivrat converts, sent by a stand-in
    # for kivrat, removes the word list and its temporary folder first. The
    # status after SIGTERM is still the signal's; SIGINT is PyGlossary's
    # KeyboardInterrupt, which PyGlossary 5 ends with status 1.
    def test_signals_remove_the_word_list(self):
        os.mkdir(self.path("bin"))
        self.path_dirs = [self.path("bin")]
        source = self.tab_file("words.txt", EN_TH)
        cases = [
            ("SIGTERM", [-signal.SIGTERM]),
            ("SIGINT", [-signal.SIGINT, 1]),
        ]
        for index, (name, statuses) in enumerate(cases):
            with self.subTest(name):
                with open(self.path("bin", "kivrat"), "w", encoding="utf-8") as f:
                    f.write(f'#!/bin/sh\n[ "$1" = --check ] && exit 0\nkill -s {name[3:]} $PPID\n')
                os.chmod(self.path("bin", "kivrat"), 0o755)
                os.mkdir(self.path(f"out{index}"))
                status, said = self.pyglossary(*from_tab_file(source, f"out{index}/Dict.pdb", []))
                self.assertIn(status, statuses, said)
                self.assertEqual(os.listdir(self.tmp), [])

    # A file that kivrat-dump refuses is an error that carries its message.
    def test_reader_refusals_carry_the_message(self):
        self.kivrat(EN_TH, self.path("db"))
        with open(self.path("short.pdb"), "wb") as f:
            f.write(b"abc")
        data = bytearray(read_bytes(self.path("db", "Dict_EnTh.pdb")))
        data[-3] = 0x80
        with open(self.path("Broken_EnTh.pdb"), "wb") as f:
            f.write(data)
        write_palm_database(self.path("Memo.pdb"), b"Memo", b"DATA", ["note"])
        cases = [
            ("Memo.pdb", "not a data database: its type is DATA"),
            ("short.pdb", "not a Palm database: 3 bytes, fewer than the 78 of a header"),
            ("Broken_EnTh.pdb", "record 0: the byte 0x80 is no character of TIS-620"),
        ]
        for index, (name, message) in enumerate(cases):
            with self.subTest(name):
                status, said = self.pyglossary(name, f"back{index}.txt", "--read-format=KivratPdb",
                                               "--write-format=Tabfile")
                self.assertNotEqual(status, 0, said)
                self.assertEqual(said.count(message), 1, said)
                self.assertNotIn("Traceback", said)

    # The catalog database, the name that the writer was given, reads as the
    # data database beside it, and says so; with neither or both beside it,
    # it is an error that says which.
    def test_catalog_reads_its_data_database(self):
        cases = [
            ("EnTh beside it", ["EnTh"], "reading its data database {db}/Dict_EnTh.pdb"),
            ("ThEn beside it", ["ThEn"], "reading its data database {db}/Dict_ThEn.pdb"),
            ("neither", [], "is a catalog database, and its data database is not beside it:"
             " neither Dict_EnTh.pdb nor Dict_ThEn.pdb"),
            ("both", ["EnTh", "ThEn"], "is a catalog database, and both Dict_EnTh.pdb and Dict_ThEn.pdb"
             " are beside it: read the data database meant"),
        ]
        texts = {"EnTh": EN_TH, "ThEn": TH_EN}
        for index, (name, directions, message) in enumerate(cases):
            with self.subTest(name):
                db = self.path(f"db{index}")
                os.mkdir(db)
                for direction in directions or ["EnTh"]:
                    self.kivrat(texts[direction], self.path(f"made{index}{direction}"), direction=direction)
                    for made in os.listdir(self.path(f"made{index}{direction}")):
                        shutil.copy(self.path(f"made{index}{direction}", made), db)
                if not directions:
                    os.remove(os.path.join(db, "Dict_EnTh.pdb"))
                status, said = self.pyglossary(f"db{index}/Dict.pdb", f"back{index}.txt", "--write-format=Tabfile",
                                               "--write-options=enable_info=False")
                self.assertEqual(said.count(message.format(db=db)), 1, said)
                self.assertEqual(status == 0, len(directions) == 1, said)
                if status == 0:
                    with open(self.path(f"back{index}.txt"), encoding="utf-8") as f:
                        self.assertEqual(f.read(), texts[directions[0]])
                self.assertNotIn("Traceback", said)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} KIVRAT KIVRAT_DUMP")
    KIVRAT, KIVRAT_DUMP = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
