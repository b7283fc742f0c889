// Filter used by tools/verify_floats.py: reads batches of doubles from stdin (an 8-byte count, then
// the doubles) and answers each batch with an 8-byte length and the texts of format_float, one per
// line. Built against the writer's sources directly, so no Python is involved.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ser/float_format.cpp"
#include "ser/float_tables.cpp"
#include "ser/shortest_decimal.cpp"

int main() {
    std::vector<double> values;
    std::vector<char> text;
    uint64_t count;
    while (std::fread(&count, 8, 1, stdin) == 1) {
        values.resize(count);
        if (std::fread(values.data(), 8, count, stdin) != count) return 1;
        text.resize(count * (dralix::FLOAT_TEXT_MAX + 1));
        size_t length = 0;
        for (double x : values) {
            length += dralix::format_float(x, text.data() + length);
            text[length++] = '\n';
        }
        const uint64_t header = length;
        std::fwrite(&header, 8, 1, stdout);
        std::fwrite(text.data(), 1, length, stdout);
        std::fflush(stdout);
    }
    return 0;
}
