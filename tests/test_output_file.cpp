#include "console/output_file.h"
#include "neutralsim/errors.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace neutralsim;
using namespace neutralsim::console;

namespace {
// Each test works in a folder of its own, removed afterwards.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/test_output_file.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { (void)!std::system(("rm -rf '" + folder_ + "'").c_str()); }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        std::FILE* file = std::fopen(path(name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }

    std::string read(const std::string& name) const {
        std::FILE* file = std::fopen(path(name).c_str(), "r");
        if (file == nullptr) return "(missing)";
        std::string text;
        for (int c = std::getc(file); c != EOF; c = std::getc(file)) text.push_back(static_cast<char>(c));
        std::fclose(file);
        return text;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        DIR* dir = opendir(folder_.c_str());
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(name);
        }
        closedir(dir);
        std::sort(found.begin(), found.end());
        return found;
    }

    mode_t mode(const std::string& name) const {
        struct stat info;
        return stat(path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

    // Opens NAME, writes TEXT and puts it in place.
    void replace(const std::string& name, const std::string& text) const {
        OutputFile out = open_output_file(path(name));
        std::fputs(text.c_str(), out.stream);
        commit_output_file(out, true);
    }

    std::string folder_;
};

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
}  // namespace

// Until the output is complete, the name holds the previous file and the new one is a
// temporary beside it; afterwards the name holds the new file and nothing else is left.
TEST_F(OutputFileTest, NameHoldsThePreviousFileUntilTheNewOneIsComplete) {
    write("report.txt", "OLD\n");
    OutputFile out = open_output_file(path("report.txt"));
    EXPECT_TRUE(out.replaces);
    std::fputs("NEW\n", out.stream);
    std::fflush(out.stream);
    EXPECT_EQ(read("report.txt"), "OLD\n");
    const std::vector<std::string> during = names();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(starts_with(during[1], "report.txt.partial-")) << during[1];
    EXPECT_EQ(read(during[1]), "NEW\n");
    commit_output_file(out, true);
    EXPECT_EQ(read("report.txt"), "NEW\n");
    EXPECT_EQ(names(), std::vector<std::string>{"report.txt"});
}

TEST_F(OutputFileTest, NewFileGetsTheUsualPermissions) {
    const mode_t previous = umask(027);
    replace("new.txt", "x\n");
    umask(previous);
    EXPECT_EQ(read("new.txt"), "x\n");
    EXPECT_EQ(mode("new.txt"), 0640u);
}

TEST_F(OutputFileTest, ExistingFileKeepsItsPermissions) {
    for (const mode_t kept : {0600, 0640, 0664, 0755, 04750}) {
        write("kept.txt", "OLD\n");
        ASSERT_EQ(chmod(path("kept.txt").c_str(), kept), 0);
        replace("kept.txt", "NEW\n");
        EXPECT_EQ(read("kept.txt"), "NEW\n") << std::oct << kept;
        EXPECT_EQ(mode("kept.txt"), kept) << std::oct << kept;
    }
}

// A symbolic link is followed to the file it names, which is replaced; the link stays.
TEST_F(OutputFileTest, LinkStaysAndItsFileIsReplaced) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    struct Case {
        const char* link;
        const char* points_to;
        const char* file;  // where the text must land
        const char* previous;
    } cases[] = {
        {"link.txt", "real.txt", "real.txt", "OLD\n"},
        {"into-sub.txt", "sub/real.txt", "sub/real.txt", "OLD\n"},
        {"sub/up.txt", "../up-real.txt", "up-real.txt", "OLD\n"},
        {"dangling.txt", "sub/not-yet.txt", "sub/not-yet.txt", nullptr},
        {"chain.txt", "link.txt", "real.txt", "OLD\n"},  // a link to a link
    };
    for (const Case& c : cases) {
        if (c.previous) write(c.file, c.previous);
        ASSERT_EQ(symlink(c.points_to, path(c.link).c_str()), 0) << c.link;
        replace(c.link, std::string("NEW via ") + c.link + "\n");
        EXPECT_EQ(read(c.file), std::string("NEW via ") + c.link + "\n") << c.link;
        char target[256] = {};
        ASSERT_GT(readlink(path(c.link).c_str(), target, sizeof target - 1), 0) << c.link << " is no longer a link";
        EXPECT_STREQ(target, c.points_to);
    }
    for (const std::string& name : names()) EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

