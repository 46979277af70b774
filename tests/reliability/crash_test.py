#!/usr/bin/env python3
"""Crash safety of import: SIGKILL at a random moment, then import again.

crash_test.py ORVEX [TRIALS] [SEED]

A generated data root of several CSV accounts is imported and given manual
tags and transfer marks. Then, per trial: the statements grow (a re-exported
statement with more rows, or a new month), an import (now and then with
--force) is started and killed with SIGKILL after a random delay, and an
import is run to the end. After each trial the index must pass PRAGMA
integrity_check, hold exactly the rows of an import of the same statements
into a fresh index (same fingerprints, none twice, none missing), and keep
every manual override.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dataroot  # noqa: E402


def main():
    orvex = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    rng = random.Random(seed)
    print("crash test: %d trials, seed %d" % (trials, seed))
    with tempfile.TemporaryDirectory(prefix="orvex-crash-") as tmp:
        root = os.path.join(tmp, "root")
        data_rng = dataroot.make_root(root, seed)
        dataroot.run(orvex, root, "import", check=True)
        dataroot.set_overrides(root, rng, 40)
        tags = dataroot.overrides(root)
        assert tags, "no overrides were set"
        killed_mid = 0
        # Kills that land after the end prove nothing of a kill: under load a
        # run can take less than the measured one, so trials go on (up to
        # three times as many) until at least half of them landed inside.
        trial = -1
        while trial + 1 < trials or (killed_mid * 2 < trials and trial + 1 < 3 * trials):
            trial += 1
            dataroot.grow(root, data_rng, rows=rng.choice([50, 400, 1500]))
            args = ["import", "--force"] if rng.random() < 0.3 else ["import"]
            # How long this very import takes undisturbed, on a copy of the
            # root and its index, so that the kill lands inside it.
            ref = os.path.join(tmp, "ref")
            dataroot.shutil.rmtree(ref, ignore_errors=True)
            dataroot.shutil.copytree(root, ref)
            t0 = time.monotonic()
            dataroot.run(orvex, ref, *args)
            took = time.monotonic() - t0
            delay = rng.uniform(0, took)
            env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
            p = subprocess.Popen([orvex, "--root", root] + args, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=env)
            time.sleep(delay)
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                killed_mid += 1
            p.wait()
            after = dataroot.run(orvex, root, "import")
            where = "trial %d (%s, killed after %.3f s)" % (trial, " ".join(args), delay)
            if after.returncode != 0:
                sys.exit("%s: the import after the kill failed:\n%s" % (where, after.stderr))
            ok = dataroot.integrity(root)
            if ok != "ok":
                sys.exit("%s: integrity_check: %s" % (where, ok))
            fresh = os.path.join(tmp, "fresh%d" % trial)
            dataroot.copy_statements(root, fresh)
            dataroot.run(orvex, fresh, "import", check=True)
            got, want = dataroot.stored_rows(root), dataroot.stored_rows(fresh)
            keys = [(r[0], r[1]) for r in got]
            if len(keys) != len(set(keys)):
                sys.exit("%s: %d rows stored twice" % (where, len(keys) - len(set(keys))))
            if sorted(got) != sorted(want):
                missing = set(want) - set(got)
                extra = set(got) - set(want)
                sys.exit("%s: %d rows missing, %d rows not in a fresh import; e.g. %s" %
                         (where, len(missing), len(extra), sorted(missing or extra)[:3]))
            now = dataroot.overrides(root)
            if now != tags:
                lost = {k: v for k, v in tags.items() if now.get(k) != v}
                sys.exit("%s: %d manual overrides changed, e.g. %s" % (where, len(lost), list(lost.items())[:3]))
            dataroot.shutil.rmtree(fresh)
        # A trial whose import ended before the kill proves nothing of a kill.
        if killed_mid * 2 < trials:
            sys.exit("crash test: only %d of %d kills landed while the import ran" %
                     (killed_mid, trial + 1))
        print("crash test: %d trials passed (%d killed while running), %d rows, %d overrides kept" %
              (trial + 1, killed_mid, len(dataroot.stored_rows(root)), len(tags)))


if __name__ == "__main__":
    main()
