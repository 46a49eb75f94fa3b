// The fit driver's stages: the measurements, the normal system handed to
// the solver as text, the coefficients read back, and the fit error.
#pragma once

#include "numtext/real6.h"
#include "numtext/textfile.h"

namespace fit {

inline constexpr int PointCount = 12;

// Module state; zero at start. Indices start at 1, element 0 is unused.
struct DriverState {
  numtext::Real6 X[PointCount + 1];
  numtext::Real6 Y[PointCount + 1];
  numtext::Real6 a;
  numtext::Real6 b;
  numtext::TextFile file;  // used in turn for IN.txt, OUT.txt and WORK.txt
};
extern DriverState driver;

// Sets the state back to zero (abandoning an open file without writing it).
void ResetDriverState();

void ReadMeasurements();
void BuildNormalSystem();
void ReadCoefficients();
void ReportFitError();

}  // namespace fit
