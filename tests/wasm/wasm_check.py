#!/usr/bin/env python3
"""The WebAssembly build's programs, run by node, against the native build's.

    wasm_check.py NATIVE_KIVRAT WASM_DIR WASM_PLAIN_DIR LISTS_DIR [RUNS]

WASM_DIR holds kivrat.js and kivrat-dump.js built with SIMD128 (make
wasm-check builds it in build/wasm), WASM_PLAIN_DIR the same built without
(build/wasm-plain); LISTS_DIR the word lists of 30 MB that `kivrat-bench
--lists LISTS_DIR 30` makes. Each word list, the bundled ones and those of
30 MB, is converted by the native kivrat and then by each WebAssembly one:
the SIMD128 build, the same with KIVRAT_SCAN=plain, and the plain build
(and the native one again on one CPU, as a WebAssembly program runs),
each in a fresh folder of its own. Every file that a run leaves there, its
console and its exit status must be the native run's, byte for byte, and
kivrat-dump of the bundled word list's databases must print what the
native one prints. Then the conversions of 30 MB are timed, RUNS times each
(5 unless given), and the start of each program (--version): the median and
the least wall-clock seconds. Exits 1 when any run differs.
"""

import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(command, folder, env, stdout):
    """Runs `command` in `folder`: its exit status and wall-clock seconds."""
    start = time.perf_counter()
    status = subprocess.run(command, cwd=folder, env=env, stdout=stdout, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, check=False).returncode
    return status, time.perf_counter() - start


def digest(f):
    """The SHA-256 of the bytes of an open file, from its start."""
    f.seek(0)
    h = hashlib.sha256()
    for block in iter(lambda: f.read(1 << 20), b''):
        h.update(block)
    return h.hexdigest()


def files_of(folder):
    """Every file in `folder` and below, by its path there, with the digest
    of its bytes."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, folder)] = digest(f)
    return found


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__.split('\n\n')[1])
    native, wasm, wasm_plain, lists = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) == 6 else 5
    node = os.environ.get('NODE') or shutil.which('node') or shutil.which('nodejs')
    base_env = {k: v for k, v in os.environ.items() if k != 'KIVRAT_SCAN'}
    # Each program: its name, the command of each of its two programs, and
    # its environment.
    # The native program on one CPU too, as WebAssembly runs, with no thread
    # to read and write beside it.
    native_dump = os.path.join(os.path.dirname(native), 'kivrat-dump')
    one_cpu = ['taskset', '-c', str(min(os.sched_getaffinity(0)))]
    programs = [
        ('native', {'kivrat': [native], 'kivrat-dump': [native_dump]}, base_env),
        ('native, one CPU', {'kivrat': one_cpu + [native], 'kivrat-dump': one_cpu + [native_dump]}, base_env),
        ('wasm simd128', {p: [node, os.path.join(wasm, p + '.js')] for p in ('kivrat', 'kivrat-dump')}, base_env),
        ('wasm simd128, KIVRAT_SCAN=plain', {p: [node, os.path.join(wasm, p + '.js')] for p in ('kivrat', 'kivrat-dump')},
         dict(base_env, KIVRAT_SCAN='plain')),
        ('wasm plain', {p: [node, os.path.join(wasm_plain, p + '.js')] for p in ('kivrat', 'kivrat-dump')}, base_env),
    ]
    examples = os.path.join(ROOT, 'examples')
    # Each word list: its name, its path, what the run is given before and
    # after it, and whether it is copied into the folder of the run.
    cases = [
        ('sample.txt', os.path.join(examples, 'sample.txt'), [], ['Your', 'EnTh', 'Sample', '/'], True),
        ('sample-utf8.txt', os.path.join(examples, 'sample-utf8.txt'), ['--encoding=utf-8'],
         ['Your', 'EnTh', 'Sample', '/'], True),
    ] + [(name, os.path.join(lists, name), ['--encoding=utf-8'] if 'utf8' in name else [],
          ['Bnch', 'EnTh', 'Bench', '/'], False)
         for name in ('words-30MB.txt', 'words-30MB-tis620.txt', 'words-30MB-utf8.txt')]

    failed = False
    timings = []  # (word list, program, seconds)
    with tempfile.TemporaryDirectory(prefix='kivrat-wasm-') as scratch:
        def fresh():
            return tempfile.mkdtemp(dir=scratch)

        def convert(program, case, stdout):
            _, commands, env = program
            _, path, before, after, copied = case
            folder = fresh()
            if copied:
                shutil.copy(path, folder)
                path = os.path.basename(path)
            status, seconds = run(commands['kivrat'] + before + [path] + after, folder, env, stdout)
            return folder, status, seconds

        for case in cases:
            outcomes = []
            for program in programs:
                with tempfile.TemporaryFile() as console:
                    folder, status, _ = convert(program, case, console)
                    outcome = (status, digest(console), files_of(folder))
                if case[4]:  # the databases of the bundled word lists, dumped
                    databases = sorted(n for n in outcome[2] if n.endswith('.pdb'))
                    with tempfile.TemporaryFile() as dump:
                        run(program[1]['kivrat-dump'] + databases, folder, program[2], dump)
                        outcome += (digest(dump),)
                shutil.rmtree(folder)
                outcomes.append(outcome)
            same = True
            for program, outcome in zip(programs[1:], outcomes[1:]):
                what = [part for part, a, b in zip(('exit status', 'console', 'files', 'kivrat-dump'), outcome,
                                                    outcomes[0]) if a != b]
                if what:
                    same = False
                    print(f'{case[0]}: {program[0]} DIFFERS from native in: {", ".join(what)}')
            if same:
                print(f'{case[0]}: exit status {outcomes[0][0]}, {", ".join(sorted(outcomes[0][2]))}: '
                      f'the same files, console{" and kivrat-dump" if case[4] else ""} from every program')
            failed = failed or not same
        if failed:
            return 1

        version = ('start (--version)', None, ['--version'], [], False)
        for case in cases[2:] + [version]:
            for program in programs:
                seconds = []
                for i in range(runs + 1):  # the first warms the caches and is not counted
                    if case is version:
                        status, s = run(program[1]['kivrat'] + ['--version'], fresh(), program[2],
                                        subprocess.DEVNULL)
                    else:
                        folder, status, s = convert(program, case, subprocess.DEVNULL)
                        shutil.rmtree(folder)
                    if status != 0:
                        print(f'{case[0]}: {program[0]} ended with status {status}')
                        return 1
                    if i > 0:
                        seconds.append(s)
                timings.append((case[0], program[0], seconds))

    print(f'\nwall-clock seconds of {runs} runs each (node {subprocess.run([node, "--version"], capture_output=True, text=True).stdout.strip()}):')
    print(f'{"word list":24} {"program":34} {"median":>8} {"least":>8}')
    for name, program, seconds in timings:
        print(f'{name:24} {program:34} {statistics.median(seconds):8.3f} {min(seconds):8.3f}')
    print('\nsizes:')
    for folder in sys.argv[2:4]:
        for name in ('kivrat.wasm', 'kivrat.js', 'kivrat-dump.wasm', 'kivrat-dump.js'):
            path = os.path.join(folder, name)
            print(f'{path:40} {os.path.getsize(path):9,d} bytes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
