// Times each page of orvex web in headless Chromium: from the start of the
// navigation to the first contentful paint of the page served with its data
// (the pages are drawn on the server, so that paint shows the figures), and
// to the end of DOMContentLoaded; the larger of the two is the page's time.
// usage: node bench/web-pages.mjs ADDRESS REPS PATH... (prints "PATH seconds" lines)
import { createRequire } from "node:module";
import { existsSync } from "node:fs";
import { join, delimiter, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "..", "tests", "browser", "package.json"));
const { chromium } = require("playwright-core");

function findChromium() {
  if (process.env.ORVEX_CHROMIUM) return process.env.ORVEX_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter))
    for (const name of ["chromium", "chromium-browser"])
      if (dir && existsSync(join(dir, name))) return join(dir, name);
  throw new Error("no chromium on PATH");
}

const [address, reps, ...paths] = process.argv.slice(2);
const origin = new URL(address).origin;
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(address);
  for (const path of paths) {
    for (let i = 0; i < Number(reps); i++) {
      await page.goto(origin + path, { waitUntil: "load" });
      const t = await page.evaluate(() => {
        const nav = performance.getEntriesByType("navigation")[0];
        const fcp = performance.getEntriesByName("first-contentful-paint")[0];
        return Math.max(nav.domContentLoadedEventEnd, fcp ? fcp.startTime : 0) / 1000;
      });
      console.log(`${path} ${t.toFixed(4)}`);
    }
  }
} finally {
  await browser.close();
}
