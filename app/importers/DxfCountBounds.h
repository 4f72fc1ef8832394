#pragma once
// The text dxflib is given to read.  dxflib allocates arrays sized by the
// counts an entity announces (LWPOLYLINE vertices 90, SPLINE knots 72,
// control points 73 and fit points 74, LEADER vertices 76), at every
// occurrence of such a count, and hands on as many items as announced; and
// it never leaves a line longer than its line buffer.  So before it reads:
// every count of an entity, each time it is given, may not exceed the items
// the entity holds (which are bytes of the file), else the entity is taken
// out with its reason; the spline degree and the hatch counts are bounded;
// lines are cut to what dxflib reads.

#include <string>
#include <vector>

// The longest line handed to dxflib (without its line end): dxflib's
// buffer holds 1,023 characters and a longer line stops its reading for
// good without reaching the end of the stream.
constexpr size_t kDxfLineLimit = 1000;

// The bounded text; the reasons for entities taken out are appended to
// `refused` (when given), lines cut noted there too.
std::string BoundDxfCounts(const std::string& text, std::vector<std::string>* refused);
