/* The C interface from a C program, linked against the shared library:
   the header compiles as C, the names are exported, results and statuses
   come back through the pointers, and text follows snprintf's contract. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "real6/real6.h"

/* Drives the library through hand-made byte patterns and compares bytes, statuses and texts with
   fixed expectations. The checks run in one sequence in main and share r, n, text and, in the bulk
   part, records, statuses and ends, so a check may depend on what an earlier call left there. A
   failed check is printed and counted here and the run goes on; the count decides the exit status
   at the end. */
static int failures = 0;

/* The condition is evaluated once, and && finishes the library call before Same or strcmp reads
   its output. The do-while makes the macro a single statement. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* b0 is the exponent byte, biased by 129; b1 to b5 hold the fraction, lowest byte first, with the
   sign in the top bit of b5. For three, 0x82 gives 2^1 and 0x40 adds one half: 1.5 * 2 = 3. */
static real6_t Make(unsigned b0, unsigned b1, unsigned b2, unsigned b3, unsigned b4, unsigned b5) {
  real6_t r;
  r.bytes[0] = (uint8_t)b0;
  r.bytes[1] = (uint8_t)b1;
  r.bytes[2] = (uint8_t)b2;
  r.bytes[3] = (uint8_t)b3;
  r.bytes[4] = (uint8_t)b4;
  r.bytes[5] = (uint8_t)b5;
  return r;
}

/* Compares representations, not values: stray_zero and zero differ here, although real6_compare
   finds them equal. */
static int Same(const real6_t* x, const real6_t* y) {
  return memcmp(x->bytes, y->bytes, 6) == 0;
}

