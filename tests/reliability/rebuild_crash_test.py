#!/usr/bin/env python3
"""Crash safety of rebuild: SIGKILL at a random moment, then rebuild again.

rebuild_crash_test.py ORVEX [TRIALS] [SEED]

A generated data root is imported and given manual tags and transfer marks.
Per trial the statements grow, a rebuild is started and killed with SIGKILL
after a random delay, and the index is looked at: it must be either the old
file byte for byte or the complete new one (the rows of a fresh import of the
same statements, every manual override kept), never anything between. Then a
rebuild runs to the end and must give the complete new index, and the state
directory must hold no unfinished file and no more than five backups.
"""
import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dataroot  # noqa: E402


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def check_new(where, root, fresh, tags):
    ok = dataroot.integrity(root)
    if ok != "ok":
        sys.exit("%s: integrity_check: %s" % (where, ok))
    got, want = dataroot.stored_rows(root), dataroot.stored_rows(fresh)
    if sorted(got) != sorted(want):
        sys.exit("%s: %d rows, a fresh import has %d" % (where, len(got), len(want)))
    now = dataroot.overrides(root)
    if now != tags:
        lost = {k: v for k, v in tags.items() if now.get(k) != v}
        sys.exit("%s: %d manual overrides changed, e.g. %s" % (where, len(lost), list(lost.items())[:3]))


def main():
    orvex = os.path.abspath(sys.argv[1])
    trials = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
    rng = random.Random(seed)
    print("rebuild crash test: %d trials, seed %d" % (trials, seed))
    with tempfile.TemporaryDirectory(prefix="orvex-rebuild-crash-") as tmp:
        root = os.path.join(tmp, "root")
        data_rng = dataroot.make_root(root, seed)
        dataroot.run(orvex, root, "import", check=True)
        dataroot.set_overrides(root, rng, 40)
        tags = dataroot.overrides(root)
        assert tags, "no overrides were set"
        index = dataroot.index(root)
        state = os.path.dirname(index)
        env = dict(os.environ, HOME=tmp, XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
        env.pop("ORVEX_ROOT", None)
        kept_old = swapped = killed_mid = 0
        # Kills that land after the end prove nothing of a kill: under load a
        # run can take less than the measured one, so trials go on (up to
        # three times as many) until at least half of them landed inside.
        trial = -1
        while trial + 1 < trials or (killed_mid * 2 < trials and trial + 1 < 3 * trials):
            trial += 1
            dataroot.grow(root, data_rng, rows=rng.choice([50, 400, 1500]))
            fresh = os.path.join(tmp, "fresh%d" % trial)
            dataroot.copy_statements(root, fresh)
            dataroot.run(orvex, fresh, "import", check=True)
            # How long this rebuild takes undisturbed, so the kill lands inside it.
            ref = os.path.join(tmp, "ref")
            dataroot.shutil.rmtree(ref, ignore_errors=True)
            dataroot.shutil.copytree(root, ref)
            t0 = time.monotonic()
            dataroot.run(orvex, ref, "rebuild", check=True)
            took = time.monotonic() - t0
            # A little past the end too, so that some rebuilds finish.
            delay = rng.uniform(0, took * 1.2)
            before = digest(index)
            p = subprocess.Popen([orvex, "--root", root, "rebuild"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=env)
            time.sleep(delay)
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
                killed_mid += 1
            p.wait()
            where = "trial %d (killed after %.3f s of %.3f s)" % (trial, delay, took)
            if digest(index) == before:
                kept_old += 1
                ok = dataroot.integrity(root)
                if ok != "ok":
                    sys.exit("%s: the old index fails integrity_check: %s" % (where, ok))
            else:
                swapped += 1
                check_new(where + ", swapped", root, fresh, tags)
            after = dataroot.run(orvex, root, "rebuild")
            if after.returncode != 0:
                sys.exit("%s: the rebuild after the kill failed:\n%s" % (where, after.stderr))
            check_new(where + ", rebuilt again", root, fresh, tags)
            names = os.listdir(state)
            if any(n.startswith("index.db.") for n in names):
                sys.exit("%s: unfinished files left: %s" % (where, sorted(names)))
            backups = [n for n in names if n.startswith("index-") and n.endswith(".db")]
            if len(backups) > 5:
                sys.exit("%s: %d backups kept" % (where, len(backups)))
            dataroot.shutil.rmtree(fresh)
        # Some rebuilds are meant to finish; most kills must land inside one.
        if killed_mid * 2 < trials:
            sys.exit("rebuild crash test: only %d of %d kills landed while the rebuild ran" %
                     (killed_mid, trial + 1))
        print("rebuild crash test: %d trials passed (old index kept %d times, swapped %d times), "
              "%d overrides kept, %d killed while running" % (trial + 1, kept_old, swapped, len(tags),
                                                    killed_mid))


if __name__ == "__main__":
    main()
