# Shared by the benchmarks of single calls (bench/correct.R,
# bench/log_scale.R), sourced from the package root.

# The median time of a call in seconds, the lowest over three rounds (a
# round can be slowed by whatever else the machine is doing).
per_call <- function(f, min_time = 0.3) {
  f() # warm-up
  best <- Inf
  for (round in 1:3) {
    marks <- bench::mark(f(), min_time = min_time, min_iterations = 2, filter_gc = FALSE,
      memory = FALSE)
    best <- min(best, as.numeric(marks$median))
  }
  best
}

# expr evaluated with `threads` threads (NULL: the default number).
on_threads <- function(threads, expr) {
  old <- options(Quorvane.threads = threads)
  on.exit(options(old))
  expr
}

# The table of a run, under a line naming the processor, R and the date.
print_run <- function(rows) {
  cpu <- grep("model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)[1]
  cat(sprintf("%s, %s, %s\n", sub(".*: ", "", cpu), R.version.string, Sys.Date()))
  print(do.call(rbind, rows), row.names = FALSE)
}