int main(void) {
  const real6_t one = Make(0x81, 0, 0, 0, 0, 0);
  const real6_t three = Make(0x82, 0, 0, 0, 0, 0x40);
  const real6_t third = Make(0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A);
  const real6_t zero = Make(0, 0, 0, 0, 0, 0);
  /* An exponent byte of 0 means zero whatever the rest holds; 0x9A also sets the sign bit, which
     must not turn into -0.0. */
  const real6_t stray_zero = Make(0, 0x12, 0x34, 0x56, 0x78, 0x9A);
  const real6_t largest = Make(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F);
  /* Starts as a pattern that no check expects, so a first call that wrote nothing would fail. */
  real6_t r = Make(1, 2, 3, 4, 5, 6);
  int32_t n = 99;
  char text[64];

  CHECK(sizeof(real6_t) == 6);
  CHECK(strcmp(real6_version(), REAL6_VERSION_STRING) == 0);

  CHECK(real6_divide(&one, &three, &r) == REAL6_OK && Same(&r, &third));
  CHECK(real6_divide(&one, &zero, &r) == REAL6_DIVISION_BY_ZERO && Same(&r, &zero));
  CHECK(real6_program_code(REAL6_DIVISION_BY_ZERO) == 200);
  CHECK(real6_add(&largest, &largest, &r) == REAL6_OVERFLOW && Same(&r, &zero));
  CHECK(strcmp(real6_status_text(REAL6_OVERFLOW), "overflow") == 0);
  CHECK(real6_multiply(&third, &three, &r) == REAL6_OK && Same(&r, &one));
  CHECK(real6_compare(&one, &three) == -1 && real6_compare(&three, &one) == 1);
  CHECK(real6_compare(&stray_zero, &zero) == 0);
  real6_negate(&one, &r);
  CHECK(r.bytes[5] == 0x80 && real6_compare(&r, &zero) == -1);

  CHECK(real6_ln(&zero, &r) == REAL6_INVALID_OPERATION);
  CHECK(real6_sqrt(&three, &r) == REAL6_OK);
  CHECK(real6_exp(&largest, &r) == REAL6_OVERFLOW);

  real6_from_int(-12, &r);
  CHECK(real6_to_double(&r) == -12.0);
  CHECK(real6_round(&third, &n) == REAL6_OK && n == 0);
  CHECK(real6_truncate(&largest, &n) == REAL6_OVERFLOW && n == 0);

  /* Exact both ways through double; a zero with stray bytes gives 0.0. */
  CHECK(real6_to_double(&third) == 0x1.5555555556p-2);
  /* The 39-bit fraction 0x2AAAAAAAAB, shifted left by one to fill ten hex digits, is 0x5555555556. */
  CHECK(real6_from_double(0x1.5555555556p-2, &r) == REAL6_OK && Same(&r, &third));
  CHECK(real6_to_double(&stray_zero) == 0.0 && !signbit(real6_to_double(&stray_zero)));
  CHECK(real6_from_double(HUGE_VAL, &r) == REAL6_OVERFLOW);
  CHECK(real6_from_double(NAN, &r) == REAL6_INVALID_OPERATION);

  /* Readers: the text needs no NUL; the old reader's limits. */
  CHECK(real6_parse("12xyz", 2, &r) == REAL6_OK && r.bytes[0] == 0x84);
  CHECK(real6_parse("1e39", 4, &r) == REAL6_BAD_NUMBER);
  CHECK(real6_parse_exact("0.1", 3, &r) == REAL6_OK && r.bytes[0] == 0x7D && r.bytes[1] == 0xCD);
  CHECK(real6_parse_exact("1e39", 4, &r) == REAL6_OVERFLOW);

  /* Writers: the full length back, the text cut to the buffer. */
  CHECK(real6_format(&one, 17, -1, text, sizeof text) == 17);
  CHECK(strcmp(text, " 1.0000000000E+00") == 0);
  /* Size 5 leaves room for four characters and the NUL, yet the full 17 comes back. */
  CHECK(real6_format(&one, 17, -1, text, 5) == 17 && strcmp(text, " 1.0") == 0);
  CHECK(real6_format(&three, 8, 2, text, sizeof text) == 8 && strcmp(text, "    3.00") == 0);
  CHECK(real6_format(&one, 100, 0, text, sizeof text) == 100 && strlen(text) == 63);
  CHECK(real6_format(&one, 0, 0, text, 0) == 1);
  CHECK(real6_shortest(&third, text, sizeof text) == 15 && strcmp(text, "0.3333333333335") == 0);
  CHECK(real6_shortest(&stray_zero, text, sizeof text) == 1 && strcmp(text, "0") == 0);

  /* Bulk: the second real of 8-byte records; every failure and the first. */
  {
    uint8_t records[3 * 8];
    double doubles[3];
    const double values[3] = {-12.0, NAN, HUGE_VAL};
    real6_status statuses[3];
    size_t ends[3];
    /* The filler lets the later checks see whether bytes outside the 6-byte fields were touched. */
    memset(records, 0x55, sizeof records);
    memcpy(records + 2, third.bytes, 6);
    memcpy(records + 10, stray_zero.bytes, 6);
    memcpy(records + 18, largest.bytes, 6);
    real6_to_doubles(records, 2, 8, 3, doubles);
    CHECK(doubles[0] == 0x1.5555555556p-2 && doubles[1] == 0.0 && doubles[2] == 0x1.fffffffffep126);
    /* With no buffer the call only measures: 15 + 1 + 18 characters and three separators make 37. */
    CHECK(real6_shortest_texts(records, 2, 8, 3, ',', NULL, 0, NULL) == 37);
    CHECK(real6_shortest_texts(records, 2, 8, 3, ',', text, sizeof text, ends) == 37);
    CHECK(strcmp(text, "0.3333333333335,0,1.701411834603E+38,") == 0);
    /* Each end is the offset of its separator: 15, then 16 + 1 = 17, then 18 + 18 = 36. */
    CHECK(ends[0] == 15 && ends[1] == 17 && ends[2] == 36);
    /* Two texts of width 9 with their separators take 20; a buffer of 12 keeps the first ten
       characters and one space of the second. */
    CHECK(real6_format_texts(records, 2, 8, 2, 9, -1, '\n', text, 12, NULL) == 20);
    CHECK(strcmp(text, " 3.33E-01\n ") == 0);
    /* The result is the index of the first failure, here the NaN at 1; the later overflow shows
       only in statuses. */
    CHECK(real6_from_doubles(values, 3, records, 2, 8, statuses) == 1);
    CHECK(statuses[0] == REAL6_OK && statuses[1] == REAL6_INVALID_OPERATION &&
          statuses[2] == REAL6_OVERFLOW);
    CHECK(records[2] == 0x84 && records[7] == 0xC0 && records[1] == 0x55 && records[8] == 0x55);
    /* With no failure the result is the number of values, so this 1 means success. */
    CHECK(real6_from_doubles(values, 1, records, 2, 8, NULL) == 1);
    /* The texts stand without separators, each starting where the one before ends: "0.1" up to 3,
       "1e39" up to 7. */
    ends[0] = 3;
    ends[1] = 7;
    CHECK(real6_parse_exact_texts("0.11e39", ends, 2, records, 0, 6, statuses) == 1);
    CHECK(statuses[0] == REAL6_OK && statuses[1] == REAL6_OVERFLOW && records[0] == 0x7D);
    /* This reader takes the hex exponent $A, so both texts are read and the count 2 comes back. */
    CHECK(real6_parse_texts("0.11E$A", ends, 2, records, 0, 6, NULL) == 2);
  }

  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all C interface checks passed\n");
  return 0;
}
