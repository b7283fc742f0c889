#pragma once
// "00", "01", ..., "99": entry i is the two ASCII digits of i. Shared by the integer writer and the
// float writer's exponent.
#include <array>

namespace dralix {

inline constexpr std::array<char, 200> DIGIT_PAIRS = [] {
    std::array<char, 200> table{};
    for (int i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

}  // namespace dralix
