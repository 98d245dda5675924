#!/usr/bin/env bash
# Screenshots of the built vignette as a browser shows it, offline: Debian's
# MathJax (libjs-mathjax) stands in for the one the page loads from the
# network, and headless chromium takes one picture per screenful, the page
# shifted up by a screen each time.
#
#   bash tools/vignette-screenshots.sh HTML OUTDIR [HEIGHT]
#
# HTML is the vignette as R CMD build leaves it in inst/doc.  OUTDIR gets
# page-1.png, page-2.png, ... (1200 pixels wide, HEIGHT high, 4000 by
# default, overlapping by 100) and math.txt: how many formulas MathJax
# typeset, which of them it could not read, and any `$...$` left in the
# prose.  The exit status is 1 when there is any of the latter two.
# Needs chromium and libjs-mathjax (apt-get install chromium libjs-mathjax).
set -euo pipefail
html=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
height=${3:-4000}
mathjax=/usr/share/javascript/mathjax/MathJax.js
[ -f "$mathjax" ] || { echo "no $mathjax: apt-get install libjs-mathjax" >&2; exit 1; }
command -v chromium >/dev/null || { echo "no chromium: apt-get install chromium" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
  --disable-sync --no-first-run --allow-file-access-from-files --virtual-time-budget=10000)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)

# page <file> <script>: a copy of the vignette loading the local MathJax, with
# a script run once MathJax has typeset everything.
page() {
  sed -E "s#<script src=\"https://[^\"]*/MathJax\.js\?#<script src=\"file://$mathjax?#" "$html" >"$1"
  printf '<script>\nwindow.addEventListener("load", function () {\n  MathJax.Hub.Queue(function () {\n%s\n  });\n});\n</script>\n' "$2" >>"$1"
}
browse() { chromium "${flags[@]}" --user-data-dir="$(mktemp -d -p "$work")" "$@" 2>/dev/null; }

# What MathJax made of the formulas, and the height of the page.
page "$work/report.html" '
    var jax = MathJax.Hub.getAllJax(), errors = [];
    for (var i = 0; i < jax.length; i++) {
      if (/merror/.test(jax[i].root.toMathML(""))) errors.push(jax[i].originalText);
    }
    var prose = document.body.cloneNode(true); // the page without its code
    prose.querySelectorAll("pre, code, script").forEach(function (e) { e.remove(); });
    var raw = prose.textContent.match(/\$[^$]+\$/g) || [];
    var report = document.createElement("pre");
    report.id = "report";
    report.textContent = "height " + document.documentElement.scrollHeight + "\n" +
      "formulas " + jax.length + "\n" + "unreadable " + JSON.stringify(errors) + "\n" +
      "raw " + JSON.stringify(raw);
    document.body.appendChild(report);'
browse --window-size=1200,"$height" --dump-dom "file://$work/report.html" >"$work/dom.html"
sed -n '/<pre id="report">/,/<\/pre>/p' "$work/dom.html" | sed 's/<[^>]*>//g; s/&quot;/"/g; s/&amp;/\&/g' >"$out/math.txt"
cat "$out/math.txt"
page_height=$(sed -n 's/^height //p' "$out/math.txt")

i=0
for ((top = 0; top == 0 || top + 100 < page_height; top += height - 100)); do
  i=$((i + 1))
  # shifted rather than scrolled: headless screenshots do not repaint a scroll
  page "$work/page-$i.html" "    document.body.style.position = 'relative'; document.body.style.top = '-${top}px';"
  browse --window-size=1200,"$height" --screenshot="$out/page-$i.png" "file://$work/page-$i.html" >/dev/null
done
echo "$i screenshots in $out"
! grep -q -E '^(unreadable \[.+\]|raw \[.+\])$' "$out/math.txt"
