#!/usr/bin/env python3
"""Writes a deterministic orvex data root for the benchmarks.

Accounts alternate between two bank layouts: a semicolon-separated export
with a comma decimal, a header and CRLF line ends, and a comma-separated
export with separate debit and credit columns. Each account gets monthly
statement files whose periods overlap by a few days (the overlapping rows
appear in both files, sometimes with other letter case and spacing, so the
import must de-duplicate them), some identical rows within a day, and
descriptions in varied case and spacing. A rules.toml of about 20 rules tags
most rows. --rows counts distinct transactions: what the index holds after
an import.

With --single-file the root holds one account with one statement of --rows
rows. With --transfers T, T moves of money between the accounts take the
place of other rows: each is a row going out of one account and a row
coming into another, up to three days later, both marked by a rule. With --lean every statement has three columns only (an ISO date, the
description and the amount with a "." decimal), the leanest a bank exports.

Besides the root, the script writes DIR/.bench/ (a hidden folder, which is no
account): import.sql, the sqlite3 script that loads the same files into
plain tables in one transaction (the floor of an import), files.txt (every
statement path, relative to the root) and meta (search words, month).
"""

import argparse
import calendar
import os
import random
import sys

# (description template, rule tag or None, amount range in cents, sign)
# {n} is a number, {city} a city, {mon} the month's name.
MERCHANTS = [
    ("SUPERMARKET MERCATOR {n}", -1, (500, 15000)),
    ("Spar  Supermarket  Center", -1, (300, 9000)),
    ("HOFER SUPERMARKET {city}", -1, (400, 12000)),
    ("LIDL {city} {n}", -1, (300, 8000)),
    ("COFFEE SHOP CENTRAL", -1, (150, 900)),
    ("Coffee Corner {city}", -1, (150, 700)),
    ("RESTAURANT GOSTILNA PRI LOJZETU", -1, (1500, 9000)),
    ("RESTAURANT {city} {n}", -1, (1200, 7000)),
    ("SHELL FUEL STATION {n}", -1, (2000, 9000)),
    ("PETROL {city} {n}", -1, (2000, 8500)),
    ("AMAZON MARKETPLACE EU", -1, (500, 20000)),
    ("AMAZON MKTPLACE, LUXEMBOURG", -1, (500, 20000)),
    ("NETFLIX.COM", -1, (999, 1799)),
    ("SPOTIFY AB STOCKHOLM", -1, (999, 1499)),
    ("ELECTRICITY ELEKTRO {city}", -1, (3000, 12000)),
    ("TELEKOM MOBILE {n}", -1, (1500, 4500)),
    ("PHARMACY LEKARNA {city}", -1, (300, 6000)),
    ("ATM WITHDRAWAL {city} {n}", -1, (2000, 30000)),
    ("CINEMA KOLOSEJ {city}", -1, (600, 2500)),
    ("BOOKSHOP {city}", -1, (800, 5000)),
    ("HARDWARE STORE MERKUR {n}", -1, (500, 25000)),
    ("PARKING {city} ZONE {n}", -1, (100, 1200)),
    ("TRAIN TICKET SZ {n}", -1, (300, 4000)),
    ("POS {n} *** KIOSK {city}", -1, (100, 1500)),
    ("UNKNOWN MERCHANT {n}", -1, (100, 20000)),
    ("REFUND AMAZON MARKETPLACE EU", 1, (500, 8000)),
    ("INTEREST PAYMENT", 1, (1, 500)),
    ("PAYMENT FROM CUSTOMER {n}", 1, (5000, 150000)),
    ("PAYMENT FROM CUSTOMER {n}", 1, (5000, 150000)),
]
# Once a month per account.
MONTHLY = [
    ("SALARY ACME D.O.O. {mon}", 1, (250000, 420000)),
    ("RENT {mon} FLAT 4B", -1, (85000, 85000)),
    ("CARD REPAYMENT {mon}", -1, (20000, 80000)),
    ("INSURANCE TRIGLAV {n}", -1, (4000, 9000)),
]
CITIES = ["LJUBLJANA", "MARIBOR", "KRANJ", "KOPER", "CELJE", "Novo Mesto", "PTUJ", "BLED"]
MONTHS = ["JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
          "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"]
