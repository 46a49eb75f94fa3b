// The linear system solver: elimination and back substitution on matrices
// set directly in its state, and whole runs from a system file to the
// solution file in a scratch directory. Expected values are exact small
// integers and binary fractions worked out by hand, or the complete run's
// files as published for the original program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "numtext/real6.h"
#include "numtext/textfile.h"
#include "solver/places.h"
#include "solver/solver.h"
#include "tests/support/named_case.h"
#include "tests/support/real6_text.h"
#include "tests/support/scratch_dir.h"

namespace {

using numtext::Real6;
using solver::state;

// A stop's code and the place it names; code 0 for no stop.
struct Stop {
  uint16_t code = 0;
  numtext::CallSite place{};
  bool operator==(const Stop&) const = default;
};

void PrintTo(const Stop& stop, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof text, "%u at %04X:%04X", stop.code, stop.place.module,
                stop.place.place);
  *os << text;
}

namespace places = solver::places;
constexpr Stop kNoStop{};
constexpr Stop kRefused{solver::kTooManyEquations, places::kTooManyEquations};

Real6 I(int32_t k) {
  return numtext::RealFromInteger(k);
}

// 0.5 and -1.25 built bit by bit: 1.0 with the exponent one lower, and
// 1.01b with its sign set.
const Real6 kHalf = numtext::kRealOne.WithExponentByte(0x80);
const Real6 kMinusOneAndAQuarter =
    Real6::Pack(true, 0x81, (uint64_t{1} << 39) | (uint64_t{1} << 37));

// Runs the operation and returns its stop, or kNoStop.
template <typename F>
Stop StopOf(F operation) {
  try {
    operation();
  } catch (const numtext::RunStop& stop) {
    return {stop.code, stop.where};
  }
  return kNoStop;
}

class SolverTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  static void Clear() {
    solver::ResetState();
    numtext::IoResult = 0;
  }

  // Rows are 1-based in the state; each row holds n+1 values.
  static void SetSystem(int16_t n, std::initializer_list<std::initializer_list<Real6>> rows) {
    state.n = n;
    int i = 1;
    for (const auto& row : rows) {
      int j = 1;
      for (Real6 value : row) state.A[i][j++] = value;
      ++i;
    }
  }

  static Stop EliminateAndBackSubstitute() {
    return StopOf([] {
      solver::Eliminate();
      solver::BackSubstitute();
    });
  }
};

struct MatrixCase : testsupport::NamedCase {
  int16_t n;
  std::vector<std::vector<int32_t>> rows;
  std::vector<Real6> solution;  // empty when the run stops
  Stop stop;
};

class SolverMatrixTest : public SolverTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(SolverMatrixTest, SolvesOrStops) {
  const MatrixCase& c = GetParam();
  state.n = c.n;
  for (size_t i = 0; i < c.rows.size(); ++i) {
    for (size_t j = 0; j < c.rows[i].size(); ++j) state.A[i + 1][j + 1] = I(c.rows[i][j]);
  }
  ASSERT_EQ(EliminateAndBackSubstitute(), c.stop);
  for (size_t i = 0; i < c.solution.size(); ++i) {
    EXPECT_EQ(state.Solution[i + 1], c.solution[i]) << "unknown " << i + 1;
  }
}

