#include "core/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/text.h"
#include "neutralsim/errors.h"

namespace neutralsim {

namespace {
// The temporary that the program must remove if it ends before the output is complete.
// A signal handler reads it, so it is process-wide plain storage, set while the
// signals are held back: the folder's descriptor and the name within it.
int pending_folder = -1;
char pending_name[NAME_MAX + 1];
volatile sig_atomic_t pending = 0;

constexpr int stop_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ, SIGABRT};
struct sigaction previous_actions[std::size(stop_signals)];

void remove_pending() {
    if (pending) unlinkat(pending_folder, pending_name, 0);
    pending = 0;
}

void stop_on_signal(int signal_number) {
    remove_pending();
    // End as the signal would have ended the program: by its default action, raised
    // again (it stays blocked until this handler returns).
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Holds the stop signals back while the pending temporary changes, so that a handler
// never sees it half set.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : stop_signals) sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void watch_for_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = stop_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : stop_signals) sigaddset(&action.sa_mask, signal_number);
    for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
        sigaction(stop_signals[i], nullptr, &previous_actions[i]);
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (previous_actions[i].sa_handler != SIG_IGN) sigaction(stop_signals[i], &action, nullptr);
    }
}

void restore_signal_actions() {
    for (std::size_t i = 0; i < std::size(stop_signals); ++i)
        sigaction(stop_signals[i], &previous_actions[i], nullptr);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link in /proc (/proc/self/fd/1, where /dev/stdout leads) stands for an open file,
// which may be a terminal or a pipe, or a file that other writers share: it is written
// through, never replaced.
bool is_in_proc(const std::string& path) {
#ifdef __linux__
    struct statfs system;
    return statfs(folder_of(path).c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
#else
    (void)path;
    return false;
#endif
}

struct Target {
    enum Kind { direct, new_file, existing_file } kind;
    std::string path;  // symbolic links followed
    struct stat info = {};
};

// What writing NAME would write to: follows symbolic links one by one (a link whose
// file does not exist yet included) to a regular file or to a name that does not exist.
// Anything else, and any name the system refuses, is written directly, so that the
// system reports on it as it always has.
Target find_target(const std::string& name) {
    std::string path = name;
    for (int link = 0; link < 40; ++link) {  // the system's own limit on a chain of links
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return {Target::direct, name};
            return {Target::new_file, path};
        }
        if (S_ISREG(info.st_mode)) return {Target::existing_file, path, info};
        if (!S_ISLNK(info.st_mode) || is_in_proc(path)) return {Target::direct, name};
        std::string points_to(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), points_to.data(), points_to.size());
        if (length <= 0 || length == static_cast<ssize_t>(points_to.size())) return {Target::direct, name};
        points_to.resize(static_cast<std::size_t>(length));
        path = points_to[0] == '/' ? points_to : folder_of(path) + "/" + points_to;
    }
    return {Target::direct, name};
}

// Six letters or digits that differ from process to process and from try to try.
std::string random_suffix(int attempt) {
    static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t x = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 static_cast<uint64_t>(attempt) << 48;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    std::string suffix;
    for (int i = 0; i < 6; ++i, x /= 62) suffix += symbols[x % 62];
    return suffix;
}

[[noreturn]] void opening_failed(const std::string& name, const std::string& reason) {
    throw FileError("error opening file " + shown_name(name), name, reason);
}

[[noreturn]] void writing_failed(const std::string& name, int error) {
    throw FileError("error writing file " + shown_name(name) + ": " + std::strerror(error), name, std::strerror(error));
}

// Removes the temporary of an output that will not be completed, and stops watching.
// Stops watching the output's temporary and closes its folder (signals held by the caller).
void release_folder(OutputFile& output) noexcept {
    if (output.watched) {
        pending = 0;
        restore_signal_actions();
    }
    close(output.folder);
    output.folder = -1;
    output.replaces = false;
    output.watched = false;
}

void forget_temporary(OutputFile& output) noexcept {
    SignalsHeld held;
    unlinkat(output.folder, output.temporary.c_str(), 0);
    release_folder(output);
}

