#include "data/qNString.h"

#include <stdexcept>

std::string TrimBlanks(std::string_view s) { return std::string(s); }
bool IsTrailByte(std::string_view s, int i) {
    if (i < 1 || static_cast<size_t>(i) > s.size()) throw std::out_of_range("Illegal Index");
    return false;
}
std::string ToUniCase(std::string_view s) { return std::string(s); }
std::string ToZenkaku(std::string_view s) { return std::string(s); }
std::string ToHankaku(std::string_view s) { return std::string(s); }
std::uint16_t JisToSjis(std::uint16_t jis) { return jis; }
std::uint16_t SjisToJis(std::uint16_t sjis) { return sjis; }
std::string JisTextToSjis(std::string_view t) { return std::string(t); }
std::string JisLineToSjis(std::string_view line) { return std::string(line); }
