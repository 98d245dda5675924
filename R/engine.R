#' How Quorvane computes: arithmetic, accuracy, threads and costs
#'
#' The engine behind every function of the package: the order of its
#' operations and the floating-point modes it sets, the accuracy of each
#' mode with its bounds and measurements, the threads and the memory, how
#' the correctly rounded mode and the log scale compute and what they
#' cost, and the conversions and refusals every function shares. The
#' functions' own pages ([bellPolynomials()] and the others) say what they
#' compute; this page says how. The figures come from the scripts in the
#' package's `bench/` folder, each from one run.
#'
#' @section Arithmetic:
#' Every binomial coefficient is the double nearest to
#' the exact integer (exact up to \eqn{2^{53}}{2^53}; past row 66 the package
#' computes them in multi-word integers), every term is formed as
#' \eqn{(\binom{i-1}{j} x_{j+1}) B_{i-1-j,k-1}}{(choose(i - 1, j) x[j+1]) B[i-1-j, k-1]},
#' and every sum starts from 0 and adds its terms one at a time, in
#' increasing `j`, each operation rounded on its own in IEEE binary64
#' arithmetic, rounded to nearest. For the length of the call the package puts
#' that arithmetic in place itself, so a rounding mode or flush-to-zero left
#' set by other native code changes nothing (and is restored afterwards). The
#' result is therefore the same to the last bit wherever R computes with IEEE
#' doubles: shown on x86-64 (GCC and clang, also at
#' `-O3 -march=native -ffp-contract=fast`), aarch64, s390x (big-endian) and
#' 32-bit x86, where the package's arithmetic uses SSE2 rather than the x87
#' unit. It does not hold for builds with flags that change values, such as
#' `-ffast-math`, `-Ofast` or `-funsafe-math-optimizations`. Where `NA` meets
#' `NaN` in one operation, which of the two the result holds is the
#' platform's, as in R's own arithmetic; on x86-64 the traced and the
#' untraced computation keep the same one.
#'
#' **Threads.** From 384 elements on, the untraced matrix is computed on the
#' threads of `getOption("Quorvane.threads")` (by default half the cores the
#' process may run on, by its CPU affinity and cgroup quota, at
#' most `OMP_THREAD_LIMIT`, and at most 2 under `R CMD check`'s
#' `_R_CHECK_LIMIT_CORES_`), its columns in panels that follow each other
#' row by row; each entry is the same sum in the same order, so the result
#' has the same bits on any number of threads. See the README for the speed.
#'
#' **Interrupts.** A long computation, traced or not, can be interrupted; the
#' call then returns nothing and R signals its usual interrupt condition.
#'
#' **Memory.** R allocates the result and nothing else. Besides it, the
#' computation keeps a scratch outside R's heap: up to 255 elements its
#' rows, at most the size of the result; from 256 on the rows, the weights of
#' every row and a panel of 32 columns a thread (16 without AVX2), about the
#' size of the result and 264 kB a thread (8.5 MB and 1.8 MB at `n = 1030`
#' on 7 threads);
#' `accuracy = "correct"` keeps five triangles of doubles (seven without
#' FMA), 2.5 to 3.5 times the result (from 256 elements, with the weighted
#' coefficients of every row, three times the result more), and for the
#' entries it settles in
#' multi-precision the numbers of their cone at the precision of each pass:
#' about 170 MB more than the default call for the signed normal input of
#' `n = 1030` in the cost table below. Every scratch is released when the
#' call ends, however it ends, except one block of up to 32 MB (the
#' default computation's scratch, or the correct mode's triangles) that is
#' kept for the next call, so that a loop of calls works in memory the
#' system has already given; it goes when the package is unloaded.
#'
#' @section Accuracy of the default mode:
#' **Exact results.** With integer inputs every coefficient, term and
#' partial sum is an integer, and the result is exact as long as each of
#' them stays below \eqn{2^{53}}{2^53}, often a little beyond. For
#' `x = rep(1, n)`, the Stirling numbers of the second kind, the result is
#' exact through `n = 23`; the first rounded entries are
#' \eqn{S(24, 8)}{S(24, 8)} to \eqn{S(24, 12)}{S(24, 12)}.
#'
#' **Positive inputs.** When no element of `x` is negative nothing cancels,
#' and the relative error of entry \eqn{B_{i,k}}{B[i,k]} is at most about
#' \eqn{(k-1)(i-k+3)}{(k - 1)(i - k + 3)} units of \eqn{2^{-53}}{2^-53}, the
#' bound of the rounding-error analysis (each term's coefficient and two
#' products rounded, each sum's additions, and the errors of the entries it
#' is made of). The errors measured against exact rational arithmetic
#' (`bench/accuracy.R`) are far smaller: 60.2 units
#' (\eqn{6.7 \times 10^{-15}}{6.7e-15}) at `n = 101` and 121 at `n = 200`
#' where \eqn{x_1}{x[1]} is `sqrt(2)`, at the entries made of its powers,
#' \eqn{B_{n,n} = x_1^n}{B[n,n] = x[1]^n}, whose `n - 1` products are each
#' rounded; an \eqn{x_1}{x[1]} chosen for its powers' roundings to add up,
#' `0x1.0000070fe89c0p+0`, gives 71.5 at `n = 101` (and 72.7 at `n = 200`);
#' `2^(1/4)` gives 26.8 units at `n = 101`, uniform random inputs 13.7.
#'
#' **Inputs of both signs.** Terms of opposite signs cancel, and the error is
#' then relative to the size of the terms rather than of the result: the
#' same bound, \eqn{(k-1)(i-k+3)}{(k - 1)(i - k + 3)} units, holds for the
#' error over the same polynomial at `abs(x)`, so that the relative error of
#' an entry is at most about
#' \deqn{(k-1)(i-k+3) \times 2^{-53} \times \frac{B_{i,k}(|x_1|, |x_2|, \ldots)}{|B_{i,k}(x_1, x_2, \ldots)|},}{(k - 1)(i - k + 3) x 2^-53 x B[i,k](|x[1]|, |x[2]|, ...) / |B[i,k](x[1], x[2], ...)|,}
#' the last factor being the cancellation ratio. Measured the same way, the
#' error over the polynomial at `abs(x)` stayed far below the bound (60.2
#' units at `n = 101` with \eqn{x_1 = \pm\sqrt{2}}{x[1] = +-sqrt(2)}, 10.9
#' for normal random inputs). Where the ratio approaches
#' \eqn{2^{53} \approx 10^{16}}{2^53 ~ 1e16} no digit may be left. The
#' bound is usually pessimistic, as the rounding errors of many terms
#' partly cancel too. For example, with `set.seed(9); x <- rnorm(100)`, the
#' entry `[101, 30]`, \eqn{B_{100,29}}{B[100,29]}, has a ratio of
#' \eqn{2.4 \times 10^{12}}{2.4e12}; the bound promises no correct digit,
#' the largest error measured on the worst inputs found (about `0.6 * n`
#' units) one or two, and it has seven:
#' \preformatted{set.seed(9)
#' x <- rnorm(100)
#' B <- bellPolynomials(x)
#' ratio <- bellPolynomials(abs(x)) / abs(B)
#' ratio[101, 30]                            # 2.4e12
#' (29 - 1) * (100 - 29 + 3) * 2^-53 * ratio[101, 30] # the bound: 0.55
#' 0.6 * 100 * 2^-53 * ratio[101, 30]        # the worst measured: 1.6e-2
#' B[101, 30] / 2.6739425682995655e+94 - 1   # against the exact value: -4.5e-8}
#'
#' **Advice.** Positive inputs are safe. With inputs of both signs, compute
#' the cancellation ratio from `bellPolynomials(abs(x))` as above: at least
#' `-log10((k - 1) * (i - k + 3) * 2^-53 * ratio)` digits are correct, and
#' in practice about `-log10(0.6 * n * 2^-53 * ratio)` or more; or ask
#' for `accuracy = "correct"` (below), which rounds every entry correctly.
#' Results below about \eqn{2.2 \times 10^{-308}}{2.2e-308} (subnormal) lose
#' relative precision whatever the signs, and results beyond about
#' \eqn{1.8 \times 10^{308}}{1.8e308} overflow to `Inf`.
#'
#' **Intermediate overflow and underflow.** Every entry is built from earlier
#' ones, so a product or an earlier entry outside the range of doubles
#' spoils later entries whose own exact values are in range, even for
#' positive inputs. `bellPolynomials(c(1e-200, 1e300, 1, 1))[5, 4]` is
#' `3e-100` where the exact value is `6e-100`: the term
#' \eqn{x_1^2}{x[1]^2} underflows to 0. With `c(1e200, 1e-200, 1, 1)` the
#' same entry is `Inf` for an exact `6e200`, and with `c(1e200, 0, 1, 1)`
#' it is `NaN` (`Inf * 0`) for an exact 0. Scaled inputs
#' whose entries approach the subnormal range lose digits the same way:
#' `bellPolynomials(0.1^(1:500))` has entries near \eqn{2.7 \times
#' 10^{-308}}{2.7e-308} with relative errors above \eqn{10^{-12}}{1e-12}.
#' Keep the entries well inside the range by scaling (see Limits in [bellPolynomials()]), or use
#' `accuracy = "correct"`, whose exponent range is unbounded on the way.
#'
#' @section The correctly rounded mode:
#' With `accuracy = "correct"`, every entry whose exact value is finite is
#' the double nearest to it, ties to even, at every length up to 1030: a
#' guarantee, not a measured figure. An exact zero is `+0`; a value too
#' small for the normal range is rounded as IEEE arithmetic rounds it, to a
#' subnormal number or a zero of its sign; a value of magnitude
#' \eqn{2^{1024} - 2^{970}}{2^1024 - 2^970} or more is an infinity of its
#' sign. Earlier entries that overflow or underflow in doubles do not matter:
#' `bellPolynomials(c(1e-200, 1e300, 1, 1), accuracy = "correct")[5, 4]` is
#' the double nearest to `6e-100` (the default mode gives `3e-100`), and
#' `bellPolynomials(c(1e200, 0, 1, 1), accuracy = "correct")[5, 4]` is `0`
#' (the default mode gives `NaN`).
#'
#' How: the recurrence is run in double-double arithmetic with error-free
#' transformations, every number carrying an exponent of its own so that
#' nothing over- or underflows on the way, and a proved bound on each
#' entry's error, computed in the same loop; an entry is accepted when no
#' rounding boundary lies within its bound (an infinity, or a zero, when the
#' whole interval lies past the largest double, or below half the
#' smallest). The others (entries whose terms cancel by more than about 50
#' bits, subnormal results, near-ties), and the entries they depend on, are
#' recomputed at the precision their bounds ask for, and more until each is
#' settled: from 128 to 512 bits in fixed-point dot products of the
#' package's own (each entry's products formed exactly but for parts far
#' below its leading term, summed into fixed-point accumulators and rounded
#' once), each entry carrying a proved bound on its own error, as ball
#' arithmetic does; past 512 bits with the GNU MPFR library, within a
#' proved a priori bound. An entry is settled only when its bound leaves a
#' single double for it, so every pass gives the same bits. Both stages run on
#' `getOption("Quorvane.threads")` threads (the double-double one from 256
#' elements, in panels of columns), with the same bits on any number;
#' exact zeros and exact ties are
#' recognised exactly, from the power of two that every exact value is an
#' integer multiple of. The mode needs MPFR
#' when the package is built; without it, it stops with the error
#' "accuracy = "correct" needs the GNU MPFR library, which this installation
#' of Quorvane was built without; install MPFR (Debian: libmpfr-dev) and
#' reinstall Quorvane". The trace is for the default mode only.
#'
#' **Non-finite elements.** An entry whose arguments
#' \eqn{x_1, \ldots, x_{i-k+1}}{x[1], ..., x[i-k+1]} include `NA`, `NaN`
#' or an infinity is `NA` when one of them is `NA`, and `NaN` otherwise;
#' entries that do not involve them are correctly rounded as usual (unlike
#' the default mode, where they spread).
#'
#' **When to use it.** With inputs of both signs, where the cancellation
#' ratio above is large, the default mode's entries can have no correct
#' digit, and nothing tells which:
#' \preformatted{x <- c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1)
#' # B[4,2] = 4 x[1] x[3] + 3 x[2]^2 = 3 * 2^-54 = 1.665e-16 exactly
#' bellPolynomials(x)[5, 3]                       # 0
#' bellPolynomials(x, accuracy = "correct")[5, 3] # 1.665335e-16}
#' Use it when the digits matter and the inputs cancel, or when entries
#' overflow or underflow on the way.
#'
#' **Cost.** Against the default call on one thread, measured with
#' `bench/correct.R` in one run (the median of repeated calls, the best of
#' three rounds; a single call at `n = 1030`), on one thread and, from
#' `n = 300` on, on the default 7 threads of an AMD EPYC virtual machine:
#' \tabular{rrrrr}{
#'   n \tab input \tab default \tab correct, 1 thread \tab 7 threads \cr
#'   10 \tab signed normal \tab 2.8 us \tab 2.2 times \tab \cr
#'   30 \tab signed normal \tab 4.3 us \tab 2.8 times \tab \cr
#'   101 \tab signed normal \tab 14.8 us \tab 8.5 times \tab \cr
#'   101 \tab positive \tab 15.1 us \tab 8.3 times \tab \cr
#'   300 \tab signed normal \tab 0.29 ms \tab 89.8 times \tab 28.8 times \cr
#'   300 \tab positive \tab 0.29 ms \tab 18.1 times \tab 6.8 times \cr
#'   1030 \tab signed normal \tab 12.0 ms \tab 2.06 s \tab 0.51 s \cr
#'   1030 \tab positive \tab 11.5 ms \tab 0.27 s \tab 0.06 s \cr
#' }
#' (The default call here is the one thread's; from 384 elements it runs
#' on the threads too, 2.6 to 5 times faster on 7.)
#' The double-double stage runs eight entries at a time with AVX2 (two
#' vectors of four), from 256 elements in panels of 32 columns that follow
#' each other row by row on the threads, and forms the exact error of each
#' product with one
#' fused multiply-add where the processor has FMA (the same double as
#' Dekker's products, which take nine operations); the entries are finished
#' (rounded, certified, scaled for the rows below) on the vector units too.
#' Up to 104 elements, none above \eqn{2^{590/n}}{2^(590/n)} in magnitude
#' nor below \eqn{2^{-60}}{2^-60} (but for zeros), as most short inputs,
#' the stage computes in the numbers' own magnitudes, with no exponent for
#' each, and its sums take a third fewer operations a term. At `n = 101` a
#' call takes about 133 us so, 188 us with AVX2 alone, 300 us with SSE2 and
#' 311 us with the portable build (the same machine and session). Past
#' that, every number carries its own exponent, so that entries past the
#' largest double on the way cost nothing more.
#' Inputs whose entries cancel by more than about 50 bits (signed inputs at
#' large `n`: a third of the entries at `n = 300` for the signed normal
#' input above) need the multi-precision stage for those entries and the
#' entries they depend on, at the precision the bounds ask for (128, 192,
#' ... bits), its columns on the threads of `getOption("Quorvane.threads")`.
#' Up to 512 bits its passes are fixed-point dot products of the package's
#' own, 4 to 7 ns a term and pass on one thread in a build that times its
#' stages (MPFR's products and sums, which take over past 512 bits and in
#' builds without 128-bit integers, such as 32-bit ones, cost 40 to 60 ns;
#' both measured for release 0.3.5, with these dot products). Their own
#' error bounds settle most entries at about the precision their
#' cancellation needs: the signed normal input at `n = 1030` above takes a
#' pass of 192 bits and one of 384 over half a million entries (0.67 s and
#' 1.03 s in that build).
#' From `n = 150` on, a call shows a progress bar where the cli package is
#' installed: cli's own bar, after cli's delay (`cli.progress_show_after`,
#' two seconds by default), following cli's options and handlers (with
#' `options(cli.progress_handlers_only = "logger")` its events are
#' printed). The other correctly rounded functions show one where their
#' call is long too.
#'
#' @section The log scale, inside:
#' Bell polynomials leave the range of doubles early: `bellPolynomials(rep(1,
#' 300))` has 9,252 infinite entries, the Bell numbers stop at
#' \eqn{B_{218}}{B_218}, and derivatives of many functions are beyond the
#' doubles past order 170. With `log = TRUE`, every function of the package
#' takes and gives natural logarithms of absolute values, with the signs in
#' an attribute `"sign"` of the same shape (-1, 0 or 1; a logarithm of `-Inf`
#' or a sign of 0 is the value 0; no attribute means all +1), so that results
#' feed straight back in as arguments. [toLogScale()] and [fromLogScale()]
#' convert.
#'
#' Inside, each number is a double and an exponent of its own, so nothing
#' overflows or underflows between the arguments and the result: each entry
#' is the sum of the same terms as in the default mode, in the same order,
#' each scaled by an exact power of two, and only its final logarithm is
#' rounded. The error of a logarithm is absolute, not relative: it is the
#' relative error of the value, which follows the default mode's bound (see
#' Accuracy of the default mode), plus one unit of the logarithm and what the rounding of the
#' logarithmic arguments themselves causes (an argument `L` stands for
#' \eqn{e^L}{exp(L)} only to within \eqn{|L| 2^{-53}}{|L| 2^-53}). Where a
#' logarithm is near 0 (a value near 1 in size) one unit of it is far below
#' \eqn{2^{-53}}{2^-53}, and an error of a few units of
#' \eqn{2^{-53}}{2^-53} is many units of the logarithm; so it is at order 0
#' of a derivative, and at an entry equal to an argument, which the scaling
#' inside computes anew rather than copies. Against
#' exact integers and rationals (`bench/log_accuracy.R`, one run), the
#' logarithm of every Stirling number of both kinds, Lah and Bell number
#' through `n = 1030` is within `0.83 * 16 * n` units of
#' \eqn{2^{-53}}{2^-53} of the exact one, and within `0.46` of that bound
#' once the rounding of the arguments (`lfactorial()`'s, for Stirling
#' numbers of the first kind and Lah numbers) is allowed for; the
#' derivatives of the Gumbel generator of the example below, of every order
#' `d` from 1 through 300 at `t` = 0.001, 0.01, ..., 1000 and `theta` 1.25, 2 and 5, are all
#' finite with the right sign, and within `16 * d` units of
#' \eqn{2^{-53}}{2^-53} (absolute, in the logarithm) plus the
#' arguments' rounding plus one unit of the logarithm (at most 0.78 of it;
#' at low orders and large `t`, where `|L|` passes `32 * d`, one unit of
#' the logarithm is more than `16 * d` units). Signed inputs cancel as they
#' do in the default mode. The results are the same bits on every platform:
#' the exponentials and logarithms are the package's own.
#'
#' The trace and `accuracy = "correct"` are of doubles and are refused with
#' `log = TRUE`. Logarithms beyond \eqn{2^{32}}{2^32} in size are refused.
#' A call of `bellPolynomials()` costs about five default calls at
#' `n = 101` and four at `n = 1030` on one thread (`bench/log_scale.R`:
#' 123 us against 25 us, 65 ms against 15 ms on the machine of the README),
#' and 6.7 at `n = 1030` with both on the default 7 threads (20.5 ms
#' against 3.1 ms; 4 to 6.7 over runs, the threads' share of this machine
#' varying): the rows and the final logarithms run on the vector units,
#' with the bits of the scalar code, and from 200 elements the rows in
#' panels of 16 columns, each reading a copy of its columns that stays in
#' the cache, that follow each other row by row on the threads of
#' `getOption("Quorvane.threads")`, with the same bits on any number.
#'
#' Example: the derivatives of the Gumbel generator
#' \eqn{\psi(t) = \exp(-t^{1/\theta})}{psi(t) = exp(-t^(1/theta))} at order
#' \eqn{d = 150}{d = 150}, whose values leave the doubles for small `t` and
#' whose inner derivatives are subnormal for large `t`, are Faa di Bruno's
#' sums of \eqn{f(u) = e^{-u}}{f(u) = exp(-u)} and \eqn{g(t) =
#' t^{\alpha}}{g(t) = t^alpha} on the log scale (see the examples of
#' [bellPolynomials()]).
#'
#' @section Inputs of every function:
#' Every function of the package takes its numeric arguments the same way:
#' * logical, integer, double and raw vectors are converted to doubles as
#'   [as.double()] converts them; names and other attributes are ignored,
#'   and classed numbers (a `table`, a vector of a class of your own) are
#'   their numbers;
#' * complex vectors are refused, as their imaginary parts would be lost;
#' * objects whose stored numbers are not their values (factors, dates,
#'   times, `difftime` and `integer64` vectors) are refused by class;
#' * a one-dimensional array or a one-column matrix is a vector. A series
#'   (`x` here, the arguments of [momentsFromCumulants()] and
#'   [cumulantsFromMoments()]) is one column: a matrix of several columns is
#'   refused, with what to use instead. [bellArray()] and [faaDiBruno()] take
#'   one input per column;
#' * a required argument not given is refused too.
#'
#' @section Errors of every function:
#' Every refusal is an R error of class `"quorvane_error"`, with a subclass
#' for its kind (`"quorvane_type_error"`, `"quorvane_length_error"`,
#' `"quorvane_shape_error"`, `"quorvane_value_error"`,
#' `"quorvane_missing_error"`, `"quorvane_memory_error"`,
#' `"quorvane_unavailable_error"`), that names the argument and keeps the
#' call. The messages are the same in every function, with the argument's
#' name:
#' * `x` longer than 1030 elements: "x has 1031 elements; at most 1030 are
#'   supported".
#' * `x` of a type that is not numbers: "x must be a numeric vector, not a
#'   character vector" (or "a list", "a character matrix", "a function",
#'   "NULL", "a data frame", ...); complex numbers: "x must be a numeric
#'   vector, not a complex vector; take Re() or Mod() of it".
#' * `x` a factor, a date or another object whose numbers are not its values:
#'   "x must be a numeric vector, not a factor; convert it to the numbers it
#'   stands for" (or "not an object of class "Date"", ...).
#' * `x` a matrix of several columns: "x has 2 columns; bellPolynomials()
#'   takes one input, bellArray() one per column of a matrix" (see
#'   [bellArray()]).
#' * `x` not given: "x is missing, with no default".
#' * A result R cannot allocate: "not enough memory: the result has 1031 x
#'   1031 x 5000 doubles (42.5 GB)"; working memory the computation cannot
#'   get (its scratch, or GNU MPFR's numbers in the correct mode): "not
#'   enough memory for the computation's working space". Either way nothing
#'   is lost, and the next call works as the first.
#' * `verbose` not `TRUE`, `FALSE` or a single number: "verbose must be TRUE,
#'   FALSE or a single number, not a vector of length 2", or "... not a
#'   character vector".
#' * `accuracy` not one of its two values, which may be abbreviated
#'   (`"cor"`): "accuracy must be "recurrence" or "correct"".
#' * The trace asked for with `accuracy = "correct"`: "verbose = TRUE traces
#'   the recurrence in doubles; it cannot be combined with accuracy =
#'   "correct"".
#' * `accuracy = "correct"` in a build without GNU MPFR: see The correctly
#'   rounded mode above.
#' `x` is checked before `verbose`.
#' @section Many points:
#' **Memory of bellArray() and faaDiBruno().** The result, and scratch outside R's heap, released when the
#' call ends, however it ends. Inputs of up to 101 elements are computed four
#' at a time (two without AVX2), in the lower triangles of their matrices
#' with the weighted inputs of every row: 336 kB at `n = 101`, plus the
#' binomial coefficients as doubles, 41 kB. Longer inputs take the scratch of
#' [bellPolynomials()], at most the size of one matrix, and `faaDiBruno()`
#' one matrix of \eqn{(n + 1)^2}{(n + 1)^2} doubles besides (8.5 MB at
#' `n = 1030`); with one column of `G`, its matrix and its lower triangle
#' once, and 8 columns of `F` a thread.
#'
#' **Threads of bellArray() and faaDiBruno().** Both functions compute their columns on
#'   `getOption("Quorvane.threads")` threads, which are kept between calls.
#'   By default that is half the processor's cores, at most the
#'   environment's `OMP_THREAD_LIMIT`, and at most 2 where `R CMD check`
#'   limits the cores (`_R_CHECK_LIMIT_CORES_`). Every column is computed
#'   by one thread from its own inputs, so the result is the same, bit for
#'   bit, whatever the number of threads. The calling thread alone talks to
#'   R: an interrupt stops every thread and returns nothing. The log scale
#'   computes its columns one after another on one thread; `bellArray()`'s
#'   correct mode its slices one after another, each on the threads as in
#'   [bellPolynomials()], and `faaDiBruno()`'s on one thread.
#'
#' @section Moments from cumulants:
#' **Arithmetic.** Each term is formed as `(C * kappa[j]) * m[i - j]`, with
#' `C` the double nearest to the binomial coefficient (R's [choose()] is not
#' that close for large arguments), and the terms of each moment are added
#' pairwise with their rounding errors carried along, which makes the sum
#' about as accurate as the exact sum of the rounded terms. Every operation
#' is a binary64 operation rounded on its own, in a fixed order, so every
#' platform gives the same bits. `NA`, `NaN` and
#' infinite cumulants propagate to every later moment; terms beyond the range
#' of doubles give `Inf` or `NaN`.
#'
#' **Accuracy.** When all cumulants are positive every term is positive and
#' no cancellation occurs: each moment is then accurate to a few units of
#' \eqn{2^{-53}}{2^-53} (about \eqn{1.1 \times 10^{-16}}{1.1e-16}). The
#' largest relative errors of \eqn{m_1, \ldots, m_n}{m[1], ..., m[n]} against
#' the exact moments of the distribution, the cumulants given as the nearest
#' doubles, in units of \eqn{2^{-53}}{2^-53}:
#'
#' | distribution                      |  n = 20 |  50 |  100 |  170 |  500 | 1030 |
#' |:----------------------------------|--------:|----:|-----:|-----:|-----:|-----:|
#' | gamma, shape 5/2, scale 1/512     |     0.8 | 1.0 |  1.4 |  1.4 |  1.5 |  1.5 |
#' | gamma, shape 1/3, scale 1/512     |     0.6 | 0.9 |  1.1 |  1.1 |  1.1 |  1.1 |
#' | Poisson, mean 1 (Bell numbers)    |       0 | 0.6 |  1.8 |  2.2 |      |      |
#' | Poisson, mean 0.3                 |     2.6 | 4.0 |  5.6 |  8.1 |      |      |
#' | normal, mean 1/32, variance 1/1024 |      0 | 1.6 |  1.9 |  3.8 |  7.7 |  7.7 |
#'
#' (The Poisson moments exceed the largest double from \eqn{n = 219}{n = 219}
#' for mean 1 and \eqn{n = 235}{n = 235} for mean 0.3; the exact values were
#' compared up to \eqn{n = 215}{n = 215}. For the Poisson
#' distribution of mean 0.3 most of the error comes from rounding 0.3 itself:
#' the computed moments are within 5.8 units of the exact moments of the
#' rounded cumulants.)
#'
#' With cumulants of both signs the moments can be far smaller than the
#' terms that make them up. The error of \eqn{m_i}{m[i]} is then bounded by
#' the moment of the absolute values, `momentsFromCumulants(abs(kappa))`:
#' each term is rounded three times (the coefficient and two products), its
#' sum adds about one more rounding, and the errors of the earlier moments
#' come in through the terms, so that to first order the error is at most
#' \eqn{4 i}{4 i} units of \eqn{2^{-53}}{2^-53} times
#' \eqn{m_i(|\kappa|)}{m[i](|kappa|)}. The errors measured with
#' `bench/moments_accuracy.R`, against the correctly rounded moments, stay
#' far below that bound (at most 0.16 of it) but grow with `n` on the worst
#' family found, \eqn{\kappa_j = (-1)^j\, 0.3 \times 2^{-7j}}{kappa[j] = (-1)^j 0.3 2^(-7 j)}:
#' 5.69 units at \eqn{n = 200}{n = 200}, 11.2 at 500 and 17.4 at 1030;
#' 6.78 for \eqn{(-1)^j\, 0.3}{(-1)^j 0.3}, the alternating cumulants of
#' minus a Poisson(0.3) variable, and 1.48 for normal random cumulants at
#' \eqn{n = 1030}{n = 1030}.
#' Rounding the cumulants themselves costs as much, so the relative error
#' is a small multiple of \eqn{2^{-53}}{2^-53} times the cancellation ratio
#' \eqn{m_i(|\kappa|) / |m_i|}{m[i](|kappa|) / |m[i]|}, the moment of the
#' absolute values over the true moment. Where that ratio reaches
#' \eqn{2^{53} \approx 10^{16}}{2^53 ~ 1e16} no digit is left (computed from
#' the result instead of the true moment, the ratio is unreliable too, but
#' still of the order of \eqn{2^{53}}{2^53} or more). For the uniform
#' distribution on \eqn{(0, 1)}{(0, 1)}, with the cumulants correctly rounded
#' from its moments \eqn{1/(i+1)}{1/(i + 1)}, the ratio is
#' \eqn{1.3 \times 10^{5}}{1.3e5} at \eqn{n = 20}{n = 20},
#' \eqn{2.2 \times 10^{11}}{2.2e11} at \eqn{n = 30}{n = 30} and
#' \eqn{4.4 \times 10^{27}}{4.4e27} at \eqn{n = 50}{n = 50}
#' (\eqn{2.6 \times 10^{17}}{2.6e17} over the computed moment), where even
#' the exact moment of the rounded cumulants is
#' \eqn{9.0 \times 10^{7}}{9.0e7} instead of \eqn{1/51}{1/51}. The
#' vignette shows this example in full.
#'
#' @section Cumulants from moments:
#' **Accuracy.** Cumulants are differences of moments and their products,
#' and are often much smaller than the moments: the cancellation is in the
#' problem, not in the method. Rounding the moments to doubles alone moves
#' \eqn{\kappa_i}{kappa[i]} by about \eqn{2^{-53} m_i}{2^-53 m[i]} or more,
#' so no method working from rounded moments is accurate where
#' \eqn{|\kappa_i|}{|kappa[i]|} is far below \eqn{m_i}{m[i]}. The recurrence
#' stays close to that limit. The largest relative errors of
#' \eqn{\kappa_1, \ldots, \kappa_n}{kappa[1], ..., kappa[n]} against the
#' exact cumulants, the moments given as the nearest doubles, next to those
#' of the exact cumulants of the same rounded moments (for the normal
#' distribution, whose cumulants past the second vanish, the largest error of
#' \eqn{\kappa_i}{kappa[i]} relative to \eqn{m_i}{m[i]}):
#'
#' | distribution                       |                   | n = 20  | 50      | 100     | 500     | 1030    |
#' |:-----------------------------------|:------------------|--------:|--------:|--------:|--------:|--------:|
#' | gamma, shape 1/3, scale 1/512      | this function     | 2.6e-16 | 3.9e-16 | 5.8e-16 | 9.9e-16 | 1.4e-15 |
#' |                                    | exact, rounded m  | 2.4e-16 | 4.1e-16 | 5.2e-16 | 1.0e-15 | 1.3e-15 |
#' | gamma, shape 5/2, scale 1/512      | this function     | 1.0e-13 | 1.5e-12 | 1.2e-11 | 5.3e-10 | 3.3e-09 |
#' |                                    | exact, rounded m  | 1.2e-13 | 1.4e-12 | 1.1e-11 | 5.4e-10 | 3.2e-09 |
#' | normal, mean 1/32, variance 1/1024 | this function     | 0       | 1.1e-11 | 1.4e-03 | 1e+174  |         |
#' |                                    | exact, rounded m  | 0       | 1.4e-11 | 1.6e-03 | 6e+174  |         |
#' | Poisson, mean 0.3                  | this function     | 8.0e-07 | 5e+24   | 2e+89   |         |         |
#' |                                    | exact, rounded m  | 1.0e-06 | 1e+24   | 2e+89   |         |         |
#' | Poisson, mean 1                    | this function     | 0       | 7e+30   | 3e+102  |         |         |
#' |                                    | exact, rounded m  | 0       | 4e+31   | 2e+102  |         |         |
#'
#' Against the exact cumulants of the rounded moments, the error of this
#' function is smaller still (gamma of shape 5/2:
#' \eqn{2.7 \times 10^{-10}}{2.7e-10} at \eqn{n = 1030}{n = 1030}). The gamma cumulant
#' \eqn{\kappa_i}{kappa[i]} is \eqn{a (i-1)! / (a (a+1) \cdots (a+i-1))}{a (i-1)! / (a (a+1) ... (a+i-1))}
#' times \eqn{m_i}{m[i]}, a factor that falls like \eqn{i^{-a}}{i^-a}; the
#' Poisson and normal cumulants are minute next to their moments, and
#' moments of these distributions do not determine their higher cumulants in
#' double precision.
#'
#' @section Named numbers:
#' `stirling1()`, `stirling2()`, `lahNumbers()` and `bellNumbers()` compute
#' their integers exactly in compiled code, on 64-bit words; `exact = TRUE`
#' writes them straight into the raw vector that holds gmp's big integers
#' (gmp's own layout, checked once a session against `gmp::as.bigz()`).
#' - The triangles come from their recurrence, row by row, one row in
#'   memory; an exact triangle (198 MB of big integers at \eqn{n = 1030}) is
#'   computed twice, once for the length of every entry and once to write
#'   it where it goes, so that the result is the only large block of memory.
#' - Rows and single numbers far down come from the same recurrence, taken
#'   by wavefronts: the sweep down the columns takes as many rows at once as
#'   fit in about 256 kB, so a long row is read from memory once for every
#'   dozen or more rows instead of once a row.
#' - Where the package has GNU MPFR and GMP: a row of `stirling1()` far down
#'   (a few such rows, from order 256) comes from its rising factorial
#'   \eqn{x (x + 1) \cdots (x + n - 1)}{x (x + 1) ... (x + n - 1)} by a
#'   product tree, each product by Kronecker's substitution and GMP's
#'   multiplication; a single Bell number from Dobinski's formula (an
#'   integer sum of \eqn{K + 1} terms by Horner's rule, divided by
#'   \eqn{K!\,e}{K! e} at 32 bits more than the result has, the tail below
#'   \eqn{2^{-39}}{2^-39}: the nearest integer is exact).
#' - The Bell numbers up to \eqn{n} come from the Bell triangle, in place,
#'   by additions alone.
#'
#' Times in one run on this machine (an AMD EPYC, one thread; the least of
#' three; `bench/named_numbers.R`, which builds `bench/flint_named.c` against
#' FLINT 2.9 where it is installed), the doubles and logarithms beside
#' FLINT's exact integers of the same numbers:
#'
#' | \eqn{n = 1030} | Quorvane | FLINT | ratio |
#' |---|---|---|---|
#' | `stirling2(n, exact = TRUE)`; `arith_stirling_matrix_2` | 145 ms | 108 ms | 1.34 |
#' | `stirling2(n)`, doubles | 38 ms | 106 ms | 0.36 |
#' | `stirling2(n, log = TRUE)` | 40 ms | 100 ms | 0.40 |
#' | `stirling2(n, 0:n, exact = TRUE)`; `arith_stirling_number_2_vec` | 16 ms | 22.4 ms | 0.71 |
#' | `stirling1(n, 0:n, exact = TRUE)`; `arith_stirling_number_1_vec` | 27 ms | 12.8 ms | 2.11 |
#' | `bellNumbers(n, exact = TRUE)`; `arith_bell_number_vec` | 10 ms | 14.0 ms | 0.71 |
#' | `bellNumbers(n)`, doubles | 11 ms | 13.8 ms | 0.80 |
#' | `bellNumbers(n, single = TRUE, exact = TRUE)`; `arith_bell_number` | 1 ms | 1.2 ms | 0.80 |
#'
#' | \eqn{n = 3000} | Quorvane | FLINT | ratio |
#' |---|---|---|---|
#' | `stirling2(n, 0:n, exact = TRUE)` | 445 ms | 341 ms | 1.31 |
#' | `stirling1(n, 0:n, exact = TRUE)` | 360 ms | 157 ms | 2.29 |
#' | `bellNumbers(n, exact = TRUE)` | 315 ms | 367 ms | 0.86 |
#' | `bellNumbers(n, single = TRUE, exact = TRUE)` | 20 ms | 19.7 ms | 1.01 |
#'
#' At \eqn{n = 10000}, in the same session: a row of `stirling2()` 19.9 s
#' (FLINT 6.26 s, 3.2 times less: its algorithm for large orders is not the
#' recurrence) and one Bell number 0.42 s (FLINT 0.23 s); in an earlier run,
#' with other work on the machine, a row of `stirling1()` 8.2 s (FLINT 3.8 s)
#' and the Bell numbers up to \eqn{n} 73 s (FLINT 26.7 s; the Bell triangle
#' waits on memory at this size).
#'
#' @seealso [bellPolynomials()], [bellArray()], [momentsFromCumulants()],
#'   [completeBell()], [stirling2()] and [toLogScale()] for what the
#'   functions compute.
#' @name quorvane_engine
#' @aliases quorvane_engine Quorvane-engine
#' @concept floating-point reproducibility
#' @concept correct rounding
#' @concept accuracy of moments and cumulants
NULL
