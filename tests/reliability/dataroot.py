"""Shared pieces of the reliability tests: a generator of data roots with CSV
accounts, running the built orvex on them, and reading the index back.

Every test drives the real binary on a temporary data root; nothing here
links the program's libraries.
"""
import os
import random
import shutil
import sqlite3
import subprocess
import tempfile

ACCOUNT_TOML = """name = "{name}"
currency = "EUR"
parser = "csv"
include = ["*.csv"]

[csv]
delimiter = ";"
skip_rows = 1
date = {{ col = 0, layout = "02.01.2006" }}
description = {{ col = 1 }}
amount = {{ col = 2, decimal = "," }}
"""

RULES = """[[rule]]
match = "*SUPERMARKET*"
tag = "groceries"

[[rule]]
match = "RENT *"
tag = "rent"

[[rule]]
match = "TRANSFER TO *"
transfer = true
"""

WORDS = ["SUPERMARKET", "Coffee  shop", "RENT flat", "transfer to savings", "Card payment", "salary ACME",
         "Pharmacy", "restaurant", "fuel station", "online   store"]


def row(rng, year, month, day):
    desc = rng.choice(WORDS) + " " + str(rng.randrange(1000))
    cents = rng.randrange(-50000, 20000)
    sign = "-" if cents < 0 else ""
    amount = "%s%d,%02d" % (sign, abs(cents) // 100, abs(cents) % 100)
    return "%02d.%02d.%04d;%s;%s\n" % (day, month, year, desc, amount)


def statement(rng, year, month, rows):
    """One month's statement: a header, rows, some of them repeated."""
    lines = ["Datum;Opis;Znesek\n"]
    for _ in range(rows):
        line = row(rng, year, month, rng.randrange(1, 29))
        lines.append(line)
        if rng.random() < 0.02:
            lines.append(line)  # the same row twice in one file: both are stored
    return "".join(lines)


def make_root(path, seed, accounts=4, files=4, rows=300):
    """A data root of CSV accounts with monthly statements; returns the rng."""
    rng = random.Random(seed)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "rules.toml"), "w") as f:
        f.write(RULES)
    for a in range(accounts):
        slug = "acct%d" % a
        d = os.path.join(path, slug)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "account.toml"), "w") as f:
            f.write(ACCOUNT_TOML.format(name="Account %d" % a))
        for m in range(files):
            with open(os.path.join(d, "2023-%02d.csv" % (m + 1)), "w") as f:
                f.write(statement(rng, 2023, m + 1, rows))
    return rng


def grow(path, rng, rows=200):
    """Changes the statements as a bank's later exports would: a statement
    re-exported with more rows at its end, or a new month. Rows already
    exported never change, so a fresh import of the result holds exactly what
    every import so far has stored."""
    accounts = sorted(e for e in os.listdir(path) if e.startswith("acct"))
    d = os.path.join(path, rng.choice(accounts))
    files = sorted(f for f in os.listdir(d) if f.endswith(".csv"))
    if rng.random() < 0.5:
        with open(os.path.join(d, rng.choice(files)), "a") as f:
            f.write("".join(row(rng, 2023, 12, rng.randrange(1, 29)) for _ in range(rows)))
    else:
        month = len(files) + 1
        name = "%04d-%02d.csv" % (2023 + (month - 1) // 12, (month - 1) % 12 + 1)
        with open(os.path.join(d, name), "w") as f:
            f.write(statement(rng, 2023 + (month - 1) // 12, (month - 1) % 12 + 1, rows))


def run(orvex, root, *args, check=False, timeout=600, **kw):
    env = dict(kw.pop("env", None) or os.environ)
    env.pop("ORVEX_ROOT", None)
    home = kw.pop("home", None) or tempfile.gettempdir()
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config-none"))
    p = subprocess.run([orvex, "--root", root] + list(args), capture_output=True, text=True,
                       errors="replace", timeout=timeout, env=env, **kw)
    if check and p.returncode != 0:
        raise AssertionError("orvex %s failed (%d):\n%s%s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p


def index(root):
    return os.path.join(root, ".orvex", "index.db")


def connect(root):
    db = sqlite3.connect(index(root), timeout=30)
    return db


def integrity(root):
    with connect(root) as db:
        return db.execute("PRAGMA integrity_check").fetchone()[0]


def stored_rows(root):
    """Every stored row by account slug and fingerprint, with what it holds."""
    db = connect(root)
    try:
        rows = db.execute("SELECT a.slug, t.fingerprint, t.date, t.amount_minor, t.description "
                          "FROM transactions t JOIN accounts a ON a.id = t.account_id").fetchall()
    finally:
        db.close()
    return rows


def overrides(root):
    db = connect(root)
    try:
        return dict(((slug, fp), (tag, tr)) for slug, fp, tag, tr in db.execute(
            "SELECT a.slug, t.fingerprint, t.manual_tag, t.manual_transfer FROM transactions t "
            "JOIN accounts a ON a.id = t.account_id WHERE t.manual_tag IS NOT NULL OR t.manual_transfer IS NOT NULL"))
    finally:
        db.close()


def set_overrides(root, rng, count):
    """Random manual tags and transfer marks, set as the browser would."""
    db = connect(root)
    try:
        ids = [r[0] for r in db.execute("SELECT id FROM transactions ORDER BY id")]
        for i in rng.sample(ids, min(count, len(ids))):
            kind = rng.randrange(3)
            if kind == 0:
                db.execute("UPDATE transactions SET manual_tag = ? WHERE id = ?", ("manual-%d" % i, i))
            elif kind == 1:
                db.execute("UPDATE transactions SET manual_transfer = ? WHERE id = ?", (rng.randrange(2), i))
            else:
                db.execute("UPDATE transactions SET manual_tag = ?, manual_transfer = ? WHERE id = ?",
                           ("both %d" % i, rng.randrange(2), i))
        db.commit()
    finally:
        db.close()


def copy_statements(src, dst):
    """The account folders and rules of src, without its index."""
    shutil.copytree(src, dst, ignore=shutil.ignore_patterns(".orvex"))
