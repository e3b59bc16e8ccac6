#include "core/memory.h"

#include <unistd.h>

#include <cstdio>

namespace neutralsim {

double physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0.0;
    return static_cast<double>(pages) * static_cast<double>(page_size);
}

std::string shown_bytes(double bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    int unit = 0;
    while (bytes >= 1000.0 && unit < 5) bytes /= 1000.0, ++unit;
    char text[48];
    std::snprintf(text, sizeof text, unit == 0 || bytes >= 100.0 ? "%.0f %s" : "%.3g %s", bytes, units[unit]);
    return text;
}

bool fits_in_memory(double bytes) {
    const double physical = physical_memory_bytes();
    return physical == 0.0 || bytes <= physical;
}

}  // namespace neutralsim
