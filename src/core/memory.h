// What a run that keeps a table growing with its arguments may ask of memory, checked
// before the first row is kept: a run that cannot fit is refused at once, naming what
// grows, rather than after hours of drawing or with the machine swapping.
#pragma once

#include <string>

namespace neutralsim {

// The machine's physical memory in bytes; 0 when the system does not say.
double physical_memory_bytes();

// Bytes as a message shows them: "780 MB", "24.3 GB".
std::string shown_bytes(double bytes);

// Whether `bytes` fit in the machine's memory (true when the system does not say).
bool fits_in_memory(double bytes);

}  // namespace neutralsim
