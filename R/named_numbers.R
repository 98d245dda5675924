#' Stirling, Lah and Bell numbers
#'
#' The triangles of numbers that the partial Bell polynomials give at simple
#' arguments, computed exactly in integers and handed on as the doubles
#' nearest to them, as exact big integers, or as logarithms:
#' - `stirling2(n)`: Stirling numbers of the second kind \eqn{S(i, k)}, the
#'   number of partitions of \eqn{i} objects into \eqn{k} nonempty blocks,
#'   \eqn{B_{i,k}(1, 1, \ldots)}{B[i,k](1, 1, ...)};
#' - `stirling1(n)`: Stirling numbers of the first kind, signed
#'   \eqn{s(i, k) = (-1)^{i-k} c(i, k)}{s(i, k) = (-1)^(i - k) c(i, k)}, or
#'   unsigned \eqn{c(i, k)}, the number of permutations of \eqn{i} objects
#'   with \eqn{k} cycles, \eqn{B_{i,k}(0!, 1!, 2!, \ldots)}{B[i,k](0!, 1!, 2!, ...)};
#' - `lahNumbers(n)`: Lah numbers \eqn{L(i, k) = \binom{i-1}{k-1} i!/k!}{L(i, k) = choose(i - 1, k - 1) i!/k!},
#'   the number of partitions of \eqn{i} objects into \eqn{k} nonempty
#'   ordered lists, \eqn{B_{i,k}(1!, 2!, 3!, \ldots)}{B[i,k](1!, 2!, 3!, ...)};
#' - `bellNumbers(n)`: Bell numbers \eqn{B_0, \ldots, B_n}{B_0, ..., B_n},
#'   the number of partitions of a set of \eqn{i} objects, the row sums of
#'   `stirling2(n)`.
#'
#' Every entry is the double nearest to the exact integer (ties to even),
#' `Inf` past the largest double: `stirling2(1030)` is exact where the
#' integer has 53 bits or fewer and correctly rounded elsewhere, unlike
#' `bellPolynomials(rep(1, n))`, whose entries are rounded at every step of
#' the recurrence (exact only through \eqn{n = 23} for the Stirling numbers
#' of the second kind). Inside, the integers are computed exactly in
#' compiled code; `exact = TRUE` writes them straight into gmp's big
#' integers. The whole triangles go to order 1030; rows and single numbers
#' (with `k`) and the Bell numbers go on as far as time and memory allow
#' (a row at \eqn{n = 10000} keeps about 180 MB while it is formed). The
#' triangles and their rows come from the recurrence, whose cost grows as
#' \eqn{n^3 \log n}{n^3 log n}: milliseconds at \eqn{n = 200}, tens of
#' milliseconds at 1030, about half a second at 3000. Where the package is
#' built with GNU MPFR (and GMP), a row of `stirling1()` far down comes from
#' its rising factorial \eqn{x (x + 1) \cdots (x + n - 1)}{x (x + 1) ... (x + n - 1)}
#' by a product tree, and a single Bell number (`single = TRUE`) from
#' Dobinski's formula; the Bell numbers up to \eqn{n} come from the Bell
#' triangle, by additions alone. [quorvane_engine] has the figures, beside
#' FLINT's.
#'
#' @param n The largest order, a single whole number: from 0 to 1030 for
#'   the triangles, from 0 on for `bellNumbers()`; or, with `k` (or
#'   `single = TRUE` for `bellNumbers()`), the orders of single numbers,
#'   whole numbers from 0 on.
#' @param k Optional: the numbers of blocks (or cycles, or lists) of single
#'   numbers, whole numbers from 0 on; `n` and `k` are recycled to a common
#'   length as by [choose()], and the result is the vector of the numbers for
#'   each pair (0 where `k > n`).
#' @param single For `bellNumbers()`: `TRUE` for the Bell numbers of the
#'   orders `n` (a vector) instead of all of them up to `n`.
#' @param signed For `stirling1()`: `TRUE` for the signed numbers
#'   \eqn{s(i, k)}, `FALSE` for the unsigned \eqn{c(i, k)}.
#' @param exact `TRUE` for the exact integers, as big integers of the
#'   package gmp (which must be installed).
#' @param log `TRUE` for the natural logarithms of the numbers' absolute
#'   values, with their signs in the attribute `"sign"` (the log scale of
#'   [toLogScale()]): finite for every nonzero entry, however large.
#' @return For the triangles, an \eqn{(n + 1) \times (n + 1)}{(n + 1) x (n + 1)}
#'   matrix whose entry `[i + 1, k + 1]` is the number for \eqn{i} and
#'   \eqn{k}, zero above the diagonal, with dimnames `"0"`, ..., `"n"` so
#'   that `stirling2(10)["6", "3"]` is \eqn{S(6, 3) = 90}. For
#'   `bellNumbers()`, the vector \eqn{B_0, \ldots, B_n}{B_0, ..., B_n} named
#'   `"0"`, ..., `"n"`. With `exact = TRUE`, a `bigz` matrix or vector of the
#'   same entries, indexed by the orders' names as the doubles are
#'   (`stirling2(10, exact = TRUE)["6", "3"]`) or by position. With
#'   `log = TRUE`, the logarithms (`-Inf` where the number is 0) with their
#'   `"sign"` (0 there). With `k`, or `single = TRUE`, a vector of the single
#'   numbers, of the same kinds.
#' @seealso [bellPolynomials()], whose matrix at these arguments holds the
#'   same numbers rounded at every step; [completeBell()] and
#'   [ordinaryBell()].
#' @concept Stirling numbers
#' @concept Lah numbers
#' @concept Bell numbers
#' @concept set partitions
#' @examples
#' stirling2(6)
#' stirling2(10)["6", "3"] # partitions of 6 objects into 3 blocks
#' stirling2(6, 3)         # the same number alone
#' stirling2(10, 0:10)     # a row, as choose(10, 0:10) is
#' bellNumbers(c(5, 10, 20), single = TRUE)
#' stirling1(5)["5", ]     # the coefficients of x (x - 1) ... (x - 4)
#' lahNumbers(4)
#' bellNumbers(10)
#'
#' # Exact past 2^53, and past the doubles on the log scale
#' bellNumbers(30)["30"] == 846749014511809332450147
#' if (requireNamespace("gmp", quietly = TRUE)) bellNumbers(30, exact = TRUE)[31]
#' bellNumbers(1000, log = TRUE)["1000"] / log(10) # B_1000 is about 10^1927.5
#' @export
stirling2 <- function(n, k, exact = FALSE, log = FALSE) {
  integer_table("stirling2", n, if (!missing(k)) k, FALSE, exact, log, sys.call())
}

