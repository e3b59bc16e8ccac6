// Whether two names reach the same file: by name, through a link, or not at all.
#include "core/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace neutralsim;

TEST(Files, NamesReachTheSameFileByNameOrLink) {
    char folder_template[] = "/tmp/test_files_XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const std::string a = folder + "/a.txt", b = folder + "/b.txt", link_to_a = folder + "/link",
                      missing = folder + "/missing", a_by_another_path = folder + "/../" +
                                                                           folder.substr(folder.rfind('/') + 1) +
                                                                           "/a.txt";
    for (const std::string& name : {a, b}) {
        std::FILE* file = std::fopen(name.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    ASSERT_EQ(symlink(a.c_str(), link_to_a.c_str()), 0);
    const struct {
        std::string name, other;
        bool same;
    } cases[] = {
        {a, a, true},
        {a, link_to_a, true},
        {a, a_by_another_path, true},
        {a, b, false},
        {a, missing, false},
        {missing, a, false},
        {missing, missing, true},  // the same name, whatever it names
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_same_file(c.name, c.other), c.same) << c.name << " and " << c.other;
        if (std::FILE* open = std::fopen(c.name.c_str(), "r")) {
            EXPECT_EQ(is_same_file(open, c.name, c.other), c.same) << c.name << " (open) and " << c.other;
            std::fclose(open);
        }
    }
    for (const std::string& name : {link_to_a, a, b}) std::remove(name.c_str());
    rmdir(folder.c_str());
}
