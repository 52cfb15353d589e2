// The rule file on any bytes: no crash; what an accepted file gives is written and read back
// the same; rules attach to existing conditions only, at most one to each; every rule can be made
// ready for matching (a regex that does not compile switches its rule off).
#include "FuzzCheck.h"
#include "platform/SjisText.h"
#include "search/PeriodicRuleFile.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<StoredRule> rules{{QStringLiteral("00sentinel"), 0, 1, {}}};
    if (!ParsePeriodicRules(bytes, rules)) {
        FUZZ_CHECK(rules.size() == 1 && rules[0].anchor == QStringLiteral("00sentinel"));
        return 0;
    }
    for (const StoredRule& s : rules)
        FUZZ_CHECK(!s.anchor.isEmpty() && s.occurrence >= 0 && s.occurrence < s.count);
    std::vector<StoredRule> back;
    FUZZ_CHECK(ParsePeriodicRules(PeriodicRulesText(rules), back));
    FUZZ_CHECK(back == rules);

    PeriodicEntries conditions{"00A", "01B", "00A"};
    for (const StoredRule& s : rules)
        conditions.push_back(NormalisePeriodicEntry(qStringToSjis(s.anchor)));
    const ConditionRules attached = AttachRules(conditions, rules);
    FUZZ_CHECK(attached.size() == conditions.size());
    const RuleRow row{12, "NHK", "2026/05/11 22:00", "2026/05/11 23:00", "A", "B"};
    for (const auto& rule : attached)
        if (rule) {
            const RuleMatcher m(*rule, 1);
            if (rule->regex.isEmpty()) (void)m.accepts(row);
        }
    return 0;
}