// Creates the temporary in the target's folder; false when the output is to be written
// directly after all (an existing file in a folder that takes no new file).
bool open_replacement(const Target& target, OutputFile& output, bool watch_signals) {
    const std::string& name = output.name;
    const std::string folder = folder_of(target.path);
    output.target = base_of(target.path);
    if (output.target.empty()) return false;  // "folder/": let the system say why not
    if (target.kind == Target::existing_file) {
        // Replacing needs no right to write the file, but writing in place would: ask
        // for it, so that a file the user may not change is refused as before. Opening
        // without truncation changes nothing.
        const int file = open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (file < 0) opening_failed(name, cannot_open(name.c_str(), errno));
        close(file);
    }
    output.folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (output.folder < 0)
        opening_failed(name, "cannot open the folder " + shown_name(folder) + ": " + std::strerror(errno));

    // The temporary's name within NAME_MAX: NAME, cut if need be, then the suffix.
    const std::string marker = ".partial-";
    const std::string stem = output.target.substr(0, NAME_MAX - marker.size() - 6) + marker;
    SignalsHeld held;
    int file = -1;
    for (int attempt = 0; attempt < 100 && file < 0; ++attempt) {
        output.temporary = stem + random_suffix(attempt);
        file = openat(output.folder, output.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file < 0 && errno != EEXIST) break;
    }
    if (file < 0) {
        const int error = errno;
        close(output.folder);
        output.folder = -1;
        if (target.kind == Target::existing_file && (error == EACCES || error == EPERM)) return false;
        opening_failed(name, "cannot create a file in the folder " + shown_name(folder) + ": " + std::strerror(error));
    }
    output.replaces = true;
    if (watch_signals) {
        static bool removed_at_exit = false;
        if (!removed_at_exit) removed_at_exit = std::atexit(remove_pending) == 0;  // a failure
        watch_for_stop_signals();
        std::memcpy(pending_name, output.temporary.c_str(), output.temporary.size() + 1);
        pending_folder = output.folder;
        pending = 1;
        output.watched = true;
    }
    if (target.kind == Target::existing_file) {
        // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
        // Where the system refuses (another user's file), the file becomes the user's.
        (void)!fchown(file, target.info.st_uid, target.info.st_gid);
        fchmod(file, target.info.st_mode & 07777);
    }
    output.stream = fdopen(file, "w");
    if (output.stream == nullptr) {
        const int error = errno;
        close(file);
        forget_temporary(output);
        opening_failed(name, cannot_open(name.c_str(), error));
    }
    return true;
}

OutputFile open_output(const std::string& name, bool watch_signals) {
    OutputFile output;
    output.name = name;
    const Target target = find_target(name);
    if (target.kind != Target::direct && open_replacement(target, output, watch_signals)) return output;
    output.stream = std::fopen(name.c_str(), "w");
    if (output.stream == nullptr) opening_failed(name, cannot_open(name.c_str(), errno));
    return output;
}
}  // namespace

OutputFile begin_output_file(const std::string& name, bool watch_stop_signals) {
    return open_output(name, watch_stop_signals);
}

void finish_output_file(OutputFile& output, bool written) {
    // On disk before it takes the name: a crash of the machine right after the rename
    // must not leave the name on an empty file.
    if (output.replaces && written)
        written = std::fflush(output.stream) == 0 && fsync(fileno(output.stream)) == 0;
    const int write_error = errno;  // set by the write that failed
    const bool closed = std::fclose(output.stream) == 0;
    const int close_error = errno;
    output.stream = nullptr;
    if (!written || !closed) {
        if (output.replaces) forget_temporary(output);
        writing_failed(output.name, written ? close_error : write_error);
    }
    if (!output.replaces) return;
    SignalsHeld held;
    if (renameat(output.folder, output.temporary.c_str(), output.folder, output.target.c_str()) != 0) {
        const int error = errno;
        forget_temporary(output);
        writing_failed(output.name, error);
    }
    release_folder(output);
}

void abandon_output_file(OutputFile& output) noexcept {
    if (output.stream != nullptr) std::fclose(output.stream);
    output.stream = nullptr;
    if (output.replaces) forget_temporary(output);
}

}  // namespace neutralsim
