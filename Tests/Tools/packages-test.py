#!/usr/bin/python3
"""Every program the scripts under tools/ and .ci/run call comes from a package that
tools/setup installs: one listed in tools/packages.txt, one of their dependencies, or one that
every Debian system has. A bare runner has nothing else.

The scripts are read for the words that stand where a command stands (a line's start, after
a pipe, `&&`, `$(`, `then`, …, or after a wrapper such as `env`, `timeout 30` or `xs_spawn`); each
that names a program on this machine is traced to its package with dpkg, and the packages are
followed through their dependencies as installed."""
import os
import re
import shlex
import shutil
import subprocess
import sys

# dpkg's words ("diversion by dash from") are read, so they are asked for untranslated.
C_LOCALE = dict(os.environ, LC_ALL="C.UTF-8")
root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
scripts = [os.path.join(root, ".ci", "run")]
for folder in ("tools", os.path.join("tools", "lib")):
    for name in sorted(os.listdir(os.path.join(root, folder))):
        path = os.path.join(root, folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                head = f.readline()
            if head.startswith(b"#!") and b"bash" in head or name.endswith(".sh"):
                scripts.append(path)

KEYWORDS = {"if", "then", "else", "elif", "fi", "do", "done", "while", "until", "for", "in",
            "case", "esac", "function", "select", "time", "!", "{", "}", "[[", "]]", "((", "))"}
BUILTINS = {"cd", "echo", "printf", "read", "local", "export", "set", "shift", "return", "exit",
            "source", ".", "trap", "wait", "kill", "eval", "exec", "test", "[", "true", "false",
            ":", "mapfile", "declare", "unset", "break", "continue", "command", "type", "let",
            "builtin", "pwd", "readonly", "shopt", "umask", "hash", "getopts", "jobs", "disown"}
# Commands that run the command after their own arguments: how many words to skip.
WRAPPERS = {"env": 0, "exec": 0, "nice": 0, "timeout": 1, "xs_spawn": 0, "wait_for": 2,
            "dbus-run-session": 0, "setsid": 0, "taskset": 1, "unshare": 0, "nsenter": 0,
            "xargs": 0}
SEPARATORS = re.compile(r"\|\||&&|[|;&`]|\$\(|<\(|\(|\)")


def lines_of(path):
    """The script's shell lines: comments, heredoc bodies and quoted Python left out."""
    out, heredoc = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if heredoc:
                if line.strip() == heredoc:
                    heredoc = None
                continue
            marker = re.search(r"(?<!<)<<-?\s*['\"]?(\w+)['\"]?", line)
            if marker:
                heredoc = marker.group(1)
            out.append(line.rstrip("\n"))
    return out


def functions_of(path):
    names = set()
    for line in lines_of(path):
        m = re.match(r"\s*(?:function\s+)?([A-Za-z_][\w-]*)\s*\(\)", line)
        if m:
            names.add(m.group(1))
    return names


ARITHMETIC = re.compile(r"\$?\(\((?:[^()]|\([^()]*\))*\)\)")
TESTS = re.compile(r"\[\[.*?\]\]")
DOUBLE_QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"')
SUBSTITUTION = re.compile(r"\$\(([^()]*)\)")


def words_at_command_position(path, functions):
    found = set()
    for line in lines_of(path):
        if line.lstrip().startswith("#"):
            continue
        # Single-quoted text is data (Python, awk and sed programs), and so are arithmetic and
        # tests; a double-quoted string is data but for the commands substituted in it.
        line = re.sub(r"'[^']*'", "''", line)
        line = re.sub(r"\s#.*$", "", line)
        line = ARITHMETIC.sub("0", line)
        line = TESTS.sub("true", line)
        inner = []
        line = DOUBLE_QUOTED.sub(lambda m: inner.extend(SUBSTITUTION.findall(m.group(0))) or '""',
                                 line)
        for piece in SEPARATORS.split(" ; ".join([line] + inner)):
            try:
                tokens = shlex.split(piece, posix=True)
            except ValueError:
                tokens = piece.split()
            i = 0
            while i < len(tokens):
                word = tokens[i]
                if word in ("for", "select", "case"):
                    break  # A variable and its list, or a word to match: no command.
                if word in KEYWORDS or re.match(r"^[A-Za-z_]\w*(\[[^]]*\])?\+?=", word):
                    i += 1
                    continue
                if word in WRAPPERS:
                    i += 1 + WRAPPERS[word]
                    # A wrapper's own options.
                    while i < len(tokens) and tokens[i].startswith("-"):
                        i += 1
                    continue
                if word not in BUILTINS and word not in functions and "$" not in word \
                        and re.match(r"^[\w./+-]+$", word) and not word[0].isdigit():
                    found.add(word)
                break
    return found


def candidates_of(program):
    """The paths dpkg may have installed the program under: None when it is not on this
    machine, [] for the checkout's own scripts (a relative path)."""
    if "/" in program and not program.startswith("/"):
        return []
    path = program if "/" in program else shutil.which(program)
    if not path or not os.access(path, os.X_OK):
        return None
    paths = [path, os.path.realpath(path)]
    return paths + [c[len("/usr"):] for c in paths if c.startswith("/usr/")]


def owners(paths):
    """path -> package for the paths dpkg installed, asked in one call."""
    result = subprocess.run(["dpkg-query", "-S", *sorted(set(paths))], capture_output=True,
                            text=True, env=C_LOCALE)
    owned = {}
    for row in result.stdout.splitlines():
        if row.startswith("diversion "):
            continue
        names, _, path = row.partition(": ")
        owned.setdefault(path, names.split(",")[0].strip().split(":")[0])
    return owned


def installed():
    """name -> (priority, essential, dependencies) of every installed package, and the real
    packages that provide each virtual one."""
    fmt = "${Package}\t${Priority}\t${Essential}\t${Pre-Depends}, ${Depends}\t${Provides}\t${Status}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f", fmt], capture_output=True, text=True,
                         env=C_LOCALE).stdout
    packages, providers = {}, {}
    for row in out.splitlines():
        name, priority, essential, depends, provides, status = row.split("\t")
        if not status.endswith(" installed"):
            continue
        packages[name] = (priority, essential == "yes", depends)
        for p in provides.split(","):
            p = p.strip().split(" ")[0]
            if p:
                providers.setdefault(p, set()).add(name)
    return packages, providers


