# Inline math that the vignette engine (knitr with the markdown package, no
# pandoc) would not render, in an R Markdown file:
#   Rscript tools/vignette-math-lint.R vignettes/bell-polynomials-at-work.Rmd
# * a `$` left in prose once xfun::protect_math() has taken the formulas it
#   recognises: a formula broken across lines, one whose opening `$` does
#   not follow a space or the start of a line, one with a space inside its
#   delimiters, or a closing `$` followed by a digit;
# * a fraction such as 1/2 or 1/6 inside a formula, which the markdown
#   package's smartypants turns into an HTML entity that TeX cannot read
#   (write 1 / 2 or \frac{1}{2}).
# The exit status is 1 when anything is found.
file <- commandArgs(TRUE)[1]
lines <- readLines(file)
prose <- xfun::prose_index(lines)
protected <- xfun::protect_math(lines[prose])
math <- regmatches(protected, gregexpr("`\\\\\\(.*?\\\\\\)`", protected))
left <- gsub("`\\\\\\(.*?\\\\\\)`", "", protected)
left <- gsub("`[^`]*`", "", left)
fractions <- paste0("(^|[^0-9])(", paste(names(markdown:::fracs), collapse = "|"), ")($|[^0-9])")
found <- FALSE
for (i in seq_along(prose)) {
  if (grepl("$", left[i], fixed = TRUE)) {
    cat(sprintf("line %d: unrendered $: %s\n", prose[i], lines[prose[i]]))
    found <- TRUE
  }
  for (m in math[[i]]) {
    if (grepl(fractions, m)) {
      cat(sprintf("line %d: fraction in a formula: %s\n", prose[i], m))
      found <- TRUE
    }
  }
}
if (!found) cat("every inline formula will render\n")
quit(status = found)
