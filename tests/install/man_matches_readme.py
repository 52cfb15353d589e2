#!/usr/bin/env python3
"""Checks that the manual page says what the README says about the run modes and
the exit statuses: the same modes (with their arguments) in the README's
unattended-modes block, the page's synopsis and its options, and the same rows
of the README's status table, in order and word for word, in the page's EXIT
STATUS. Rows or modes added to one and not the other fail the check.

    man_matches_readme.py README.md plumora.1.in
"""
import re
import sys


def roff_text(line):
    """The words a roff text line shows, without font escapes."""
    line = re.sub(r"\\f[BIRP]", "", line)
    line = line.replace("\\-", "-").replace("\\(em", "—")
    return line


def squeeze(text):
    return " ".join(text.split())


def macro_words(line):
    """A .B/.I/.BI/.RI line's words joined as groff joins them."""
    name, _, rest = line.partition(" ")
    args = re.findall(r'"([^"]*)"|(\S+)', rest)
    args = [a or b for a, b in args]
    if name in (".B", ".I"):
        return " ".join(args)
    return "".join(args)  # the alternating forms put no space between their arguments


def sections(page):
    out, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            out[name] = []
        elif name is not None:
            out[name].append(line)
    return out


def tagged_paragraphs(lines):
    """(tag, text) for each .TP of a section."""
    items, i = [], 0
    while i < len(lines):
        if lines[i].strip() == ".TP" and i + 1 < len(lines):
            head = lines[i + 1]
            tag = macro_words(head) if head.startswith(".") else roff_text(head)
            body, i = [], i + 2
            while i < len(lines) and not lines[i].startswith((".TP", ".PP", ".SH")):
                body.append(macro_words(lines[i]) if lines[i].startswith(".") else roff_text(lines[i]))
                i += 1
            items.append((squeeze(roff_text(tag)), squeeze(" ".join(body))))
        else:
            i += 1
    return items


def synopsis_entries(lines):
    entries, current = [], []
    for line in lines:
        if line.strip() == ".br":
            entries.append(squeeze(" ".join(current)))
            current = []
        elif line.startswith("."):
            current.append(macro_words(line))
        else:
            current.append(roff_text(line))
    if current:
        entries.append(squeeze(" ".join(current)))
    return entries


def readme_section(readme, title):
    m = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
    if not m:
        sys.exit("README: no section '## %s'" % title)
    return m.group(1)


def readme_modes(readme):
    block = readme_section(readme, "Unattended modes")
    modes = re.findall(r"^ {4}build/plumora (/\S+(?: \[[^\]]+\])*)\s+#", block, re.M)
    if not modes:
        sys.exit("README: no run modes under '## Unattended modes'")
    return modes


def readme_statuses(readme):
    rows, in_table = [], False
    for line in readme_section(readme, "Unattended modes").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells and cells[:2] == ["Status", "Outcome"]:
            in_table = True
        elif in_table and cells and re.fullmatch(r"\d+", cells[0]):
            rows.append((cells[0], squeeze(cells[1].replace("`", ""))))
        elif in_table and not cells:
            break
    if not rows:
        sys.exit("README: no status table (| Status | Outcome | …) under '## Unattended modes'")
    return rows


def main():
    readme_path, page_path = sys.argv[1], sys.argv[2]
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    with open(page_path, encoding="utf-8") as f:
        page = sections(f.read())
    problems = []

    modes = readme_modes(readme)
    options = [tag for tag, _ in tagged_paragraphs(page.get("OPTIONS", []))]
    synopsis = [e[len("plumora "):] for e in synopsis_entries(page.get("SYNOPSIS", [])) if e.startswith("plumora ")]
    for name, listed in (("OPTIONS", options), ("SYNOPSIS", synopsis)):
        if listed != modes:
            problems.append("run modes: README has %s, the page's %s has %s" % (modes, name, listed))

    statuses = readme_statuses(readme)
    exit_rows = [(tag, text) for tag, text in tagged_paragraphs(page.get("EXIT STATUS", []))
                 if re.fullmatch(r"\d+", tag)]
    if exit_rows != statuses:
        want, have = dict(statuses), dict(exit_rows)
        for status in sorted(set(want) | set(have), key=int):
            if want.get(status) != have.get(status):
                problems.append("status %s: README says %r, the page says %r"
                                % (status, want.get(status), have.get(status)))
        if want == have:
            problems.append("statuses in another order: README %s, page %s"
                            % ([s for s, _ in statuses], [s for s, _ in exit_rows]))

    for p in problems:
        print("manual page and README differ: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
