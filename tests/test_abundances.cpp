#include "neutralsim/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "neutralsim/errors.h"
#include "text_stream.h"

using namespace neutralsim;

namespace {
std::string refusal_of(const std::string& text) {
    std::FILE* in = stream_of(text);
    std::string message = "(accepted)";
    try {
        read_community(in);
    } catch (const DataError& error) {
        message = error.what();
    }
    std::fclose(in);
    return message;
}
}  // namespace

TEST(CommunityFile, ReadsBothLayouts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int32_t> abundances;
        bool counted;
    } cases[] = {
        {"count file", "3\n5\n2\n1\n", {5, 2, 1}, true},
        {"list", "5\n2\n1\n", {5, 2, 1}, false},
        {"list whose first equals the rest's count reads as a count", "2\n7\n1\n", {7, 1}, true},
        {"zeros counted by the count, then ignored", "4 3 0 2 0", {3, 2}, true},
        {"zeros in a list", "0 3 2", {3, 2}, false},
        {"metacommunity-style values", "2\n12.000000\n3.000000\n", {12, 3}, true},
        {"sign and bare point", "+4 3. 1", {4, 3, 1}, false},
        {"CR LF and tabs", "2\r\n4\t\r\n1\r\n", {4, 1}, true},
        {"one species", "7", {7}, false},
        {"at the limit", "2 249999 1", {249999, 1}, true},
    };
    for (const Case& c : cases) {
        std::FILE* in = stream_of(c.text);
        const ObservedCommunity community = read_community(in);
        std::fclose(in);
        EXPECT_EQ(community.abundances, c.abundances) << c.name;
        EXPECT_EQ(community.counted, c.counted) << c.name;
        int64_t total = 0;
        for (const int32_t n : c.abundances) total += n;
        EXPECT_EQ(community.individuals, total) << c.name;
    }
}

TEST(CommunityFile, RefusesWithOneLine) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "is empty; it must hold the abundances of the species"},
        {" \n\r\n", "is empty; it must hold the abundances of the species"},
        {"3 5 x 1", "entry 3 \"x\" is not a number"},
        {"3 5 2,5 1", "entry 3 \"2,5\" is not a number"},
        {"2 5 nan", "entry 3 \"nan\" is not a number"},
        {"2 5 inf", "entry 3 \"inf\" is not a number"},
        {"3 5 -2 1", "entry 3 \"-2\" is negative"},
        {"2 5 -3.0", "entry 3 \"-3.0\" is negative"},
        {"2 5 -0.5", "entry 3 \"-0.5\" is negative"},
        {"-1 4 4", "entry 1 \"-1\" is negative"},
        {"3 5 2.5 1", "entry 3 \"2.5\" is not a whole number written in digits"},
        {"2 5 12.50", "entry 3 \"12.50\" is not a whole number written in digits"},
        {"3 5 1e3 1", "entry 3 \"1e3\" is not a whole number written in digits"},
        {"0", "holds no species (no abundance above 0)"},
        {"0 0 0", "holds no species (no abundance above 0)"},
        {"2 99999999999 1", "entry 2 \"99999999999\" is more individuals than the fit handles (at most 250000 in all)"},
        {"2 200000 50001", "holds more individuals than the fit handles (at most 250000 in all)"},
        {"250001", "holds more individuals than the fit handles (at most 250000 in all)"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_of(c.text), c.message) << c.text;
}

TEST(CommunityValues, SameChecksOnNumbers) {
    const ObservedCommunity community = community_of({1.0, 0.0, 3.0});
    EXPECT_EQ(community.abundances, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(community.individuals, 4);
    struct Case {
        std::vector<double> values;
        std::string message;
    } cases[] = {
        {{2.0, 2.5}, "value 2 (2.5) is not a whole number"},
        {{-1.0}, "value 1 (-1) is negative"},
        {{NAN}, "value 1 (nan) is not a number"},
        {{}, "holds no species (no abundance above 0)"},
        {{0.0, 0.0}, "holds no species (no abundance above 0)"},
        {{1e9}, "value 1 (1000000000) is more individuals than the fit handles (at most 250000 in all)"},
        {{INFINITY}, "value 1 (inf) is more individuals than the fit handles (at most 250000 in all)"},
        {{200000.0, 50001.0}, "holds more individuals than the fit handles (at most 250000 in all)"},
    };
    for (const Case& c : cases) {
        std::string message = "(accepted)";
        try {
            community_of(c.values);
        } catch (const DataError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
    }
}
