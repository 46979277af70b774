#!/usr/bin/env python3
"""scripts/check-layers on small trees of its own: each fault it exists to
find is found, with its message, and a tree without one passes."""
import pathlib, subprocess, sys, tempfile

script = pathlib.Path(sys.argv[1])

# Two packages: low, and high that builds on it. Each case changes one file.
BASE = {
    "src/low/CMakeLists.txt": "orvex_package(low\n  SOURCES low.cpp\n  PUBLIC fmt::fmt)\n",
    "src/low/low.h": "#pragma once\n",
    "src/low/low.cpp": '#include "low/low.h"\n',
    "src/high/CMakeLists.txt": "orvex_package(high\n  SOURCES high.cpp\n  PUBLIC orvex_low)\n",
    "src/high/high.h": '#pragma once\n#include "low/low.h"\n',
    "src/high/internal.h": '#pragma once\n#include "low/low.h"\n',
    "src/high/high.cpp": '#include "high/high.h"\n',
}

CASES = [
    ("a clean tree", {}, 0, "check-layers: 5 files of 2 packages include only what they declare"),
    ("an undeclared package",
     {"src/low/low.cpp": '#include "high/high.h"\n'}, 1,
     "check-layers: src/low/low.cpp includes high/..., which orvex_low does not declare"),
    ("a header including a PRIVATE package",
     {"src/high/CMakeLists.txt": "orvex_package(high\n  SOURCES high.cpp\n  PRIVATE orvex_low)\n"}, 1,
     "check-layers: src/high/high.h includes low/..., which orvex_high declares PRIVATE: make it PUBLIC"),
    ("a PUBLIC package no header includes",
     {"src/high/high.h": "#pragma once\n", "src/high/high.cpp": '#include "low/low.h"\n'}, 1,
     "check-layers: src/high/CMakeLists.txt: orvex_high declares orvex_low PUBLIC, "
     "but no header of it includes low/...: make it PRIVATE"),
    ("internal.h may use a PRIVATE package",
     {"src/high/CMakeLists.txt": "orvex_package(high\n  SOURCES high.cpp\n  PRIVATE orvex_low)\n",
      "src/high/high.h": "#pragma once\n", "src/high/high.cpp": '#include "high/internal.h"\n'}, 0,
     "check-layers: 5 files of 2 packages include only what they declare"),
]

failed = 0
for name, change, status, want in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        for path, text in {**BASE, **change}.items():
            f = pathlib.Path(tmp, path)
            f.parent.mkdir(parents=True, exist_ok=True)
            f.write_text(text)
        run = subprocess.run([sys.executable, str(script), tmp], capture_output=True, text=True)
        got = (run.stdout + run.stderr).strip()
        if run.returncode != status or got != want:
            failed += 1
            print(f"{name}: status {run.returncode}, want {status}\n  got:  {got}\n  want: {want}")
if failed:
    sys.exit(1)
print(f"check-layers: {len(CASES)} trees judged as expected")
