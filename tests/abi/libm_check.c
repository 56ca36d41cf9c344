/* The maths functions the engine calls, over millions of arguments drawn where the engine draws
   them, written out bit for bit by one build and compared by another (both draw the same
   arguments). The Windows build (linked like the DLL, with the project's copy of the functions)
   writes; the native build (glibc) compares and counts the results that differ, per function and
   range. Two native runs under different glibc settings (its FMA and plain variants) compare the
   same way.

   Usage: libm_check [--variant plain|fma] [--x87 CONTROL] --write FILE
          libm_check --compare FILE
     --write    this build's results over the argument table
     --compare  this build's results against FILE's
     --variant  (Windows) the project's plain or FMA variant instead of the processor's
     --x87      (Windows) set the x87 control word (e.g. 0x27f, 53-bit precision) first: the
                project's functions must not depend on it
   Exits 0 when every result is the same double (or, with --write, when the file was written). */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include "libm_dispatch.h"
#endif

/* mingw declares sincos, glibc only with _GNU_SOURCE: the one prototype both agree on. */
void sincos(double x, double* s, double* c);

typedef enum {
  fnExp,
  fnLog,
  fnLog10,
  fnPow,
  fnSin,
  fnCos,
  fnSinOfSincos,
  fnCosOfSincos,
  fnTan
} Function;
static const char* const functionNames[] = {"exp", "log",        "log10",      "pow", "sin",
                                            "cos", "sincos.sin", "sincos.cos", "tan"};

/* One range of arguments: x (and for pow the exponent y) uniform in [lo, hi], or spread evenly
   over the binary exponents (logarithmic) when the flag is set; a fixed y when yLo == yHi. */
typedef struct {
  Function function;
  const char* where;
  double lo, hi;
  int logarithmic;
  double yLo, yHi;
  long count;
} Range;

static const Range ranges[] = {
    /* The filter's tan(pi fc): fc from the lowest cutoff to the 0.45 ceiling of the sample rate. */
    {fnTan, "filter pi*fc", 1e-5, 1.4137166941154069, 1, 0, 0, 2000000},
    {fnTan, "[0, pi/2)", 0.0, 1.5707963267948966, 0, 0, 0, 500000},
    /* Envelope and sweep exponents, pitch (exp(pitchExponent * pitch)), the filter's envelope. */
    {fnExp, "[-40, 40]", -40.0, 40.0, 0, 0, 0, 500000},
    {fnExp, "[-745, 709]", -745.0, 709.0, 0, 0, 0, 250000},
    {fnExp, "|x| in [1e-12, 1]", 1e-12, 1.0, 1, 0, 0, 250000},
    /* pow: octaves and semitones (2^x), envelope rates (4^(-1/s)), times (1e5^x), the LFO speed
       (1500^x), harmonics (0.7^(w-1)), the noise level (x^4), key tracking (ratio^k). */
    {fnPow, "2^y, y in [-40, 40]", 2.0, 2.0, 0, -40.0, 40.0, 500000},
    {fnPow, "4^y, y in [-1, 0]", 4.0, 4.0, 0, -1.0, 0.0, 500000},
    {fnPow, "100000^y, y in [0, 1.08]", 100000.0, 100000.0, 0, 0.0, 1.08, 250000},
    {fnPow, "1500^y, y in [0, 1]", 1500.0, 1500.0, 0, 0.0, 1.0, 100000},
    {fnPow, "566.67^y, y in [0, 1]", 566.6666666666666, 566.6666666666666, 0, 0.0, 1.0, 100000},
    {fnPow, "0.7^y, y in [-1, 300]", 0.7, 0.7, 0, -1.0, 300.0, 250000},
    {fnPow, "x^4, x in [0, 1]", 0.0, 1.0, 0, 4.0, 4.0, 250000},
    {fnPow, "x^y, x in [1e-3, 1e3], y in [-4, 4]", 1e-3, 1e3, 1, -4.0, 4.0, 500000},
    /* Wave tables, LFO and fade tables, the harmonics' phases, the pitch curve. */
    {fnSin, "[0, 2 pi]", 0.0, 6.283185307179586, 0, 0, 0, 500000},
    {fnSin, "[-1e4, 1e4]", -1e4, 1e4, 0, 0, 0, 500000},
    {fnCos, "[0, 2 pi]", 0.0, 6.283185307179586, 0, 0, 0, 500000},
    {fnCos, "[-1e4, 1e4]", -1e4, 1e4, 0, 0, 0, 500000},
    {fnSinOfSincos, "[-1e4, 1e4]", -1e4, 1e4, 0, 0, 0, 500000},
    {fnCosOfSincos, "[-1e4, 1e4]", -1e4, 1e4, 0, 0, 0, 500000},
    /* The value texts: decibels and semitones. */
    {fnLog, "[1e-10, 1e10]", 1e-10, 1e10, 1, 0, 0, 500000},
    {fnLog10, "[1e-10, 1e10]", 1e-10, 1e10, 1, 0, 0, 500000},
};
enum { rangeCount = sizeof ranges / sizeof ranges[0] };