SLUGS = ["checking", "card", "savings", "joint", "business", "travel", "household", "kids"]

RULES = """\
# Tagging rules for the benchmark data root; the first rule that matches wins.

[[rule]]
match = "*SUPERMARKET*"
tag = "groceries"

[[rule]]
match = "LIDL *"
tag = "groceries"

[[rule]]
match = "COFFEE*"
tag = "eating out"

[[rule]]
match = "RESTAURANT*"
tag = "eating out"

[[rule]]
match = "*FUEL STATION*"
tag = "car"

[[rule]]
match = "PETROL *"
tag = "car"

[[rule]]
match = "PARKING *"
tag = "car"

[[rule]]
match = "REFUND AMAZON*"
tag = "refunds"

[[rule]]
match = "AMAZON*"
tag = "shopping"

[[rule]]
match = "NETFLIX*"
tag = "subscriptions"

[[rule]]
match = "SPOTIFY*"
tag = "subscriptions"

[[rule]]
match = "ELECTRICITY*"
tag = "utilities"

[[rule]]
match = "TELEKOM*"
tag = "utilities"

[[rule]]
match = "PHARMACY*"
tag = "health"

[[rule]]
match = "SALARY*"
tag = "salary"

[[rule]]
match = "RENT * FLAT ?B"
tag = "rent"

[[rule]]
match = "INSURANCE*"
tag = "insurance"

[[rule]]
match = "CARD REPAYMENT*"
transfer = true

[[rule]]
account = "card"
match = "ATM WITHDRAWAL*"
tag = "cash advance"

[[rule]]
match = "ATM WITHDRAWAL*"
tag = "cash"

[[rule]]
match = "*TICKET*"
tag = "travel"
"""

# Words for the extra rules of --rules: merchants that the generated rows
# never name, so that those rules are tested against every row and match none.
EXTRA_WORDS = ["BAKERY", "FLORIST", "GARAGE", "TAILOR", "DENTIST", "KIOSK NOVA", "BUTCHER",
               "CARWASH", "LAUNDRY", "OPTICIAN", "STATIONERY", "TOYSHOP", "VET CLINIC",
               "GYM", "BARBER", "JEWELLER", "PRINTSHOP", "LOCKSMITH", "NURSERY", "TAXI"]


def extra_rules(count):
    """count rules in the shapes people write (a prefix, a word anywhere, a
    number with a wildcard), none of which matches a generated row; they come
    first, so a row meets all of them before the rule that tags it."""
    shapes = ["{w} *", "*{w}*", "{w} {k} *", "*{w} ?{k}*", "{w}*{k}"]
    out = []
    for i in range(count):
        w = EXTRA_WORDS[i % len(EXTRA_WORDS)]
        k = i // len(EXTRA_WORDS)
        shape = shapes[i % len(shapes)]
        out.append(f'[[rule]]\nmatch = "{shape.format(w=w, k=k)}"\ntag = "other {i}"\n')
    return "\n".join(out)


SEMI_TOML = """\
# A current account whose bank exports semicolon-separated files with a
# comma as the decimal separator and one header line.
name = "{name}"
currency = "EUR"
parser = "csv"
include = ["*.csv"]

[csv]
delimiter = ";"
skip_rows = 1
date = {{ col = 0, layout = "02.01.2006" }}
description = {{ col = 2 }}
amount = {{ col = 3, decimal = ",", thousands = "." }}
"""

LEAN_TOML = """\
# An account whose bank exports three columns and nothing else.
name = "{name}"
currency = "EUR"
parser = "csv"

[csv]
skip_rows = 1
date = {{ col = 0, layout = "2006-01-02" }}
description = {{ col = 1 }}
amount = {{ col = 2 }}
"""