def closure(listed, packages, providers):
    seen, todo = set(), list(listed)
    while todo:
        name = todo.pop()
        if name in seen or name not in packages:
            continue
        seen.add(name)
        for clause in packages[name][2].split(","):
            for alternative in clause.split("|"):
                dep = alternative.strip().split(" ")[0].split(":")[0]
                if not dep:
                    continue
                for real in ({dep} if dep in packages else set()) | providers.get(dep, set()):
                    todo.append(real)
    return seen


def main():
    with open(os.path.join(root, "tools", "packages.txt"), encoding="utf-8") as f:
        listed = [l.split("#")[0].strip() for l in f]
    listed = [l for l in listed if l]
    packages, providers = installed()
    missing_here = [p for p in listed if p not in packages]
    if missing_here:
        print("not installed here (run tools/setup): " + " ".join(missing_here), file=sys.stderr)
        return 1
    reach = closure(listed, packages, providers)
    # The helpers' functions (tools/lib/xsession.sh) are called from the scripts that source it.
    functions = set().union(*(functions_of(s) for s in scripts))
    called = {}  # program -> the scripts that call it
    for script in scripts:
        for program in words_at_command_position(script, functions):
            called.setdefault(program, []).append(os.path.relpath(script, root))
    paths = {program: candidates_of(program) for program in called}
    owned = owners([p for candidates in paths.values() if candidates for p in candidates])
    problems = []
    for program, candidates in sorted(paths.items()):
        # Not here (a variable's value, a word of a message), or the checkout's own.
        if not candidates:
            continue
        package = next((owned[c] for c in candidates if c in owned), "")
        if package == "":
            continue  # Built or copied by hand, not from a package.
        priority, essential, _ = packages.get(package, ("", False, ""))
        if essential or priority == "required" or package in reach:
            continue
        for rel in called[program]:
            problems.append(f"{rel}: {program} comes from {package}, which tools/setup does "
                            f"not install")
    for p in sorted(set(problems)):
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