/* splitmix64: the same sequence in every build. */
static uint64_t state;
static uint64_t nextRandom(void) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
/* Uniform in [0, 1) with 53 random bits; exact in every build. */
static double unit(void) { return (double)(nextRandom() >> 11) * 0x1p-53; }

/* Exact in every build (integer arithmetic, scaling by powers of two), so that both builds draw
   the same arguments without writing them down. */
static double draw(double lo, double hi, int logarithmic) {
  if (lo == hi) return lo;
  if (!logarithmic) return lo + (hi - lo) * unit();
  /* Even in the logarithm: a random binary exponent between those of lo and hi, a random
     significand, clamped to the range. */
  int eLo, eHi;
  frexp(lo, &eLo);
  frexp(hi, &eHi);
  const int e = eLo + (int)(nextRandom() % (uint64_t)(eHi - eLo + 1));
  const double x = ldexp(0.5 + 0.5 * unit(), e);
  return x < lo ? lo : x > hi ? hi : x;
}

static double evaluate(Function f, double x, double y) {
  double s, c;
  switch (f) {
    case fnExp:
      return exp(x);
    case fnLog:
      return log(x);
    case fnLog10:
      return log10(x);
    case fnPow:
      return pow(x, y);
    case fnSin:
      return sin(x);
    case fnCos:
      return cos(x);
    case fnSinOfSincos:
      sincos(x, &s, &c);
      return s;
    case fnCosOfSincos:
      sincos(x, &s, &c);
      return c;
    case fnTan:
      return tan(x);
  }
  return 0.0;
}

static uint64_t bitsOf(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}
static double doubleOf(uint64_t u) {
  double d;
  memcpy(&d, &u, sizeof d);
  return d;
}

/* Each range: its argument count and a hash of its arguments' bits (a check that both builds
   drew the same), then its results' bits. */
typedef struct {
  uint64_t count, argumentHash;
} RangeHeader;

static uint64_t hashStep(uint64_t hash, uint64_t bits) { return (hash ^ bits) * 0x100000001B3ull; }

static int writeResults(const char* path) {
  FILE* out = fopen(path, "wb");
  if (out == NULL) return fprintf(stderr, "libm_check: cannot write %s\n", path), 1;
  static uint64_t results[500000];
  state = 20261231;
  long total = 0;
  for (int r = 0; r < rangeCount; ++r) {
    const Range* range = &ranges[r];
    RangeHeader header = {(uint64_t)range->count, 14695981039346656037ull};
    const uint64_t start = state;
    for (long i = 0; i < range->count; ++i) {
      const double x = draw(range->lo, range->hi, range->logarithmic);
      const double y = draw(range->yLo, range->yHi, 0);
      header.argumentHash = hashStep(hashStep(header.argumentHash, bitsOf(x)), bitsOf(y));
    }
    int failed = fwrite(&header, sizeof header, 1, out) != 1;
    state = start;
    for (long done = 0; done < range->count && !failed;) {
      long n = range->count - done < 500000 ? range->count - done : 500000;
      for (long i = 0; i < n; ++i) {
        const double x = draw(range->lo, range->hi, range->logarithmic);
        const double y = draw(range->yLo, range->yHi, 0);
        results[i] = bitsOf(evaluate(range->function, x, y));
      }
      failed = fwrite(results, sizeof results[0], (size_t)n, out) != (size_t)n;
      done += n;
    }
    if (failed) return fclose(out), fprintf(stderr, "libm_check: cannot write %s\n", path), 1;
    total += range->count;
  }
  if (fclose(out) != 0) return 1;
  printf("libm_check: wrote %ld results to %s\n", total, path);
  return 0;
}

