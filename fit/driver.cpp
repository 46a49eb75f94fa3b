/*
 * Fits y = a * x^b to twelve points by least squares on the logarithms. The points are read and
 * shown, the normal equations go out as text, the solver's answer is read back, and the error of
 * the fit is printed. The stages run in that order because each needs the driver state or file
 * left by an earlier one. They share one TextFile, so each stage closes it before the next assigns
 * a new name.
 */
#include "fit/driver.h"

#include "fit/console.h"
#include "fit/directory_lock.h"
#include "fit/places.h"
#include "numtext/numforms.h"
#include "numtext/stdfunc.h"

namespace fit {

DriverState driver{};

namespace {

using namespace numtext;
using namespace places;

// The divisor of the mean in ReportFitError; it has to change together with PointCount.
constexpr Real6 kTwelve = Real6::FromBytes(0x84, 0, 0, 0, 0, 0x40);

// One screen line: the caller has written its items.
void EndScreenLine() {
  WriteLineEnd(ScreenOutput());
  // The one check for the whole line: callers do not check their item writes themselves.
  CheckIoResult(kScreenLine);
}

void WriteScreenText(const char* text) {
  WriteString(ScreenOutput(), text, 0);
}

}  // namespace

void ResetDriverState() {
  // Must come first, since the assignment below overwrites the record of a file that is still
  // open.
  AbandonFile(driver.file);
  driver = DriverState{};
}

void ReadMeasurements() {
  TextFile& in = driver.file;
  AssignName(in, "IN.txt");
  OpenForReading(in);
  CheckIoResult(kOpenMeasurements);
  for (int i = 1; i <= PointCount; ++i) {
    driver.X[i] = ReadReal(in);
    EndStatement(in);
    CheckIoResult(kReadX);
  }
  // Only the rest of the line holding the last x is skipped.
  SkipLine(in);
  CheckIoResult(kSkipXLine);
  for (int i = 1; i <= PointCount; ++i) {
    driver.Y[i] = ReadReal(in);
    EndStatement(in);
    CheckIoResult(kReadY);
  }
  CloseFile(in);
  CheckIoResult(kCloseMeasurements);

  TextFile& screen = ScreenOutput();
  WriteScreenText("VHOD");
  EndScreenLine();
  EndScreenLine();
  WriteScreenText("    x                 y ");
  EndScreenLine();
  EndScreenLine();
  for (int i = 1; i <= PointCount; ++i) {
    WriteReal(screen, driver.X[i], 6, 1);
    WriteScreenText("            ");
    WriteReal(screen, driver.Y[i], 7, 2);
    EndScreenLine();
  }
  EndScreenLine();
}

// Taking logarithms makes the model linear, ln y = ln a + b * ln x, so every x and y must be
// positive. If six points have ln x = 0, ln y = 1 and six have ln x = 1, ln y = 3, the rows are 6
// 6 -18 and 6 12 -24, solved by b = 2, ln a = 1.
void BuildNormalSystem() {
  Real6 sum_ln_x2, sum_ln_y, sum_ln_x, sum_ln_x_ln_y;
  for (int i = 1; i <= PointCount; ++i) {
    const Real6 ln_x = RealLn(driver.X[i], kLnX);
    sum_ln_x2 = RealAdd(RealSquare(ln_x, kNormalSums), sum_ln_x2, kNormalSums);
    const Real6 ln_y = RealLn(driver.Y[i], kLnY);
    sum_ln_y = RealAdd(sum_ln_y, ln_y, kNormalSums);
    sum_ln_x = RealAdd(sum_ln_x, ln_x, kNormalSums);
    sum_ln_x_ln_y = RealAdd(RealMultiply(ln_x, ln_y, kNormalSums), sum_ln_x_ln_y, kNormalSums);
  }

  // The system is written only when every sum is complete; the constant
  // terms are negated, since the solver takes equations of the form A s + c = 0.
  TextFile& out = driver.file;
  AssignName(out, "OUT.txt");
  OpenForWriting(out);
  CheckIoResult(kCreateSystemFile);
  WriteChar(out, '2', 0);
  WriteLineEnd(out);
  CheckIoResult(kWriteSystemFile);

  WriteReal(out, sum_ln_x2, 17, -1);
  WriteChar(out, ' ', 0);
  WriteReal(out, sum_ln_x, 17, -1);
  WriteChar(out, ' ', 0);
  WriteReal(out, RealNegate(sum_ln_x_ln_y), 17, -1);
  EndStatement(out);
  CheckIoResult(kWriteSystemFile);
  WriteLineEnd(out);
  CheckIoResult(kWriteSystemFile);

  WriteReal(out, sum_ln_x, 17, -1);
  WriteChar(out, ' ', 0);
  // The coefficient of ln a is a sum of ones, one for each point.
  WriteInteger(out, PointCount, 0);
  WriteChar(out, ' ', 0);
  WriteReal(out, RealNegate(sum_ln_y), 17, -1);
  EndStatement(out);
  CheckIoResult(kWriteSystemFile);

  CloseFile(out);
  CheckIoResult(kCloseSystemFile);
}

void ReadCoefficients() {
  TextFile& work = driver.file;
  AssignName(work, "WORK.txt");
  OpenForReading(work);
  CheckIoResult(kOpenSolutionFile);
  // The unknowns come in the column order of the system written earlier, each on its own line.
  const Real6 s1 = ReadReal(work);
  SkipLine(work);
  CheckIoResult(kReadB);
  const Real6 s2 = ReadReal(work);
  SkipLine(work);
  CheckIoResult(kReadLnA);
  CloseFile(work);
  CheckIoResult(kCloseSolutionFile);
  // The files of the run are done with: another run in the directory need
  // not wait for the screen lines below.
  GiveUpDirectoryLock();

  // The solver's unknowns are b and ln a.
  driver.a = RealExp(s2, kExpLnA);
  driver.b = s1;

  TextFile& screen = ScreenOutput();
  EndScreenLine();
  WriteScreenText("a=");
  WriteReal(screen, driver.a, 7, 3);
  EndScreenLine();
  EndScreenLine();
  WriteScreenText("b=");
  WriteReal(screen, driver.b, 7, 3);
  EndScreenLine();
  EndScreenLine();
}

void ReportFitError() {
  Real6 sum;
  for (int i = 1; i <= PointCount; ++i) {
    const Real6 ln_x = RealLn(driver.X[i], kFittedValue);
    // Computed as exp(b * ln x): x = 4 and b = 0.5 give exp(0.693), about 2.
    const Real6 power =
        RealExp(RealMultiply(ln_x, driver.b, kFittedValue), kFittedValue);  // X[i]^b
    const Real6 fitted = RealMultiply(power, driver.a, kFittedValue);
    const Real6 deviation = RealSubtract(driver.Y[i], fitted, kDeviation);
    sum = RealAdd(RealSquare(deviation, kDeviation), sum, kDeviation);
  }
  // Root mean square deviation in y itself, not in ln y: twelve deviations of 0.5 sum to 3, and 3
  // / 12 = 0.25 gives e = 0.5.
  const Real6 e = RealSqrt(RealDivide(sum, kTwelve, kFitError), kFitError);

  EndScreenLine();
  WriteScreenText("Pogreshnost:");
  EndScreenLine();
  EndScreenLine();
  WriteScreenText("e=");
  WriteReal(ScreenOutput(), e, 17, -1);
  EndScreenLine();
}

}  // namespace fit
