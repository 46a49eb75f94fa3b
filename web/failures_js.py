#!/usr/bin/env python3
"""Writes the page's failure explanations, failures.js, from the program's
one table of failure places (packaging/diagnostics.tsv, read by
tools/diagnostics.py) and its one table of exit codes
(platform/exit_codes.h).

    web/failures_js.py OUTPUT
"""

import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import diagnostics  # noqa: E402


def exit_code_meanings():
    """code -> the short words of kExitCodes."""
    text = diagnostics.read("platform/exit_codes.h")
    values = {name: int(value)
              for name, value in re.findall(r"constexpr uint16_t (k\w+) = (\d+);", text)}
    table = text[text.index("kExitCodes[]"):]
    return {values[name]: meaning
            for name, meaning in re.findall(r"\{(k\w+), \"([^\"]*)\"\}", table)}


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    places = {row["address"]: {"module": row["module"], "name": row["name"],
                               "codes": row["code_list"], "meaning": row["meaning"],
                               "action": row["action"]}
              for row in diagnostics.load_table()}
    table = {"codes": {str(code): meaning for code, meaning in exit_code_meanings().items()},
             "places": places}
    text = ("// Made by the build from packaging/diagnostics.tsv and platform/exit_codes.h.\n"
            "window.POWERFIT_FAILURES = %s;\n" % json.dumps(table, indent=1, sort_keys=True))
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
