#!/usr/bin/env bash
# Screenshots of the built vignette as a browser shows it with no network:
# headless chromium, every connection refused, takes one picture per
# screenful, the page shifted up by a screen each time.
#
#   bash tools/vignette-screenshots.sh HTML OUTDIR [HEIGHT]
#
# HTML is the vignette as R CMD build leaves it in inst/doc.  OUTDIR gets
# page-1.png, page-2.png, ... (1200 pixels wide, HEIGHT high, 4000 by
# default, overlapping by 100) and report.txt: the resources the page asks
# for from elsewhere, and any TeX left in its prose.  The exit status is 1
# when there is either.  Needs chromium (apt-get install chromium).
set -euo pipefail
html=$(realpath "$1")
out=$(mkdir -p "$2" && realpath "$2")
height=${3:-4000}
command -v chromium >/dev/null || { echo "no chromium: apt-get install chromium" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--headless --disable-gpu --disable-background-networking --disable-component-update
  --disable-sync --no-first-run --proxy-server=127.0.0.1:9 --virtual-time-budget=5000)
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
browse() { chromium "${flags[@]}" --user-data-dir="$(mktemp -d -p "$work")" "$@" 2>/dev/null; }

# page <file> <script>: a copy of the vignette with a script run once loaded.
page() {
  cp "$html" "$1"
  printf '<script>\nwindow.addEventListener("load", function () {\n%s\n});\n</script>\n' "$2" >>"$1"
}

page "$work/report.html" '
  var elsewhere = [];
  document.querySelectorAll("[src], link[href]").forEach(function (e) {
    var url = e.getAttribute("src") || e.getAttribute("href");
    if (!/^(data:|#)/.test(url)) elsewhere.push(url);
  });
  var prose = document.body.cloneNode(true); // the page without its code
  prose.querySelectorAll("pre, code, script").forEach(function (e) { e.remove(); });
  var tex = prose.textContent.match(/\$[^$]+\$|\\\\[a-z]+\{|\\\(/g) || [];
  var report = document.createElement("pre");
  report.id = "report";
  report.textContent = "height " + document.documentElement.scrollHeight + "\n" +
    "elsewhere " + JSON.stringify(elsewhere) + "\n" + "tex " + JSON.stringify(tex);
  document.body.appendChild(report);'
browse --window-size=1200,"$height" --dump-dom "file://$work/report.html" >"$work/dom.html"
sed -n '/<pre id="report">/,/<\/pre>/p' "$work/dom.html" | sed 's/<[^>]*>//g; s/&quot;/"/g; s/&amp;/\&/g' >"$out/report.txt"
cat "$out/report.txt"
page_height=$(sed -n 's/^height //p' "$out/report.txt")

i=0
for ((top = 0; top == 0 || top + 100 < page_height; top += height - 100)); do
  i=$((i + 1))
  # shifted rather than scrolled: headless screenshots do not repaint a scroll
  page "$work/page-$i.html" "  document.body.style.position = 'relative'; document.body.style.top = '-${top}px';"
  browse --window-size=1200,"$height" --screenshot="$out/page-$i.png" "file://$work/page-$i.html" >/dev/null
done
echo "$i screenshots in $out"
grep -q '^elsewhere \[\]$' "$out/report.txt" && grep -q '^tex \[\]$' "$out/report.txt"