// Each row is A[i][1..n] followed by the constant term (the negated
// right-hand side).
INSTANTIATE_TEST_SUITE_P(
    Cases, SolverMatrixTest,
    ::testing::Values(
        // -A12/A11 for a single equation.
        MatrixCase{"OneEquation", 1, {{4, -2}}, {kHalf}, kNoStop},
        MatrixCase{"OneEquationNegativePivot", 1, {{-2, 6}}, {I(3)}, kNoStop},
        MatrixCase{"XPlusYAndXMinusY", 2, {{1, 1, -3}, {1, -1, -1}}, {I(2), I(1)}, kNoStop},
        // Zero pivot: rows 1 and 2 change places, then x + y = 3, 2y = 4.
        MatrixCase{"ExchangeAtFirstStep", 2, {{0, 2, -4}, {1, 1, -3}}, {I(1), I(2)}, kNoStop},
        // After step 1 the second pivot is zero and row 3 is exchanged in.
        MatrixCase{"ExchangeAtSecondStep",
                   3,
                   {{1, 1, 1, -6}, {2, 2, 4, -18}, {3, 6, 3, -24}},
                   {I(1), I(2), I(3)},
                   kNoStop},
        // x1 = 1, x1 + x2 = 3, ... uses all four rows and five columns.
        MatrixCase{"FourEquations",
                   4,
                   {{1, 0, 0, 0, -1}, {1, 1, 0, 0, -3}, {1, 1, 1, 0, -6}, {1, 1, 1, 1, -10}},
                   {I(1), I(2), I(3), I(4)},
                   kNoStop},
        MatrixCase{"ZeroPivotAfterExchange",
                   2,
                   {{0, 1, -1}, {0, 2, -3}},
                   {},
                   {200, places::kDivideByPivot}},
        MatrixCase{
            "SingularAtSecondStep", 2, {{1, 2, -3}, {2, 4, -5}}, {}, {200, places::kDivideByPivot}},
        MatrixCase{"ZeroPivotOfOneEquation", 1, {{0, 5}}, {}, {200, places::kDivideByPivot}},
        // The last step has no row below it: a zero pivot there stops even
        // with four equations, without looking past the arrays.
        MatrixCase{"ZeroPivotInFourthStep",
                   4,
                   {{1, 0, 0, 0, -1}, {0, 1, 0, 0, -1}, {0, 0, 1, 0, -1}, {0, 0, 0, 0, -1}},
                   {},
                   {200, places::kDivideByPivot}}),
    testsupport::CaseName());

// An overflow stops at the place of the step it happens in.
TEST_F(SolverTest, OverflowStopsAtThePlaceOfItsStep) {
  const Real6 big = Real6::Pack(false, 0xFF, (uint64_t{1} << 40) - 1);  // the largest value
  struct OverflowCase {
    const char* what;
    int16_t n;
    std::initializer_list<std::initializer_list<Real6>> rows;
    numtext::CallSite place;
  };
  const OverflowCase cases[] = {
      {"the pivot row divided by a pivot of one half", 1, {{kHalf, big}}, places::kDivideByPivot},
      {"the row below the pivot", 2, {{I(1), big, I(0)}, {big, I(1), I(0)}}, places::kReduceRow},
      {"the substitution back",
       2,
       {{I(1), big, I(0)}, {I(0), I(1), numtext::RealNegate(big)}},
       places::kBackSubstitute},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    SetSystem(c.n, c.rows);
    EXPECT_EQ(EliminateAndBackSubstitute(), (Stop{numtext::kFloatOverflow, c.place}));
  }
}

TEST_F(SolverTest, ExchangeMovesOnlyColumnsFromThePivotOn) {
  // Step 1 leaves a zero second pivot; step 2 exchanges rows 2 and 3 in
  // columns 2..4 only, so column 1 of A and the rows of B keep their places.
  SetSystem(3, {{I(1), I(1), I(1), I(-6)}, {I(2), I(2), I(4), I(-18)}, {I(3), I(6), I(3), I(-24)}});
  ASSERT_EQ(StopOf(solver::Eliminate), kNoStop);
  EXPECT_EQ(state.A[2][1], I(2));
  EXPECT_EQ(state.A[3][1], I(3));
  EXPECT_EQ(state.A[2][2], I(3));  // the exchanged-in pivot
  // Row 2 of B: the new pivot row divided by 3 and negated (columns 2..4);
  // its column 1 is still what step 1 wrote, 2 + 2 * -1.
  EXPECT_EQ(state.B[2][2], numtext::kRealMinusOne);
  EXPECT_EQ(state.B[2][4], I(2));
  EXPECT_TRUE(state.B[2][1].IsZero());
  EXPECT_EQ(state.B[1][1], numtext::kRealMinusOne);
  EXPECT_EQ(state.B[3][3], numtext::kRealMinusOne);
}

TEST_F(SolverTest, LastStepNeverExchangesWithARowOutsideTheSystem) {
  // Rows beyond n are not part of the system even when they hold values.
  SetSystem(1, {{numtext::kRealZero, I(5)}, {I(1), I(1)}});
  EXPECT_EQ(EliminateAndBackSubstitute(), (Stop{200, places::kDivideByPivot}));
  EXPECT_EQ(state.A[2][1], I(1));

  SetSystem(2, {{I(1), I(2), I(-3)}, {I(2), I(4), I(-5)}, {I(1), I(1), I(1)}});
  EXPECT_EQ(EliminateAndBackSubstitute(), (Stop{200, places::kDivideByPivot}));
}

