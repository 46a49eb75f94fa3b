"""Holds the reference model to the worked examples of the arithmetic, the
text forms, the standard functions, the solver and the complete run, so that
the model itself is known to be right before it judges the program."""

import sys

sys.dont_write_bytecode = True  # leave no cache beside the sources
import real6_model as m  # noqa: E402

H = m.from_hex


def real(value_text):
    return m.parse_real(value_text.encode())


FAILURES = []
PASSED = [0]


def check(label, got, want):
    if got != want:
        FAILURES.append("%s: got %r, want %r" % (label, got, want))
    else:
        PASSED[0] += 1


def check_stop(label, fn, code):
    try:
        got = fn()
    except m.Stop as stop:
        check(label, stop.code, code)
    else:
        FAILURES.append("%s: got %r, want stop %d" % (label, got, code))


def arithmetic():
    one, two, three = m.ONE, m.from_int(2), m.from_int(3)
    cases = [
        ("1+1", m.add(one, one), "820000000000"),
        ("2-2", m.sub(two, two), "000000000000"),
        ("1/3", m.div(one, three), "7FABAAAAAA2A"),
        ("2/3", m.div(two, three), "80ABAAAAAA2A"),
        ("0.1+0.2", m.add(H("7DCDCCCCCC4C"), H("7ECDCCCCCC4C")), "7F9A99999919"),
        ("12*(1/12)", m.mul(m.TWELVE, m.div(one, m.TWELVE)), "810000000000"),
        ("(1/3)^2", m.sqr(m.div(one, three)), "7D8FE3388E63"),
        ("1+2^-40", m.add(one, H("590000000000")), "810100000000"),
        ("1+2^-41", m.add(one, H("580000000000")), "810000000000"),
        ("1-2^-41", m.sub(one, H("580000000000")), "810000000000"),
        ("1-2^-40", m.sub(one, H("590000000000")), "80FFFFFFFF7F"),
        ("1.5-x", m.sub(H("810000000040"), H("770102000000")), "81000000E03F"),
        ("tiny*0.5", m.mul(H("010000000000"), H("800000000000")), "000000000000"),
        ("1.5t-t", m.sub(H("010000000040"), H("010000000000")), "000000000000"),
        ("0/5", m.div(m.ZERO, m.from_int(5)), "000000000000"),
        ("12", m.from_int(12), "840000000040"),
    ]
    for label, got, want in cases:
        check(label, m.to_hex(got), want)
    big = H("FFFFFFFFFF7F")
    check_stop("max*2", lambda: m.mul(big, two), 205)
    check_stop("max+max", lambda: m.add(big, big), 205)
    check_stop("1/0", lambda: m.div(one, m.ZERO), 200)
    check_stop("0/0", lambda: m.div(m.ZERO, m.ZERO), 200)
    check("cmp 1 2", m.compare(one, two), -1)
    check("cmp -1 -2", m.compare(m.negate(one), m.negate(two)), 1)
    check("cmp zeros", m.compare(m.ZERO, H("00FFFFFFFF7F")), 0)


