// The output file of a program, replaced whole or not at all.
//
// Both programs write their one output after all their runs, and the runs can take
// hours. Opened in place, the file would be emptied at the start, so an interrupted
// run (Ctrl-C, a kill, a closed terminal), a failure or a full disk would leave an
// empty or half-written file where the previous result was, and two runs writing one
// name at once could splice their files. So the output is written to a temporary file
// beside it, NAME.partial-XXXXXX in the same folder, and renamed over NAME only when it
// is complete, on disk and closed: NAME holds the previous file or the whole new one,
// never a part. Of two runs writing one name at once, the one that finishes last wins.
//
// - The temporary is removed whenever the program ends before the output is complete:
//   a failure (any exit before commit_output_file) or SIGHUP, SIGINT, SIGQUIT, SIGTERM,
//   SIGXFSZ or SIGABRT, by which the program then still ends. A signal that the program
//   was started ignoring (nohup) stays ignored. Only SIGKILL or a crash of the machine
//   can leave a temporary, under that telling name.
// - A NAME that is a symbolic link: the file it points to is replaced, the link stays.
// - A file that exists keeps its permission bits (and its owner and group, where the
//   system lets the program set them). Other hard links to it keep the old contents.
// - An output that is not a regular file (a device such as /dev/full or /dev/stdout, a
//   FIFO) is written directly, as there is no file to replace. So is an existing file
//   in a folder where no new file may be created; it is emptied when opened, as before.
//
// A program has one output at a time.
//
// The same writer serves a caller that must not end the process (the R package): it
// throws OutputFileFailure instead, removes the temporary itself, and leaves the signal
// handling to its host (R has its own for Ctrl-C, and its writes are short).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

struct OutputFile {
    std::FILE* stream = nullptr;  // where the caller writes
    std::string name;             // as the user typed it, for messages
    // Written to a temporary that replaces `target` in the folder `folder` at the end.
    bool replaces = false;
    bool watched = false;  // the temporary is removed on a stop signal and at exit
    int folder = -1;
    std::string temporary, target;  // names within the folder
};

// Why an output could not be opened or written: what() is the programs' line ("error
// opening file NAME" or "error writing file NAME: reason"); `reason` is the system's
// reason for a failed opening (with what was being opened), empty otherwise.
class OutputFileFailure : public std::runtime_error {
public:
    OutputFileFailure(const std::string& line, std::string reason)
        : std::runtime_error(line), reason(std::move(reason)) {}
    std::string reason;
};

// As open_output_file, without signal handling: throws OutputFileFailure.
OutputFile begin_output_file(const std::string& name);
// As commit_output_file: throws OutputFileFailure, the previous file as it was and the
// temporary removed.
void finish_output_file(OutputFile& output, bool written);
// Closes an output that will not be completed and removes its temporary.
void abandon_output_file(OutputFile& output) noexcept;

// Opens NAME for writing (the point at which the programs have always opened their
// output). When that fails, ends the program with "error opening file NAME" on standard
// output and the system's reason on standard error.
OutputFile open_output_file(const std::string& name);

// Puts the output in place; `written` says that every write succeeded. A failed write,
// flush or close ends the program with "error writing file NAME: reason", the previous
// file as it was and the temporary removed.
void commit_output_file(OutputFile& output, bool written);
