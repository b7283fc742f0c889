"""The README and every page of docs/ show examples that run, with the results they really give.

Each page's Python blocks run in order in one namespace, in a scratch directory, as a reader would
type them. A block with `>>>` prompts is a doctest, its shown output compared exactly; any other
block is run whole and must show no results (a literal in a comment would go unchecked). Links
between the pages point at files and headings that exist.
"""

import ast
import doctest
import io
import re
import tokenize
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent
PAGES = [REPO / "README.md", *sorted((REPO / "docs").glob("*.md"))]
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)
LINK = re.compile(r"\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#+ (.*)$", re.M)
FENCED = re.compile(r"^```.*?^```", re.S | re.M)


def page_id(path):
    return str(path.relative_to(REPO))


def python_blocks(path):
    text = path.read_text()
    for match in BLOCK.finditer(text):
        yield text.count("\n", 0, match.start(1)) + 1, match.group(1)


def shown_results(block):
    """Comments of `block` that read as Python literals: results nobody compares."""
    comments = [token.string.lstrip("#").strip()
                for token in tokenize.generate_tokens(io.StringIO(block).readline) if token.type == tokenize.COMMENT]
    found = []
    for comment in comments:
        try:
            ast.literal_eval(comment)
        except (ValueError, SyntaxError, MemoryError, RecursionError):
            continue
        found.append(comment)
    return found


@pytest.mark.parametrize("path", [p for p in PAGES if any(python_blocks(p))], ids=page_id)
def test_examples_run_and_show_what_they_give(path, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__example__"}
    parser = doctest.DocTestParser()
    for line, block in python_blocks(path):
        where = f"{page_id(path)}:{line}"
        if ">>>" not in block:
            assert shown_results(block) == [], f"{where}: show results in >>> form, where they are checked"
            exec(compile(block, where, "exec"), namespace)
            continue
        test = parser.get_doctest(block, namespace, where, str(path), line)
        report = io.StringIO()
        outcome = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS).run(test, out=report.write, clear_globs=False)
        assert outcome.failed == 0, report.getvalue()
        namespace = test.globs


def anchor(heading):
    # The anchor GitHub gives a heading: lower case, punctuation dropped, spaces to hyphens.
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


@pytest.mark.parametrize("path", PAGES, ids=page_id)
def test_links_between_pages_resolve(path):
    broken = []
    for target in LINK.findall(FENCED.sub("", path.read_text())):
        if re.match(r"[a-z]+:", target):
            continue
        file, _, fragment = target.partition("#")
        linked = (path.parent / file).resolve() if file else path
        if not linked.exists():
            broken.append(target)
        elif fragment and linked.suffix == ".md" and fragment not in map(anchor, HEADING.findall(FENCED.sub("", linked.read_text()))):
            broken.append(target)
    assert broken == []