TEST_F(SolverTest, SingularAfterRounding) {
  // (3, 1; 1, t) with t = 1/3 rounded is regular, but the reduced second
  // pivot t + 1 * (-1/3) is exactly zero.
  const Real6 t = numtext::RealDivide(numtext::kRealOne, I(3));
  ASSERT_TRUE(numtext::RealAdd(t, numtext::RealDivide(numtext::kRealMinusOne, I(3))).IsZero());
  SetSystem(2, {{I(3), I(1), I(-1)}, {I(1), t, I(-1)}});
  EXPECT_EQ(EliminateAndBackSubstitute(), (Stop{200, places::kDivideByPivot}));
}

TEST_F(SolverTest, CountBelowOneComputesNothing) {
  for (int16_t n : {int16_t{0}, int16_t{-3}}) {
    Clear();
    SetSystem(n, {{I(1), I(1), I(-3)}, {I(1), I(-1), I(-1)}});
    ASSERT_EQ(EliminateAndBackSubstitute(), kNoStop);
    for (int i = 1; i <= solver::MaxEquations; ++i) {
      EXPECT_TRUE(state.Solution[i].IsZero()) << "n " << n;
      for (int j = 1; j <= solver::MaxEquations + 1; ++j) {
        EXPECT_TRUE(state.B[i][j].IsZero()) << "n " << n;
      }
    }
  }
}

// Whole runs in a scratch directory that is the working directory meanwhile.
class SolverFileTest : public SolverTest {
 protected:
  void SetUp() override {
    SolverTest::SetUp();
    previous_ = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(previous_, 0);
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override {
    SolverTest::TearDown();
    EXPECT_EQ(fchdir(previous_), 0);
    close(previous_);
  }

  static Stop RunSolver() {
    return StopOf([] {
      solver::ReadSystem();
      solver::Eliminate();
      solver::BackSubstitute();
      solver::WriteSolution();
    });
  }

  testsupport::ScratchDir scratch_;
  int previous_ = -1;
};

struct FileCase : testsupport::NamedCase {
  std::string system;    // the bytes of "OUT.txt"
  std::string solution;  // the bytes of "WORK.txt" after a run without a stop
  Stop stop;
};

class SolverFileCaseTest : public SolverFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SolverFileCaseTest, WritesTheSolutionFileOrStops) {
  const FileCase& c = GetParam();
  scratch_.Write("OUT.txt", c.system);
  // A solution file left from before must be emptied, not appended to.
  scratch_.Write("WORK.txt", "stale\r\n");
  ASSERT_EQ(RunSolver(), c.stop);
  if (c.stop == kNoStop) {
    EXPECT_EQ(scratch_.Read("WORK.txt"), c.solution);
  }
}

