// What the fuzz targets share: the input as text, its first line apart from
// the rest, and a check that stops the run with a message when a property
// of a reader does not hold (libFuzzer then keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input's first line (up to the first LF, without it) and the rest.
struct Parts {
    std::string_view first;
    std::string_view rest;
};
inline Parts first_line(std::string_view text) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return {text, {}};
    return {text.substr(0, lf), text.substr(lf + 1)};
}

// The input cut at its first zero byte into two texts (the second empty
// when there is none).
inline Parts first_zero(std::string_view text) {
    std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos) return {text, {}};
    return {text.substr(0, zero), text.substr(zero + 1)};
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::fuzz::fail(#cond, __FILE__, __LINE__))
