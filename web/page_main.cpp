// The program's entry in the web page. The page puts "IN.txt" into the
// module's in-memory file system, calls powerfit_run and reads back the
// result, the files and the screen; the run itself is the program's own.
#include <emscripten.h>

#include <string>

#include "fit/console_page.h"
#include "fit/run.h"

namespace {

fit::RunResult last_result;

}  // namespace

extern "C" {

// One whole run in the current directory, as the program does it from its
// start to its exit; the screen stays on the page.
EMSCRIPTEN_KEEPALIVE int powerfit_run() {
  fit::PageConsole console;
  last_result = fit::RunProgram(console);
  return last_result.exit_code;
}

// The failure message of the last run, for standard output; empty after a
// normal end or a break.
EMSCRIPTEN_KEEPALIVE const char* powerfit_message() {
  return last_result.message.c_str();
}

}  // extern "C"
