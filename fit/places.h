// The places where the fit driver can stop, each with the address that the
// failure message prints. Made by tools/diagnostics.py from
// packaging/diagnostics.tsv, which says what each one means: change them there.
#pragma once

#include "numtext/stop.h"

namespace fit::places {

inline constexpr numtext::CallSite kScreenLine{0x1000, 0x0001};
inline constexpr numtext::CallSite kScreenBuffers{0x1000, 0x0002};
inline constexpr numtext::CallSite kStandardDescriptors{0x1000, 0x0003};
inline constexpr numtext::CallSite kOpenMeasurements{0x1000, 0x0101};
inline constexpr numtext::CallSite kReadX{0x1000, 0x0102};
inline constexpr numtext::CallSite kSkipXLine{0x1000, 0x0103};
inline constexpr numtext::CallSite kReadY{0x1000, 0x0104};
inline constexpr numtext::CallSite kCloseMeasurements{0x1000, 0x0105};
inline constexpr numtext::CallSite kLnX{0x1000, 0x0201};
inline constexpr numtext::CallSite kLnY{0x1000, 0x0202};
inline constexpr numtext::CallSite kNormalSums{0x1000, 0x0203};
inline constexpr numtext::CallSite kCreateSystemFile{0x1000, 0x0204};
inline constexpr numtext::CallSite kWriteSystemFile{0x1000, 0x0205};
inline constexpr numtext::CallSite kCloseSystemFile{0x1000, 0x0206};
inline constexpr numtext::CallSite kOpenSolutionFile{0x1000, 0x0701};
inline constexpr numtext::CallSite kReadB{0x1000, 0x0702};
inline constexpr numtext::CallSite kReadLnA{0x1000, 0x0703};
inline constexpr numtext::CallSite kCloseSolutionFile{0x1000, 0x0704};
inline constexpr numtext::CallSite kExpLnA{0x1000, 0x0705};
inline constexpr numtext::CallSite kFittedValue{0x1000, 0x0801};
inline constexpr numtext::CallSite kDeviation{0x1000, 0x0802};
inline constexpr numtext::CallSite kFitError{0x1000, 0x0803};
inline constexpr numtext::CallSite kFinalInput{0x1000, 0x0901};

}  // namespace fit::places
