source("helpers/expectations.R", local = TRUE)
source("helpers/native.R", local = TRUE)

# arguments that cannot be used are refused by R errors that name them
local({
  type <- function(what) paste("x must be a numeric vector, not", what)
  switch_message <- function(what) paste("verbose must be TRUE, FALSE or a single number, not", what)
  cases <- list(
    list(x = "a", verbose = FALSE, message = type("a character vector"), kind = "type"),
    list(x = list(1, 2), verbose = FALSE, message = type("a list"), kind = "type"),
    list(x = NULL, verbose = FALSE, message = type("NULL"), kind = "type"),
    list(x = sum, verbose = FALSE, message = type("a function"), kind = "type"),
    list(x = new.env(), verbose = FALSE, message = type("an environment"), kind = "type"),
    list(x = data.frame(a = 1:3), verbose = FALSE, message = type("a data frame"), kind = "type"),
    list(x = as.POSIXlt("2026-12-31", tz = "UTC"), verbose = FALSE, message = type('an object of class "POSIXlt/POSIXt"'), kind = "type"),
    list(x = matrix(1:6, 3, 2), verbose = FALSE, message = "x has 2 columns; bellPolynomials() takes one input, bellArray() one per column of a matrix", kind = "shape"),
    list(x = 1, verbose = c(TRUE, FALSE), message = switch_message("a vector of length 2"), kind = "type"),
    list(x = 1, verbose = integer(0), message = switch_message("a vector of length 0"), kind = "type"),
    list(x = 1, verbose = "yes", message = switch_message("a character vector"), kind = "type"),
    list(x = 1, verbose = factor("a"), message = switch_message("a factor"), kind = "type"),
    list(x = 1, verbose = Sys.Date(), message = switch_message('an object of class "Date"'), kind = "type"),
    list(x = 1, verbose = 1i, message = switch_message("a complex vector"), kind = "type"),
    list(x = 1, verbose = list(1), message = switch_message("a list"), kind = "type"),
    # both wrong: x is checked first
    list(x = "a", verbose = "b", message = type("a character vector"), kind = "type")
  )
  for (case in cases) {
    label <- paste(one_line(case$x), one_line(case$verbose))
    condition <- tryCatch(bellPolynomials(case$x, case$verbose), error = identity)
    expect_identical(conditionMessage(condition), case$message, info = label)
    expect_classes(condition, c(paste0("quorvane_", case$kind, "_error"), "quorvane_error", "error"))
    expect_identical(conditionCall(condition), quote(bellPolynomials(case$x, case$verbose)), info = label)
  }
})

