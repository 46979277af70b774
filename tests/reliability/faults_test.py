#!/usr/bin/env python3
"""Faults of the environment and bad input, each driven through the built
orvex on a generated data root.

faults_test.py ORVEX CASE

Each fault must end in one clear error line ("orvex: ..." last on the error
stream, per-file "error: ..." lines before it, nothing else) or work, and
lose nothing: the index passes integrity_check and, once the fault is gone,
holds what an undisturbed import holds, manual overrides included. Exit
status 77 marks a skipped case (it says why). Slow cases run only with
ORVEX_SLOW_TESTS=1.
"""
import json
import os
import random
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dataroot  # noqa: E402

SKIP = 77
ORVEX = None
TMP = None


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


def skip(why):
    print("skipped: " + why)
    sys.exit(SKIP)


def slow():
    if os.environ.get("ORVEX_SLOW_TESTS") != "1":
        skip("slow; set ORVEX_SLOW_TESTS=1 to run it")


def root(name="root", **kw):
    path = os.path.join(TMP, name)
    dataroot.make_root(path, 7, **kw)
    return path


def orvex(r, *args, **kw):
    kw.setdefault("home", TMP)
    return dataroot.run(ORVEX, r, *args, **kw)


def one_error_line(p, expect=None):
    """Exit status 1, the failure as the last line, and before it only per-file
    lines; returns the final message."""
    check(p.returncode == 1, "exit status %d, want 1; stderr %r" % (p.returncode, p.stderr[-2000:]))
    lines = p.stderr.splitlines()
    check(lines and lines[-1].startswith("orvex: "), "no final orvex: line in %r" % p.stderr[-2000:])
    for line in lines[:-1]:
        check(line.startswith("error: ") or line.startswith("warning: "), "stray line on stderr: %r" % line[:300])
    check("Sanitizer" not in p.stderr and "runtime error" not in p.stderr, "sanitizer report")
    msg = lines[-1][len("orvex: "):]
    if expect is not None:
        check(msg == expect, "message %r, want %r" % (msg, expect))
    return msg


def same_as_fresh(r):
    """The index holds exactly the rows an undisturbed import of the same
    statements stores, each once."""
    check(dataroot.integrity(r) == "ok", "integrity_check failed")
    fresh = os.path.join(TMP, "fresh-" + os.path.basename(r))
    shutil.rmtree(fresh, ignore_errors=True)
    dataroot.copy_statements(r, fresh)
    orvex(fresh, "import", check=True)
    got, want = sorted(dataroot.stored_rows(r)), sorted(dataroot.stored_rows(fresh))
    check(len(got) == len(set(got)), "rows stored twice")
    check(got == want, "index differs from a fresh import: %d rows, want %d" % (len(got), len(want)))


def as_nobody():
    """Runs the binary as an ordinary user when the tests run as root, who
    ignores file permissions."""
    if os.geteuid() != 0:
        return {}
    import pwd
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        skip("running as root and there is no user nobody")
    # The clone may live where only its owner may enter (a home folder of mode
    # 0700): the user runs a copy of the binary kept in the scratch folder.
    global ORVEX
    reach = TMP
    while reach != os.path.dirname(reach):
        reach = os.path.dirname(reach)
        if not os.stat(reach).st_mode & 0o001:
            skip("the scratch folder %s lies in %s, which the user nobody may not enter" % (TMP, reach))
    exe = os.path.join(TMP, "bin", os.path.basename(ORVEX))
    os.makedirs(os.path.dirname(exe), exist_ok=True)
    shutil.copy2(ORVEX, exe)
    ORVEX = exe
    for dirpath, dirnames, filenames in os.walk(TMP):
        for n in [dirpath] + [os.path.join(dirpath, f) for f in dirnames + filenames]:
            os.lchown(n, nobody.pw_uid, nobody.pw_gid)
    os.chmod(TMP, 0o755)
    os.chmod(os.path.dirname(exe), 0o755)
    os.chmod(exe, 0o755)
    return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}


# --- faults of the environment -------------------------------------------

def not_writable():
    r = root(accounts=2, files=2, rows=50)
    who = as_nobody()
    state = os.path.join(r, ".orvex")
    os.mkdir(state)
    if who:
        os.chown(state, who["user"], who["group"])
    os.chmod(state, 0o555)
    p = orvex(r, "import", **who)
    one_error_line(p, "open index %s: unable to open database file" % dataroot.index(r))
    check(os.listdir(state) == [], "something was written into the read-only state folder")
    # An index that exists but may not be written: reads work, import fails whole.
    os.chmod(state, 0o755)
    orvex(r, "import", check=True, **who)
    before = dataroot.stored_rows(r)
    dataroot.grow(r, random.Random(1))
    os.chmod(dataroot.index(r), 0o444)
    os.chmod(state, 0o555)
    p = orvex(r, "import", **who)
    msg = one_error_line(p)
    check(msg.endswith(" files failed"), "message %r" % msg)
    check(": attempt to write a readonly database" in p.stderr, "stderr %r" % p.stderr[-2000:])
    p = orvex(r, "ls", "--limit", "1", **who)
    check(p.returncode == 0, "ls on a read-only index: %s" % p.stderr)
    check(sorted(dataroot.stored_rows(r)) == sorted(before), "the index changed")
    os.chmod(state, 0o755)
    os.chmod(dataroot.index(r), 0o644)
    orvex(r, "import", check=True, **who)
    same_as_fresh(r)


