// The periodic list file on any bytes: no crash; an accepted file gives conditions that all begin
// with 00 or 01 and keywords that do not, and saving what was read reads back the same lists.
// In memory: the file routines only read and write the whole bytes.
#include "search/PeriodicList.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PeriodicEntries conditions = {"00sentinel"}, keywords = {"99sentinel"};
    if (!ParsePeriodicList(bytes, conditions, keywords)) {
        if (conditions != PeriodicEntries{"00sentinel"} || keywords != PeriodicEntries{"99sentinel"})
            std::abort();
        return 0;
    }
    for (const std::string& c : conditions)
        if (!IsPeriodicCondition(c)) std::abort();
    for (const std::string& k : keywords)
        if (IsPeriodicCondition(k)) std::abort();
    const std::string saved = PeriodicListText(conditions, keywords);
    PeriodicEntries c2, k2;
    if (!ParsePeriodicList(saved, c2, k2) || c2 != conditions || k2 != keywords) std::abort();
    return 0;
}