DC_TOML = """\
# An account whose bank exports separate debit and credit columns.
name = "{name}"
currency = "EUR"
parser = "csv"

[csv]
skip_rows = 1

[csv.date]
col = 0
layout = "2006-01-02"

[csv.description]
col = 1

[csv.debit]
col = 2

[csv.credit]
col = 3
"""


def vary(rng, text):
    """The same description as another export might write it: other letter
    case or spacing, the same after normalisation."""
    r = rng.random()
    if r < 0.6:
        return text
    if r < 0.7:
        return text.lower()
    if r < 0.8:
        return text.title()
    if r < 0.9:
        return text.replace(" ", "  ", 1)
    return " " + text + " "


def describe(rng, template, month):
    return template.format(n=rng.randrange(1, 999), city=rng.choice(CITIES),
                           mon=MONTHS[month - 1])


def fmt_semi(cents):
    """-1.234,56 style, with the thousands separator on some amounts."""
    sign = "-" if cents < 0 else ""
    whole, frac = divmod(abs(cents), 100)
    w = str(whole)
    if whole >= 1000 and cents % 2 == 0:
        w = f"{whole:,}".replace(",", ".")
    return f"{sign}{w},{frac:02d}"


def fmt_dot(cents):
    whole, frac = divmod(abs(cents), 100)
    return f"{whole}.{frac:02d}"


def csv_quote(field, sep):
    if sep in field or '"' in field or field != field.strip():
        return '"' + field.replace('"', '""') + '"'
    return field


def month_rows(rng, year, month, count, with_monthly, planted=()):
    """count distinct transactions of one month, sorted by date; the planted
    rows (day, description, cents) are among them."""
    days = calendar.monthrange(year, month)[1]
    rows = list(planted)[:count]
    if with_monthly:
        for template, sign, (lo, hi) in MONTHLY[:min(len(MONTHLY), count)]:
            day = rng.randrange(1, days + 1)
            rows.append((day, describe(rng, template, month), sign * rng.randint(lo, hi)))
    while len(rows) < count:
        template, sign, (lo, hi) = rng.choice(MERCHANTS)
        day = rng.randrange(1, days + 1)
        row = (day, describe(rng, template, month), sign * rng.randint(lo, hi))
        rows.append(row)
        # Two coffees of the same price on one day are two transactions.
        if rng.random() < 0.02 and len(rows) < count:
            rows.append(row)
    rows.sort(key=lambda r: r[0])
    return [(f"{year:04d}-{month:02d}-{d:02d}", desc, amt) for d, desc, amt in rows]


class Writer:
    """Writes one account's statement files in its bank's layout."""

    def __init__(self, semi, lean=False):
        self.semi = semi
        self.lean = lean
        self.balance = 100000

    def header(self):
        if self.lean:
            return "Date,Description,Amount\n"
        return "Datum;Valuta;Opis;Znesek;Stanje\r\n" if self.semi else "Posted,Merchant,Debit,Credit\n"

    def line(self, rng, date, desc, cents):
        if self.lean:
            return f"{date},{csv_quote(desc, ',')},{'-' if cents < 0 else ''}{fmt_dot(cents)}\n"
        if self.semi:
            self.balance += cents
            y, m, d = date.split("-")
            dd = f"{d}.{m}.{y}"
            return f"{dd};{dd};{csv_quote(desc, ';')};{fmt_semi(cents)};{fmt_semi(self.balance)}\r\n"
        if cents < 0:
            # Some banks print debits with a sign, some without; both mean out.
            debit = ("-" if rng.random() < 0.1 else "") + fmt_dot(cents)
            credit = ""
        else:
            debit, credit = "", fmt_dot(cents)
        d = csv_quote(desc, ",")
        if rng.random() < 0.3 and not d.startswith('"'):
            d = '"' + d + '"'
        return f"{date},{d},{debit},{credit}\n"


