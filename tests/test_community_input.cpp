#include "analyses/community_input/community_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "neutralsim/errors.h"
#include "text_stream.h"

using namespace neutralsim;

namespace {
using neutralsim::CommunityInput;
using neutralsim::CommunityInputOptions;

CommunityInput read_text(const std::string& text, const CommunityInputOptions& options = {}) {
    std::FILE* in = stream_of(text);
    try {
        CommunityInput input = neutralsim::read_community_input(in, options);
        std::fclose(in);
        return input;
    } catch (...) {
        std::fclose(in);
        throw;
    }
}

std::string refusal_of(const std::string& text, const CommunityInputOptions& options = {}) {
    try {
        read_text(text, options);
    } catch (const neutralsim::DataError& error) {
        return error.what();
    }
    return "(accepted)";
}

const std::string expected = std::string("; ") + neutralsim::expected_community_layouts;
}  // namespace

TEST(CommunityInput, ReadsEveryLayoutAndNamesIt) {
    struct Case {
        const char* name;
        std::string text;
        std::string column;
        std::vector<int32_t> abundances;
        std::vector<std::string> names;
        std::string layout;
    };
    const Case cases[] = {
        {"numbers with a count", "3\n5 2\n1\n", "", {5, 2, 1}, {}, "a count of species, then their abundances"},
        {"numbers alone", "5 2 1 0\n", "", {5, 2, 1}, {}, "abundances without a count"},
        {"header and numbers", "abundance\n5\n2\n1\n", "", {5, 2, 1}, {}, "a header line \"abundance\", then 3 abundances, one per line"},
        {"header and a leading number equal to the rest", "n\n2\n5\n1\n", "", {2, 5, 1}, {}, "a header line \"n\", then 3 abundances, one per line"},
        {"trailing commas", "5,\r\n2,\r\n1,\r\n", "", {5, 2, 1}, {}, "3 abundances, one per line"},
        {"species,count", "species,count\nAcer,5\nBetula,0\n\"Carya, L.\",2\n", "", {5, 2}, {"Acer", "Carya, L."},
         "a table with a header line, 3 rows, counts in column 2 (\"count\")"},
        {"count heading found whatever its case", "Abundance;Taxon\n5;Acer\n2;Betula\n", "", {5, 2}, {"Acer", "Betula"},
         "a table with a header line, 2 rows, counts in column 1 (\"Abundance\")"},
        {"the only column of numbers", "plot,species,trees\nA,Acer,5\nA,Betula,2\n", "", {5, 2}, {"Acer", "Betula"},
         "a table with a header line, 2 rows, counts in column 3 (\"trees\")"},
        {"count column by name", "id,dbh,stems\n1,30,5\n2,12,2\n", "STEMS", {5, 2}, {"1", "2"},
         "a table with a header line, 2 rows, counts in column 3 (\"stems\")"},
        {"count column by position, no header", "1,30,5\n2,12,2\n", "3", {5, 2}, {"1", "2"},
         "a table without a header line, 2 rows, counts in column 3"},
        {"blank-separated names and counts", "Acer rubrum  5\nBetula\t2\n", "", {5, 2}, {"Acer rubrum", "Betula"},
         "a table without a header line, 2 rows, counts in column 2"},
        {"tab-separated with a byte-order mark", "\xEF\xBB\xBFspecies\tcount\nAcer\t5\nBetula\t2\n", "", {5, 2},
         {"Acer", "Betula"}, "a table with a header line, 2 rows, counts in column 2 (\"count\")"},
        {"one column chosen by its heading", "stems\n5\n2\n", "stems", {5, 2}, {},
         "a table with a header line, 2 rows, counts in column 1 (\"stems\")"},
        {"census with a header", "species\nAcer\nBetula\nAcer\n\nAcer\n", "", {3, 1}, {"Acer", "Betula"},
         "a census with a header line \"species\", one individual per line: 4 individuals of 2 species"},
        {"census without a header", "Acer rubrum\nBetula\nAcer rubrum\n", "", {2, 1}, {"Acer rubrum", "Betula"},
         "a census, one individual per line: 3 individuals of 2 species"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommunityInputOptions options;
        options.count_column = c.column;
        const CommunityInput input = read_text(c.text, options);
        EXPECT_EQ(input.community.abundances, c.abundances);
        EXPECT_EQ(input.names, c.names);
        EXPECT_EQ(input.layout, c.layout);
        int64_t total = 0;
        for (const int32_t a : c.abundances) total += a;
        EXPECT_EQ(input.community.individuals, total);
    }
}

TEST(CommunityInput, RefusesWhatNoLayoutExplainsSayingWhatWasExpected) {
    struct Case {
        const char* name;
        std::string text;
        std::string column;
        std::string message;
    };
    const Case cases[] = {
        {"a name among numbers", "3\n5\nseven\n1\n", "", "line 3 \"seven\" is not a number" + expected},
        {"a number among names", "Acer\nBetula\n12\nAcer\nCarya\n", "", "line 3 \"12\" is a number among species names" + expected},
        {"a header alone", "abundance\n", "", "holds only the line \"abundance\"" + expected},
        {"two columns of numbers", "1,12\n2,8\n", "",
         "has several columns of numbers (1, 2): head the one with the counts \"count\", or choose it by name or position"},
        {"no column of numbers", "a,b\nx,y\n", "", "has 2 columns but none of whole numbers to read as counts" + expected},
        {"a species twice in a table", "species,count\nAcer,5\nAcer,3\n", "",
         "line 3 names species \"Acer\" again (first on line 2); a table has one row per species" + expected},
        {"a fractional count", "species,count\nAcer,2.5\n", "", "line 2, column 2 (\"count\"), \"2.5\" is not a whole number"},
        {"a negative count", "species,count\nAcer,-2\n", "", "line 2, column 2 (\"count\"), \"-2\" is negative"},
        {"a missing count", "species,count\nAcer,5\nBetula\n", "", "line 3 has 1 field, no count in column 2" + expected},
        {"a column name not in the header", "species,count\nAcer,5\n", "trees",
         "has no column named \"trees\" (its first line: \"species\", \"count\")"},
        {"a position past the last column", "species,count\nAcer,5\n", "3", "has no column 3 (its first line has 2 columns)"},
        {"only zeros", "species,count\nAcer,0\n", "", "holds no species (no abundance above 0)"},
        {"too many individuals in a table", "species,count\nAcer,200000\nBetula,50001\n", "",
         "holds more individuals than the fit handles (at most 250000 in all)"},
        {"a number's fault stays the number reader's", "3 -5 1 1", "", "entry 2 \"-5\" is negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommunityInputOptions options;
        options.count_column = c.column;
        EXPECT_EQ(refusal_of(c.text, options), c.message);
    }
}

TEST(CommunityInput, ALongLineIsRefusedWithoutReadingItWhole) {
    std::string text = "species,count\n" + std::string(200000, 'x') + ",3\n";
    EXPECT_EQ(refusal_of(text), "line 2 is longer than 65536 characters" + expected);
}

TEST(CommunityInput, FilesCarryTheirNameAndTheSystemsReason) {
    try {
        neutralsim::read_community_input_file("no-such-community.txt");
        FAIL() << "a missing file was read";
    } catch (const neutralsim::FileError& error) {
        EXPECT_STREQ(error.what(), "error opening file no-such-community.txt: No such file or directory");
        EXPECT_EQ(error.subject(), "no-such-community.txt");
        EXPECT_EQ(error.value(), "No such file or directory");
    }
    const std::string path = testing::TempDir() + "community_input_test.csv";
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::fputs("species,count\nAcer,x\n", out);
    std::fclose(out);
    try {
        neutralsim::read_community_input_file(path);
        FAIL() << "a bad count was read";
    } catch (const neutralsim::DataError& error) {
        EXPECT_EQ(std::string(error.what()), "community file " + path + " line 2, column 2 (\"count\"), \"x\" is not a number" + expected);
        EXPECT_EQ(error.subject(), path);
        EXPECT_EQ(error.value(), "x");
    }
    std::remove(path.c_str());
}
