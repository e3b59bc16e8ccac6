#include "core/longcmp.h"

#include <cstdint>
#include <cstring>

namespace neutralsim {

int longcmp(const void* first, const void* second) {
    uint32_t a, b;
    std::memcpy(&a, first, 4);
    std::memcpy(&b, second, 4);
    // Within the contract both patterns lie in 0..7F800000 and the difference fits; the
    // subtraction is done unsigned so that even values outside it cannot overflow.
    return static_cast<int32_t>(b - a);
}

}  // namespace neutralsim