def months_back(end_year, end_month, count):
    out = []
    y, m = end_year, end_month
    for _ in range(count):
        out.append((y, m))
        m -= 1
        if m == 0:
            y, m = y - 1, 12
    return out[::-1]


def write_account(root, slug, index, rows, per_month, overlap_days, seed, single, files, sql,
                  lean=False, planted=None):
    rng = random.Random(seed * 1000003 + index)
    semi = index % 2 == 0 and not lean
    adir = os.path.join(root, slug)
    os.makedirs(adir, exist_ok=True)
    name = slug.replace("-", " ").capitalize()
    with open(os.path.join(adir, "account.toml"), "w") as f:
        f.write((LEAN_TOML if lean else SEMI_TOML if semi else DC_TOML).format(name=name))
    table = "lean" if lean else "semi" if semi else "dc"
    writer = Writer(semi, lean)

    nmonths = max(1, -(-rows // per_month))
    periods = months_back(2025, 12, nmonths)
    base, extra = divmod(rows, nmonths)
    middle = f"{periods[nmonths // 2][0]:04d}-{periods[nmonths // 2][1]:02d}"
    by_month = []
    for i, (y, m) in enumerate(periods):
        by_month.append(month_rows(rng, y, m, base + (1 if i < extra else 0), not single,
                                   (planted or {}).get((y, m), ())))

    def emit(path, lines):
        with open(os.path.join(root, path), "w", newline="") as f:
            f.write(writer.header())
            f.writelines(lines)
        files.append(path)
        sql.append(f".import --skip 1 '{path}' {table}")

    if single:
        lines = [writer.line(rng, *r) for month in by_month for r in month]
        emit(f"{slug}/statement.csv", lines)
        return rows, middle

    parsed = 0
    for i, (y, m) in enumerate(periods):
        lines = [writer.line(rng, *r) for r in by_month[i]]
        # The statement runs into the first days of the next month; those
        # rows come again, whole days of them, at the top of the next file.
        if i + 1 < len(periods):
            cut = f"{periods[i + 1][0]:04d}-{periods[i + 1][1]:02d}-{overlap_days:02d}"
            for date, desc, cents in by_month[i + 1]:
                if date > cut:
                    break
                lines.append(writer.line(rng, date, vary(rng, desc), cents))
        parsed += len(lines)
        prefix = "statement" if semi else "card"
        emit(f"{slug}/{prefix}-{y:04d}-{m:02d}.csv", lines)
    return parsed, middle


BASE_RULES = RULES.count("[[rule]]")


TRANSFER_RULE = '\n[[rule]]\nmatch = "TRANSFER * OWN ACCOUNT *"\ntransfer = true\n'


def write_rules(path, count, transfers):
    """rules.toml with count rules: the extra ones, then those that tag, and
    the one that marks the planted transfers when there are any."""
    head, body = RULES.split("\n\n", 1)
    extra = extra_rules(max(0, count - BASE_RULES))
    with open(path, "w") as f:
        f.write(head + "\n\n" + (extra + "\n" if extra else "") + body +
                (TRANSFER_RULE if transfers else ""))


def plant_transfers(rng, count, slugs, periods):
    """count moves between the accounts, in the months of periods: per
    account a dict (year, month) -> [(day, description, cents)]. A move
    that would arrive after its month's end arrives on its last day."""
    out = {slug: {} for slug in slugs}
    for n in range(count):
        a, b = rng.sample(range(len(slugs)), 2)
        y, m = rng.choice(periods)
        days = calendar.monthrange(y, m)[1]
        day = rng.randrange(1, days + 1)
        later = min(day + rng.randrange(0, 4), days)
        cents = rng.randint(1000, 300000)
        out[slugs[a]].setdefault((y, m), []).append(
            (day, f"TRANSFER TO OWN ACCOUNT {slugs[b].upper()} {n}", -cents))
        out[slugs[b]].setdefault((y, m), []).append(
            (later, f"TRANSFER FROM OWN ACCOUNT {slugs[a].upper()} {n}", cents))
    return out


def main():
    ap = argparse.ArgumentParser(description="Write a deterministic orvex data root.")
    ap.add_argument("--rows", type=int, required=True, help="distinct transactions in all")
    ap.add_argument("--accounts", type=int, default=8)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--per-month", type=int, default=400, help="rows per account and month")
    ap.add_argument("--overlap-days", type=int, default=5)
    ap.add_argument("--rules", type=int, default=0,
                    help="rules in rules.toml (at least the 21 that tag the rows)")
    ap.add_argument("--transfers", type=int, default=0,
                    help="moves between the accounts, each a row out and a row in")
    ap.add_argument("--single-file", action="store_true",
                    help="one account with one statement file of --rows rows")
    ap.add_argument("--lean", action="store_true",
                    help="every statement in three columns: date, description, amount")
    a = ap.parse_args()
    if a.rows < 1 or a.accounts < 1 or a.per_month < 1:
        ap.error("--rows, --accounts and --per-month must be positive")
    if os.path.exists(a.out) and os.listdir(a.out):
        ap.error(f"{a.out} exists and is not empty")

    root = a.out
    os.makedirs(os.path.join(root, ".bench"), exist_ok=True)
    write_rules(os.path.join(root, "rules.toml"), a.rules, a.transfers)

    files, sql = [], []
    k = 1 if a.single_file else a.accounts
    if a.transfers and (k < 2 or 2 * a.transfers > a.rows):
        ap.error("--transfers needs two accounts and at most half as many transfers as rows")
    names = [SLUGS[i % len(SLUGS)] + (f"{i // len(SLUGS) + 1}" if i >= len(SLUGS) else "")
             for i in range(k)]
    planted = {}
    if a.transfers:
        nmonths = max(1, -(-(a.rows // k) // a.per_month))
        planted = plant_transfers(random.Random(a.seed * 7919), a.transfers, names,
                                  months_back(2025, 12, nmonths))
    parsed = 0
    for i in range(k):
        slug = "bulk" if a.single_file else names[i]
        rows = a.rows // k + (1 if i < a.rows % k else 0)
        if rows == 0:
            continue
        n, month = write_account(root, slug, i, rows, a.per_month, a.overlap_days, a.seed,
                                 a.single_file, files, sql, a.lean, planted.get(slug))
        parsed += n
        if i == 0:
            middle = month

    bench = os.path.join(root, ".bench")
    with open(os.path.join(bench, "import.sql"), "w") as f:
        f.write("CREATE TABLE semi(c0, c1, c2, c3, c4);\nCREATE TABLE dc(c0, c1, c2, c3);\n"
                "CREATE TABLE lean(c0, c1, c2);\n")
        f.write(".mode csv\nBEGIN;\n")
        cur = None
        for line in sql:
            table = line.rsplit(" ", 1)[1]
            if table != cur:
                f.write('.separator ";"\n' if table == "semi" else '.separator ","\n')
                cur = table
            f.write(line + "\n")
        f.write("COMMIT;\n")
    with open(os.path.join(bench, "files.txt"), "w") as f:
        f.write("".join(p + "\n" for p in files))
    with open(os.path.join(bench, "meta"), "w") as f:
        f.write(f"rows={a.rows}\nparsed={parsed}\nfiles={len(files)}\n")
        # bulk_search finds about one row in a hundred, spread over every
        # statement: the numbers in the descriptions are drawn evenly.
        f.write(f"search=coffee\nmonth={middle}\nrule_tag=groceries\nbulk_search=80\n")
    print(f"{root}: {k} accounts, {len(files)} files, {parsed} rows in files, "
          f"{a.rows} distinct", file=sys.stderr)


if __name__ == "__main__":
    main()
