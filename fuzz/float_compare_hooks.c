/* GCC's -fsanitize-coverage=trace-cmp also reports floating-point comparisons, through two
 * callbacks that the libFuzzer runtime shipped with atheris does not define. Integer comparisons
 * are what guide the search here, so the floating-point ones are accepted and ignored. Built and
 * preloaded by tools/fuzz.sh next to the libFuzzer runtime. */
void __sanitizer_cov_trace_cmpf(float a, float b) { (void)a; (void)b; }
void __sanitizer_cov_trace_cmpd(double a, double b) { (void)a; (void)b; }
