#!/usr/bin/env python3
"""Every relative link of the README and of docs/*.md leads somewhere: the
file or folder it names exists, and an anchor (#...) names a heading of the
page it points into, as GitHub makes anchors of headings. Links in code (a
fenced or an indented block, a `code span`) are no links and are not looked
at; links to the web (http:, https:, mailto:) are left alone.

    links.py SOURCE_ROOT    exit status 0, or 1 after a line for each link
                            that leads nowhere
"""
import pathlib
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def prose_lines(text, spans=False):
    """The lines of a Markdown text that are not code, with their numbers;
    code spans taken out unless `spans`."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        yield number, line if spans else re.sub(r"`[^`]*`", "", line)


def slug(heading):
    """The anchor that GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", ""))
    return text.replace(" ", "-")


def anchors(path):
    """Every anchor of the headings of the Markdown file `path`."""
    made, seen = set(), {}
    for _, line in prose_lines(path.read_text(encoding="utf-8"), spans=True):
        m = HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        made.add(base if n == 0 else f"{base}-{n}")
    return made


def broken_links(page, root):
    """What is wrong with each relative link of `page`, one line each."""
    faults = []
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            to = (page.parent / name).resolve() if name else page.resolve()
            where = f"{page.relative_to(root)}:{number}: {target}"
            if not to.exists():
                faults.append(f"{where}: no such file or folder")
            elif anchor and (to.suffix != ".md" or anchor not in anchors(to)):
                faults.append(f"{where}: no heading with the anchor #{anchor}")
    return faults


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    faults = [f for page in pages for f in broken_links(page, root)]
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages, {len(faults)} links that lead nowhere")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
