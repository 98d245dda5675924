// Another C++ library's global locale: decimal commas, as some locales have.
#include <locale>

namespace {
struct decimal_comma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
} // namespace

extern "C" void set_comma_locale(int *on) {
  std::locale::global(*on ? std::locale(std::locale::classic(), new decimal_comma) : std::locale::classic());
}
