/* Another library's globals, under the names the package's library makes
 * visible: a table `C` of its own, and a precompute_combinations() (its C++
 * name) that does nothing.  Loaded first, with its symbols global, it would
 * take their places if the package's library reached them by name. */
long long C[4] = {0, 0, 0, 0};
void _Z23precompute_combinationsv(void) {}
