// Rules travel with their conditions: through the editor's model (load, delete,
// save) and through the export and import of the list.
#include "platform/SjisText.h"
#include "search/PeriodicEditor.h"
#include "search/PeriodicList.h"
#include "search/PeriodicRuleFile.h"
#include "tests/support/TestPaths.h"
#include "view/MainCommands.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Sets one list of texts and one number, so comparing a loaded rule with this one notices the loss
// of either.
PeriodicRule notRerun() {
    PeriodicRule r;
    r.none = {QStringLiteral("再放送")};
    r.minLength = 30;
    return r;
}

TEST(RulesWithTheirConditions, TheEditorKeepsDeletesAndWritesThem) {
    const QString dir = freshDir();
    const QString list = dir + QStringLiteral("plumora.ini");
    const PeriodicEntries conditions{sjisFromUtf8("00ドラマ"), sjisFromUtf8("00ニュース"),
                                     sjisFromUtf8("01映画")};
    ASSERT_TRUE(SavePeriodicList(list, conditions, {"99" + sjisFromUtf8("プロ野球")}));
    // Rules are matched to conditions by position: the first stays plain, the second and third get
    // equal rules. Deleting the second must therefore leave one rule behind, not two and not none.
    ASSERT_TRUE(SaveConditionRules(list, conditions, {std::nullopt, notRerun(), notRerun()}));

    PeriodicEditorModel m;
    ASSERT_TRUE(m.load(list));
    // The "99" line saved with the list is not counted: three conditions and one such line give 3.
    ASSERT_EQ(m.count(), 3);
    EXPECT_FALSE(m.rule(0).has_value());
    EXPECT_EQ(m.rule(1), notRerun());
    // Deleting a condition takes its rule along; the others keep theirs.
    ASSERT_TRUE(m.remove(1));
    // After the removal the two remaining conditions sit at 0 and 1, so this one lands at 2. Its
    // stored text is again "00ニュース", the same as the deleted one, so a rule remembered by text
    // would come back here.
    m.addCondition(0, sjisFromUtf8("ニュース"));
    EXPECT_FALSE(m.rule(2).has_value()) << "a condition added again starts plain";
    ASSERT_TRUE(m.save(list, QStringLiteral("プロ野球")));

    PeriodicEntries c, k;
    ASSERT_TRUE(LoadPeriodicList(list, c, k));
    EXPECT_EQ(
        c, (PeriodicEntries{sjisFromUtf8("00ドラマ"), sjisFromUtf8("01映画"), sjisFromUtf8("00ニュース")}));
    // The rules come back lined up with c, the order just read from disk. "01映画" was third before
    // the deletion and is second now, so its rule has to have moved from index 2 to index 1.
    const ConditionRules back = LoadConditionRules(list, c);
    EXPECT_FALSE(back[0].has_value());
    EXPECT_EQ(back[1], notRerun());
    EXPECT_FALSE(back[2].has_value()) << "the deleted condition's rule did not come back to its namesake";
}

TEST(RulesWithTheirConditions, ExportCarriesThemAndAPlainFileImportsPlain) {
    const QString dir = freshDir();
    const QString list = dir + QStringLiteral("plumora.ini");
    const PeriodicEntries conditions{sjisFromUtf8("00ドラマ"), sjisFromUtf8("01ABC")};
    ASSERT_TRUE(SavePeriodicList(list, conditions, {}));
    // Only the first condition has a rule, so a rule shifted by one place during export or import
    // would be seen.
    ASSERT_TRUE(SaveConditionRules(list, conditions, {notRerun(), std::nullopt}));

    const QString out = dir + QStringLiteral("export.txt");
    ASSERT_TRUE(maincmd::exportPeriodicList(list, out));
    // The export file itself is the plain list, byte for byte as the list file keeps it.
    QFile a(list), b(out);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("export.rules")));

    const auto lines = maincmd::readImportFile(out);
    ASSERT_TRUE(lines.has_value());
    const auto imported = maincmd::importedConditions(*lines);
    // Takes the path of the list file, not of the rule file: the rules are looked for beside it.
    // The result has one entry per imported condition, plain ones included.
    const ConditionRules rules = maincmd::importedRules(out, imported);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], notRerun());
    EXPECT_FALSE(rules[1].has_value());

    // Without the rule file beside it the same file imports plain conditions.
    ASSERT_TRUE(QFile::remove(dir + QStringLiteral("export.rules")));
    const ConditionRules plain = maincmd::importedRules(out, imported);
    // A missing rule file still gives two entries, both sides staying the same length, so code
    // that walks conditions and rules by one index keeps working.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_FALSE(plain[0].has_value());
}

TEST(RulesWithTheirConditions, AForeignRuleFileIsNeverReplaced) {
    const QString dir = freshDir();
    const QString list = dir + QStringLiteral("plumora.ini");
    const QString rules = dir + QStringLiteral("plumora.rules");
    QFile f(rules);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Plumora Rules 2\nsomething newer\n");
    f.close();
    EXPECT_FALSE(SaveConditionRules(list, {"00A"}, {notRerun()}));
    // Saving nothing but plain conditions has to be refused as well. Clearing or deleting the rule
    // file would be the natural way to store "no rules", and that would destroy the foreign
    // content.
    EXPECT_FALSE(SaveConditionRules(list, {"00A"}, {std::nullopt}));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Plumora Rules 2\nsomething newer\n"));
}

} // namespace
