// Float and wide-integer conversions shared by the effects and the driver. Conversions to the
// nearest integer round halves to even (the default rounding mode); values a plain conversion
// would leave undefined (NaN, beyond the int32 range) are pinned instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Nearest integer, halves to even; NaN gives 0, values beyond the range the nearest int32 limit.
inline int32_t RoundToInt(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::nearbyint(value);
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

// A 64-bit intermediate held to the int32 range.
inline int32_t ClampToInt(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
