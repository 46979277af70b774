// The stylesheet and the script of the web view, compiled into the program
// so that a page loads nothing from anywhere else. The script only edits:
// every page reads without it.
#include "cli/web.h"

namespace orvex::cli {

namespace {

// Class names here are a contract with the markup and the script. The swatch classes c0 to c9
// repeat kPalette of web_charts.cpp in the same order, because a legend entry gets its colour by
// class while the SVG shapes get theirs as a fill or stroke value. The plain swatch equals kOther,
// in and out equal kIn and kOut, and total equals the stroke of the summed balance line. Change a
// colour in both places, or legend and chart disagree. The saved and failed row classes are set by
// mark() in the script.
constexpr std::string_view kStylesheet = R"css(
:root { --fg: #1d1d1f; --muted: #6b6b70; --line: #dedee3; --accent: #3b5bdb; --bg: #fff; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
header { display: flex; gap: 2em; align-items: baseline; padding: .6em 1.2em; border-bottom: 1px solid var(--line); }
header .brand { font-weight: 700; letter-spacing: .04em; }
header nav a { margin-right: 1.2em; color: var(--muted); text-decoration: none; }
header nav a[aria-current] { color: var(--fg); font-weight: 600; border-bottom: 2px solid var(--accent); }
main { padding: 0 1.2em 2em; max-width: 1200px; }
h1 { font-size: 1.3em; margin: .8em 0 .5em; }
h2 { font-size: 1.05em; margin: 1.4em 0 .3em; }
a { color: var(--accent); }
table { border-collapse: collapse; margin: .6em 0; }
th, td { padding: .25em .7em; border-bottom: 1px solid var(--line); text-align: left; vertical-align: middle; }
th { font-weight: 600; color: var(--muted); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.num a { color: inherit; }
td.desc { max-width: 32em; overflow-wrap: anywhere; }
tr.total td { font-weight: 600; }
tr.saved { background: #eef7ee; }
tr.failed { background: #fdecec; }
form.filter, form.bulk, nav.periods, nav.by, nav.pages { margin: .5em 0; display: flex; flex-wrap: wrap; gap: .6em; align-items: center; }
nav.by a[aria-current] { font-weight: 700; color: var(--fg); }
input.tag { width: 10em; }
.source { color: var(--muted); font-size: .8em; margin-left: .3em; }
.note, .summary { color: var(--muted); }
.error { color: #b00020; }
svg.chart { width: 100%; max-width: 760px; height: auto; display: block; }
svg .grid { stroke: var(--line); }
svg .axis, svg .label { font-size: 11px; fill: var(--muted); }
svg .label { fill: var(--fg); }
svg a:hover rect, svg a:hover circle, svg a:focus rect { stroke: #000; stroke-width: 1.5; }
svg .line { stroke-width: 2; }
svg .line.total { stroke-width: 3; }
ul.legend { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: .4em 1.2em; margin: .2em 0 1em; }
.swatch { display: inline-block; width: .8em; height: .8em; margin-right: .35em; vertical-align: -1px; background: #8c8c8c; }
.swatch.c0 { background: #4e79a7; } .swatch.c1 { background: #f28e2b; } .swatch.c2 { background: #e15759; }
.swatch.c3 { background: #76b7b2; } .swatch.c4 { background: #59a14f; } .swatch.c5 { background: #edc948; }
.swatch.c6 { background: #b07aa1; } .swatch.c7 { background: #ff9da7; } .swatch.c8 { background: #9c755f; }
.swatch.c9 { background: #bab0ac; } .swatch.in { background: #59a14f; } .swatch.out { background: #e15759; }
.swatch.total { background: #222; }
)css";

// Writes go through post(), which sends the page's token in a header and turns a refused answer
// into an exception, so a failed edit keeps what was typed, marks the row and puts the message in
// its title. The page must have the orvex-token meta element, and each row with data-id must hold
// the tag and transfer inputs, both source labels and the clear button: a missing one throws and
// stops the rest of the script. Enter only leaves the field, since the change event does the
// saving. Clearing and bulk tagging reload the page to show the server's values.
constexpr std::string_view kScript = R"js(
"use strict";
(function () {
  const token = document.querySelector('meta[name="orvex-token"]').content;

  async function post(path, body) {
    const res = await fetch(path, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", "X-Orvex-Token": token },
      body: JSON.stringify(body),
    });
    const answer = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error(answer.error || res.statusText);
    return answer;
  }

  function mark(row, ok, message) {
    row.classList.remove("saved", "failed");
    row.classList.add(ok ? "saved" : "failed");
    row.title = message || "";
  }

  for (const row of document.querySelectorAll("table.txns tr[data-id]")) {
    const id = Number(row.dataset.id);
    const tag = row.querySelector("input.tag");
    const transfer = row.querySelector("input.transfer");
    const source = row.querySelector(".transfer + .source");
    const tagSource = row.querySelector(".tag-source");
    tag.addEventListener("keydown", (e) => { if (e.key === "Enter") tag.blur(); });
    tag.addEventListener("change", async () => {
      try {
        await post("/api/tag", { id, tag: tag.value });
        tag.value = tag.value.trim();
        tag.dataset.source = tag.value ? "manual" : "";
        tagSource.textContent = tag.value ? "manual" : tag.placeholder ? "rule" : "";
        mark(row, true);
      } catch (err) { mark(row, false, err.message); }
    });
    transfer.addEventListener("change", async () => {
      try {
        await post("/api/transfer", { id, transfer: transfer.checked });
        source.textContent = "manual";
        mark(row, true);
      } catch (err) { mark(row, false, err.message); }
    });
    row.querySelector("button.clear").addEventListener("click", async () => {
      try {
        await post("/api/clear", { id });
        location.reload();
      } catch (err) { mark(row, false, err.message); }
    });
  }

  const bulk = document.querySelector("form.bulk");
  if (bulk) {
    bulk.addEventListener("submit", async (e) => {
      e.preventDefault();
      const status = bulk.querySelector(".status");
      try {
        const done = await post("/api/tag", {
          filter: JSON.parse(bulk.dataset.filter),
          tag: bulk.elements.tag.value,
        });
        status.textContent = "tagged " + done.changed + " rows";
        location.reload();
      } catch (err) { status.textContent = err.message; }
    });
  }
})();
)js";

// Three bars on a 16 by 16 field, all standing on y 15: 9 + 6, 4 + 11 and 1 + 14. Quotes are
// escaped because this is an ordinary literal, joined from its adjacent pieces.
constexpr std::string_view kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
    "<rect x=\"1\" y=\"9\" width=\"4\" height=\"6\" fill=\"#4e79a7\"/>"
    "<rect x=\"6\" y=\"4\" width=\"4\" height=\"11\" fill=\"#f28e2b\"/>"
    "<rect x=\"11\" y=\"1\" width=\"4\" height=\"14\" fill=\"#59a14f\"/></svg>";

}  // namespace

// The view points at a literal, so it stays valid for the life of the program and nobody has to
// free or copy it.
std::string_view webIcon() {
  return kIcon;
}

// The text begins with the newline that follows the opening of the raw literal; CSS ignores it.
std::string_view webStylesheet() {
  return kStylesheet;
}

// The leading newline does no harm here either: white space may stand before "use strict" without
// ending its effect.
std::string_view webScript() {
  return kScript;
}

}  // namespace orvex::cli
