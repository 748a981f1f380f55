#!/usr/bin/env python3
"""Finds every shell and C block of README.md and docs/*.md and how the install test checks it.

Each such block has a marker on the line before its opening fence:
  <!-- check: KIND [ARGUMENT] -->   the install test runs it as KIND says (see install_test.sh)
  <!-- not run: REASON -->          meant for a real machine, for the reason given
README's first block (its two set-up commands) has no marker: its top stays exactly those two
commands. CI runs its test command; the install test runs its demo command.

Usage: doc_blocks.py SOURCE_DIR OUT_DIR
Writes each block to OUT_DIR/<n>.sh or OUT_DIR/<n>.c (C fragments also into
OUT_DIR/fragments.inc, one function each) and prints one line per block:
  <n> <kind> <argument or -> <file>:<line>
Exits 1, naming the blocks, when a block has no marker or an unknown kind."""
import pathlib
import re
import sys

SHELL = {"sh", "bash", "shell"}
KINDS = {
    "sh": {"setup", "netns", "tree", "install", "app", "checker", "uninstall"},
    "c": {"quickstart", "fragment"},
}
# The kinds that take an argument, and the arguments they take.
ARGUMENTS = {
    "fragment": {"none", "api", "device", "connected", "image"},
    "app": {"system", "private"},
}
MARKER = re.compile(r"^\s*<!--\s*(check|not run):\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)```(\S*)\s*$")


def blocks(path):
    """Yields (language, first line number, marker or None, text) of each fenced block."""
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, language = opening.group(1), opening.group(2)
        body = []
        j = i + 1
        while j < len(lines) and not re.match(r"^\s*```\s*$", lines[j]):
            body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j])
            j += 1
        marker = MARKER.match(lines[i - 1]) if i > 0 else None
        yield language, i + 1, marker, "\n".join(body) + "\n"
        i = j + 1


def fragment_function(n, where, line, text):
    """A fragment's leading function definitions (from a `static` line to a `}` in column 0)
    go to file scope; the rest becomes the body of fragment_<n>."""
    lines = text.splitlines(keepends=True)
    split = 0
    while split < len(lines) and lines[split].startswith("static "):
        end = next((k for k in range(split, len(lines)) if lines[k].rstrip() == "}"), None)
        if end is None:
            break
        split = end + 1
    helpers, body = "".join(lines[:split]), "".join(lines[split:])
    return (f"#line {line + 1} \"{where}\"\n{helpers}"
            f"static void fragment_{n}(struct doc_context* ctx) {{\n"
            "  DOC_CONTEXT_BEGIN\n  {\n"
            f"#line {line + 1 + split} \"{where}\"\n{body}"
            "  }\n  DOC_CONTEXT_END\n}\n")


def main(source, out):
    source, out = pathlib.Path(source), pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    files = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    problems, fragments, table = [], [], []
    n = 0
    for path in files:
        where = str(path.relative_to(source))
        first = path.name == "README.md"
        for language, line, marker, text in blocks(path):
            kind_language = "sh" if language in SHELL else language if language == "c" else None
            if kind_language is None:
                continue
            n += 1
            if first and kind_language == "sh" and marker is None:
                kind, argument = "setup", "-"
            elif marker is None:
                problems.append(f"{where}:{line}: no <!-- check: ... --> or <!-- not run: ... --> marker")
                continue
            elif marker.group(1) == "not run":
                kind, argument = "not-run", "-"
            else:
                words = marker.group(2).split()
                kind = words[0] if words else ""
                argument = words[1] if len(words) > 1 else "-"
                if kind not in KINDS[kind_language]:
                    problems.append(f"{where}:{line}: unknown check '{kind}' for a {kind_language} block")
                    continue
                if kind in ARGUMENTS and argument not in ARGUMENTS[kind]:
                    problems.append(f"{where}:{line}: '{kind}' takes one of {sorted(ARGUMENTS[kind])}")
                    continue
            first = False
            (out / f"{n}.{kind_language}").write_text(text, encoding="utf-8")
            if kind == "fragment":
                fragments.append(fragment_function(n, where, line, text))
                table.append(f'  {{{n}, "{argument}", fragment_{n}}},\n')
            print(n, kind, argument, f"{where}:{line}")
    (out / "fragments.inc").write_text(
        "".join(fragments) + "static const struct doc_fragment doc_fragments[] = {\n" + "".join(table) +
        "  {0, NULL, NULL}\n};\n", encoding="utf-8")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
