/*
 * Holds the page's CSS as one constant, and a function that adds to it a print rule with the
 * running header and the page count. Many rules find their elements by class, so the names here
 * and those in the page's HTML must change together: fold, inner, chart, axis, tick, over and
 * under are written by FoldedTable and Chart.
 */
#pragma once
// The close report's style sheet: plain on screen, and on paper A4 with the
// table headers repeated on every page, no row cut in two, a running header
// with the file and the period, "page x of y" at the foot, and the
// signatures kept with the footer so that no page holds the footer alone.
#include <string>
#include <string_view>

namespace hostapp::report {

// The over and under rules set fill for the SVG bars and background for the key boxes, so each
// pair must keep one colour. A fold's cell has no padding or border, so that the inner table, with
// the same column widths, lines up with the outer one. Browsers may drop backgrounds in print;
// print-color-adjust: exact asks them to keep those of the marked rows.
inline constexpr const char* kPageStyle = R"css(
body { font: 14px/1.4 "Liberation Sans", Arial, sans-serif; color: #1b1b1b; margin: 24px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 1px solid #bbb; }
h3 { font-size: 15px; margin: 18px 0 6px; }
.verdict { font-size: 34px; font-weight: bold; margin: 0 0 12px; padding: 10px 16px; border-radius: 6px; }
.verdict.ok { background: #dff3e3; color: #145a23; }
.verdict.warn { background: #fff3cd; color: #6b4e00; }
.verdict.bad { background: #f8d7da; color: #7a1020; }
.notice { background: #f8d7da; padding: 8px 12px; }
table { border-collapse: collapse; margin: 4px 0 10px; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: left; vertical-align: top; }
thead th { background: #eef1f5; }
table.facts th { background: #eef1f5; width: 8em; }
td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.hash { font-family: "Liberation Mono", monospace; font-size: 12px; }
tr.marked td { background: #fdecea; }
td.ok, p.ok { color: #145a23; }
td.round { color: #6b4e00; }
td.bad { color: #7a1020; font-weight: bold; }
tr.error td { color: #7a1020; }
/* Every column of a long table has its width, so a narrow window scrolls the
   table rather than squeezing a column to a character; a folded run's inner
   table takes the same widths. */
table.parts, table.documents, table.inner { table-layout: fixed; width: 100%; }
col.c-t { width: 12em; } col.c-n { width: 4.5em; } col.c-m { width: 6.5em; } col.c-d { width: 6.5em; } col.c-s { width: 3.5em; } col.c-p { width: 10em; }
col.c-a { width: 8em; } col.c-b { width: 10em; } col.c-g { width: 9em; }
/* Only a fixed column may break a long text anywhere; elsewhere a table
   grows to hold its words and numbers whole. */
table.parts td, table.documents td, table.inner td { overflow-wrap: anywhere; }
th { overflow-wrap: normal; word-break: normal; hyphens: none; }   /* a heading wraps between words only */
tbody.fold > tr > td { padding: 0; border: 0; }
tbody.fold summary { padding: 4px 6px; color: #555; cursor: pointer; background: #f6f6f6; }
table.inner { margin: 0; }
svg.chart { width: 100%; max-width: 960px; height: auto; border: 1px solid #ddd; }
svg .axis { stroke: #888; }
svg .tick { font-size: 11px; fill: #555; }
svg .over, .key.over { fill: #2f6db3; background: #2f6db3; }
svg .under, .key.under { fill: #e08a1e; background: #e08a1e; }
.key { display: inline-block; width: 12px; height: 12px; vertical-align: middle; }
footer { margin-top: 28px; color: #666; font-size: 12px; }
.todo { font-size: 16px; margin: 0 0 12px; }
table.signatures { width: 100%; }
table.signatures td { height: 3em; width: 28%; }
p.legend { color: #444; font-size: 12px; }
@media print {
  @page { size: A4; margin: 14mm 12mm; }
  body { margin: 0; font-size: 10px; }
  .verdict { font-size: 24px; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; page-break-inside: avoid; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  tr.marked td { background: #fdecea !important; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  #signatures { break-inside: avoid; page-break-inside: avoid; }
  footer { break-before: avoid; page-break-before: avoid; }
}
)css";

// The style sheet with its running header: `file` and `period` as CSS
// strings (css_string()).
inline std::string page_style(const std::string& file, const std::string& period) {
  // Both arguments must already be quoted, since they go into the content property as they are,
  // where CSS joins strings placed side by side. An empty text comes quoted as two characters, so
  // a period of that size is left out together with its label; 05 comes as four characters and is
  // shown. This @page rule follows the constant's and adds margin boxes to it, so the A4 size and
  // the margins set there still hold.
  return std::string(kPageStyle) + "@media print { @page { @top-left { content: \"Close report: \" " + file +
         (period.size() > 2 ? " \", period \" " + period : std::string()) +
         "; font-size: 9px; color: #555; } @bottom-right { content: \"page \" counter(page) \" of \" "
         "counter(pages); font-size: 9px; color: #555; } } }\n";
}

}  // namespace hostapp::report
