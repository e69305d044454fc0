/*
 * Checks the platform clock in three ways: a table of frame laps run through
 * round_to_common_refresh_rate, which snaps a lap to a common refresh period only when the lap
 * lies strictly inside that rate's band and otherwise returns it unchanged; clock_laptime, driven
 * by the manual clock through a first lap, a normal lap, no elapsed time and time running
 * backwards; and the steady clock read twice and converted to seconds. The laptime test switches
 * the manual clock on before clock_setup and off again at its end, so the test after it reads the
 * steady clock.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/case_names.h"

namespace {

// One table row: a label, a lap in nanoseconds, and the value the rounding must return for it.
struct RoundingCase {
    const char* what;
    uint64_t lap_ns;
    uint64_t expected_ns;
};

// Lets gtest print a failing case by its label rather than as raw bytes.
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.what; }

class RefreshRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(RefreshRounding, TakesTheFirstBandThatHoldsTheLap) {
    EXPECT_EQ(platform::round_to_common_refresh_rate(GetParam().lap_ns), GetParam().expected_ns) << GetParam().what;
}

// The edge rows show that the bands are open: 60 Hz covers 16666667 ± 1000000 exclusive, so
// 15666667 stays as it is while 15666668 snaps, and the 72 Hz band reaches only 250000 below its
// period.
INSTANTIATE_TEST_SUITE_P(
    Laps, RefreshRounding,
    testing::Values(RoundingCase{"16.2 ms is 60 Hz", 16200000, 16666667},
                    RoundingCase{"12.5 ms lies between bands", 12500000, 12500000},
                    RoundingCase{"13.9 ms is 72 Hz", 13900000, 13888889},
                    RoundingCase{"13.3 ms is 75 Hz", 13300000, 13333333},
                    RoundingCase{"12.0 ms is 85 Hz", 12000000, 11764706},
                    RoundingCase{"11.0 ms is 90 Hz", 11000000, 11111111},
                    RoundingCase{"10.2 ms is 100 Hz", 10200000, 10000000},
                    RoundingCase{"8.0 ms is 120 Hz", 8000000, 8333333},
                    RoundingCase{"7.0 ms is 144 Hz", 7000000, 6944445},
                    RoundingCase{"4.0 ms is 240 Hz", 4000000, 4166667},
                    RoundingCase{"60 Hz lower edge is outside", 15666667, 15666667},
                    RoundingCase{"60 Hz upper edge is outside", 17666667, 17666667},
                    RoundingCase{"just inside the 60 Hz lower edge", 15666668, 16666667},
                    RoundingCase{"72 Hz lower edge is outside", 13638889, 13638889},
                    RoundingCase{"240 Hz upper edge is outside", 5166667, 5166667},
                    RoundingCase{"a zero lap stays zero", 0, 0},
                    RoundingCase{"a long loading frame stays", 1500000000, 1500000000}), CaseName());

TEST(Laptime, FirstLapIsZeroThenTheDifferenceAndNeverLessThanOneNanosecond) {
    platform::clock_use_manual(true);
    platform::clock_setup();
    uint64_t last = 0;
    platform::clock_set_manual_now(5000);
    // With last still zero, the first lap reports 0 and only records now.
    EXPECT_EQ(platform::clock_laptime(&last), 0u);
    EXPECT_EQ(last, 5000u);
    platform::clock_set_manual_now(21700000);
    // 21700000 − 5000 = 21695000, and last moves on to 21700000.
    EXPECT_EQ(platform::clock_laptime(&last), 21695000u);
    EXPECT_EQ(platform::clock_laptime(&last), 1u) << "no time passed";
    platform::clock_set_manual_now(1000);
    // A now below last also gives 1, not an unsigned difference.
    EXPECT_EQ(platform::clock_laptime(&last), 1u) << "time went backwards";
    platform::clock_use_manual(false);
}

TEST(Clock, SteadyClockAdvancesAndConvertsToSeconds) {
    platform::clock_setup();
    uint64_t a = platform::clock_now();
    uint64_t b = platform::clock_now();
    // Less-or-equal, because two quick reads may return the same nanosecond.
    EXPECT_LE(a, b);
    EXPECT_DOUBLE_EQ(platform::clock_sec(16666667), 0.016666667);
}

}  // namespace