#' @rdname stirling2
#' @export
stirling1 <- function(n, k, signed = TRUE, exact = FALSE, log = FALSE) {
  if (!is.logical(signed) || length(signed) != 1 || is.na(signed)) {
    refuse(sprintf("signed must be TRUE or FALSE, not %s", describe(signed)), sys.call(), "type")
  }
  integer_table("stirling1", n, if (!missing(k)) k, signed, exact, log, sys.call())
}

#' @rdname stirling2
#' @export
lahNumbers <- function(n, k, exact = FALSE, log = FALSE) {
  integer_table("lah", n, if (!missing(k)) k, FALSE, exact, log, sys.call())
}

#' @rdname stirling2
#' @export
bellNumbers <- function(n, exact = FALSE, log = FALSE, single = FALSE) {
  if (!is.logical(single) || length(single) != 1 || is.na(single)) {
    refuse(sprintf("single must be TRUE or FALSE, not %s", describe(single)), sys.call(), "type")
  }
  integer_table("bell", n, if (single) integer(0), FALSE, exact, log, sys.call())
}

integer_tables <- c("stirling1", "stirling2", "lah", "bell")

# The table of `kind` up to order n; or, where k is given (integer(0) for
# the Bell numbers' orders alone), the single numbers of the pairs (n, k).
# The whole triangles stop at order 1030; the Bell numbers up to n, rows
# and single numbers go as far as time and memory allow.
integer_table <- function(kind, n, k, signed, exact, log, call) {
  check_given(!missing(n), "n", call)
  if (!is.logical(exact) || length(exact) != 1 || is.na(exact)) {
    refuse(sprintf("exact must be TRUE or FALSE, not %s", describe(exact)), call, "type")
  }
  log <- check_log_switch(log, call)
  if (exact && log) {
    refuse("exact = TRUE gives integers and log = TRUE logarithms: ask for one of them", call, "value")
  }
  if (exact) {
    check_big_integers(call)
  }
  form <- if (exact) 2L else if (log) 1L else 0L
  if (!is.null(k)) {
    return(single_numbers(kind, n, k, signed, form, call))
  }
  bell <- kind == "bell"
  n <- check_order(n, call, if (bell) .Machine$integer.max - 1L else max_length)
  value <- .Call(`_Quorvane_integerTable`, match(kind, integer_tables) - 1L, n, signed, form)
  if (exact) {
    return(exact_by_order(as_big_integers(value, if (!bell) n + 1L)))
  }
  named_by_order(value, n, bell)
}

# The numbers of the pairs (n, k), recycled as choose() recycles them: for
# the Bell numbers (k of length 0) the numbers of the orders n.
single_numbers <- function(kind, n, k, signed, form, call) {
  n <- check_orders(n, "n", call, .Machine$integer.max - 1L)
  bell <- kind == "bell"
  if (!bell) {
    if (is.logical(k) && !is.object(k) && length(k) == 1 && !is.na(k)) {
      refuse(sprintf("k must be whole numbers, not %s (give the switches by name: exact = %s)", k, k), call,
        "type")
    }
    k <- check_orders(k, "k", call, Inf)
  }
  count <- if (bell) length(n) else if (length(n) == 0 || length(k) == 0) 0L else max(length(n), length(k))
  n <- rep_len(n, count)
  # k past n gives 0, as k = n + 1 does
  k <- if (bell) integer(0) else as.integer(pmin(rep_len(k, count), n + 1))
  value <- .Call(`_Quorvane_integerNumbers`, match(kind, integer_tables) - 1L, n, k, signed, form)
  if (form == 2L) {
    return(as_big_integers(value))
  }
  sign <- attr(value, "sign", exact = TRUE)
  value <- as.vector(value)
  if (form == 1L) {
    attr(value, "sign") <- as.vector(sign)
  }
  value
}

