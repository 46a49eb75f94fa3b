// Reads six-byte reals as hex from the command line and prints each in the
// old program's data-file form, as the exact double, and its square root.
#include <cstdio>
#include <string>

#include <real6/real6.hpp>

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const real6::Result<real6::Real6> x = real6::ParseExact(argv[i]);
    if (!x.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], real6::StatusText(x.status));
      status = 1;
      continue;
    }
    const real6::Result<real6::Real6> root = real6::Sqrt(x.value);
    std::printf("%s|%.17g|%s\n", real6::Format(x.value, 17, -1).c_str(), real6::ToDouble(x.value),
                root.ok() ? real6::Shortest(root.value).c_str() : real6::StatusText(root.status));
  }
  return status;
}
