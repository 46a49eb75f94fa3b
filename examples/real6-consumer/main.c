/* The same through the C interface: decimal text in, six bytes out. */
#include <stdio.h>
#include <string.h>

#include <real6/real6.h>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    real6_t x;
    const real6_status s = real6_parse_exact(argv[i], strlen(argv[i]), &x);
    if (s != REAL6_OK) {
      fprintf(stderr, "%s: %s\n", argv[i], real6_status_text(s));
      status = 1;
      continue;
    }
    for (int b = 0; b < 6; ++b) printf("%02X", x.bytes[b]);
    printf("\n");
  }
  return status;
}
