// Progress bars for the long computations (the correct mode at large n),
// through cli's C API where the cli package is installed, so that cli's
// options and handlers apply: it shows the bar after its `show_after`
// delay, or sends its events to the handlers asked for
// (options(cli.progress_handlers_only = "logger") prints them).
//
// cli is optional: the package is built without its headers, and asks cli
// for its C functions (R_GetCCallable) only once the R side has loaded it
// (cli_ready(), R/progress.R, which the library keeps from load on).  Every
// call into cli runs R code, so it goes through r_calls::call().  A bar
// that an interrupt leaves behind is finished by the R function's exit
// (finish_left_bar()), since no R may run while the jump is on its way.
#ifndef QUORVANE_PROGRESS_H
#define QUORVANE_PROGRESS_H

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <exception>

#include "../arithmetic/ieee_ops.h"
#include "r_calls.h"

namespace quorvane {
namespace progress {

typedef volatile int tick_flag;

namespace {
SEXP cli_ready_function = nullptr; // the R side's cli_ready(), kept from load on
SEXP left_bar = nullptr;           // a bar an interrupt left unfinished
tick_flag no_tick = 0;
} // namespace

inline void keep_cli_ready(SEXP fn) {
  R_PreserveObject(fn);
  if (cli_ready_function != nullptr) {
    R_ReleaseObject(cli_ready_function);
  }
  cli_ready_function = fn;
}

inline void let_cli_ready_go() {
  if (cli_ready_function != nullptr) {
    R_ReleaseObject(cli_ready_function);
    cli_ready_function = nullptr;
  }
}

// cli's C function `name`, of type F.  (Through void (*)(void), the one
// function type compilers let stand for any other.)
template <class F> F cli_function(const char *name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(R_GetCCallable("cli", name)));
}

namespace callbacks {
struct new_bar {
  tick_flag **tick;
  double total;
  const char *name;
};
inline SEXP make(void *data) {
  new_bar *b = static_cast<new_bar *>(data);
  typedef SEXP (*bar_fn)(tick_flag **, double, SEXP);
  typedef void (*name_fn)(SEXP, const char *);
  SEXP bar = PROTECT(cli_function<bar_fn>("cli_progress_bar")(b->tick, b->total, R_NilValue));
  cli_function<name_fn>("cli_progress_set_name")(bar, b->name);
  R_PreserveObject(bar);
  UNPROTECT(1);
  return bar;
}
struct bar_value {
  SEXP bar;
  double value;
};
inline SEXP set(void *data) {
  bar_value *b = static_cast<bar_value *>(data);
  typedef void (*set_fn)(SEXP, double);
  cli_function<set_fn>("cli_progress_set")(b->bar, b->value);
  return R_NilValue;
}
inline SEXP done(void *bar) {
  typedef void (*done_fn)(SEXP);
  cli_function<done_fn>("cli_progress_done")(static_cast<SEXP>(bar));
  return R_NilValue;
}
} // namespace callbacks

// A bar of `total` units, on the calling thread, where cli is ready.
class bar {
public:
  bar(double total, const char *name) {
    if (cli_ready_function == nullptr) {
      return;
    }
    const bool ready = Rf_asLogical(r_calls::call_function(cli_ready_function)) == 1;
    UNPROTECT(1); // call_function()'s value
    if (ready) {
      callbacks::new_bar b = {&tick_, total, name};
      bar_ = r_calls::call(callbacks::make, &b);
      // cli's timer raises the flag once a tick (3 s where R is not
      // interactive), and a bar's update lowers it: after an earlier bar
      // had its update, a new one would wait for the next tick before its
      // first.  Raised here, as cli_tick_reset() raises it, so that every
      // bar starts as the first of the session does; cli's own options
      // (show_after) still decide when it shows.
      *tick_ = 1;
    }
  }
  ~bar() {
    if (bar_ == nullptr) {
      return;
    }
    if (std::uncaught_exception()) {
      left_bar = bar_; // finished by finish_left_bar(), after the jump
      return;
    }
    try {
      r_calls::call(callbacks::done, bar_);
    } catch (...) {
      left_bar = bar_;
      return;
    }
    R_ReleaseObject(bar_);
  }
  bar(const bar &) = delete;
  bar &operator=(const bar &) = delete;

  // `done` units so far: cli is told when its timer says an update is due.
  void set(double done) {
    if (bar_ != nullptr && *tick_) {
      callbacks::bar_value v = {bar_, done};
      r_calls::call(callbacks::set, &v);
    }
  }

private:
  SEXP bar_ = nullptr;
  tick_flag *tick_ = &no_tick;
};

// What the computations report to, on the calling thread: a check for an
// interrupt, and the fraction done, in [from, from + share) of the bar, if
// there is one (of 1000 units).  Its products are opaque, as every product
// of the package outside the correct mode's exact errors is: no build
// fuses them (the bits stage counts fused instructions).
class meter {
public:
  explicit meter(bar *b = nullptr, double from = 0.0, double share = 1.0) : bar_(b), from_(from), share_(share) {}
  void operator()() const { r_calls::check_interrupt(); }
  void report(double fraction) const {
    if (bar_ != nullptr) {
      bar_->set(1000.0 * (from_ + ieee::opaque(share_ * fraction)));
    }
  }
  // The meter of a part of this one's range.
  meter part(double from, double share) const {
    return meter(bar_, from_ + ieee::opaque(share_ * from), share_ * share);
  }

private:
  bar *bar_;
  double from_, share_;
};

// Finishes a bar an interrupt left, if any.
inline void finish_left_bar() {
  if (left_bar != nullptr) {
    SEXP b = left_bar;
    left_bar = nullptr;
    r_calls::call(callbacks::done, b);
    R_ReleaseObject(b);
  }
}

} // namespace progress
} // namespace quorvane

#endif