# the registered routine keeps its own conversion errors for direct callers
local({
  routine <- function(x, verbose) .Call("_Quorvane_bellPolynomials", x, verbose, PACKAGE = "Quorvane")
  expect_error(routine("a", 0L), "Not compatible with requested type: [type=character; target=double].", fixed = TRUE)
  expect_error(routine(1, c(1L, 2L)), "Expecting a single value: [extent=2].", fixed = TRUE)
  # both wrong: the switch is converted first
  expect_error(routine("a", "b"), "Not compatible with requested type: [type=character; target=integer].", fixed = TRUE)
  condition <- tryCatch(routine(sum, 0L), error = identity)
  expect_identical(class(condition), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
})

# more than 1030 elements are refused at once, with the limit in the message
local({
  expect_identical(dim(bellPolynomials(rep(1, 1030))), c(1031L, 1031L))
  expect_error(bellPolynomials(rep(1, 1031)), "x has 1031 elements; at most 1030 are supported", fixed = TRUE)
  expect_error(bellPolynomials(rep(TRUE, 5000)), "x has 5000 elements; at most 1030", fixed = TRUE)
  # Converted to double, this one would need 16 GB: it is refused before.
  # (32-bit R makes compact sequences of up to 2^31 - 2 elements.)
  expect_error(bellPolynomials(seq_len(2^31 - 2)), "x has 2147483646 elements; at most 1030", fixed = TRUE)
  # The routine keeps its own check, for callers of the registered name.
  expect_error(.Call(Quorvane:::`_Quorvane_bellPolynomials`, rep(1, 1031), 0L),
    "x has 1031 elements; at most 1030 are supported", fixed = TRUE)
  # What cannot be converted is refused as such, however long.
  expect_error(bellPolynomials(as.list(1:2000)), "x must be a numeric vector, not a list", fixed = TRUE)
})

# every function converts and refuses the same inputs
local({
  # each function on a series x of three numbers (the others fixed)
  functions <- list(
    x = function(x) bellPolynomials(x),
    X = function(x) bellArray(x)[, , 1],
    G = function(x) faaDiBruno(c(1, 2, 3, 4), x)[, 1],
    F = function(x) faaDiBruno(x, c(1, 2))[, 1],
    kappa = function(x) momentsFromCumulants(x),
    m = function(x) cumulantsFromMoments(x),
    x = function(x) completeBell(x),
    x = function(x) ordinaryBell(x)
  )
  # converted as as.double() converts them
  same <- list(
    1:3, c(TRUE, FALSE, NA), as.raw(c(1, 0, 255)), matrix(c(2, 3, 5), 3), array(c(2, 3, 5), 3),
    table(c(1, 1, 2, 3, 3, 3)), c(a = 1, b = 2, c = 4), structure(c(2, 3, 5), class = "measurement")
  )
  # refused, and what the message calls them
  refused <- list(
    list(c(1i, 2, 3), "a complex vector; take Re() or Mod() of it"),
    list(letters[1:3], "a character vector"),
    list(matrix(letters[1:4], 2), "a character matrix"),
    list(list(1, 2, 3), "a list"),
    list(factor(1:3), "a factor; convert it to the numbers it stands for"),
    list(Sys.Date() + 0:2, 'an object of class "Date"; convert it to the numbers it stands for')
  )
  for (t in seq_along(functions)) {
    f <- functions[[t]]
    name <- names(functions)[t]
    for (x in same) {
      expect_identical(f(x), f(as.double(x)), info = paste(name, one_line(x)))
    }
    for (case in refused) {
      e <- expect_error_object(f(case[[1]]), class = "quorvane_type_error", info = paste(name, case[[2]]))
      expect_true(endsWith(conditionMessage(e), paste("not", case[[2]])), info = conditionMessage(e))
      expect_true(startsWith(conditionMessage(e), paste(name, "must be a numeric")), info = conditionMessage(e))
    }
  }
  # A series has one column: several are refused, with what to use instead.
  several <- matrix(1, 2, 2)
  for (name in c("x", "kappa", "m")) {
    e <- expect_error_object(functions[[name]](several), class = "quorvane_shape_error")
    expect_true(startsWith(conditionMessage(e), paste(name, "has 2 columns;")), info = conditionMessage(e))
  }
  expect_identical(dim(bellArray(table(c(1, 1, 2)))), c(3L, 3L, 1L))
  expect_identical(faaDiBruno(1:4, array(1:3, 3)), faaDiBruno(1:4, 1:3))
  # the registered routine keeps its own conversions for direct callers
  expect_identical(suppressWarnings(.Call(the_routine(), c(2 + 1i, 3), 0L)), bellPolynomials(c(2, 3)))
})

# a missing argument, and a result R cannot allocate, are refusals too
local({
  missing_cases <- list(
    list(quote(bellPolynomials()), "x"), list(quote(bellArray()), "X"), list(quote(faaDiBruno(1:3)), "G"),
    list(quote(faaDiBruno(G = 1:3)), "F"), list(quote(momentsFromCumulants()), "kappa"),
    list(quote(cumulantsFromMoments()), "m")
  )
  for (case in missing_cases) {
    e <- expect_error_object(eval(case[[1]]), paste(case[[2]], "is missing, with no default"), fixed = TRUE,
      class = "quorvane_missing_error")
    expect_identical(conditionCall(e), case[[1]])
  }
  # 1031 x 1031 x 5000 doubles are 42.5 GB
  e <- expect_error_object(bellArray(matrix(0, 1030, 5000)), class = "quorvane_memory_error")
  expect_identical(conditionMessage(e), "not enough memory: the result has 1031 x 1031 x 5000 doubles (42.5 GB)")
  expect_identical(conditionCall(e), quote(bellArray(matrix(0, 1030, 5000))))
  # and R goes on working
  expect_identical(bellArray(c(2, 3))[, , 1], bellPolynomials(c(2, 3)))
})

# accuracy is matched as match.arg() matches
local({
  expect_identical(bellPolynomials(1:3, accuracy = "rec"), bellPolynomials(1:3))
  for (bad in list("", "x", NA_character_, c("recurrence", "correct"), 1)) {
    expect_error(bellPolynomials(1:3, accuracy = bad), class = "quorvane_value_error", info = one_line(bad))
  }
})

# verbose below one, or missing, prints nothing
local({
  for (verbose in list(0L, 0, 0.5, FALSE, NA, NA_real_, -1L)) {
    expect_quiet(bellPolynomials(c(2, 3), verbose))
  }
  # long inputs, which take the threads, too
  expect_identical(bellPolynomials(rep(0.5, 400), NA), bellPolynomials(rep(0.5, 400)))
})

# any R object as either argument gives a result or an R error
local({
  objects <- list(
    NULL, list(), list(1), sum, function(x) x, globalenv(), new.env(), "a", character(0),
    1i, as.raw(1), NA, logical(0), quote(a), quote(f(x)), expression(1), y ~ x,
    data.frame(a = 1:3), factor("a"), matrix(0, 2, 2), 1:1100, c(NaN, Inf, -Inf, NA),
    .Machine$integer.max, 2^31, -2^31, 1e300, Sys.Date(), structure(1, class = "foo")
  )
  neither <- character(0)
  for (x in objects) {
    for (verbose in objects) {
      capture.output(
        outcome <- tryCatch(suppressWarnings(bellPolynomials(x, verbose)), error = function(e) e)
      )
      if (!inherits(outcome, "error") && !(is.matrix(outcome) && is.double(outcome))) {
        neither <- c(neither, paste(deparse(x), deparse(verbose)))
      }
    }
  }
  expect_identical(neither, character(0))
  # and R goes on working
  expect_identical(bellPolynomials(c(2, 3)), rbind(c(1, 0, 0), c(0, 2, 0), c(0, 3, 4)))
})

# the library registers its routines and refuses lookups by name
local({
  routines <- getDLLRegisteredRoutines("Quorvane")
  expect_setequal(names(routines$.Call), c(
    "_Quorvane_bellPolynomials", "_Quorvane_bellPolynomialsQuick", "_Quorvane_bellArray", "_Quorvane_faaDiBruno",
    "_Quorvane_kernel_path",
    "_Quorvane_moments", "_Quorvane_bellPolynomialsCorrect", "_Quorvane_bellPolynomialsThreads",
    "_Quorvane_correct_rounding_available", "_Quorvane_bellPolynomialsLog", "_Quorvane_bellArrayLog",
    "_Quorvane_faaDiBrunoLog", "_Quorvane_momentsLog", "_Quorvane_integerTable", "_Quorvane_integerNumbers",
    "_Quorvane_ordinaryBell", "_Quorvane_ordinaryBellLog", "_Quorvane_ordinaryBellCorrect", "_Quorvane_completeBellCorrect",
    "_Quorvane_faaDiBrunoCorrect", "_Quorvane_poolSize", "_Quorvane_keepCliReady", "_Quorvane_finishLeftBar",
    "_Quorvane_inStandardFp", "_Quorvane_usableCores", "_Quorvane_letCliReadyGo", "_Quorvane_seriesFunction",
    "_Quorvane_seriesPower", "_Quorvane_seriesBinary", "_Quorvane_seriesRevert", "_Quorvane_seriesValues"
  ))
  expect_identical(routines$.Call[["_Quorvane_bellPolynomials"]]$numParameters, 2L)
  for (kind in c(".C", ".Fortran", ".External")) expect_length(routines[[kind]], 0)
  dll <- getLoadedDLLs()[["Quorvane"]]
  expect_false(unclass(dll)[["dynamicLookup"]])
  # The library does define these names (C++ mangles the function's): a copy
  # loaded under another name, which no registration switches lookups off
  # for, finds them.  The package's own library refuses them.
  visible <- c("_Z23precompute_combinationsv", "C")
  copy <- file.path(tempfile(), paste0("quorvane_copy", .Platform$dynlib.ext))
  dir.create(dirname(copy))
  file.copy(unclass(dll)[["path"]], copy)
  copy_dll <- dyn.load(copy)
  on.exit(dyn.unload(copy), add = TRUE)
  expect_true(all(vapply(visible, is.loaded, logical(1), PACKAGE = "quorvane_copy")))
  expect_false(any(vapply(visible, is.loaded, logical(1), PACKAGE = "Quorvane")))
  expect_error(.Call("_Z23precompute_combinationsv", PACKAGE = "Quorvane"))
})

# objects whose numbers are not their values are refused by class
local({
  refused <- list(
    factor = list(x = factor(c("b", "a")), what = "a factor"),
    date = list(x = Sys.Date() + 0:2, what = 'an object of class "Date"'),
    time = list(x = as.POSIXct("2026-12-31", tz = "UTC"), what = 'an object of class "POSIXct/POSIXt"'),
    difftime = list(x = as.difftime(1:2, units = "days"), what = 'an object of class "difftime"'),
    integer64 = list(x = structure(c(1.5e-323, 2e-323), class = "integer64"), what = 'an object of class "integer64"')
  )
  for (name in names(refused)) {
    expect_error(bellPolynomials(refused[[name]]$x),
      sprintf("x must be a numeric vector, not %s; convert it to the numbers it stands for", refused[[name]]$what),
      fixed = TRUE, info = name)
  }
  # Plain vectors with names or dimensions, and classed numbers, go on.
  accepted <- list(c(a = 2, b = 3), matrix(c(2, 3), 2), structure(c(2, 3), class = "measurement"), c(2L, 3L))
  for (x in accepted) expect_identical(bellPolynomials(x), bellPolynomials(c(2, 3)))
})