def text_forms():
    third = m.div(m.ONE, m.from_int(3))
    sci = [
        (m.ONE, 17, " 1.0000000000E+00"),
        (real("-0.5"), 17, "-5.0000000000E-01"),
        (m.TWELVE, 17, " 1.2000000000E+01"),
        (m.ZERO, 17, " 0.0000000000E+00"),
        (m.div(m.from_int(2), m.from_int(3)), 17, " 6.6666666667E-01"),
        (real("9.99999999999"), 17, " 1.0000000000E+01"),
        (real("3e-39"), 17, " 3.0000000000E-39"),
        (real("3.25"), 0, " 3.3E+00"),
        (real("3.25"), 8, " 3.3E+00"),
        (real("3.25"), 9, " 3.25E+00"),
        (real("3.25"), 10, " 3.250E+00"),
        (real("3.25"), 18, "  3.2500000000E+00"),
        (real("3.25"), 25, " " * 8 + " 3.2500000000E+00"),
    ]
    for x, width, want in sci:
        check("sci %s w%d" % (m.to_hex(x), width), m.write_real(x, width, -1), want)
    fixed = [
        ("2.5", 7, 3, "  2.500"),
        ("-0.0004", 7, 3, " -0.000"),
        ("0.5", 0, 0, "1"),
        ("1.5", 0, 0, "2"),
        ("2.5", 0, 0, "3"),
        ("-0.4", 0, 0, "-0"),
        ("0.0006", 0, 3, "0.001"),
        ("0.00006", 0, 3, "0.000"),
        ("-0.0006", 0, 3, "-0.001"),
        ("99.96", 6, 1, " 100.0"),
        ("123.456", 6, 1, " 123.5"),
        ("-1", 6, 1, "  -1.0"),
        ("2", 6, 1, "   2.0"),
        ("3.456", 7, 2, "   3.46"),
        ("0", 7, 2, "   0.00"),
        ("123456.5", 0, 0, "123457"),
        ("12345.5", 0, 0, "12345"),
        ("1234567.5", 0, 0, "1234567"),
        ("99.95", 6, 1, "  99.9"),
        ("3.14159", 0, 15, "3.14159000000"),
        ("99.996", 7, 2, " 100.00"),
    ]
    for text, width, decimals, want in fixed:
        label = "fixed %s %d %d" % (text, width, decimals)
        check(label, m.write_real(real(text), width, decimals), want)
    big = m.write_real(real("1.23456789012e14"), 0, 2)
    check("1.23e14 length", len(big), 18)
    check("1.23e14 digits", big, "123456789010000.00")
    check("fmt third", m.write_real(third, 17, -1), " 3.3333333333E-01")

    reads = [
        ("1.5e3", "1500"),
        (".5", "0.5"),
        ("5.", "5"),
        ("1.e2", "100"),
        ("1E$A", "1e10"),
        ("1e-$1", "0.1"),
        ("0.1e39", "1e38"),
    ]
    for tok, same_as in reads:
        check("read " + tok, m.to_hex(real(tok)), m.to_hex(real(same_as)))
    check("read -.5", real("-.5"), m.negate(real(".5")))
    for tok in (".", "-.", ".e2", "1e-39", "1e-63", "." + "0" * 10 + "1E-63"):
        check("read zero " + tok, real(tok), m.ZERO)
    # digit by digit the value passes through many roundings: only close to 10^38
    num, den = m.exact_value(real("1" + "0" * 38))
    check("1e38 by digits", abs(num - 10 ** 38 * den) * 10 ** 10 < 10 ** 38 * den, True)
    bad = ["1E", "1E+", "1Ex", "e5", "+", "-", "--5", "1,5", "1.5x", "$10", "1e39", "1e63", "9e38",
           "1.8e38", "0e39", "0e50", "1e-64", "1e-74", "." + "0" * 11 + "1E-63",
           "1" + "0" * 39, "0." + "1" * 41]
    for tok in bad:
        try:
            got = real(tok)
        except m.ParseFail:
            PASSED[0] += 1
            continue
        FAILURES.append("read %s: got %s, want a failure" % (tok, m.to_hex(got)))
    f = m.Reader(b"  \t\r\n 7.25 rest")
    check("skip blanks", (f.read_real(), f.pos), (real("7.25"), 10))
    f = m.Reader(b"0" * 70 + b"5")
    check("split token", (f.read_real(), f.read_real()), (m.ZERO, m.from_int(5)))
    f = m.Reader(b"\x1a 5")
    check("eof mark", (f.read_real(), f.read_real()), (m.ZERO, m.ZERO))

    ints = [("12", 12), ("+12", 12), ("-12", -12), ("$FF", 255), ("$ff", 255), ("-$10", -16),
            ("$FFFFFFFF", -1), ("-$FFFFFFFF", 1), ("$80000000", -2 ** 31),
            ("2147483647", 2 ** 31 - 1), ("-2147483648", -2 ** 31), ("70000", 70000)]
    for tok, want in ints:
        check("int " + tok, m.parse_integer(tok.encode()), want)
    bad_ints = ("2147483648", "-2147483649", "4294967296", "$100000000", "12x", "x", "1.5", "-", "$")
    for tok in bad_ints:
        try:
            got = m.parse_integer(tok.encode())
        except m.ParseFail:
            PASSED[0] += 1
            continue
        FAILURES.append("int %s: got %d, want a failure" % (tok, got))