# Whole numbers from 0 to `limit`, as integers (doubles past the integers).
check_orders <- function(v, name, call, limit) {
  if (!is.numeric(v) || is.object(v)) {
    refuse(sprintf("%s must be whole numbers, not %s", name, describe(v)), call, "type")
  }
  bad <- is.na(v) | v != round(v) | v < 0 | v > limit
  if (any(bad)) {
    range <- if (is.finite(limit)) sprintf("from 0 to %d", limit) else "from 0 on"
    refuse(sprintf("%s must be whole numbers %s, not %s", name, range, format(v[which(bad)[1]], digits = 15)),
      call, "value")
  }
  if (is.finite(limit)) as.integer(v) else pmin(v, .Machine$integer.max)
}

# n as an integer, refused unless it is a single whole number in 0..limit
# (an integer or a double, not a logical, raw or a matrix).
check_order <- function(n, call, limit = max_length) {
  missing_value <- is.logical(n) && length(n) == 1 && is.na(n) && is.null(dim(n)) && !is.object(n)
  if ((!is.numeric(n) || is.object(n) || !is.null(dim(n))) && !missing_value) {
    refuse(sprintf("n must be a single whole number, not %s", describe(n)), call, "type")
  }
  if (length(n) != 1 || is.na(n) || n != round(n) || n < 0 || n > limit) {
    what <- if (length(n) != 1) sprintf("a vector of length %.0f", length(n)) else format(n, digits = 15)
    past <- if (length(n) == 1 && isTRUE(n > limit) && limit == max_length) {
      sprintf(" (past %d, ask for rows or single numbers: n and k, as in stirling2(n, 0:n))", max_length)
    } else {
      ""
    }
    refuse(sprintf("n must be a single whole number from 0 to %d, not %s%s", limit, what, past), call, "value")
  }
  as.integer(n)
}

# A result indexed by its own numbers: names "0", ..., "n" on a vector (the
# one column of the Bell numbers), dimnames on a matrix, and the same on its
# "sign".
named_by_order <- function(value, n, vector) {
  orders <- as.character(0:n)
  name <- function(v) {
    if (vector) {
      v <- as.vector(v)
      names(v) <- orders
    } else {
      dimnames(v) <- list(orders, orders)
    }
    v
  }
  sign <- attr(value, "sign", exact = TRUE)
  value <- name(value)
  if (!is.null(sign)) {
    attr(value, "sign") <- name(sign)
  }
  value
}

# Exact tables are gmp's big integers with a class of their own in front,
# whose `[` takes the orders' names ("0", ..., "n") as the doubles'
# dimnames do: gmp's matrices cannot carry dimnames.
exact_by_order <- function(value) {
  class(value) <- c("quorvane_exact", class(value))
  value
}

unclass_exact <- function(value) {
  class(value) <- setdiff(class(value), "quorvane_exact")
  value
}

#' @export
`[.quorvane_exact` <- function(x, i, j, ..., drop = TRUE) {
  position <- function(v, name) {
    if (!is.character(v)) {
      return(v)
    }
    order <- suppressWarnings(as.integer(v))
    if (anyNA(order) || any(order < 0) || any(as.character(order) != v)) {
      refuse(sprintf("%s is not an order of this table; its names are \"0\", \"1\", ...", deparse(v[which(
        is.na(order) | order < 0 | as.character(order) != v)[1]])), sys.call(-1), "value")
    }
    order + 1L
  }
  if (!missing(i)) i <- position(i)
  if (!missing(j)) j <- position(j)
  NextMethod()
}

# The raw vector of a routine's exact integers as gmp's big integers (a
# matrix of `rows` rows where given): the routines write gmp's own layout.
as_big_integers <- function(value, rows = NULL) {
  class(value) <- "bigz"
  if (!is.null(rows)) {
    attr(value, "nrow") <- rows
  }
  value
}

# What is learnt once a session.
session <- new.env(parent = emptyenv())

# gmp must be there, and its big integers laid out as the routines write
# them: checked once a session, on numbers of one, two and three words.
check_big_integers <- function(call) {
  if (!requireNamespace("gmp", quietly = TRUE)) {
    refuse("exact = TRUE needs the package gmp, which is not installed; install.packages(\"gmp\")", call,
      "unavailable")
  }
  if (is.null(session$big_integers_agree)) {
    ours <- as_big_integers(.Call(`_Quorvane_integerNumbers`, 0L, c(0L, 4L, 25L), c(1L, 1L, 1L), TRUE, 2L))
    session$big_integers_agree <- identical(unclass(ours), unclass(gmp::as.bigz(c("0", "-6",
      "620448401733239439360000"))))
  }
  if (!session$big_integers_agree) {
    refuse(sprintf("exact = TRUE writes gmp's big integers as gmp %s does not lay them out; the doubles and log = TRUE still work",
      utils::packageVersion("gmp")), call, "unavailable")
  }
}
