// The program's entry in the web page. The page puts "IN.txt" into the
// module's in-memory file system, calls powerfit_run and reads back the
// result, the files and the screen; the run itself is the program's own.
#include <emscripten.h>

#include <string>
#include <string_view>

#include "fit/console_page.h"
#include "fit/run.h"
#include "web/page_data.h"

namespace {

fit::RunResult last_result;
std::string converted;

EM_JS(void, FitToPage, (const char* json), { Module.powerfitPage.fit(UTF8ToString(json)); });

}  // namespace

extern "C" {

// One whole run in the current directory, as the program does it from its
// start to its exit; the screen stays on the page. When the run reaches its
// final input the page is given the fit, for the plot.
EMSCRIPTEN_KEEPALIVE int powerfit_run() {
  fit::PageConsole console;
  last_result = fit::RunProgram(console, [](std::string_view stage) {
    if (stage == "WaitForEnter") FitToPage(page::FitJson().c_str());
  });
  return last_result.exit_code;
}

// The failure message of the last run, for standard output; empty after a
// normal end or a break.
EMSCRIPTEN_KEEPALIVE const char* powerfit_message() {
  return last_result.message.c_str();
}

// The converter: from 0 hex, 1 decimal, 2 double text; the answer as JSON.
EMSCRIPTEN_KEEPALIVE const char* powerfit_convert(int from, const char* text) {
  const page::ConvertFrom kinds[] = {page::ConvertFrom::kHex, page::ConvertFrom::kDecimal,
                                     page::ConvertFrom::kDouble};
  if (from < 0 || from > 2) return "";
  converted = page::ConvertJson(kinds[from], text);
  return converted.c_str();
}

}  // extern "C"