const std::string kTwoAndOne = " 2.0000000000E+00\r\n 1.0000000000E+00\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SolverFileCaseTest,
    ::testing::Values(
        // The complete run: the values as read back from the file are solved.
        FileCase{"CompleteRun",
                 "2\r\n"
                 " 3.9574906605E+01  1.9987214496E+01 -1.0113424726E+02\r\n"
                 " 1.9987214496E+01 12 -5.3150333196E+01",
                 " 2.0061475171E+00\r\n 1.0877527051E+00\r\n", kNoStop},
        FileCase{"OneEquation", "1\r\n4 -2\r\n", " 5.0000000000E-01\r\n", kNoStop},
        FileCase{"XPlusYAndXMinusY", "2\r\n1 1 -3\r\n1 -1 -1\r\n", kTwoAndOne, kNoStop},
        FileCase{"MissingFinalLineEnd", "2\r\n1 1 -3\r\n1 -1 -1", kTwoAndOne, kNoStop},
        FileCase{"CountFollowedByText", "2 equations, 3 columns\r\n1 1 -3\r\n1 -1 -1\r\n",
                 kTwoAndOne, kNoStop},
        FileCase{"CountGluedToLetters",
                 "2x\r\n1 1 -3\r\n1 -1 -1\r\n",
                 "",
                 {106, places::kReadEquationCount}},
        FileCase{"CoefficientNotANumber",
                 "2\r\n1 one -3\r\n1 -1 -1\r\n",
                 "",
                 {106, places::kReadCoefficient}},
        // A row takes its three numbers and skips the rest of their line.
        FileCase{"SixNumbersOnOneLineThenARow", "2\r\n1 1 -3 7 7 7\r\n1 -1 -1\r\n", kTwoAndOne,
                 kNoStop},
        // ... so with nothing after it the second row reads as zeros.
        FileCase{"SixNumbersOnOneLineAtTheEnd",
                 "2\r\n1 1 -3 1 -1 -1\r\n",
                 "",
                 {200, places::kDivideByPivot}},
        FileCase{"RowOverSeveralLines", "2\r\n1\r\n1\r\n-3\r\n1 -1 -1", kTwoAndOne, kNoStop},
        FileCase{"CountZero", "0\r\n", "", kNoStop},
        FileCase{"CountNegative", "-1\r\n1 1\r\n", "", kNoStop},
        FileCase{"EmptyFile", "", "", kNoStop},
        // Only the low 16 bits of the count are kept: 65538 is 2.
        FileCase{"CountBeyond16Bits", "65538\r\n1 1 -3\r\n1 -1 -1\r\n", kTwoAndOne, kNoStop},
        FileCase{"CountFive", "5\r\n1 1 1 1 1 1\r\n", "", kRefused},
        FileCase{"CountWhoseLow16BitsAreFive", "65541\r\n1 1 -3\r\n1 -1 -1\r\n", "", kRefused},
        FileCase{"Count32767", "32767\r\n", "", kRefused},
        // The count is refused before the malformed row could be read.
        FileCase{"RefusedBeforeAnyRow", "5\r\nnot a number\r\n", "", kRefused}),
    testsupport::CaseName());

TEST_F(SolverFileTest, RefusedCountStoresNoRow) {
  scratch_.Write("OUT.txt", "65541\r\n1 2 3 4 5 6\r\n");
  ASSERT_EQ(StopOf(solver::ReadSystem).code, solver::kTooManyEquations);
  for (int i = 1; i <= solver::MaxEquations; ++i) {
    for (int j = 1; j <= solver::MaxEquations + 1; ++j) EXPECT_TRUE(state.A[i][j].IsZero());
  }
}

TEST_F(SolverFileTest, ReadsTheDriversFileIntoTheMatrix) {
  scratch_.Write("OUT.txt", "2\r\n1 2 -3\r\n4 12 -5");
  ASSERT_EQ(StopOf(solver::ReadSystem), kNoStop);
  EXPECT_EQ(state.n, 2);
  const int32_t expected[2][3] = {{1, 2, -3}, {4, 12, -5}};
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(state.A[i][j], I(expected[i - 1][j - 1]));
  }
  EXPECT_TRUE(state.A[1][4].IsZero());
  EXPECT_EQ(state.file.state, numtext::FileState::kClosed);
}

TEST_F(SolverFileTest, MissingSystemFileStopsWithNotFound) {
  EXPECT_EQ(RunSolver(), (Stop{2, places::kOpenSystemFile}));
  EXPECT_FALSE(scratch_.Exists("WORK.txt"));
}

TEST_F(SolverFileTest, SolutionLinesAreTheScientificForm) {
  state.n = 2;
  state.Solution[1] = kHalf;
  state.Solution[2] = kMinusOneAndAQuarter;
  ASSERT_EQ(StopOf(solver::WriteSolution), kNoStop);
  EXPECT_EQ(scratch_.Read("WORK.txt"), " 5.0000000000E-01\r\n-1.2500000000E+00\r\n");
}

TEST_F(SolverFileTest, ResetAfterAStopClosesTheFileAndStartsAfresh) {
  scratch_.Write("OUT.txt", "2\r\n1 one -3\r\n");
  ASSERT_EQ(StopOf(solver::ReadSystem), (Stop{106, places::kReadCoefficient}));
  ASSERT_EQ(state.file.state, numtext::FileState::kReading);
  const int abandoned = state.file.handle;
  Clear();
  EXPECT_EQ(fcntl(abandoned, F_GETFD), -1);
  EXPECT_EQ(state.n, 0);
  EXPECT_EQ(state.file.state, numtext::FileState::kUnassigned);

  scratch_.Write("OUT.txt", "2\r\n1 1 -3\r\n1 -1 -1\r\n");
  ASSERT_EQ(RunSolver(), kNoStop);
  EXPECT_EQ(scratch_.Read("WORK.txt"), kTwoAndOne);
}

}  // namespace
