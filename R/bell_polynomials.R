#' Partial exponential Bell polynomials
#'
#' Computes the matrix of partial exponential Bell polynomials
#' \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])},
#' \eqn{0 \le i, k \le n}{0 <= i, k <= n}, at a numeric vector
#' \eqn{x = (x_1, \ldots, x_n)}{x = (x[1], ..., x[n])}.
#'
#' The polynomials are computed by the recurrence
#' \deqn{B_{0,0} = 1, \quad B_{i,0} = B_{0,i} = 0 \ (i \ge 1),}{B[0,0] = 1,  B[i,0] = B[0,i] = 0 for i >= 1,}
#' \deqn{B_{i,k} = \sum_{j=0}^{i-k} \binom{i-1}{j} x_{j+1} B_{i-1-j,k-1}
#'   \quad (1 \le k \le i).}{B[i,k] = sum(j = 0, ..., i-k) choose(i-1, j) x[j+1] B[i-1-j, k-1]  for 1 <= k <= i.}
#'
#' **Index convention.** R counts from 1, the polynomials from 0: the element
#' in row `i + 1` and column `k + 1` of the result holds \eqn{B_{i,k}}{B[i,k]}.
#' Rows run over the degree `i`, columns over the number of blocks `k`. Row 1
#' and column 1 are zero except for the 1 in the corner, and everything above
#' the diagonal is zero.
#'
#' **Reproducibility.** Every binomial coefficient is the double nearest to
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
#' **Infinite and missing values.** Every term of the recurrence is formed,
#' including those with a zero factor, so an infinite or missing element
#' reaches entries whose polynomial does not contain it: if `x[j]` is
#' infinite, `NA` or `NaN`, every \eqn{B_{i,k}}{B[i,k]} with
#' \eqn{k \ge 1}{k >= 1} and \eqn{i - k + 1 \ge j}{i - k + 1 >= j} is `NaN`,
#' `NA` or infinite. For example `bellPolynomials(c(Inf, 1, 1))[3, 2]` is
#' `NaN` although \eqn{B_{2,1} = x_2 = 1}{B[2,1] = x[2] = 1}: its sum has the
#' term \eqn{\binom{1}{0} x_1 B_{1,0} = \infty \times 0}{choose(1, 0) x[1] B[1,0] = Inf * 0}.
#' And `bellPolynomials(c(1, NA, 2))[4, 2]` is `NA` although
#' \eqn{B_{3,1} = x_3 = 2}{B[3,1] = x[3] = 2}. Replace such elements before
#' the call if the entries that do not involve them are wanted.
#'
#' **Limits.** `x` may have at most 1030 elements: the coefficients
#' \eqn{\binom{i-1}{j}}{choose(i - 1, j)} of longer inputs exceed the largest
#' double (\eqn{\binom{1029}{514}}{choose(1029, 514)} is below it,
#' \eqn{\binom{1030}{515}}{choose(1030, 515)} is not). The values grow fast:
#' at `x = rep(1, n)` the row sums are the Bell numbers, which pass the
#' largest double after `n = 218`. Scaling keeps long computations finite:
#' for numbers `a` and `b`,
#' \deqn{B_{n,k}(a b x_1, a b^2 x_2, \ldots) = a^k b^n B_{n,k}(x_1, x_2, \ldots),}{B[n,k](a b x[1], a b^2 x[2], ...) = a^k b^n B[n,k](x[1], x[2], ...),}
#' so `bellPolynomials(a * b^(1:n) * x)` holds the values of
#' `bellPolynomials(x)` times \eqn{a^k b^n}{a^k b^n}, which can be chosen to
#' keep them in range (see the examples).
#'
#' **Trace.** With `verbose = TRUE`, every term of the recurrence is printed
#' on the console as it is computed, in the order of computation (`i`
#' ascending, within it `k`, within it `j`), as two lines:
#' \preformatted{i k j+1 term
#' coefficient x[j+1] B[i-1-j, k-1]}
#' with the polynomials' indices, doubles in C++'s default notation (six
#' significant digits; `NA` and `NaN` both print as `nan` or `-nan`,
#' infinities as `inf`, as the C library writes them) and the binomial coefficient as an
#' exact integer (up to 310 digits). An input of `n` elements prints
#' \eqn{n(n+1)(n+2)/3}{n(n+1)(n+2)/3} lines, 353,702 for `n = 101`: send
#' large traces to a file with [sink()] (rather than collecting them with
#' [capture.output()], which is slow for long output). The trace does not
#' change the result.
#'
#' **Threads.** From 384 elements on, the untraced matrix is computed on the
#' threads of `getOption("Quorvane.threads")` (by default half the cores, at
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
#' @section Accuracy:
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
#' Keep the entries well inside the range by scaling (see Limits), or use
#' `accuracy = "correct"`, whose exponent range is unbounded on the way.
#'
#' @param x A numeric vector of at most 1030 elements, `x[j]` being the
#'   polynomials' \eqn{x_j}{x_j}, converted and refused as section Inputs
#'   says.
#' @param log `TRUE` for the log scale: `x` holds the natural logarithms of
#'   the absolute values of the \eqn{x_j}{x_j}, with their signs in an
#'   attribute `"sign"` (none means all positive; see [toLogScale()]), and the
#'   result holds `log(abs(B))`, with the signs of the entries in its
#'   attribute `"sign"`. See section The log scale.
#' @param verbose `TRUE` to print the trace, `FALSE` (the default) for none.
#'   A single number works too, coerced to integer: above 0 the trace is
#'   printed; 0, negative values and `NA` print nothing. Numbers beyond the integer range
#'   (`1e10`, `Inf`) become `NA` with a coercion warning, and so print
#'   nothing.
#' @param accuracy `"recurrence"` (the default) for the recurrence in
#'   doubles as described above, bit for bit; `"correct"` for every entry
#'   correctly rounded (see the section on correct rounding).
#' @return A numeric matrix with `length(x) + 1` rows and columns and no
#'   attributes but its dimensions: element `[i + 1, k + 1]` is
#'   \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])}.
#' @section Correct rounding:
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
#' @section The log scale:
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
#' Accuracy), plus one unit of the logarithm and what the rounding of the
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
#' t^{\alpha}}{g(t) = t^alpha} on the log scale (see the examples).
#'
#' @section Inputs:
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
#' @section Errors:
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
#'   1031 x 5000 doubles (42.5 GB)".
#' * `verbose` not `TRUE`, `FALSE` or a single number: "verbose must be TRUE,
#'   FALSE or a single number, not a vector of length 2", or "... not a
#'   character vector".
#' * `accuracy` not one of its two values, which may be abbreviated
#'   (`"cor"`): "accuracy must be "recurrence" or "correct"".
#' * The trace asked for with `accuracy = "correct"`: "verbose = TRUE traces
#'   the recurrence in doubles; it cannot be combined with accuracy =
#'   "correct"".
#' * `accuracy = "correct"` in a build without GNU MPFR: see above.
#' `x` is checked before `verbose`.
#' @seealso [momentsFromCumulants()] and [cumulantsFromMoments()] for moments
#'   and cumulants, the best-known use of the complete Bell polynomials; the
#'   vignette `vignette("bell-polynomials-at-work", package = "Quorvane")` for
#'   Stirling and Lah numbers, moments and cumulants and Faà di Bruno's
#'   formula.
#' @concept Stirling numbers
#' @concept Lah numbers
#' @concept Bell numbers
#' @concept Faa di Bruno formula
#' @concept moments and cumulants
#' @references Comtet, L. (1974). *Advanced Combinatorics*. Reidel,
#'   Dordrecht. Section 3.3.
#' @examples
#' # Stirling numbers of the second kind: x = (1, 1, ...)
#' B <- bellPolynomials(rep(1, 6))
#' B
#' B[6 + 1, 3 + 1] # S(6, 3) = 90
#'
#' # Bell numbers are the row sums (complete Bell polynomials at x = 1)
#' rowSums(B)
#'
#' # Unsigned Stirling numbers of the first kind: x[j] = (j - 1)!
#' bellPolynomials(cumprod(c(1, 1:4)))
#'
#' # B[3,2](x1, x2) = 3 x1 x2
#' bellPolynomials(c(2, 5, 7))[3 + 1, 2 + 1] # 3 * 2 * 5
#'
#' # Long inputs: S(300, k) reaches 1.08e453 (at k = 69), past the largest double, so
#' # bellPolynomials(rep(1, 300)) overflows.  With b = 1/10, x[j] = b^j gives
#' # b^300 S(300, k), which is in range.
#' B <- bellPolynomials(0.1^(1:300))
#' log10_S <- log10(B[300 + 1, 1:300 + 1]) + 300
#' log10_S[c(1, 2, 100, 300)] # S(300, 2) = 2^299 - 1, S(300, 1) = S(300, 300) = 1
#'
#' # Every term of a small computation
#' bellPolynomials(c(2, 3), verbose = TRUE)
#'
#' # The log scale: the 150th derivative of psi(t) = exp(-t^alpha), the
#' # Gumbel generator, at t = 0.01 and t = 1000 (theta = 2)
#' theta <- 2; alpha <- 1 / theta; d <- 150
#' psi_d <- function(t) {
#'   # g(t) = t^alpha: g^(j)(t) = alpha (alpha - 1) ... (alpha - j + 1) t^(alpha - j)
#'   j <- 1:d
#'   falling <- cumsum(log(abs(alpha - j + 1)))
#'   G <- structure(falling + (alpha - j) * log(t), sign = cumprod(sign(alpha - j + 1)))
#'   # f(u) = exp(-u) at u = t^alpha: f^(k) = (-1)^k exp(-u)
#'   F <- structure(rep(-t^alpha, d + 1), sign = (-1)^(0:d))
#'   H <- faaDiBruno(F, G, log = TRUE)
#'   c(log = H[d + 1, 1], sign = attr(H, "sign")[d + 1, 1])
#' }
#' psi_d(0.01)  # |psi^(150)(0.01)| is about exp(1285), far past the doubles
#' psi_d(1000)
#' @export
bellPolynomials <- function(x, verbose = FALSE, accuracy = c("recurrence", "correct"), log = FALSE) {
  if (!identical(log, FALSE) && check_log_switch(log, sys.call())) {
    # as below, the common case (a plain double vector, no trace, no
    # accuracy) takes one test each
    if (missing(x) || !is.double(x) || is.object(x) || !is.null(dim(x)) || length(x) > max_length) {
      check_given(!missing(x), "x", sys.call())
      check_input(unclass(x), "x", sys.call(),
        "bellPolynomials() takes one input, bellArray() one per column of a matrix")
    }
    if (!identical(verbose, FALSE) || !missing(accuracy)) {
      check_switch(verbose, sys.call())
      check_log_mode(verbose, if (!missing(accuracy)) check_accuracy(accuracy, FALSE, sys.call()), sys.call())
    }
    x <- as_log_input(x, "x", sys.call())
    if (length(x$L) < first_threaded_log_length) {
      return(.Call(`_Quorvane_bellPolynomialsLog`, x$L, x$sign, 1L))
    }
    return(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsLog`, x$L, x$sign, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x$L) + 1L), 2 * (length(x$L) + 1)^2, sys.call()))
  }
  # The checks cost a short call as much as its computation, so the common
  # case, a plain double vector and a logical switch, takes one test each.
  if (missing(x) || !is.double(x) || is.object(x) || !is.null(dim(x)) || length(x) > max_length) {
    check_given(!missing(x), "x", sys.call())
    check_input(x, "x", sys.call(), "bellPolynomials() takes one input, bellArray() one per column of a matrix")
    x <- as.double(x)
  }
  if (!is.logical(verbose) || length(verbose) != 1 || is.na(verbose) || is.object(verbose)) {
    check_switch(verbose, sys.call())
    verbose <- isTRUE(verbose >= 1) # NA, like numbers below one, traces nothing
  }
  if (!missing(accuracy) && check_accuracy(accuracy, verbose, sys.call()) == "correct") {
    if (length(x) < 256) { # a result too small to fail for memory
      return(with_progress(.Call(`_Quorvane_bellPolynomialsCorrect`, x, thread_count(sys.call()))))
    }
    return(with_progress(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsCorrect`, x, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call())))
  }
  # Long inputs run on the threads, in panels of columns.
  if (length(x) >= first_threaded_length && !verbose) {
    return(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsThreads`, x, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call()))
  }
  # Results under 512 kB skip the handler that words a failure to allocate
  # them (it costs a call at n = 101 a tenth of its time): R's own error
  # says what failed, should one of that size ever fail.
  if (length(x) < 256L) {
    return(.Call(`_Quorvane_bellPolynomials`, x, verbose))
  }
  refusing_memory_failures(.Call(`_Quorvane_bellPolynomials`, x, verbose),
    sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call())
}