def functions():
    sqrts = [("2", "81FA33F30435"), ("4", "820000000000"), ("9", "820000000040"),
             ("0.25", "800000000000"), ("10", "82D3D6C1624A"), ("12", "82C342D7B35D"),
             ("0", "000000000000")]
    for arg, want in sqrts:
        check("sqrt " + arg, m.to_hex(m.real_sqrt(real(arg))), want)
    check_stop("sqrt -1", lambda: m.real_sqrt(m.MINUS_ONE), 207)
    lns = [("810000000000", "000000000000"), ("820000000000", "80D5F7177231"),
           ("800000000000", "80D0F71772B1"), ("840000000020", "82ACDD8D5D13"),
           ("810020000000", "670000000400"), ("810010000000", "000000000000"),
           ("81C0D6000000", "69000080C156")]
    for arg, want in lns:
        check("ln " + arg, m.to_hex(m.real_ln(H(arg))), want)
    check_stop("ln 0", lambda: m.real_ln(m.ZERO), 207)
    check_stop("ln -1", lambda: m.real_ln(m.MINUS_ONE), 207)
    exps = [("000000000000", "810000000000"), ("810000000000", "82A35854F82D"),
            ("810000000080", "7F67B1B15A3C"), ("840000000020", "8FA87CEE142C"),
            ("80D2F7177231", "820000000000"), ("87E2C7330F30", "FFA7FFFFFF7F"),
            ("87E2C7330FB0", "022D00000000")]
    for arg, want in exps:
        check("exp " + arg, m.to_hex(m.real_exp(H(arg))), want)
    for arg in ("87E3C7330F30", "87E3C7330FB0", "880000000000", "880000000080",
                "FFFFFFFFFF7F", "FFFFFFFFFFFF"):
        check_stop("exp " + arg, lambda a=arg: m.real_exp(H(a)), 205)
    check_stop("exp 1e38", lambda: m.real_exp(real("1e38")), 205)
    check_stop("exp -1e38", lambda: m.real_exp(real("-1e38")), 205)


def solver_and_run():
    work = m.solve_system_file(b"2\r\n1 1 -3\r\n1 -1 -1\r\n")
    check("x+y=3", work, b" 2.0000000000E+00\r\n 1.0000000000E+00\r\n")
    check("n=1", m.solve_system_file(b"1\r\n4 -2"), b" 5.0000000000E-01\r\n")
    check("n=0", m.solve_system_file(b"0\r\n"), b"")
    check("swap", m.solve_system_file(b"2\r\n0 1 -1\r\n1 0 -2\r\n"),
          b" 2.0000000000E+00\r\n 1.0000000000E+00\r\n")
    check_stop("both zero", lambda: m.solve_system_file(b"2\r\n0 1 1\r\n0 1 1\r\n"), 200)
    check_stop("singular", lambda: m.solve_system_file(b"2\r\n1 2 1\r\n2 4 1\r\n"), 200)
    check_stop("2x", lambda: m.solve_system_file(b"2x\r\n"), 106)

    example = (b"1 2 3 4 5 6 7 8 9 10 11 12\r\n"
               b"2.9 12.3 26.8 48.5 74.1 108.9 146.2 193.0 242.1 301.7 362.5 433.0\r\n")
    r = m.run_program(example)
    check("run code", r.exit_code, 0)
    check("run OUT", r.out_txt, b"2\r\n 3.9574906605E+01  1.9987214496E+01 -1.0113424726E+02\r\n"
                               b" 1.9987214496E+01 12 -5.3150333196E+01")
    check("run WORK", r.work_txt, b" 2.0061475171E+00\r\n 1.0877527051E+00\r\n")
    tail = b"\r\na=  2.968\r\n\r\nb=  2.006\r\n\r\n\r\nPogreshnost:\r\n\r\ne= 9.4401903341E-01\r\n"
    check("run screen tail", r.screen.endswith(tail), True)
    check("run first row", b"   1.0               2.90\r\n" in r.screen, True)
    check("run last row", b"  12.0             433.00\r\n" in r.screen, True)
    check("screen line ends", r.screen.count(b"\r\n"), 26)

    xs = " ".join(str(x) for x in range(1, 13)).encode()
    ys = " ".join(str(3 * x * x) for x in range(1, 13)).encode()
    r = m.run_program(xs + b"\r\n" + ys + b"\r\n")
    check("power law WORK", r.work_txt, b" 2.0000000000E+00\r\n 1.0986122886E+00\r\n")
    check("power law e", r.screen.endswith(b"e= 1.2489461932E-08\r\n"), True)
    check("missing IN", m.run_program(None).exit_code, 2)
    check("zero x", m.run_program(b"0 2 3 4 5 6 7 8 9 10 11 12\r\n" + b"1 " * 12).exit_code, 207)


def main():
    arithmetic()
    text_forms()
    functions()
    solver_and_run()
    for line in FAILURES:
        print(line)
    print("model self-check: %d passed, %d failed" % (PASSED[0], len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