// Devices and other files that are not regular are written directly, as before.
TEST_F(OutputFileTest, DeviceIsWrittenDirectly) {
    for (const char* device : {"/dev/null", "/dev/stdout"}) {
        OutputFile out = open_output_file(device);
        EXPECT_FALSE(out.replaces) << device;
        commit_output_file(out, true);
    }
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    OutputFile out = open_output_file(path("fifo"));
    EXPECT_FALSE(out.replaces);
    std::fputs("through\n", out.stream);
    commit_output_file(out, true);
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer - 1), 8);
    EXPECT_STREQ(buffer, "through\n");
    close(reader);
}

// Each failure to open gives the system's reason on standard error (the line on
// standard output is checked by the end-to-end cases).
TEST_F(OutputFileTest, FailureToOpenSaysWhy) {
    write("plain.txt", "OLD\n");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    struct Case {
        std::string name;
        std::string reason;  // a regular expression for standard error
    } cases[] = {
        {path("nofolder/report.txt"), "^cannot open the folder .*/nofolder: No such file or directory\n$"},
        {path("plain.txt/report.txt"), "^cannot open .*/plain.txt/report.txt: Not a directory\n$"},
        {path(std::string(300, 'n')), "^cannot open .*/n+: File name too long\n$"},
        {folder_, "^cannot open .*: Is a directory\n$"},
        {path("sub/"), "^cannot open .*/sub/: Is a directory\n$"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(open_output_file(c.name), ::testing::ExitedWithCode(1), c.reason) << c.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"plain.txt", "sub"}));
}

// A failed write ends the program with the previous file as it was and no temporary.
TEST_F(OutputFileTest, FailedWriteLeavesThePreviousFile) {
    write("report.txt", "OLD\n");
    EXPECT_EXIT(
        {
            OutputFile out = open_output_file(path("report.txt"));
            std::fputs("HALF", out.stream);
            errno = ENOSPC;
            commit_output_file(out, false);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read("report.txt"), "OLD\n");
    EXPECT_EQ(names(), std::vector<std::string>{"report.txt"});
}

// Any exit before the output is complete removes the temporary.
TEST_F(OutputFileTest, ExitBeforeTheEndRemovesTheTemporary) {
    write("report.txt", "OLD\n");
    EXPECT_EXIT(
        {
            OutputFile out = open_output_file(path("report.txt"));
            std::fputs("HALF", out.stream);
            std::fflush(out.stream);
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read("report.txt"), "OLD\n");
    EXPECT_EQ(names(), std::vector<std::string>{"report.txt"});
}

// The same writer for a caller that must not end the process (the R package): failures
// are thrown with the programs' lines, the previous file stays and no temporary is left.
TEST_F(OutputFileTest, WithoutEndingTheProcessFailuresAreThrownAndLeaveNothing) {
    write("out.txt", "previous");
    {
        OutputFile output = begin_output_file(path("out.txt"));
        std::fputs("new", output.stream);
        finish_output_file(output, true);
    }
    EXPECT_EQ(read("out.txt"), "new");

    {  // a write that failed: the previous file stays, the temporary goes
        OutputFile output = begin_output_file(path("out.txt"));
        std::fputs("half", output.stream);
        errno = ENOSPC;
        try {
            finish_output_file(output, false);
            ADD_FAILURE() << "a failed write was not thrown";
        } catch (const FileError& failure) {
            EXPECT_EQ(std::string(failure.what()), "error writing file " + path("out.txt") + ": No space left on device");
        }
    }
    EXPECT_EQ(read("out.txt"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});

    {  // abandoned: nothing changes
        OutputFile output = begin_output_file(path("out.txt"));
        std::fputs("never", output.stream);
        abandon_output_file(output);
    }
    EXPECT_EQ(read("out.txt"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});

    try {  // a folder that does not exist
        begin_output_file(path("missing/out.txt"));
        ADD_FAILURE() << "a missing folder was not thrown";
    } catch (const FileError& failure) {
        EXPECT_EQ(std::string(failure.what()), "error opening file " + path("missing/out.txt"));
        EXPECT_EQ(failure.value(), "cannot open the folder " + path("missing") + ": No such file or directory");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}
