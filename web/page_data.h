// What the page shows beside the run, as JSON texts: the fit for the plot,
// and the six-byte converter. Every number printed as text comes from the
// core's own forms through the real6 library; doubles (for drawing only)
// come from its exact conversion.
#pragma once

#include <string>
#include <string_view>

namespace page {

// The fit of the run that has just reached its final input: the points,
// the curve's a and b, the fitted values, residuals and e, the decade
// ticks of the axes.
std::string FitJson();

// The converter: six bytes as 12 hex digits in storage order, a decimal
// text, or a double's text, to the six bytes and every form of them.
enum class ConvertFrom { kHex, kDecimal, kDouble };
std::string ConvertJson(ConvertFrom from, std::string_view text);

}  // namespace page