static int compareResults(const char* path) {
  FILE* in = fopen(path, "rb");
  if (in == NULL) return fprintf(stderr, "libm_check: cannot read %s\n", path), 1;
  state = 20261231;
  long differing = 0, total = 0;
  for (int r = 0; r < rangeCount; ++r) {
    const Range* range = &ranges[r];
    RangeHeader header;
    if (fread(&header, sizeof header, 1, in) != 1 || header.count != (uint64_t)range->count) {
      fclose(in);
      return fprintf(stderr, "libm_check: %s holds another table\n", path), 1;
    }
    uint64_t argumentHash = 14695981039346656037ull;
    long differ = 0;
    double firstX = 0, firstY = 0, mine = 0, theirs = 0;
    for (long i = 0; i < range->count; ++i) {
      uint64_t theirBits;
      if (fread(&theirBits, sizeof theirBits, 1, in) != 1) {
        fclose(in);
        return fprintf(stderr, "libm_check: %s is short\n", path), 1;
      }
      const double x = draw(range->lo, range->hi, range->logarithmic);
      const double y = draw(range->yLo, range->yHi, 0);
      argumentHash = hashStep(hashStep(argumentHash, bitsOf(x)), bitsOf(y));
      const double result = evaluate(range->function, x, y);
      /* Bits, not values: a NaN equals itself here and -0 differs from +0. */
      if (bitsOf(result) != theirBits && differ++ == 0)
        firstX = x, firstY = y, mine = result, theirs = doubleOf(theirBits);
    }
    if (argumentHash != header.argumentHash) {
      fclose(in);
      return fprintf(stderr, "libm_check: the builds drew other arguments for %s %s\n",
                     functionNames[range->function], range->where),
             1;
    }
    printf("libm_check: %-10s %-36s %8ld arguments, %6ld differ", functionNames[range->function],
           range->where, range->count, differ);
    if (differ > 0)
      printf(" (first: x %.17g y %.17g: here %.17g, there %.17g)", firstX, firstY, mine, theirs);
    printf("\n");
    differing += differ;
    total += range->count;
  }
  fclose(in);
  printf("libm_check: %ld of %ld results differ\n", differing, total);
  return differing == 0 ? 0 : 1;
}

static int usage(void) {
  fprintf(stderr,
          "usage: libm_check [--variant plain|fma] [--x87 CONTROL] --write FILE |"
          " --compare FILE\n");
  return 2;
}

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--write") == 0) return writeResults(argv[i + 1]);
    if (strcmp(argv[i], "--compare") == 0) return compareResults(argv[i + 1]);
#if defined(_WIN32)
    if (strcmp(argv[i], "--variant") == 0) {
      const int fma = strcmp(argv[i + 1], "fma") == 0;
      if (!fma && strcmp(argv[i + 1], "plain") != 0) return usage();
      if (!vorn_libm_choose_variant(fma ? vornLibmFma : vornLibmPlain))
        return fprintf(stderr, "libm_check: this processor cannot run %s\n", argv[i + 1]), 77;
      printf("libm_check: the %s variant\n", argv[i + 1]);
      continue;
    }
    if (strcmp(argv[i], "--x87") == 0) {
      const unsigned short control = (unsigned short)strtoul(argv[i + 1], NULL, 0);
      __asm__ __volatile__("fldcw %0" : : "m"(control));
      continue;
    }
#endif
    return usage();
  }
  return usage();
}
