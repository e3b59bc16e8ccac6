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
// It never ends the process: a failure throws FileError after removing the temporary.
// The programs (console/output_file.h) end with their line; the R package leaves the
// signal handling to R (it has its own for Ctrl-C, and its writes are short).
#pragma once

#include <cstdio>
#include <string>

namespace neutralsim {

struct OutputFile {
    std::FILE* stream = nullptr;  // where the caller writes
    std::string name;             // as the user typed it, for messages
    // Written to a temporary that replaces `target` in the folder `folder` at the end.
    bool replaces = false;
    bool watched = false;  // the temporary is removed on a stop signal and at exit
    int folder = -1;
    std::string temporary, target;  // names within the folder
};

// Opens NAME for writing. A failure throws FileError whose message is the programs' line
// "error opening file NAME" and whose value() is the system's reason (with what was
// being opened). watch_stop_signals: remove the temporary on the stop signals and at
// exit, as a program needs; a host with its own signal handling (R) leaves it off.
OutputFile begin_output_file(const std::string& name, bool watch_stop_signals = false);
// Puts the output in place; `written` says that every write succeeded. A failed write,
// flush, close or rename throws FileError "error writing file NAME: reason", the
// previous file as it was and the temporary removed.
void finish_output_file(OutputFile& output, bool written);
// Closes an output that will not be completed and removes its temporary.
void abandon_output_file(OutputFile& output) noexcept;

}  // namespace neutralsim
