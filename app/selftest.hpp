#pragma once

namespace orv {

// Checks that the components this build needs can be loaded, one line per
// component, then the logo and the PDF browser; 0 when every required one
// loaded, else 1.
int selftest();

}  // namespace orv
