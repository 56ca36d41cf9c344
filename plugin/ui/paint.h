// The editor's colours and the few drawing steps every widget shares (Cairo, in editor units:
// DGL scales the whole drawing by the host's factor).
#pragma once

#include <cairo.h>

#include <string_view>

namespace vorn::ui {

struct Colour {
  double r, g, b;
};

inline constexpr Colour background{0.114, 0.125, 0.141};  // the window behind the sections
inline constexpr Colour panel{0.165, 0.180, 0.204};       // a section's box
inline constexpr Colour screen{0.071, 0.078, 0.090};      // behind a picture
inline constexpr Colour grid{0.235, 0.255, 0.286};        // a picture's guide lines
inline constexpr Colour title{0.855, 0.870, 0.890};       // section titles
inline constexpr Colour label{0.690, 0.715, 0.750};       // knob labels and value texts
inline constexpr Colour track{0.290, 0.310, 0.345};       // a knob's unlit arc
inline constexpr Colour accent{0.910, 0.640, 0.240};      // a knob's value, the curves
inline constexpr Colour accent2{0.400, 0.720, 0.880};     // a second curve, the meter

void setColour(cairo_t* cr, Colour c, double alpha = 1.0);

// Text with its centre on x and its baseline on y, at size (editor units).
void centredText(cairo_t* cr, std::string_view text, double x, double y, double size);
// Text starting at x, baseline on y.
void leftText(cairo_t* cr, std::string_view text, double x, double y, double size);
// The width text would take at size.
double textWidth(cairo_t* cr, std::string_view text, double size);

// A rectangle with rounded corners of radius r.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

}  // namespace vorn::ui
