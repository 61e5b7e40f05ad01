#!/usr/bin/python3
"""The floors of src/, read from the #include lines: a file includes only headers of its
own floor and the floors below it (core/ the ground, then tiles/, geo/, display/, ui/ and
app/ on top), every folder of src/ has its floor, and no modules (a module is a .h with
its .cpp) include each other, directly or round a circle. No file of src/ is over
LINES_MAX lines."""
import os
import re
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "src")

# Each floor and the floors above it, which it may not include.
FORBIDDEN = {
    "core":    ("tiles", "geo", "display", "ui", "app"),
    "tiles":   ("geo", "display", "ui", "app"),
    "geo":     ("display", "ui", "app"),
    "display": ("ui", "app"),
    "ui":      ("app",),
    "app":     (),
}

LINES_MAX = 600  # lines a file of src/ may have at most

INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def codefiles(src):
    """(file relative to src, its lines) of every .h and .cpp below src, in name order."""
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, src), f.readlines()


def includes(src):
    """(file, line number, included name) of every quoted #include below src, the file
    and the name relative to src."""
    found = []
    for rel, lines in codefiles(src):
        for n, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((rel, n, m.group(1)))
    return found


def floor(rel):
    return rel.split("/")[0] if "/" in rel else ""


def upward(src):
    """What breaks the floors: 'FILE:LINE: includes NAME (FLOOR above FLOOR)', and
    'FOLDER: no floor' for a folder of src/ the table does not know."""
    problems = ["%s: no floor" % d for d in sorted(os.listdir(src))
                if os.path.isdir(os.path.join(src, d)) and d not in FORBIDDEN]
    for rel, n, name in includes(src):
        here, there = floor(rel), floor(name)
        if there in FORBIDDEN.get(here, ()):
            problems.append("%s:%d: includes %s (%s above %s)" % (rel, n, name, there, here))
    return problems


def circles(src):
    """Every include circle between modules, each as 'a -> b -> ... -> a' (with how many
    more modules are caught in circles through these), the modules by their path without
    the extension."""
    edges = {}
    for rel, _, name in includes(src):
        a, b = os.path.splitext(rel)[0], os.path.splitext(name)[0]
        if a != b:
            edges.setdefault(a, set()).add(b)
    # Tarjan's strongly connected components; each one of several modules is a circle,
    # told by one closed path through it.
    index, low, stack, onstack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        onstack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in onstack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                onstack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                path = closedpath(sorted(part)[0], set(part))
                more = len(part) - path.count(" -> ")
                found.append(path + (" (and %d more modules round the same circles)" % more if more else ""))

    def closedpath(start, part):
        # Breadth first from start, inside the component, until an edge leads back.
        prev, queue = {start: None}, [start]
        while queue:
            v = queue.pop(0)
            for w in sorted(edges.get(v, ())):
                if w == start:
                    path = [v]
                    while prev[path[-1]] is not None:
                        path.append(prev[path[-1]])
                    return " -> ".join(list(reversed(path)) + [start])
                if w in part and w not in prev:
                    prev[w] = v
                    queue.append(w)
        return start

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def toolong(src):
    """'FILE: N lines (over LINES_MAX): split it by what it owns' for every .h and .cpp
    below src with more than LINES_MAX lines, the file relative to src."""
    return ["%s: %d lines (over %d): split it by what it owns" % (rel, len(lines), LINES_MAX)
            for rel, lines in codefiles(src) if len(lines) > LINES_MAX]


class Checker(unittest.TestCase):
    """The check itself, on small trees that hold each fault."""

    def tree(self, files):
        d = tempfile.TemporaryDirectory(prefix="floors-test-")
        self.addCleanup(d.cleanup)
        for rel, text in files.items():
            path = os.path.join(d.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return d.name

    def test_an_include_of_a_floor_above_is_named_with_its_line(self):
        src = self.tree({
            "core/a.cpp": '#include "core/a.h"\n#include <vector>\n  #  include "ui/menu.h"\n',
            "core/a.h": "#pragma once\n",
            "ui/menu.h": '#pragma once\n#include "core/a.h"\n',          # downward: fine
            "app/main.cpp": '#include "ui/menu.h"\n#include "tiles/x.h"\n',  # downward: fine
            "tiles/x.h": '// #include "app/init.h" is only a comment\n',
        })
        self.assertEqual(upward(src), ["core/a.cpp:3: includes ui/menu.h (ui above core)"])

    def test_a_folder_without_a_floor_is_named(self):
        src = self.tree({"core/a.h": "", "extra/b.cpp": '#include "core/a.h"\n'})
        self.assertEqual(upward(src), ["extra: no floor"])

    def test_modules_that_include_each_other_through_their_cpp_files_are_a_circle(self):
        # No header includes another: the circle runs through the .cpp files.
        src = self.tree({
            "tiles/a.h": "", "tiles/a.cpp": '#include "tiles/a.h"\n#include "tiles/b.h"\n',
            "tiles/b.h": "", "tiles/b.cpp": '#include "tiles/b.h"\n#include "tiles/c.h"\n',
            "tiles/c.h": "", "tiles/c.cpp": '#include "tiles/c.h"\n#include "tiles/a.h"\n',
            "tiles/d.h": "", "tiles/d.cpp": '#include "tiles/d.h"\n#include "tiles/a.h"\n',
        })
        self.assertEqual(circles(src), ["tiles/a -> tiles/b -> tiles/c -> tiles/a"])
        self.assertEqual(upward(src), [])

    def test_a_tree_that_only_looks_down_has_no_circle(self):
        src = self.tree({
            "core/a.h": "", "core/a.cpp": '#include "core/a.h"\n',
            "geo/b.h": '#include "core/a.h"\n', "geo/b.cpp": '#include "geo/b.h"\n#include "core/a.h"\n',
            "app/c.cpp": '#include "geo/b.h"\n#include "core/a.h"\n',
        })
        self.assertEqual(circles(src), [])

    def test_a_file_over_the_line_limit_is_named_and_one_at_it_is_not(self):
        src = self.tree({
            "tiles/at.cpp": "x\n" * LINES_MAX,
            "geo/over.h": "x\n" * (LINES_MAX + 1),
            "geo/notes.txt": "x\n" * (LINES_MAX * 2),  # only code files count
        })
        self.assertEqual(toolong(src), [
            "geo/over.h: %d lines (over %d): split it by what it owns" % (LINES_MAX + 1, LINES_MAX)])


class Source(unittest.TestCase):
    """The program's own src/."""

    def test_no_file_includes_a_floor_above_its_own(self):
        self.assertTrue(includes(SRC), "no #include lines found: is src/ there?")
        self.assertEqual(upward(SRC), [])

    def test_no_include_circle(self):
        self.assertEqual(circles(SRC), [])

    def test_no_file_is_over_the_line_limit(self):
        self.assertEqual(toolong(SRC), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
