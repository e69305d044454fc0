/*
 * Checks the setup step that turns the platform's raw display modes into a chooser list, formats
 * its entries as text, and records the user's choice. It also checks that starting the dialog
 * toolkit leaves number printing and parsing in the C locale. build runs build_display_mode_list
 * over a vector into a heap-allocated list with room for DisplayModeList::capacity entries, and
 * sizes copies the filled entries out for comparison. The mode-list cases are parameterised, and
 * each case's description names it on failure.
 */
#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/setup.h"
#include "app/setup_dialog.h"
#include "support/case_names.h"

namespace {

using Modes = std::vector<platform::RawDisplayMode>;

std::unique_ptr<DisplayModeList> build(const Modes& modes) {
    auto list = std::make_unique<DisplayModeList>();
    build_display_mode_list(modes.data(), static_cast<int>(modes.size()), list.get());
    return list;
}

// Copies exactly count entries, so unused capacity never enters the comparison.
std::vector<DisplaySize> sizes(const DisplayModeList& list) {
    return {list.entries, list.entries + list.count};
}

struct ModeListCase {
    const char* what;
    Modes modes;
    std::vector<DisplaySize> expected;
    // An index into the built list, not into the raw modes.
    int expected_default;
};

void PrintTo(const ModeListCase& c, std::ostream* os) { *os << c.what; }

class ModeList : public testing::TestWithParam<ModeListCase> {};

TEST_P(ModeList, FiltersCollapsesAndPicksTheDefault) {
    const ModeListCase& c = GetParam();
    auto list = build(c.modes);
    EXPECT_EQ(sizes(*list), c.expected) << c.what;
    EXPECT_EQ(default_display_mode(*list), c.expected_default) << c.what;
}

// From the cases: modes whose third field is 4 are kept, while 2 and 3 are dropped. Only
// neighbouring equal sizes merge, and a dropped mode does not separate them. A later 1920x1080
// entry wins the default over an earlier one, and without any 1920x1080 the default is 0, even for
// an empty list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeList,
    testing::Values(
        ModeListCase{"refresh-rate variants of one size collapse",
                     {{1920, 1080, 4}, {1920, 1080, 4}, {1920, 1080, 4}, {1280, 720, 4}},
                     {{1920, 1080}, {1280, 720}},
                     0},
        ModeListCase{"16- and 24-bit modes never appear",
                     {{800, 600, 2}, {1024, 768, 3}, {1280, 1024, 4}, {1920, 1080, 2}},
                     {{1280, 1024}},
                     0},
        ModeListCase{"a size listed twice with another between stays twice; the later 1920x1080 is the default",
                     {{1920, 1080, 4}, {1280, 720, 4}, {1920, 1080, 4}},
                     {{1920, 1080}, {1280, 720}, {1920, 1080}},
                     2},
        ModeListCase{"a skipped 16-bit mode between two equal sizes still collapses them",
                     {{1920, 1080, 4}, {640, 480, 2}, {1920, 1080, 4}},
                     {{1920, 1080}},
                     0},
        ModeListCase{"without 1920x1080 the first entry is the default",
                     {{2560, 1440, 4}, {1280, 720, 4}, {1920, 1200, 4}},
                     {{2560, 1440}, {1280, 720}, {1920, 1200}},
                     0},
        ModeListCase{"a neighbour of the same width and another height is a size of its own",
                     {{1920, 1200, 4}, {1920, 1080, 4}, {1280, 720, 4}},
                     {{1920, 1200}, {1920, 1080}, {1280, 720}},
                     1},
        ModeListCase{"no 32-bit mode at all leaves the list empty", {{800, 600, 2}}, {}, 0}), CaseName());

