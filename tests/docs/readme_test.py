#!/usr/bin/env python3
"""Runs the examples of README.md on a copy of examples/demo and compares
what orvex prints with what the README shows.

An example is a fenced block whose lines start with "$ ": each such line is a
command, and the lines up to the next command or the end of the block are its
output, standard output and standard error together. Each block starts from a fresh copy of the demo,
imported first unless one of the block's commands is an import.
"$ ./run --root examples/demo ARGS" runs in a clone-like folder;
"$ orvex ARGS" runs with the default data root, ~/orvex, of a scratch home
shown as /home/user; "$ cat FILE" and "$ head -N FILE" show a file of that
home (~/orvex/... is the demo). A line "..." in the output stands for any
lines.

usage: readme_test.py README ORVEX EXAMPLES_DEMO
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def blocks(text):
    """The fenced blocks that hold commands, as (line number, lines). A
    block indented under a list item loses its fence's indentation."""
    out, cur, start, fenced, indent = [], [], 0, False, ""
    for n, line in enumerate(text.split("\n"), 1):
        if line.lstrip(" ").startswith("```"):
            if fenced and cur and cur[0].startswith("$ "):
                out.append((start, cur))
            indent = line[:len(line) - len(line.lstrip(" "))]
            fenced, cur, start = not fenced, [], n + 1
        elif fenced:
            cur.append(line[len(indent):] if line.startswith(indent) else line)
    return out


def examples(lines):
    """The block's (command, expected output lines)."""
    out = []
    for line in lines:
        if line.startswith("$ "):
            out.append((line[2:], []))
        else:
            out[-1][1].append(line)
    for _, expected in out:
        while expected and expected[-1] == "":
            expected.pop()
    return out


def split(command):
    """A README command's leading VAR=value settings and its words."""
    words, settings = shlex.split(command), {}
    while words and re.fullmatch(r"[A-Z_]+=.*", words[0]):
        key, value = words.pop(0).split("=", 1)
        settings[key] = value
    return settings, words


def is_import(command):
    """Whether the command is orvex's import, whatever its flags."""
    words = split(command)[1]
    return (words[:4] == ["./run", "--root", "examples/demo", "import"]
            or words[:2] == ["orvex", "import"])


def matches(expected, got):
    """Whether got fits expected, where a "..." line stands for any lines."""
    if not expected:
        return not got
    if expected[0] == "...":
        return any(matches(expected[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == expected[0] and matches(expected[1:], got[1:])


def main():
    readme, orvex, demo = sys.argv[1:4]
    orvex = os.path.abspath(orvex)
    extractors = os.path.join(os.path.dirname(os.path.dirname(orvex)), "extractors")
    text = open(readme, encoding="utf-8").read()
    failures = 0
    found = blocks(text)
    if not found:
        print("no examples found in", readme)
        return 1
    for start, lines in found:
        scratch = tempfile.mkdtemp(prefix="orvex-readme-")
        try:
            home = os.path.join(scratch, "home")
            clone = os.path.join(scratch, "clone")
            shutil.copytree(demo, os.path.join(home, "orvex"), symlinks=True)
            os.makedirs(os.path.join(clone, "examples"))
            os.symlink(os.path.join(home, "orvex"), os.path.join(clone, "examples", "demo"))
            env = {k: v for k, v in os.environ.items()
                   if k not in ("ORVEX_ROOT", "XDG_CONFIG_HOME", "COLUMNS", "NO_COLOR")}
            env.update(HOME=home, LC_ALL="C.UTF-8", TERM="dumb",
                       PATH=extractors + os.pathsep + env.get("PATH", ""))
            cases = examples(lines)
            if not any(is_import(command) for command, _ in cases):
                subprocess.run([orvex, "import"], cwd=home, env=env, capture_output=True,
                               check=True)
            for command, expected in cases:
                settings, words = split(command)
                run_env = dict(env, **settings)
                if words[:3] == ["./run", "--root", "examples/demo"]:
                    argv, cwd = [orvex, "--root", "examples/demo"] + words[3:], clone
                elif words[:1] == ["orvex"]:
                    argv, cwd = [orvex] + words[1:], home
                elif words[:1] in (["cat"], ["head"]):
                    argv = [home + w[1:] if w.startswith("~/") else w for w in words]
                    cwd = home
                else:
                    print(f"README.md line {start}: unknown command {command!r}")
                    failures += 1
                    break
                # One stream for both, in the order a terminal shows them.
                got = subprocess.run(argv, cwd=cwd, env=run_env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
                shown = got.stdout.replace(os.path.join(clone, "examples", "demo"),
                                                          "examples/demo")
                shown = shown.replace(home, "/home/user")
                shown = re.sub(r"\.orvex/index-[^\s/]+\.db", ".orvex/index-STAMP.db", shown)
                got_lines = [l.rstrip() for l in shown.rstrip("\n").split("\n")] if shown else []
                want = [re.sub(r"\.orvex/index-[^\s/]+\.db", ".orvex/index-STAMP.db", l.rstrip())
                        for l in expected]
                if not matches(want, got_lines):
                    failures += 1
                    print(f"README.md line {start}: $ {command}\n--- README\n" + "\n".join(want)
                          + "\n--- orvex\n" + "\n".join(got_lines) + "\n")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    print(f"readme: {len(found)} blocks, {failures} failed")
    return 1 if failures else 0



if __name__ == "__main__":
    sys.exit(main())