def leave_mid_write(r):
    """Leaves the index as a command killed mid-write does: a child changes
    every row through a page cache too small to hold them, so that changed
    pages reach the file while the journal keeps the old ones, and dies
    without committing."""
    pid = os.fork()
    if pid == 0:
        db = sqlite3.connect(dataroot.index(r), isolation_level=None)
        db.execute("PRAGMA cache_size = 1")
        db.execute("BEGIN")
        db.execute("UPDATE transactions SET description = description || ' half-written'")
        os._exit(0)
    os.waitpid(pid, 0)
    journal = dataroot.index(r) + "-journal"
    check(os.path.exists(journal) and os.path.getsize(journal) > 0, "no journal was left behind")


def dry_run_after_kill():
    """A dry run on an index a killed command left mid-write recovers it as
    any other command does, or, where it may not write the index, says what
    to run."""
    r = root(accounts=2, files=2, rows=300)
    orvex(r, "import", check=True)
    before = sorted(dataroot.stored_rows(r))
    leave_mid_write(r)
    dataroot.grow(r, random.Random(3))
    p = orvex(r, "import", "--dry-run")
    check(p.returncode == 0, "dry run failed: %r" % p.stderr[-2000:])
    check(p.stdout.endswith("dry run: the index was not changed\n"), "stdout %r" % p.stdout[-300:])
    check(dataroot.integrity(r) == "ok", "integrity_check failed")
    check(sorted(dataroot.stored_rows(r)) == before, "the half-written change was not undone")

    leave_mid_write(r)
    who = as_nobody()
    state = os.path.join(r, ".orvex")
    os.chmod(dataroot.index(r), 0o444)
    os.chmod(state, 0o555)
    p = orvex(r, "import", "--dry-run", **who)
    one_error_line(p, "%s was left mid-write by a command that was killed, and only its owner can "
                      "put it right: run orvex import as the user who may write it" % dataroot.index(r))
    os.chmod(state, 0o755)
    os.chmod(dataroot.index(r), 0o644)
    orvex(r, "import", check=True, **who)
    same_as_fresh(r)


def not_a_database():
    r = root(accounts=1, files=1, rows=20)
    os.mkdir(os.path.join(r, ".orvex"))
    junk = b"these are my notes, not an index\n" * 100
    with open(dataroot.index(r), "wb") as f:
        f.write(junk)
    for cmd in (["import"], ["import", "--dry-run"], ["ls"], ["accounts"], ["retag"], ["report"]):
        p = orvex(r, *cmd)
        one_error_line(p, "read index: %s: file is not a database" % dataroot.index(r))
    with open(dataroot.index(r), "rb") as f:
        check(f.read() == junk, "the file that is not a database was changed")
    # Another program's database: refused by a dry run as by an import, untouched.
    os.remove(dataroot.index(r))
    other = sqlite3.connect(dataroot.index(r))
    other.executescript("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');")
    other.close()
    with open(dataroot.index(r), "rb") as f:
        theirs = f.read()
    for cmd in (["import"], ["import", "--dry-run"]):
        p = orvex(r, *cmd)
        one_error_line(p, "%s is not an orvex index (it has tables [notes])" % dataroot.index(r))
    with open(dataroot.index(r), "rb") as f:
        check(f.read() == theirs, "another program's database was changed")


def disk_full():
    r = root(accounts=3, files=3, rows=300)
    orvex(r, "import", check=True)
    rng = random.Random(3)
    dataroot.set_overrides(r, rng, 30)
    tags = dataroot.overrides(r)
    before = sorted(dataroot.stored_rows(r))
    for _ in range(6):
        dataroot.grow(r, rng, rows=3000)
    limit = os.path.getsize(dataroot.index(r)) + 256 * 1024

    def small_disk():
        # Past the limit a write fails with EFBIG instead of ending the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    p = orvex(r, "import", preexec_fn=small_disk)
    msg = one_error_line(p)
    check(msg.endswith("files failed"), "final message %r" % msg)
    check(dataroot.integrity(r) == "ok", "integrity_check failed after the disk filled up")
    now = sorted(dataroot.stored_rows(r))
    check(set(before) <= set(now), "rows stored before were lost")
    check(dataroot.overrides(r) == tags, "manual overrides changed")
    p = orvex(r, "import")
    check(p.returncode == 0, "import once there is room again: %s" % p.stderr[-2000:])
    same_as_fresh(r)
    check(dataroot.overrides(r) == tags, "manual overrides changed")
    print("files failed while the disk was full: %s" % msg)