TEST(ModeList, StopsAtTheCapacity) {
    Modes modes;
    // 5000 distinct widths from 640 upward, all with the kept depth, so nothing collapses and only
    // the capacity limits the list.
    for (uint32_t i = 0; i < 5000; ++i) modes.push_back({640 + i, 480, 4});
    // The only 1920x1080 comes after the cap, so the default falls back to 0.
    modes.push_back({1920, 1080, 4});
    auto list = build(modes);
    ASSERT_EQ(list->count, DisplayModeList::capacity);
    // Index 4095 is the last kept entry, with width 640 + 4095 = 4735.
    EXPECT_EQ(list->entries[4095].width, 640u + 4095u) << "the list keeps the first 4096 entries";
    EXPECT_EQ(default_display_mode(*list), 0) << "the 1920x1080 past the cap is never listed";
}

TEST(ModeList, ComboTextIsWidthXHeight) {
    char text[256];
    // 1920x1080 needs 10 bytes with its terminator, well within the 256 passed.
    format_display_mode({1920, 1080}, text, sizeof text);
    EXPECT_STREQ(text, "1920x1080");
}

TEST(SetupChoice, StartRecordsTheSelectedEntryAndBothBoxes) {
    auto list = build({{1920, 1080, 4}, {1280, 720, 4}});
    SetupChoice choice{};
    // Index 1 picks the 1280x720 entry. The two flags land in full_screen and antialias, in that
    // order.
    record_setup_choice(*list, 1, false, true, &choice);
    EXPECT_TRUE(setup_choice_made(choice));
    EXPECT_EQ(choice.size.width, 1280u);
    EXPECT_EQ(choice.size.height, 720u);
    EXPECT_FALSE(choice.full_screen);
    EXPECT_TRUE(choice.antialias);
}

TEST(SetupChoice, NoSelectionOrAnEmptyListEndsLikeACancel) {
    auto list = build({{1920, 1080, 4}});
    auto empty = build({});
    SetupChoice choice{};
    // -1 means nothing is selected. Both flags are true here, so the later check shows that they
    // were not copied.
    record_setup_choice(*list, -1, true, true, &choice);
    EXPECT_FALSE(setup_choice_made(choice)) << "nothing selected";
    // Index 0 of an empty list has no entry to record and ends the same way.
    record_setup_choice(*empty, 0, true, true, &choice);
    EXPECT_FALSE(setup_choice_made(choice)) << "empty list";
    EXPECT_FALSE(choice.full_screen) << "a cancel records nothing";
}

// Under a comma-decimal locale the dialog's toolkit would make printf write
// "0,500000" and strtod stop at the point; numbers stay in the C locale.
TEST(SetupDialogToolkit, KeepsNumbersInTheCLocale) {
    // The probe fails the test early unless this locale is installed and really uses a comma as
    // its radix character.
    const char* comma_locale = "de_DE.UTF-8";
    locale_t probe = newlocale(LC_NUMERIC_MASK, comma_locale, nullptr);
    ASSERT_NE(probe, nullptr) << comma_locale << " is not installed (locales-all)";
    ASSERT_STREQ(nl_langinfo_l(RADIXCHAR, probe), ",");
    freelocale(probe);

    // LC_ALL is set only around toolkit start-up, so the toolkit takes the comma locale from the
    // environment. It is then removed so it does not reach later tests.
    setenv("LC_ALL", comma_locale, 1);
    const bool ready = init_dialog_toolkit();
    unsetenv("LC_ALL");
    ASSERT_TRUE(ready) << "needs a display";
    // LC_MESSAGES shows the toolkit applied the user's locale, while the numeric checks below show
    // that the number format stayed C.
    EXPECT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)), comma_locale) << "the toolkit took the user's locale";

    char text[32];
    std::snprintf(text, sizeof text, "%f", 0.5);
    EXPECT_STREQ(text, "0.500000");
    char* end = nullptr;
    EXPECT_EQ(std::strtod("0.25", &end), 0.25);
    // end pointing at the empty tail shows that strtod consumed the whole string.
    EXPECT_STREQ(end, "");
    EXPECT_EQ(std::strtof("1.5", nullptr), 1.5f);
    // Resets the whole process locale so later tests start in C whatever the toolkit set.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
