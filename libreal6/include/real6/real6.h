/* real6: the six-byte real of old DOS-era programs, exact to the last bit.

   The library's C interface, for C programs and for foreign-function
   interfaces (Python ctypes, C#, ...). It is the C++ interface of
   <real6/real6.hpp> in C form; the format, the rounding rule and the
   treatment of zero are described there. In short:

   - A real6_t is six bytes in storage order: byte 0 the exponent byte (bias
     129, 0 means zero), bytes 1 to 5 the 39 fraction bits from the least
     significant up, the sign in the top bit of byte 5.
   - Any value whose exponent byte is 0 reads as zero, whatever its other
     bytes hold; a computed zero is six zero bytes.
   - Every function is pure and thread-safe: no global state, no
     allocation, nothing to initialise. None stops, throws or exits.
   - A function that can fail returns a real6_status and writes its result
     through the last pointer; on a failure the result is zero (six zero
     bytes, or 0). Pointers must not be null. Text goes in as a pointer and
     a length (no NUL needed) and comes out NUL-terminated, as snprintf
     does: the return value is the full length, and at most size - 1
     bytes and a NUL are written.
   - The bulk forms at the end convert whole arrays in one call. */
#ifndef REAL6_REAL6_H
#define REAL6_REAL6_H

#include <stddef.h>
#include <stdint.h>

#include "real6/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Six bytes in storage order; size 6, alignment 1. */
typedef struct real6_t {
  uint8_t bytes[6];
} real6_t;

/* Why an operation failed; in parentheses the old program's failure code. */
typedef enum real6_status {
  REAL6_OK = 0,
  REAL6_DIVISION_BY_ZERO = 1,  /* a zero divisor (200) */
  REAL6_OVERFLOW = 2,          /* beyond the largest magnitude (205) */
  REAL6_INVALID_OPERATION = 3, /* sqrt of x < 0, ln of x <= 0, a NaN (207) */
  REAL6_BAD_NUMBER = 4         /* text that is not a number, or out of range (106) */
} real6_status;

/* A short English description, never NULL; and the old program's code. */
const char* real6_status_text(real6_status status);
int real6_program_code(real6_status status);

/* The version of the library loaded, "major.minor.patch". */
const char* real6_version(void);

/* Arithmetic, exactly as the old program computes it. */
real6_status real6_add(const real6_t* x, const real6_t* y, real6_t* result);
real6_status real6_subtract(const real6_t* x, const real6_t* y, real6_t* result);
real6_status real6_multiply(const real6_t* x, const real6_t* y, real6_t* result);
real6_status real6_square(const real6_t* x, real6_t* result);
/* REAL6_DIVISION_BY_ZERO for a zero divisor (also 0 / 0). */
real6_status real6_divide(const real6_t* x, const real6_t* y, real6_t* result);
/* A zero is returned unchanged. */
void real6_negate(const real6_t* x, real6_t* result);
/* -1, 0 or 1: numeric order, all zeros equal. */
int real6_compare(const real6_t* x, const real6_t* y);

/* The old program's square root, logarithm and exponential. */
real6_status real6_sqrt(const real6_t* x, real6_t* result);
real6_status real6_ln(const real6_t* x, real6_t* result);
real6_status real6_exp(const real6_t* x, real6_t* result);

/* Integers: exact from any 32-bit integer; to an integer towards zero or to
   nearest with halves away from zero, REAL6_OVERFLOW beyond 32 bits. */
void real6_from_int(int32_t n, real6_t* result);
real6_status real6_truncate(const real6_t* x, int32_t* result);
real6_status real6_round(const real6_t* x, int32_t* result);

/* IEEE double: to double is exact; from double rounds to nearest (halfway
   to the larger magnitude), REAL6_OVERFLOW above the largest magnitude and
   for infinities, REAL6_INVALID_OPERATION for NaN, zero below the smallest. */
double real6_to_double(const real6_t* x);
real6_status real6_from_double(double d, real6_t* result);

/* The old program's reader: one token of at most 64 bytes by its rules and
   its own rounded steps; REAL6_BAD_NUMBER otherwise (an empty text too). */
real6_status real6_parse(const char* text, size_t length, real6_t* result);
/* The exact reader: decimal text of any length to the nearest real6_t. */
real6_status real6_parse_exact(const char* text, size_t length, real6_t* result);

/* The old program's writer: fixed form with decimals >= 0 decimals, else
   the scientific form with width - 6 significant digits, right-justified
   in width. Returns the full length. */
size_t real6_format(const real6_t* x, int width, int decimals, char* buffer, size_t size);
/* The shortest text that real6_parse_exact reads back to the same bytes;
   at most 31 characters. Returns the full length. */
size_t real6_shortest(const real6_t* x, char* buffer, size_t size);

/* Bulk forms, for many values at once: compiled loops, no allocation and
   no call per value. The reals are fields of fixed-length records in
   memory: count fields of six bytes, field i at
   (const uint8_t*)data + offset + i * stride. A stride of 6 takes reals
   that follow one another; a record's length takes the field at offset in
   every record. Buffers must hold what the arguments say and must not
   overlap; where a statuses or ends pointer may be NULL, it says so. */

/* Every field to the double it is exactly, into out[0 .. count). */
void real6_to_doubles(const void* data, size_t offset, size_t stride, size_t count, double* out);
/* values[0 .. count) to the nearest reals as real6_from_double rounds them,
   into the fields (a stride of at least 6). A value that fails gives a
   zero field; statuses, unless NULL, gets the status of every value.
   Returns the index of the first value that failed, count when none did. */
size_t real6_from_doubles(const double* values, size_t count, void* data, size_t offset,
                          size_t stride, real6_status* statuses);

/* The texts of the fields one after another into buffer, each followed by
   the byte separator ('\n' gives lines, '\0' strings in a row), with
   snprintf's contract: the full length of all texts and separators back,
   at most size - 1 bytes and a NUL written, so a call with size 0 (buffer
   may then be NULL) tells the length to allocate, plus one for the NUL. ends, unless NULL, gets
   for every text its end (the offset of its separator) in the full
   output. The texts of real6_shortest (at most 31 bytes each), and of
   real6_format with its width and decimals. */
size_t real6_shortest_texts(const void* data, size_t offset, size_t stride, size_t count,
                            char separator, char* buffer, size_t size, size_t* ends);
size_t real6_format_texts(const void* data, size_t offset, size_t stride, size_t count, int width,
                          int decimals, char separator, char* buffer, size_t size, size_t* ends);

/* count texts read into the fields (a stride of at least 6): text i is
   texts[ends[i - 1] .. ends[i]) (from 0 for the first), so ends must not
   decrease. real6_parse_texts reads as real6_parse, real6_parse_exact_texts
   as real6_parse_exact. A text that fails gives a zero field; statuses,
   unless NULL, gets every text's status. Returns the index of the first
   text that failed, count when none did. */
size_t real6_parse_texts(const char* texts, const size_t* ends, size_t count, void* data,
                         size_t offset, size_t stride, real6_status* statuses);
size_t real6_parse_exact_texts(const char* texts, const size_t* ends, size_t count, void* data,
                               size_t offset, size_t stride, real6_status* statuses);

#ifdef __cplusplus
}
#endif

#endif
