// Names for the cases of a parameterised suite, so that every test's name is
// short, readable and the same in every build: INSTANTIATE_TEST_SUITE_P(...,
// CaseName()). A case is named by its `name` field when it has one, otherwise
// by what its PrintTo (or, for a plain number or string, gtest) prints. A case
// with neither does not compile: its name would be its bytes.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

// Text as a test name: letters and digits kept, a '-' that signs a number
// spelled "minus", every other run of characters one '_', none at either end.
inline std::string test_name_of(std::string_view text) {
    std::string name;
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool signs_a_number = c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                                    (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
        if (signs_a_number) {
            if (!name.empty()) name += '_';
            name += "minus";
            gap = true;
        } else if (std::isalnum(c) && c < 0x80) {
            if (gap && !name.empty() && name.back() != '_') name += '_';
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

template <class Case>
concept NamedCase = requires(const Case& c) { std::string_view(c.name); };

template <class Case>
concept PrintedCase = requires(const Case& c, std::ostream* os) { PrintTo(c, os); };

struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        if constexpr (NamedCase<Case>) {
            return test_name_of(info.param.name);
        } else {
            static_assert(PrintedCase<Case> || std::is_arithmetic_v<Case> || std::is_convertible_v<Case, std::string_view>,
                          "give the case a name field or a PrintTo: its test name would otherwise be its bytes");
            return test_name_of(testing::PrintToString(info.param));
        }
    }
};