def concurrent_imports():
    r = root(accounts=4, files=4, rows=2500)
    env = dict(os.environ, HOME=TMP, XDG_CONFIG_HOME=os.path.join(TMP, "cfg"))
    seen_lock = False
    for attempt in range(5):
        shutil.rmtree(os.path.join(r, ".orvex"), ignore_errors=True)
        a = subprocess.Popen([ORVEX, "--root", r, "import"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env)
        time.sleep(0.05 + 0.05 * attempt)
        b = subprocess.run([ORVEX, "--root", r, "import"], capture_output=True, text=True, env=env)
        out, err = a.communicate()
        results = [(a.returncode, err), (b.returncode, b.stderr)]
        for code, text in results:
            if code != 0:
                one_error_line(subprocess.CompletedProcess([], code, "", text))
                # The import that comes second fails as a whole on the lock
                # the first one holds until it ends.
                check(text.splitlines()[-1].endswith(
                    "database is locked (the index is in use by another orvex command)"),
                      "a failure other than the lock: %r" % text)
                seen_lock = True
        check(any(code == 0 for code, _ in results), "neither import completed: %r" % results)
        check(dataroot.integrity(r) == "ok", "integrity_check failed")
        p = orvex(r, "import")
        check(p.returncode == 0, "import after both: %s" % p.stderr)
        same_as_fresh(r)
        if seen_lock:
            print("attempt %d: the lock message seen, the index whole" % attempt)
            return
    raise Failed("the two imports never overlapped in 5 attempts (both completed each time)")


def vanished_statement():
    # Listed, then gone when read: a symbolic link whose file was removed.
    r = root(accounts=2, files=2, rows=30)
    gone = os.path.join(r, "acct0", "2023-09.csv")
    os.symlink(os.path.join(TMP, "removed.csv"), gone)
    p = orvex(r, "import")
    one_error_line(p, "1 of 5 files failed")
    check("error: acct0/2023-09.csv: open %s: No such file or directory" % gone in p.stderr.splitlines(),
          "per-file line: %r" % p.stderr)
    os.unlink(gone)
    same_as_fresh(r)


def replaced_statements():
    """Statements replaced by rename every few milliseconds while imports run
    (a download finishing, a sync tool). Whatever an import saw, the checksum
    it recorded for a file belongs to one version of that file, and every row
    of that version is stored: a version is never recorded with another
    version's rows. ORVEX_SWAP_TRIALS sets the number of imports (default 20);
    ORVEX_SWAP_TRIALS=2000 is the long run."""
    import hashlib
    import threading
    trials = int(os.environ.get("ORVEX_SWAP_TRIALS", "20"))
    r = os.path.join(TMP, "swap")
    # acct0 is read by the CSV parser, acct1 by an extractor that reads the
    # file by its path.
    os.makedirs(os.path.join(r, "acct0"))
    os.makedirs(os.path.join(r, "acct1"))
    with open(os.path.join(r, "acct0", "account.toml"), "w") as f:
        f.write(dataroot.ACCOUNT_TOML.format(name="read by orvex"))
    with open(os.path.join(r, "acct1", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "cmd"\ninclude = ["*.csv"]\n[cmd]\n'
                'argv = ["sed", "s/-1,00/-1.00/; s/;/,/g", "{{file}}"]\nlayout = "02.01.2006"\nskip_rows = 1\n')
    files = ["acct%d/%s.csv" % (a, n) for a in (0, 1) for n in "abc"]
    versions = {}  # checksum -> (file, descriptions of its rows)

    def version(rel, n):
        descs = ["%s v%d row %d" % (rel, n, i) for i in range(1000)]
        data = ("Datum;Opis;Znesek\n" + "".join("01.02.2023;%s;-1,00\n" % x for x in descs)).encode()
        versions[hashlib.sha256(data).hexdigest()] = (rel, set(descs))
        return data

    def put(rel, data):
        part = os.path.join(r, os.path.dirname(rel), ".part")
        with open(part, "wb") as f:
            f.write(data)
        os.rename(part, os.path.join(r, rel))

    for rel in files:
        put(rel, version(rel, 0))
    stop = threading.Event()
    swaps = [0]

    def swapper():
        rng = random.Random(11)
        n = 0
        while not stop.is_set():
            n += 1
            rel = rng.choice(files)
            put(rel, version(rel, n))
            swaps[0] += 1
            time.sleep(rng.uniform(0.001, 0.005))

    def verify(when):
        db = dataroot.connect(r)
        try:
            stored = set(x for (x,) in db.execute("SELECT description FROM transactions"))
            recorded = db.execute("SELECT path, sha256 FROM source_files").fetchall()
        finally:
            db.close()
        for path, sha in recorded:
            check(sha in versions, "%s: %s records a checksum of no version of it" % (when, path))
            rel, descs = versions[sha]
            check(path == rel, "%s: %s records the checksum of %s" % (when, path, rel))
            missing = descs - stored
            check(not missing, "%s: %s recorded with %d of its rows missing, e.g. %s" %
                  (when, path, len(missing), sorted(missing)[:2]))

    changed = 0
    t = threading.Thread(target=swapper)
    t.start()
    try:
        for trial in range(trials):
            p = orvex(r, "import")
            if p.returncode != 0:
                one_error_line(p)
                for line in p.stderr.splitlines()[:-1]:
                    check(line.endswith(": file changed while it was read"), "failure %r" % line[:300])
                    changed += 1
            verify("import %d" % trial)
    finally:
        stop.set()
        t.join()
    orvex(r, "import", check=True)
    verify("the import after the last swap")
    check(dataroot.integrity(r) == "ok", "integrity_check failed")
    print("%d imports during %d swaps: %d files failed as changed while read, every checksum "
          "recorded with its rows" % (trials, swaps[0], changed))


def fifo_statement():
    # A statement that never delivers its bytes (a named pipe without writer).
    r = root(accounts=1, files=1, rows=10)
    os.mkfifo(os.path.join(r, "acct0", "pipe.csv"))
    pipe = os.path.join(r, "acct0", "pipe.csv")
    try:
        p = orvex(r, "import", timeout=120)
    except subprocess.TimeoutExpired:
        raise Failed("import blocked on a named pipe in an account folder")
    one_error_line(p, "1 of 2 files failed")
    check("error: acct0/pipe.csv: open %s: not a regular file\n" % pipe in p.stderr,
          "stderr %r" % p.stderr[-2000:])


def removed_account():
    r = root(accounts=3, files=2, rows=40)
    orvex(r, "import", check=True)
    dataroot.set_overrides(r, random.Random(5), 20)
    tags = dataroot.overrides(r)
    before = sorted(dataroot.stored_rows(r))
    shutil.rmtree(os.path.join(r, "acct1"))
    p = orvex(r, "import")
    check(p.returncode == 0, "import after removing an account folder: %s" % p.stderr)
    check(sorted(dataroot.stored_rows(r)) == before, "stored rows changed")
    check(dataroot.overrides(r) == tags, "manual overrides changed")
    p = orvex(r, "accounts")
    check(any(line.startswith("acct1 ") for line in p.stdout.splitlines()), "acct1 no longer listed")
    p = orvex(r, "ls", "--account", "acct1")
    check(p.returncode == 0 and "acct1" in p.stdout, "rows of acct1 not listed")


def slow_extractor():
    slow()
    r = os.path.join(TMP, "ext")
    os.makedirs(os.path.join(r, "ext"))
    marker = "%d.%d" % (os.getpid(), random.randrange(10 ** 6))
    with open(os.path.join(r, "ext", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "cmd"\n[cmd]\nargv = ["sh", "-c", "sleep %s & sleep %s", "{{file}}"]\n'
                % (marker, marker))
    with open(os.path.join(r, "ext", "s.txt"), "w") as f:
        f.write("x\n")
    start = time.monotonic()
    p = orvex(r, "import", timeout=400)
    took = time.monotonic() - start
    one_error_line(p, "1 of 1 files failed")
    check("timed out after 2m0s" in p.stderr, p.stderr)
    check(took < 150, "took %.0f s" % took)
    left = [pid for pid in os.listdir("/proc") if pid.isdigit() and marker in open_cmdline(pid)]
    check(not left, "extractor processes left running: %s" % left)
    print("extractor killed after %.1f s" % took)


def gone(pid):
    """No such process, or a zombie that is not ours to reap."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def children_named(pid, name):
    """The children of pid whose argv[0] is name."""
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        kids = [int(k) for k in f.read().split()]
    return [kid for kid in kids if open_cmdline(str(kid)).split("\0")[0] == name]


def wait_until(cond, seconds=60):
    """Polls cond until it holds or the generous deadline passes."""
    end = time.monotonic() + seconds
    while not cond():
        if time.monotonic() > end:
            return False
        time.sleep(0.02)
    return True


def child_signals():
    # An extractor that would run for minutes, with a program of its own in
    # its group; orvex is ended while it runs.
    r = os.path.join(TMP, "ext")
    os.makedirs(os.path.join(r, "ext"))
    with open(os.path.join(r, "ext", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "cmd"\n[cmd]\nargv = ["sh", "-c", '
                '"sleep 600 & echo $! > ../grandchild; echo $$ > ../child; wait", "{{file}}"]\n')
    with open(os.path.join(r, "ext", "s.txt"), "w") as f:
        f.write("x\n")
    env = dict(os.environ, HOME=TMP, XDG_CONFIG_HOME=os.path.join(TMP, "cfg"))
    pids = {name: os.path.join(r, name) for name in ("child", "grandchild")}
    # signal, exit status of orvex. After each the extractor, what it
    # started and orvex's guard process must be gone: after SIGKILL, which
    # orvex never sees, by the parent-death signal and the guard.
    cases = [
        (signal.SIGINT, -signal.SIGINT),
        (signal.SIGTERM, -signal.SIGTERM),
        (signal.SIGHUP, -signal.SIGHUP),
        (signal.SIGQUIT, -signal.SIGQUIT),
        (signal.SIGUSR1, -signal.SIGUSR1),
        (signal.SIGKILL, -signal.SIGKILL),
    ]
    for sig, status in cases:
        for path in pids.values():
            if os.path.exists(path):
                os.unlink(path)
        p = subprocess.Popen([ORVEX, "--root", r, "import"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env)
        try:
            check(wait_until(lambda: all(os.path.getsize(x) if os.path.exists(x) else 0
                                         for x in pids.values())),
                  "%s: the extractor did not start" % sig.name)
            running = {name: int(open(path).read()) for name, path in pids.items()}
            guards = children_named(p.pid, "orvex-guard")
            check(len(guards) == 1, "%s: orvex runs %d guard processes, want 1" % (sig.name, len(guards)))
            running["guard"] = guards[0]
            p.send_signal(sig)
            p.wait(timeout=60)
            check(p.returncode == status, "%s: exit status %d, want %d" % (sig.name, p.returncode, status))
            for name in running:
                check(wait_until(lambda: gone(running[name]), seconds=10),
                      "%s: the %s %d runs on after orvex" % (sig.name, name, running[name]))
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            for path in pids.values():
                if os.path.exists(path):
                    try:
                        os.kill(int(open(path).read()), signal.SIGKILL)
                    except (ValueError, ProcessLookupError):
                        pass
    print("orvex ended by %s; the extractor went with it" % " ".join(c[0].name for c in cases))


def slow_pdftotext():
    slow()
    r = os.path.join(TMP, "pdf")
    os.makedirs(os.path.join(r, "bank"))
    with open(os.path.join(r, "bank", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "nlb"\n')
    with open(os.path.join(r, "bank", "s.pdf"), "w") as f:
        f.write("%PDF-1.4\n")
    bindir = os.path.join(TMP, "bin")
    os.makedirs(bindir)
    marker = "%d.%d" % (os.getpid(), random.randrange(10 ** 6))
    with open(os.path.join(bindir, "pdftotext"), "w") as f:
        f.write("#!/bin/sh\nsleep %s &\nsleep %s\n" % (marker, marker))
    os.chmod(os.path.join(bindir, "pdftotext"), 0o755)
    env = dict(os.environ, PATH=bindir + ":" + os.environ["PATH"])
    start = time.monotonic()
    p = orvex(r, "import", timeout=400, env=env)
    took = time.monotonic() - start
    one_error_line(p, "1 of 1 files failed")
    check("pdftotext timed out after 2m0s on" in p.stderr, p.stderr)
    left = [pid for pid in os.listdir("/proc") if pid.isdigit() and marker in open_cmdline(pid)]
    check(not left, "pdftotext processes left running: %s" % left)
    print("pdftotext killed after %.1f s" % took)


def open_cmdline(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


# --- bad input ----------------------------------------------------------------

def sanitized():
    """Whether the binary runs under AddressSanitizer, which keeps freed memory
    in quarantine, so that peak memory says nothing about the program's own."""
    with open(ORVEX, "rb") as f:
        return b"__asan_init" in f.read()


def peak_rss_mib(p_before):
    return (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss) / 1024.0


def huge_line():
    """Runaway lines and cells fail their file with the path and the row,
    quote only the start of the cell, and are never held whole."""
    r = root(accounts=1, files=1, rows=20)
    d = os.path.join(r, "acct0")
    header = b"Datum;Opis;Znesek\n"
    cases = [  # file, its bytes (None: one line of 1 GiB), the message after "PATH: "
        ("description.csv", header + b"01.02.2023;" + b"x" * (16 << 20) + b";-1,00\n",
         'row 2: record exceeds 1 MiB: "01.02.2023;' + "x" * 189 + '\u2026"'),
        ("field.csv", header + b"01.02.2023;" + b"y" * (300 << 10) + b";-1,00\n",
         'row 2: field 2 exceeds 256 KiB: "' + "y" * 200 + '\u2026"'),
        ("date.csv", header + b"1" * (100 << 10) + b";x;1\n",
         'row 2: date "' + "1" * 200 + '\u2026" does not match layout "02.01.2006"'),
        ("quoted.csv", header + b'01.02.2023;"' + b"q\n" * (1 << 20) + b'";-1,00\n',
         'row 2: record exceeds 1 MiB: "01.02.2023;\\"' + "q\\n" * 94 + '\u2026"'),
        ("gib.csv", None, 'row 1: record exceeds 1 MiB: "' + "\\x00" * 200 + '\u2026"'),
    ]
    for name, data, _ in cases:
        with open(os.path.join(d, name), "wb") as f:
            if data is None:
                f.truncate(1 << 30)  # sparse: a gibibyte of NUL bytes without a line feed
            else:
                f.write(data)
    p = orvex(r, "import")
    rss = peak_rss_mib(None)
    print("peak memory %.0f MiB with a 1 GiB line and a 16 MiB one" % rss)
    one_error_line(p, "%d of %d files failed" % (len(cases), len(cases) + 1))
    lines = p.stderr.splitlines()
    for name, _, want in cases:
        line = "error: acct0/%s: %s" % (name, want)
        check(line in lines, "no line %r in %r" % (line[:300], [l[:300] for l in lines]))
    longest = max(len(l) for l in lines)
    check(longest <= 1200, "an error line of %d bytes" % longest)
    check(rss < 300 or sanitized(), "peak memory %.0f MiB" % rss)


def extractor_line():
    """An extractor's output within its limit costs about its size: one line
    of 250 MB fails its file as a record beyond 1 MiB, and is never copied
    whole once more."""
    r = os.path.join(TMP, "line")
    os.makedirs(os.path.join(r, "ext"))
    with open(os.path.join(r, "ext", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "cmd"\n[cmd]\nargv = ["sh", "-c", "printf 2024-01-01,; '
                'head -c 250000000 /dev/zero | tr \'\\\\0\' x; printf \',1.00\\\\n\'", "{{file}}"]\n')
    with open(os.path.join(r, "ext", "s.txt"), "w") as f:
        f.write("x\n")
    p = orvex(r, "import")
    rss = peak_rss_mib(None)
    print("a line of 250 MB, peak memory %.0f MiB" % rss)
    one_error_line(p, "1 of 1 files failed")
    check("output row 1: record exceeds 1 MiB: \"2024-01-01,xxx" in p.stderr, p.stderr[:500])
    check(rss < 330 or sanitized(), "peak memory %.0f MiB" % rss)


def flooding_programs():
    """Outside programs that write without end: each fails its own file once
    its output passes 256 MiB, quotes only the start of a flood of error
    output, and the run goes on with the next file."""
    r = os.path.join(TMP, "flood")
    bindir = os.path.join(TMP, "bin")
    os.makedirs(bindir)
    with open(os.path.join(bindir, "pdftotext"), "w") as f:
        f.write("#!/bin/sh\nexec yes 'page of a statement'\n")
    os.chmod(os.path.join(bindir, "pdftotext"), 0o755)
    cases = [  # account, parser section, statement, the message after "error: ACCOUNT/FILE: "
        ("ext", '[cmd]\nargv = ["sh", "-c", "yes 2024-01-01,coffee,-1.00 | head -c 2147483648", "{{file}}"]\n',
         "s.txt", "extractor [sh -c yes 2024-01-01,coffee,-1.00 | head -c 2147483648 %s] failed: output of sh "
         "exceeds 256 MiB"),
        ("err", '[cmd]\nargv = ["sh", "-c", "yes warning >&2", "{{file}}"]\n',
         "s.txt", "extractor [sh -c yes warning >&2 %s] failed: output of sh exceeds 256 MiB"),
        ("chatty", '[cmd]\nargv = ["sh", "-c", "head -c 50000000 /dev/zero | tr \'\\\\0\' w >&2; exit 3", "{{file}}"]\n',
         "s.txt", "extractor [sh -c head -c 50000000 /dev/zero | tr '\\0' w >&2; exit 3 %s] failed: exit status 3: "
         + "w" * 200 + "\u2026"),
        ("pdf", "", "s.pdf", "pdftotext %s: output of pdftotext exceeds 256 MiB"),
    ]
    for slug, section, name, _ in cases:
        os.makedirs(os.path.join(r, slug))
        with open(os.path.join(r, slug, "account.toml"), "w") as f:
            f.write('currency = "EUR"\nparser = "%s"\n%s' % ("nlb" if slug == "pdf" else "cmd", section))
        with open(os.path.join(r, slug, name), "w") as f:
            f.write("x\n")
    os.makedirs(os.path.join(r, "ok"))
    with open(os.path.join(r, "ok", "account.toml"), "w") as f:
        f.write('currency = "EUR"\nparser = "cmd"\n[cmd]\nargv = ["cat", "{{file}}"]\n')
    with open(os.path.join(r, "ok", "s.csv"), "w") as f:
        f.write("2024-01-01,after the floods,-1.00\n")
    env = dict(os.environ, PATH=bindir + ":" + os.environ["PATH"])
    start = time.monotonic()
    p = orvex(r, "import", env=env)
    took = time.monotonic() - start
    rss = peak_rss_mib(None)
    print("%d floods in %.1f s, peak memory %.0f MiB" % (len(cases), took, rss))
    one_error_line(p, "%d of %d files failed" % (len(cases), len(cases) + 1))
    lines = p.stderr.splitlines()
    for slug, _, name, want in cases:
        line = "error: %s/%s: %s" % (slug, name, want % os.path.join(r, slug, name))
        check(line in lines, "no line %r in %r" % (line[:300], [l[:300] for l in lines]))
    check(re.search(r"^ok/s\.csv +1 new", p.stdout, re.M), p.stdout)
    check(rss < 300 or sanitized(), "peak memory %.0f MiB" % rss)


def nul_bytes():
    r = root(accounts=1, files=1, rows=5)
    with open(os.path.join(r, "acct0", "nul.csv"), "wb") as f:
        f.write(b"Datum;Opis;Znesek\n01.02.2023;AB\x00CD;-1,00\n01.02.2023;AB\x00CE;-1,00\n\x00;\x00;\x00\n")
    p = orvex(r, "import")
    one_error_line(p, "1 of 2 files failed")
    check('error: acct0/nul.csv: row 4: date "\\x00" does not match layout "02.01.2006"; '
          'check skip_rows (records are counted, blank lines are not)' in p.stderr.splitlines(), p.stderr)
    with open(os.path.join(r, "acct0", "nul.csv"), "wb") as f:
        f.write(b"Datum;Opis;Znesek\n01.02.2023;AB\x00CD;-1,00\n01.02.2023;AB\x00CE;-1,00\n")
    orvex(r, "import", check=True)
    p = orvex(r, "import", "--force", check=True)
    check("0 new, 7 duplicate, 7 parsed" in p.stdout, p.stdout)
    descs = sorted(x[4] for x in dataroot.stored_rows(r) if x[2] == "2023-02-01")
    check(descs == ["AB\x00CD", "AB\x00CE"], "stored %r" % descs)
    p = orvex(r, "ls", "--search", "ab")
    # Shown with the control character made visible; stored as it came.
    check(p.returncode == 0 and "AB\ufffdCD" in p.stdout, p.stdout)


def invalid_utf8():
    r = root(accounts=1, files=1, rows=5)
    path = os.path.join(r, "acct0", "bad.csv")
    with open(path, "wb") as f:
        f.write(b"Datum;Opis;Znesek\n01.02.2023;caf\xc3;-1,00\n02.02.2023;\xff\xfe\xed\xa0\x80;2,00\n"
                b"03.02.2023;ok;\xff5\n")
    with open(os.path.join(r, "rules.toml"), "ab") as f:
        f.write(b'[[rule]]\nmatch = "CAF\xef\xbf\xbd"\ntag = "replaced"\n')
    p = orvex(r, "import", check=True)
    check("3 new" in p.stdout, p.stdout)
    p = orvex(r, "import", "--force", check=True)
    check("0 new, 8 duplicate" in p.stdout, p.stdout)
    p = orvex(r, "ls", "--search", "caf", "--wide")
    check(p.returncode == 0 and "replaced" in p.stdout, "rule on U+FFFD did not match: %r" % p.stdout)
    p = orvex(r, "report")
    check(p.returncode == 0, p.stderr)


def deep_toml():
    r = root(accounts=1, files=1, rows=5)
    toml = os.path.join(r, "acct0", "account.toml")
    original = open(toml).read()
    for deep in ("x = " + "[" * 100000 + "]" * 100000 + "\n", "x = " + "{a=" * 100000 + "1" + "}" * 100000 + "\n",
                 "[" + ".".join(["a"] * 20000) + "]\n"):
        with open(toml, "w") as f:
            f.write(original + deep)
        p = orvex(r, "import")
        check(p.returncode in (0, 1), "exit status %d" % p.returncode)
        if p.returncode == 1:
            msg = one_error_line(p)
            check(msg.startswith(toml + ": "), msg[:300])
        check("Sanitizer" not in p.stderr, "sanitizer report")
    with open(os.path.join(r, "rules.toml"), "w") as f:
        f.write("[[rule]]\n" + "x = " + "[" * 100000 + "]" * 100000 + "\n")
    with open(toml, "w") as f:
        f.write(original)
    p = orvex(r, "retag")
    check(p.returncode in (0, 1) and "Sanitizer" not in p.stderr, p.stderr[:500])


def huge_toml():
    r = root(accounts=1, files=1, rows=5)
    toml = os.path.join(r, "acct0", "account.toml")
    with open(toml, "a") as f:
        f.write("[extra]\n" + "".join("key%d = \"%s\"\n" % (i, "v" * 50) for i in range(200000)))
    p = orvex(r, "import")
    check(p.returncode == 0, p.stderr[:500])
    peak = peak_rss_mib(None)
    # The file's size a few times over (a sanitizer's shadow memory included),
    # never a copy per key.
    size = os.path.getsize(toml) >> 20
    check(peak < 16 * size + 50, "a %d MiB account.toml took %.0f MiB" % (size, peak))
    print("a %d MiB account.toml imports; peak memory %.0f MiB" % (size, peak))


def many_rules():
    r = root(accounts=2, files=1, rows=100)
    with open(os.path.join(r, "rules.toml"), "w") as f:
        for i in range(10000):
            f.write('[[rule]]\nmatch = "*NEVER%05d*"\ntag = "t%d"\n\n' % (i, i))
        f.write('[[rule]]\nmatch = "*"\ntag = "last"\n')
    start = time.monotonic()
    p = orvex(r, "import", check=True)
    took = time.monotonic() - start
    p = orvex(r, "ls", "--untagged")
    check(p.stdout.strip().endswith("0 transactions"), "rows missed the last of 10,001 rules")
    p = orvex(r, "retag", check=True)
    check(p.stdout == "0 transactions retagged\n", p.stdout)
    print("import of %d rows with 10,001 rules took %.1f s" % (len(dataroot.stored_rows(r)), took))


def gib_statement():
    slow()
    r = root(accounts=1, files=1, rows=5)
    path = os.path.join(r, "acct0", "big.csv")
    blank = b";;\n" * (1 << 20)  # 3 MiB of records whose fields are all empty
    with open(path, "wb") as f:
        f.write(b"Datum;Opis;Znesek\n01.03.2023;first;1,00\n")
        while f.tell() < (1 << 30):
            f.write(blank)
        f.write(b"02.03.2023;last;2,00\n")
    start = time.monotonic()
    p = orvex(r, "import")
    took = time.monotonic() - start
    rss = peak_rss_mib(None)
    print("1 GiB statement: import %.1f s, peak memory %.0f MiB" % (took, rss))
    check(p.returncode == 0, p.stderr[:500])
    check(re.search(r"^acct0/big\.csv +2 new +0 duplicate +\(2 parsed\)$", p.stdout, re.M), p.stdout)
    check(rss < 200, "peak memory %.0f MiB for a 1 GiB statement" % rss)


# --- manual overrides across commands ----------------------------------------

def overrides_survive():
    seed = int(os.environ.get("ORVEX_SEED", time.time()))
    rng = random.Random(seed)
    r = root(accounts=3, files=2, rows=200)
    orvex(r, "import", check=True)
    dataroot.set_overrides(r, rng, 60)
    tags = dataroot.overrides(r)
    steps = []
    for step in range(25):
        kind = rng.choice(["import", "force", "retag", "rules", "grow", "more-overrides"])
        steps.append(kind)
        if kind == "import":
            orvex(r, "import", check=True)
        elif kind == "force":
            orvex(r, "import", "--force", check=True)
        elif kind == "retag":
            orvex(r, "retag", check=True)
        elif kind == "rules":
            words = ["*SUPERMARKET*", "*COFFEE*", "RENT *", "*", "*PAYMENT*", "TRANSFER TO *", "*1*"]
            with open(os.path.join(r, "rules.toml"), "w") as f:
                for _ in range(rng.randrange(0, 6)):
                    f.write('[[rule]]\nmatch = "%s"\n' % rng.choice(words))
                    f.write('tag = "r%d"\n' % rng.randrange(100) if rng.random() < 0.7 else "transfer = true\n")
                    if rng.random() < 0.3:
                        f.write('account = "acct%d"\n' % rng.randrange(3))
            orvex(r, rng.choice(["retag", "import"]), check=True)
        elif kind == "grow":
            dataroot.grow(r, rng, rows=rng.randrange(10, 300))
            orvex(r, "import", check=True)
        else:
            dataroot.set_overrides(r, rng, 10)
            tags = dataroot.overrides(r)
        now = dataroot.overrides(r)
        if now != tags:
            changed = {k: (v, now.get(k)) for k, v in tags.items() if now.get(k) != v}
            raise Failed("seed %d, after %s: %d overrides changed, e.g. %s" %
                         (seed, steps, len(changed), list(changed.items())[:3]))
    check(dataroot.integrity(r) == "ok", "integrity_check failed")
    print("seed %d: %d overrides unchanged through %s" % (seed, len(tags), " ".join(steps)))


def hostile_inputs():
    """Configuration files that are no regular files or far too large, keys
    nested without end, sums beyond 64 bits and indexes that are not orvex's
    own: each ends at once in its one-line message."""
    r = root(accounts=1, files=1, rows=5)
    acct = os.path.join(r, "acct0")
    toml, rules, index = os.path.join(acct, "account.toml"), os.path.join(r, "rules.toml"), dataroot.index(r)
    cfg = os.path.join(TMP, "xdg", "orvex", "config.toml")
    os.makedirs(os.path.dirname(cfg))
    original = {p: open(p).read() for p in (toml, rules)}

    def fifo(path):
        os.remove(path)
        os.mkfifo(path)

    def zero(path):
        os.remove(path)
        os.symlink("/dev/zero", path)

    def folder(path):
        os.remove(path)
        os.mkdir(path)

    def huge(path):
        with open(path, "a") as f:
            f.truncate(1 << 30)  # sparse: a GiB that costs no disk

    def text(body):
        def write(path):
            with open(path, "w") as f:
                f.write(body)
        return write

    def restore():
        for p in (toml, rules, cfg, index, os.path.join(acct, "huge.csv")):
            if os.path.isdir(p) and not os.path.islink(p):
                os.rmdir(p)
            elif os.path.lexists(p):
                os.remove(p)
        for p, body in original.items():
            with open(p, "w") as f:
                f.write(body)
        with open(cfg, "w") as f:
            f.write("")

    def hold_lock(path):
        orvex(r, "import", check=True)
        db = sqlite3.connect(index, isolation_level=None)
        db.execute("PRAGMA locking_mode = EXCLUSIVE")
        db.execute("BEGIN EXCLUSIVE")
        return db

    def foreign(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with sqlite3.connect(path) as db:
            db.execute("CREATE TABLE notes (body TEXT)")
            db.execute("CREATE TABLE accounts (id INTEGER)")

    max_row = "01.01.2024;Very large;92233720368547758,07\n"

    def large_rows(path):
        with open(os.path.join(acct, "huge.csv"), "w") as f:
            f.write("date;description;amount\n" + max_row * 2)
        orvex(r, "import", check=True)

    deep = ".".join(["a"] * 100000)
    nested = "keys nested more than 128 levels deep"
    lim = "larger than 16 MiB"
    # One case a line: what, the file, what makes it hostile, the command
    # (run without --root, so that the user config is read), its message.
    cases = [
        ("account.toml a FIFO",       toml,  fifo,              ["ls"],       "%s: open %s: not a regular file" % (toml, toml)),
        ("account.toml /dev/zero",    toml,  zero,              ["accounts"], "%s: open %s: not a regular file" % (toml, toml)),
        ("account.toml a folder",     toml,  folder,            ["import"],   "%s: open %s: not a regular file" % (toml, toml)),
        ("account.toml of a GiB",     toml,  huge,              ["report"],   "%s: read %s: %s" % (toml, toml, lim)),
        ("rules.toml a FIFO",         rules, fifo,              ["retag"],    "%s: open %s: not a regular file" % (rules, rules)),
        ("rules.toml /dev/zero",      rules, zero,              ["import"],   "%s: open %s: not a regular file" % (rules, rules)),
        ("rules.toml of a GiB",       rules, huge,              ["retag"],    "%s: read %s: %s" % (rules, rules, lim)),
        ("user config a FIFO",        cfg,   fifo,              ["help"],     "%s: open %s: not a regular file" % (cfg, cfg)),
        ("user config /dev/zero",     cfg,   zero,              ["config"],   "%s: open %s: not a regular file" % (cfg, cfg)),
        ("user config a folder",      cfg,   folder,            ["help"],     "%s: open %s: not a regular file" % (cfg, cfg)),
        ("user config of a GiB",      cfg,   huge,              ["ls"],       "%s: read %s: %s" % (cfg, cfg, lim)),
        ("dotted key of 100,000",     toml,  text(deep + " = 1\n"),   ["ls"],      "%s: line 1: %s" % (toml, nested)),
        ("header of 100,000",         rules, text("[" + deep + "]\n"), ["retag"],  "%s: line 1: %s" % (rules, nested)),
        ("user config header",        cfg,   text("\n[[" + deep + "]]\n"), ["help"], "%s: line 2: %s" % (cfg, nested)),
        ("balance beyond 64 bits",    toml,  large_rows,        ["accounts"], "total of acct0 exceeds the representable range"),
        ("report beyond 64 bits",     toml,  large_rows,        ["report"],   "total of \"(untagged)\" in EUR exceeds the representable range"),
        ("by month beyond 64 bits",   toml,  large_rows,        ["report", "--by", "month", "--format", "csv"], "total of \"(untagged)\" in EUR exceeds the representable range"),
        ("another program's index",   index, foreign,           ["ls"],       "%s is not an orvex index (it has tables [accounts notes])" % index),
        ("the index in use",          index, hold_lock,         ["ls"],       "read index: database is locked (the index is in use by another orvex command)"),
    ]
    env = dict(os.environ, HOME=TMP, XDG_CONFIG_HOME=os.path.join(TMP, "xdg"))
    env.pop("ORVEX_ROOT", None)
    for what, path, make, cmd, want in cases:
        restore()
        held = make(path)
        # Not read while the lock is held: closing any descriptor of the file
        # would drop this process's locks on it.
        before = open(path, "rb").read() if path == index and held is None else None
        if path != cfg:
            with open(cfg, "w") as f:
                f.write("root = %s\n" % json.dumps(r))
        start = time.monotonic()
        p = subprocess.run([ORVEX] + cmd, capture_output=True, text=True, errors="replace", timeout=60, env=env)
        took = time.monotonic() - start
        if held is not None:
            held.close()
        try:
            one_error_line(p, want)
        except Failed as e:
            raise Failed("%s: %s" % (what, e))
        check(took < 10, "%s: took %.1f s" % (what, took))
        if before is not None:
            check(open(path, "rb").read() == before, "%s: the index file changed" % what)
    restore()

    # A new index and its journal are the owner's alone whatever the umask; an
    # older one keeps its mode; the state folder keeps its own.
    old = os.umask(0)
    try:
        orvex(r, "import", check=True)
        check(os.stat(index).st_mode & 0o777 == 0o600, "new index mode %o" % (os.stat(index).st_mode & 0o777))
        check(os.stat(os.path.dirname(index)).st_mode & 0o777 == 0o755, "state folder mode")
        os.chmod(index, 0o640)
        dataroot.grow(r, random.Random(2))
        orvex(r, "import", check=True)
        check(os.stat(index).st_mode & 0o777 == 0o640, "an existing index changed its mode")
    finally:
        os.umask(old)
    print("%d hostile inputs, each one line at once" % len(cases))


def main():
    global ORVEX, TMP
    ORVEX = os.path.abspath(sys.argv[1])
    case = globals()[sys.argv[2]]
    with tempfile.TemporaryDirectory(prefix="orvex-fault-") as tmp:
        TMP = tmp
        try:
            case()
        except Failed as e:
            print("FAILED %s: %s" % (sys.argv[2], e))
            sys.exit(1)
    print("ok " + sys.argv[2])


if __name__ == "__main__":
    main()
