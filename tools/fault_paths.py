"""Where the file that a fault row names is now.

The fault tables (tools/faults/*.tsv) and the sweep's result files name a
file by the path it had when the row was written. When a file moves (git mv,
or a move git's rename detection sees), the row keeps its old path and is
read through the renames that git recorded since: every rename of the
history of HEAD, oldest first, and those of the working tree against HEAD.
A row's path is followed rename by rename to the latest one; the first of
the path and its successors that exists and holds the row's text is the
file the row means (so a file made anew under an old name does not capture
the rows of the file that moved away). When none of them holds it (code
moved between files, a file split in two), the row means the one file of
the tree outside tests/ that git tracks, if there is exactly one, that
holds the text, and holds it once. Rows therefore need no edit when files move or code
moves between files; only a rewrite of a row's text does.
"""

import os
import subprocess


def _renames(output):
    """(old, new) pairs of `git ... --name-status` output, in its order."""
    pairs = []
    for line in output.splitlines():
        columns = line.split("\t")
        if len(columns) == 3 and columns[0].startswith("R"):
            pairs.append((columns[1], columns[2]))
    return pairs


class Renames:
    def __init__(self, root):
        self.root = root
        self._successor = None
        self._tracked = None

    def _load(self):
        successor = {}
        commands = (
            ["git", "log", "--reverse", "--format=", "--name-status", "-M", "--diff-filter=R", "HEAD"],
            ["git", "diff", "--name-status", "-M", "--diff-filter=R", "HEAD"],
        )
        for command in commands:
            result = subprocess.run(command, cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    universal_newlines=True)
            if result.returncode != 0:
                continue
            for old, new in _renames(result.stdout):
                successor[old] = new  # the latest move of a path wins
        self._successor = successor

    def chain(self, path):
        """The path and the paths it was moved to, in the order of the moves."""
        if self._successor is None:
            self._load()
        paths = [path]
        while paths[-1] in self._successor and self._successor[paths[-1]] not in paths:
            paths.append(self._successor[paths[-1]])
        return paths

    def _read(self, path):
        try:
            with open(os.path.join(self.root, path), encoding="utf-8") as handle:
                return handle.read()
        except (OSError, UnicodeDecodeError):
            return None

    def _holder(self, text):
        """The one tracked file that holds `text` exactly once, or None."""
        if self._tracked is None:
            result = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "-z"],
                                    cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            names = result.stdout.decode("utf-8", "replace").split("\0") if result.returncode == 0 else []
            self._tracked = {}
            for name in names:
                # Faults go into the product, never into the tests.
                if name.endswith((".cpp", ".h", ".c", ".cmake", ".txt", ".py", ".sh", ".rc")) \
                        and not name.startswith("tests/"):
                    contents = self._read(name)
                    if contents is not None:
                        self._tracked[name] = contents
        holders = [name for name, contents in self._tracked.items() if text in contents]
        if len(holders) == 1 and self._tracked[holders[0]].count(text) == 1:
            return holders[0]
        return None

    def current(self, path, text=None):
        """The file a row names: the first of the chain that exists and
        holds `text`; else the one tracked file that holds it once; else
        any existing one of the chain (the path itself first); else the
        path itself."""
        existing = [p for p in self.chain(path) if os.path.isfile(os.path.join(self.root, p))]
        if text is not None:
            for candidate in existing:
                contents = self._read(candidate)
                if contents is not None and text in contents:
                    return candidate
            holder = self._holder(text)
            if holder is not None:
                return holder
        if existing:
            return existing[-1] if path not in existing else path
        return path
