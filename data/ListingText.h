// Small text readers shared by the table reader, the conversion and the scan: numbers
// as the listing routines read them, and the 1-based forgiving Copy.
#pragma once

#include <charconv>
#include <string_view>

namespace listingText {

// A whole text of optional sign and ASCII digits; fallback otherwise.
inline int decimalOr(std::string_view s, int fallback) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return fallback;
    }
    if (s.empty()) return fallback;
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return fallback;
    return v;
}

// 1-based Copy(s, from, count) with the forgiving bounds of the listing routines.
inline std::string_view copyFrom(std::string_view s, int from, int count) {
    if (from < 1) from = 1;
    if (count <= 0 || from > static_cast<int>(s.size())) return {};
    return s.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
}

} // namespace listingText
