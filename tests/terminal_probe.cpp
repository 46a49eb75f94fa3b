// Takes the terminal into the raw mode, says "raw", and leaves as its
// argument tells: return, exit, throw, abort or fault. The pty test checks
// that each way gives the terminal back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/terminal.h"

namespace {

[[noreturn]] void Throw() {
  throw std::runtime_error("left by an exception");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || platform::OpenTerminal() != platform::TerminalUse::kRaw) return 2;
  static const char kRaw[] = "raw\r\n";
  platform::WriteTerminal(reinterpret_cast<const uint8_t*>(kRaw), sizeof kRaw - 1);
  const char* how = argv[1];
  if (std::strcmp(how, "exit") == 0) std::exit(3);
  if (std::strcmp(how, "throw") == 0) Throw();
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "fault") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 0;
}
