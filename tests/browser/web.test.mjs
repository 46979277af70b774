// orvex web in a real browser: one headless Chromium session opens every
// page, compares every figure with what orvex report and orvex accounts
// print as JSON, follows a chart's bar and a report figure to their rows,
// tags a row, reads the pages with scripts off, and checks that nothing is
// loaded from anywhere but the server. Screenshots go to the test's
// temporary folder.
//
// usage: ORVEX_BIN=path/to/orvex node --test web.test.mjs
// Chromium is found on PATH (chromium, chromium-browser) or in ORVEX_CHROMIUM.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, delimiter } from "node:path";
import { createInterface } from "node:readline";

const orvex = process.env.ORVEX_BIN;

function findChromium() {
  if (process.env.ORVEX_CHROMIUM) return process.env.ORVEX_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = join(dir, name);
      if (dir && existsSync(p)) return p;
    }
  }
  return null;
}

async function loadPlaywright() {
  try {
    return await import("playwright-core");
  } catch {
    return null;
  }
}

// Two accounts in one currency, rules for some rows, a transfer between
// them and a description that tries to be markup.
function makeRoot(dir) {
  const root = join(dir, "root");
  const csv = (name, currency, rows) => {
    mkdirSync(join(root, name), { recursive: true });
    writeFileSync(
      join(root, name, "account.toml"),
      `name = "${name}"\ncurrency = "${currency}"\nparser = "csv"\n[csv]\n` +
        `date = { col = 0, layout = "2006-01-02" }\ndescription = { col = 1 }\namount = { col = 2 }\n`,
    );
    writeFileSync(join(root, name, "2024.csv"), rows.join("\n") + "\n");
  };
  csv("checking", "EUR", [
    "2024-01-02,RENT JANUARY,-800.00",
    "2024-01-05,SUPERMARKET ONE,-42.10",
    "2024-01-25,SALARY,2500.00",
    "2024-02-01,TRANSFER TO SAVINGS,-300.00",
    "2024-02-02,RENT FEBRUARY,-800.00",
    "2024-02-10,SUPERMARKET TWO,-61.35",
    "2024-02-25,SALARY,2500.00",
    '2024-03-02,"<img src=x onerror=alert(1)> BAKERY",-4.20',
    "2024-03-03,SUPERMARKET THREE,-18.00",
    "2024-03-04,PHARMACY,-12.99",
  ]);
  csv("savings", "EUR", ["2024-02-01,TRANSFER FROM CHECKING,300.00", "2024-03-31,INTEREST,1.25"]);
  writeFileSync(
    join(root, "rules.toml"),
    '[[rule]]\nmatch = "RENT*"\ntag = "rent"\n[[rule]]\nmatch = "SUPERMARKET*"\ntag = "groceries"\n' +
      '[[rule]]\nmatch = "SALARY"\ntag = "salary"\n[[rule]]\nmatch = "TRANSFER*"\ntransfer = true\n' +
      '[[rule]]\nmatch = "INTEREST"\ntag = "interest"\n',
  );
  return root;
}

const cliJSON = (root, args) => JSON.parse(execFileSync(orvex, ["--root", root, ...args]).toString());

// Starts orvex web and reads the address it prints first.
function startWeb(root) {
  const child = spawn(orvex, ["--root", root, "web", "--port", "0", "--no-open"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => resolve({ child, address: line }));
    child.once("exit", (code) => reject(new Error(`orvex web ended with ${code}`)));
  });
}

