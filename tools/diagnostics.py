#!/usr/bin/env python3
"""The failure places of the program, from their one table.

packaging/diagnostics.tsv lists every place where the program can stop: its
module, its address as printed by the failure message, its name in the code,
the system calls whose failure it reports, the exit codes it can come with,
what it means for the user and what to do. From it come fit/places.h and
solver/places.h, which the code names its places by, and the place list of
the manual page's DIAGNOSTICS section.

A place's codes of failed system calls are not written by hand: they are the
codes that platform/files.cpp's ErrorCodeOf gives for every errno that one of
its calls can give (packaging/call-errors.tsv, the list the fault sweep
injects), each call taken as reading (:r) or writing (:w); an errno name in
place of a call stands for itself. An interruption and a descriptor that is
not ready (EINTR, EAGAIN) are never a code: every call makes them again or
waits. The other codes of a place (106, 200, 201, 205, 207) are its own.

    tools/diagnostics.py           checks that all of them agree (the test)
    tools/diagnostics.py --write   writes the codes, the headers and the page section

The check also holds the table against the code: every call in fit/ and
solver/ that can stop names a place of its own module, every place of the
table is named somewhere, every code is an exit code of
platform/exit_codes.h, and the README's sample failure message is
documented.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = "packaging/diagnostics.tsv"
CALL_ERRORS = "packaging/call-errors.tsv"
PAGE = "packaging/powerfit.1"
COLUMNS = ["module", "address", "name", "calls", "codes", "meaning", "action"]
# Made again or waited out by every call: never a failure code.
ABSORBED = {"EINTR", "EAGAIN"}
MODULES = {"fit": "1000", "solver": "2000"}
PAGE_BEGIN = '.\\" Failure places: made by tools/diagnostics.py from packaging/diagnostics.tsv.'
PAGE_END = '.\\" End of the failure places.'

# Operations that end the program through the stop; their last argument is
# the place.
STOPPING = ["CheckIoResult", "ErrorStop", "RealAdd", "RealSubtract", "RealMultiply",
            "RealSquare", "RealDivide", "RealSqrt", "RealLn", "RealExp"]


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def load_table():
    lines = read(TABLE).rstrip("\n").split("\n")
    header = lines[0].split("\t")
    if header != COLUMNS:
        raise SystemExit("%s: the first line must be the columns %s" % (TABLE, COLUMNS))
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != len(COLUMNS):
            raise SystemExit("%s:%d: %d fields, not %d" % (TABLE, number, len(fields),
                                                           len(COLUMNS)))
        row = dict(zip(COLUMNS, fields))
        row["line"] = number
        row["code_list"] = [] if row["codes"] == "-" else [int(c) for c in row["codes"].split()]
        row["call_list"] = [] if row["calls"] == "-" else row["calls"].split()
        rows.append(row)
    return rows


def with_derived_codes(rows):
    """Faults of the calls columns, and each row's codes as its calls give
    them, its own codes kept."""
    errors = call_errors()
    mapping, other = errno_mapping()
    from_calls = system_codes(errors, mapping, other)
    faults = []
    for row in rows:
        where = "%s:%d" % (TABLE, row["line"])
        good = True
        for item in row["call_list"]:
            name, _, mode = item.partition(":")
            if mode not in ("", "r", "w") or not (name in errors or re.fullmatch(r"E[A-Z0-9]+", name)):
                faults.append("%s: %r is no call of %s with :r or :w, nor an errno name" %
                              (where, item, CALL_ERRORS))
                good = False
        if not good:
            continue
        own = [c for c in row["code_list"] if c not in from_calls]
        codes = sorted(derived_codes(row["call_list"], errors, mapping, other) | set(own))
        row["derived"] = codes
    return faults


def call_errors():
    """The errno names each system call can give, from packaging/call-errors.tsv."""
    lines = read(CALL_ERRORS).rstrip("\n").split("\n")
    if lines[0].split("\t") != ["call", "errors"]:
        raise SystemExit("%s: the first line must be the columns call, errors" % CALL_ERRORS)
    errors = {}
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != 2 or not fields[1].split():
            raise SystemExit("%s:%d: a call and its errno names" % (CALL_ERRORS, number))
        errors[fields[0]] = fields[1].split()
    return errors


def errno_mapping():
    """ErrorCodeOf of platform/files.cpp as (reading, writing) codes for each
    errno name it names, and the code of every other errno."""
    values = {name: int(value) for name, value in
              re.findall(r"constexpr uint16_t (k\w+) = (\d+);", read("platform/exit_codes.h"))}
    source = read("platform/files.cpp")
    start = source.index("uint16_t ErrorCodeOf(int error_number, bool writing) {")
    body = source[start:source.index("\n}\n", start)]
    mapping, pending, other = {}, [], None
    for match in re.finditer(r"case (\w+):|default:|return (?:writing \? (k\w+) : )?(k?\w+);",
                             body):
        text = match.group(0)
        if text.startswith("case "):
            pending.append(match.group(1))
        elif text == "default:":
            pending.append(None)
        else:
            # "return writing ? kWriteFault : kReadFault;": the second reads.
            written, value = match.group(2), match.group(3)
            code = 0 if value == "0" else values[value]
            codes = (code, values[written] if written else code)
            for name in pending:
                if name is None:
                    other = codes
                else:
                    mapping[name] = codes
            pending = []
    if other is None:
        raise SystemExit("platform/files.cpp: ErrorCodeOf has no default")
    return mapping, other


def derived_codes(calls, errors, mapping, other):
    """The codes of the failures of the calls of a place."""
    codes = set()
    for item in calls:
        name, _, mode = item.partition(":")
        writing = mode == "w"
        names = [name] if name.startswith("E") else errors[name]
        for error in names:
            if error in ABSORBED:
                continue
            reading_code, writing_code = mapping.get(error, other)
            codes.add(writing_code if writing else reading_code)
    codes.discard(0)
    return codes


def system_codes(errors, mapping, other):
    """Every code that a failed system call can give."""
    return {code for codes in list(mapping.values()) + [other] for code in codes} - {0}


def header_text(module, rows):
    lines = [
        "// The places where the %s can stop, each with the address that the"
        % ("fit driver" if module == "fit" else "solver"),
        "// failure message prints. Made by tools/diagnostics.py from",
        "// packaging/diagnostics.tsv, which says what each one means: change them there.",
        "#pragma once",
        "",
        '#include "numtext/stop.h"',
        "",
        "namespace %s::places {" % module,
        "",
    ]
    for row in rows:
        if row["module"] != module:
            continue
        part, place = row["address"].split(":")
        lines.append("inline constexpr numtext::CallSite k%s{0x%s, 0x%s};" % (row["name"], part, place))
    lines += ["", "}  // namespace %s::places" % module, ""]
    return "\n".join(lines)


def roff(text):
    """The text as page source: each sentence on a line of its own, as
    troff wants it, and no line taken for a request."""
    lines = re.sub(r"\. (?=[A-Z])", ".\n", text.replace("\\", "\\e")).split("\n")
    return "\n".join("\\&" + line if line[:1] in (".", "'") else line for line in lines)


def page_section(rows):
    lines = [PAGE_BEGIN]
    for row in rows:
        codes = ", ".join(str(c) for c in row["code_list"]) or "not printed"
        lines += [".TP", '.BR %s " (%s)"' % (row["address"], codes), roff(row["meaning"]),
                  ".br", roff(row["action"])]
    lines.append(PAGE_END)
    return "\n".join(lines) + "\n"


def page_with_section(page, section):
    begin = page.find(PAGE_BEGIN)
    end = page.find(PAGE_END)
    if begin < 0 or end < begin:
        raise SystemExit("%s: the markers of the failure places are missing" % PAGE)
    return page[:begin] + section + page[end + len(PAGE_END) + 1:]


def exit_codes():
    """The codes of kExitCodes in platform/exit_codes.h."""
    text = read("platform/exit_codes.h")
    values = {name: int(value)
              for name, value in re.findall(r"constexpr uint16_t (k\w+) = (\d+);", text)}
    table = text[text.index("kExitCodes[]"):]
    return {values[name] for name in re.findall(r"\{(k\w+), \"", table)}


def calls(source, names):
    """(name, last argument, line) of each call of one of the names."""
    pattern = re.compile(r"\b(%s)\(" % "|".join(names))
    for match in pattern.finditer(source):
        depth, start, args = 1, match.end(), []
        i = start
        while depth:
            c = source[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif c == "," and depth == 1:
                args.append(source[start:i])
                start = i + 1
            i += 1
        args.append(source[start:i - 1])
        line = source.count("\n", 0, match.start()) + 1
        yield match.group(1), args[-1].strip(), line


def without_comments(source):
    source = re.sub(r"//[^\n]*", "", source)
    return re.sub(r'"(\\.|[^"\\])*"', '""', source)


def check_code(rows):
    """Faults of the code against the table."""
    faults = []
    for module in MODULES:
        # A place is written kName, or places::kName outside `using namespace`.
        names = {"k" + row["name"] for row in rows if row["module"] == module}
        used = set()
        directory = os.path.join(ROOT, module)
        for file in sorted(os.listdir(directory)):
            if not file.endswith((".cpp", ".h")) or file == "places.h":
                continue
            source = without_comments(read(os.path.join(module, file)))
            for name, place, line in calls(source, STOPPING):
                place = re.sub(r"^(%s::)?places::" % module, "", place)
                if place not in names:
                    faults.append("%s/%s:%d: %s stops at %s, not a place of %s" %
                                  (module, file, line, name, place or "no place", module))
                used.add(place)
        for name in sorted(names - used):
            faults.append("%s: %s is in the table but no call in %s/ names it" %
                          (TABLE, name, module))
    return faults


def check_table(rows):
    faults = []
    codes = exit_codes()
    seen = {}
    for row in rows:
        where = "%s:%d" % (TABLE, row["line"])
        if row["module"] not in MODULES:
            faults.append("%s: unknown module %r" % (where, row["module"]))
            continue
        if not re.fullmatch(r"[0-9A-F]{4}:[0-9A-F]{4}", row["address"]):
            faults.append("%s: address %r is not two groups of four upper-case hex digits" %
                          (where, row["address"]))
        elif row["address"].split(":")[0] != MODULES[row["module"]]:
            faults.append("%s: the %s's module part is %s" % (where, row["module"],
                                                             MODULES[row["module"]]))
        if not re.fullmatch(r"[A-Z][A-Za-z]+", row["name"]):
            faults.append("%s: name %r is not CamelCase" % (where, row["name"]))
        # Addresses are unique, names within their module.
        for key in (("address", row["address"]), ("name", row["module"], row["name"])):
            if key in seen:
                faults.append("%s: %s %s is also on line %d" % (where, key[0], key[-1],
                                                                seen[key]))
            seen[key] = row["line"]
        for code in row["code_list"]:
            if code not in codes or code in (0, 255):
                faults.append("%s: %d is not a failure code of platform/exit_codes.h" % (where, code))
        if not row["meaning"] or not row["action"]:
            faults.append("%s: meaning and action must be given" % where)
    # A text that sends the reader to another place names one that exists.
    addresses = {row["address"] for row in rows}
    for row in rows:
        for other in re.findall(r"\b[0-9A-F]{4}:[0-9A-F]{4}\b", row["meaning"] + " " + row["action"]):
            if other not in addresses:
                faults.append("%s:%d: the text names %s, which is not in the table" %
                              (TABLE, row["line"], other))
    return faults


def check_readme(rows):
    documented = {row["address"]: row["code_list"] for row in rows}
    faults = []
    for code, address in re.findall(r"Runtime error (\d{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\.",
                                    read("README.md")):
        if int(code) not in documented.get(address, []):
            faults.append("README.md: \"Runtime error %s at %s.\" is not a documented place" %
                          (code, address))
    return faults


def table_text(rows):
    """The table with each row's codes as derived."""
    lines = ["\t".join(COLUMNS)]
    for row in rows:
        codes = row.get("derived", row["code_list"])
        fields = dict(row, codes=" ".join(str(c) for c in codes) or "-")
        lines.append("\t".join(fields[column] for column in COLUMNS))
    return "\n".join(lines) + "\n"


def main():
    write = sys.argv[1:] == ["--write"]
    if sys.argv[1:] not in ([], ["--write"]):
        raise SystemExit(__doc__)
    rows = load_table()
    faults = with_derived_codes(rows)
    expected = {TABLE: table_text(rows)}
    for row in rows:
        row["code_list"] = row.get("derived", row["code_list"])
    faults += check_table(rows)
    expected.update({module + "/places.h": header_text(module, rows) for module in MODULES})
    expected[PAGE] = page_with_section(read(PAGE), page_section(rows))
    for path, text in expected.items():
        current = read(path) if os.path.exists(os.path.join(ROOT, path)) else None
        if current == text:
            continue
        if write:
            with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
                f.write(text)
            print("wrote " + path)
        elif path == TABLE:
            faults.append("%s: the codes are not what the calls give: run tools/diagnostics.py "
                          "--write" % TABLE)
        else:
            faults.append("%s is not what %s gives: run tools/diagnostics.py --write" %
                          (path, TABLE))
    faults += check_code(rows) + check_readme(rows)
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print("%d places: the table, the headers, the manual page and the code agree" % len(rows))


if __name__ == "__main__":
    main()
