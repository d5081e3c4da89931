// The modern view's style sheet, written inline in each page's head (the
// response's policy allows inline style, never script). Phone first: one
// column of days; from 48em wide, the days as a week grid. Text is 16 CSS
// pixels or more, and every link and control at least 44 x 44.
#pragma once

#include "base/text.h"

namespace calendar {

// The class names here match what the pages write: day, today, saved, sun, sat, tag, about, entry,
// notice, months, jump and back. Below 48em the weekday header is hidden and each day is a
// two-column row, number then text. From 48em both the header and the list become seven-column
// grids. Only start-2 to start-7 need rules, because start-1 puts the first day in the default
// first column. The -1px margins overlap neighbouring cell borders so that each line is drawn
// once.
inline constexpr TextView kModernStyle =
    U"<style>"
    U"*,::before,::after{box-sizing:border-box}"
    U"html{font-size:100%;-webkit-text-size-adjust:100%;text-size-adjust:100%}"
    U"body{margin:0;font:1rem/1.6 system-ui,-apple-system,\"Hiragino Sans\",\"Noto Sans JP\",\"IPAGothic\",sans-serif;"
    U"color:#1a1a1a;background:#fff}"
    U"header,main,footer{padding:0 .75rem;max-width:72rem;margin:0 auto}"
    U"h1{font-size:1.25rem;margin:.75rem 0}"
    U"h2{font-size:1.5rem;margin:0}"
    U"a{color:#0b4db3}"
    U".months{display:flex;align-items:center;justify-content:space-between;gap:.5rem}"
    U".months a,.back,.feeds a,.to-today{display:inline-flex;align-items:center;justify-content:center;min-width:44px;min-height:44px;"
    U"padding:0 .75rem}"
    U".jump{display:flex;flex-wrap:wrap;align-items:center;gap:.5rem;margin:.5rem 0 1rem}"
    U".jump label{display:inline-flex;align-items:center;gap:.25rem}"
    U"input,select,button,textarea{font:inherit;color:inherit}"
    U".jump input,.jump select,button{min-height:44px;min-width:44px;padding:0 .5rem}"
    U".jump input{width:6.5em}"
    U"button{border:1px solid #555;border-radius:.375rem;background:#f3f3f3}"
    U".notice{background:#e2f3e2;border:1px solid #2e7d32;border-radius:.375rem;padding:.5rem .75rem}"
    U".weekdays{display:none}"
    U".days{list-style:none;margin:0;padding:0}"
    U".day{display:grid;grid-template-columns:5.5rem minmax(0,1fr);gap:0 .5rem;align-items:start;"
    U"border-bottom:1px solid #c8c8c8;padding:.25rem 0}"
    U".day>a{display:flex;align-items:center;justify-content:center;min-width:44px;min-height:44px;"
    U"color:#1a1a1a;text-decoration:none;font-weight:bold;border-radius:.375rem}"
    U".day>a:hover,.day>a:focus{text-decoration:underline}"
    U".day .about{grid-column:2;grid-row:1;align-self:center}"
    U".day .entry{grid-column:2;overflow-wrap:anywhere;min-width:0}"
    U".entry img,.entry table,.entry pre,.entry iframe,.entry video{max-width:100%}"
    U".entry pre{white-space:pre-wrap}"
    U".sun>a,.sun .holiday,.weekdays .sun{color:#c00000}"
    U".sat>a,.weekdays .sat{color:#0033b3}"
    U"h1.sun{color:#c00000}h1.sat{color:#0033b3}"
    U".today{background:#fff4c2}"
    U".today>a{outline:3px solid #8a6d00;outline-offset:-3px}"
    U".saved{background:#e2f3e2}"
    U".tag{display:inline-block;border:1px solid currentColor;border-radius:.25rem;padding:0 .25rem;"
    U"margin-right:.25rem}"
    U"textarea{display:block;width:100%;min-height:14rem;padding:.5rem;border:1px solid #555;border-radius:.375rem}"
    U".form-actions{margin:.75rem 0}"
    U"footer{margin-top:1.5rem;padding-bottom:1rem;border-top:1px solid #c8c8c8}"
    U"@media (min-width:48em){"
    U".weekdays,.days{display:grid;grid-template-columns:repeat(7,minmax(0,1fr))}"
    U".weekdays{text-align:center;font-weight:bold;border-bottom:1px solid #c8c8c8}"
    U".day{display:block;min-height:7rem;border:1px solid #c8c8c8;margin:-1px 0 0 -1px;padding:.25rem}"
    U".day>a{display:inline-flex;padding:0 .5rem}"
    U".start-2>.day:first-child{grid-column-start:2}"
    U".start-3>.day:first-child{grid-column-start:3}"
    U".start-4>.day:first-child{grid-column-start:4}"
    U".start-5>.day:first-child{grid-column-start:5}"
    U".start-6>.day:first-child{grid-column-start:6}"
    U".start-7>.day:first-child{grid-column-start:7}"
    U"}"
    U"</style>";

}  // namespace calendar