test("orvex web in headless Chromium", async (t) => {
  const chromium = findChromium();
  const pw = await loadPlaywright();
  if (!orvex) return t.skip("ORVEX_BIN is not set");
  if (!chromium) return t.skip("no chromium on PATH (scripts/install-deps installs it)");
  if (!pw) return t.skip("playwright-core is not installed (scripts/install-deps runs npm ci)");

  const dir = mkdtempSync(join(tmpdir(), "orvex-web-"));
  const root = makeRoot(dir);
  execFileSync(orvex, ["--root", root, "import"], { stdio: "ignore" });
  const { child, address } = await startWeb(root);
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}$/);
  const origin = new URL(address).origin;

  const browser = await pw.chromium.launch({
    executablePath: chromium,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
  const foreign = [];
  const shot = (page, name) => page.screenshot({ path: join(dir, `${name}.png`), fullPage: true });
  try {
    const context = await browser.newContext();
    context.on("request", (r) => {
      if (!r.url().startsWith(origin + "/")) foreign.push(r.url());
    });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => m.type() === "error" && errors.push(m.text()));

    // The address lands on the accounts page, the secret gone from it.
    const started = Date.now();
    await page.goto(address);
    await page.waitForSelector("table.accounts");
    const firstPaint = Date.now() - started;
    assert.equal(new URL(page.url()).search, "");
    const accounts = cliJSON(root, ["accounts", "--format", "json"]);
    for (const a of accounts) {
      const row = page.locator(`tr[data-slug="${a.slug}"]`);
      assert.equal(await row.locator('[data-field="balance"]').innerText(), a.balance);
      assert.equal(await row.locator('[data-field="transactions"]').innerText(), String(a.transactions));
    }
    await shot(page, "accounts");

    // The report: every row and the totals, against the command line.
    const checkReport = async (query, args) => {
      await page.goto(`${origin}/report${query}`);
      const rows = cliJSON(root, ["report", "--format", "json", ...args]);
      assert.equal(await page.locator("table.report tbody tr:not(.total)").count(), rows.length);
      const totals = {};
      for (const r of rows) {
        const tr = page.locator(`tr[data-tag="${r.tag}"][data-currency="${r.currency}"]`);
        for (const f of ["out", "in", "net", "count"])
          assert.equal(await tr.locator(`[data-field="${f}"]`).innerText(), String(r[f]), `${r.tag} ${f}`);
        const s = (totals[r.currency] ??= { in: 0, out: 0, n: 0, digits: r.digits });
        s.in += r.in_minor;
        s.out += r.out_minor;
        s.n += r.count;
      }
      for (const [cur, s] of Object.entries(totals)) {
        const tr = page.locator(`tr[data-tag="TOTAL"][data-currency="${cur}"]`);
        const fmt = (v) => (v / 10 ** s.digits).toFixed(s.digits);
        assert.equal(await tr.locator('[data-field="out"]').innerText(), fmt(s.out));
        assert.equal(await tr.locator('[data-field="net"]').innerText(), fmt(s.in - s.out));
        assert.equal(await tr.locator('[data-field="count"]').innerText(), String(s.n));
      }
      return rows;
    };
    const report = await checkReport("", []);
    // Each figure of the report opens the rows it sums: Out, In and Net as
    // their sums (in cents here), N as their number.
    const cells = await page.locator("table.report td[data-field]").evaluateAll((tds) =>
      tds.map((td) => ({ field: td.dataset.field, text: td.innerText, href: td.querySelector("a").getAttribute("href") })));
    for (const c of cells) {
      const rows = await page.evaluate(
        async (q) => (await fetch("/api/transactions" + q)).json(), new URL(c.href, origin).search);
      const sum = rows.reduce((s, r) => s + r.amount_minor, 0);
      const want = c.field === "count" ? rows.length : c.field === "out" ? 0 - sum : sum;
      assert.equal(c.field === "count" ? Number(c.text) : Math.round(Number(c.text) * 100), want, c.href);
    }
    await checkReport("?period=2024-02", ["--period", "2024-02"]);
    // Stepping back a month from February.
    await page.click('nav.periods a[rel="prev"]');
    assert.equal(new URL(page.url()).searchParams.get("period"), "2024-01");
    await checkReport("?period=2024-01", ["--period", "2024-01"]);
    await page.goto(`${origin}/report`);
    await shot(page, "report");

    // A report figure opens its rows: the groceries count is the number of rows.
    const groceries = report.find((r) => r.tag === "groceries");
    await page.click('tr[data-tag="groceries"] [data-field="count"] a');
    await page.waitForSelector("table.txns");
    assert.equal(await page.locator("#row-count").innerText(), String(groceries.count));
    assert.equal(await page.locator("table.txns tbody tr").count(), groceries.count);

    // The report by month, each cell against the command line.
    await page.goto(`${origin}/report?by=month`);
    for (const r of cliJSON(root, ["report", "--format", "json", "--by", "month"])) {
      const cell = page.locator(`tr[data-tag="${r.tag}"] td[data-period="${r.period}"]`);
      assert.equal(await cell.innerText(), r.net, `${r.tag} ${r.period}`);
    }

    // The charts: every spending bar is the by-month record of its tag.
    await page.goto(`${origin}/charts`);
    const monthly = cliJSON(root, ["report", "--format", "json", "--by", "month"]);
    const bars = page.locator('a[data-chart="spending"]');
    assert.ok((await bars.count()) > 0);
    for (const bar of await bars.all()) {
      const tag = await bar.getAttribute("data-tag");
      const period = await bar.getAttribute("data-period");
      const r = monthly.find((m) => m.tag === tag && m.period === period);
      assert.equal(Number(await bar.getAttribute("data-minor")), r.out_minor, `${tag} ${period}`);
    }
    for (const point of await page.locator('a[data-chart="balance"][data-period="2024-03"]').all()) {
      const slug = await point.getAttribute("data-account");
      const want = slug ? accounts.find((a) => a.slug === slug).balance_minor
        : accounts.reduce((s, a) => s + a.balance_minor, 0);
      assert.equal(Number(await point.getAttribute("data-minor")), want, `balance of ${slug || "all"}`);
    }
    for (const band of await page.locator('a[data-chart="flow"]').all()) {
      const tag = await band.getAttribute("data-tag");
      const r = report.find((x) => x.tag === tag);
      const side = await band.getAttribute("data-side");
      assert.equal(Number(await band.getAttribute("data-minor")), side === "in" ? r.in_minor : r.out_minor);
    }
    // Every bar and band opens exactly the rows it sums.
    const rowsOf = (href) => page.evaluate(
      async (q) => (await fetch("/api/transactions" + q)).json(), new URL(href, origin).search);
    const figures = await page.locator('a[data-chart="spending"], a[data-chart="income"], a[data-chart="flow"]')
      .evaluateAll((as) => as.map((a) => ({ href: a.getAttribute("href"), minor: Number(a.dataset.minor) })));
    for (const f of figures) {
      const rows = await rowsOf(f.href);
      assert.equal(Math.abs(rows.reduce((s, r) => s + r.amount_minor, 0)), f.minor, f.href);
    }
    await shot(page, "charts");
    // A bar opens the rows it sums.
    const rentJan = monthly.find((m) => m.tag === "rent" && m.period === "2024-01");
    await page.click('a[data-chart="spending"][data-tag="rent"][data-period="2024-01"]');
    await page.waitForSelector("table.txns");
    assert.equal(await page.locator("#row-count").innerText(), String(rentJan.count));
    const sum = await page.locator("table.txns tbody tr").evaluateAll(
      (rows) => rows.reduce((s, r) => s + Number(r.dataset.amountMinor), 0));
    assert.equal(-sum, rentJan.out_minor);

    // Transactions: hostile text is text, and a row is tagged in place.
    await page.goto(`${origin}/transactions?untagged=true`);
    assert.equal(await page.locator("table.txns img").count(), 0);
    assert.ok((await page.locator("td.desc").allInnerTexts()).includes("<img src=x onerror=alert(1)> BAKERY"));
    const untagged = cliJSON(root, ["ls", "--format", "json", "--untagged"]);
    assert.equal(await page.locator("#row-count").innerText(), String(untagged.length));
    await shot(page, "transactions");
    const bakery = untagged.find((r) => r.description.includes("BAKERY"));
    const input = page.locator(`tr[data-id="${bakery.id}"] input.tag`);
    await input.fill("food");
    await input.press("Enter");
    await page.waitForSelector(`tr[data-id="${bakery.id}"].saved`);
    const tagged = cliJSON(root, ["ls", "--format", "json", "--search", "bakery"])[0];
    assert.equal(tagged.tag, "food");
    assert.equal(tagged.tag_source, "manual");
    // The report follows at once.
    const after = await checkReport("", []);
    assert.equal(after.find((r) => r.tag === "food").out, "4.20");

    // Reading needs no script.
    const plain = await browser.newContext({ javaScriptEnabled: false });
    plain.on("request", (r) => {
      if (!r.url().startsWith(origin + "/")) foreign.push(r.url());
    });
    const still = await plain.newPage();
    await still.goto(address);
    await still.goto(`${origin}/report`);
    const food = still.locator('tr[data-tag="food"] [data-field="out"]');
    assert.equal(await food.innerText(), "4.20");
    await still.goto(`${origin}/charts`);
    assert.ok((await still.locator('a[data-chart="spending"]').count()) > 0);
    await plain.close();

    assert.deepEqual(errors, []);
    assert.deepEqual(foreign, []);
    console.log(`first page with data in ${firstPaint} ms; screenshots in ${dir}`);
  } finally {
    await browser.close();
    child.kill("SIGTERM");
  }
  // The screenshots stay; the data root goes.
  if (!process.env.ORVEX_KEEP) rmSync(root, { recursive: true, force: true });
});
