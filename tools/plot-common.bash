# What the plot tools share, sourced by each of them (not run on its own): the command
# line, a PNG written whole or not at all, and gnuplot run on names as data.
#
# - Names never become gnuplot code. Each tool writes its gnuplot program as fixed text
#   and runs it as `gnuplot -c PROGRAM ARG...`: file names, titles and numbers reach it
#   as the string variables ARG1, ARG2, ..., which gnuplot never expands (no backquote
#   or macro substitution inside a string's value). gnuplot reads only files of the
#   tool's own work folder, by absolute names, and writes only the temporary below,
#   whose absolute name starts with "/", so that neither can be taken as a "<command"
#   or "|command" pipe.
# - The PNG is written to a temporary beside the output, OUT.partial-XXXXXX, checked
#   complete (the PNG signature first, the IEND chunk last) and renamed over OUT only
#   then: OUT holds the previous file or the whole new one, never a part. A failure, a
#   full disk or a signal (Ctrl-C, kill, a closed terminal) removes the temporary and
#   leaves OUT as it was. An output that is not a regular file (/dev/stdout, a FIFO) is
#   written directly, once the PNG is complete.
# - A name with a control character is shown escaped ("a\x0Ab.png"), so that a
#   message stays one line and no escape reaches the terminal.

# The name as a message shows it.
shown() {
    local name=$1 out="" c i
    if [[ $name != *[[:cntrl:]]* ]]; then
        printf '%s' "$name"
        return
    fi
    local LC_ALL=C
    for ((i = 0; i < ${#name}; ++i)); do
        c=${name:i:1}
        if [[ $c == [[:cntrl:]] || $c == '"' || $c == '\' ]]; then
            printf -v c '\\x%02X' "'$c"
        fi
        out+=$c
    done
    printf '"%s"' "$out"
}

# Ends the tool with one line on standard output, as the programs do, status 1.
refuse() {
    printf '%s: %s\n' "$me" "$*"
    exit 1
}

# The tool's command line: INPUT [OUT.png], or --help. Sets input and out; the default
# output is the input's name with its extension EXTENSION replaced by .png.
plot_arguments() {  # plot_arguments EXTENSION HELP_TEXT "$@"
    local extension=$1 help=$2
    shift 2
    if [[ ${1-} == --help || ${1-} == -h ]]; then
        printf '%s\n' "$help"
        exit 0
    fi
    if (($# < 1 || $# > 2)); then
        printf '%s\n' "$(head -n 1 <<<"$help")"
        exit 1
    fi
    input=$1
    out=${2:-${input%"$extension"}.png}
    [[ $out == *.png ]] || out=$out.png
    [[ -n $input ]] || refuse "the input's name is empty"
    command -v gnuplot >/dev/null || refuse "gnuplot is not installed; install the Debian package gnuplot-nox"
}

# A converter program beside the tool (installed, or in the build's bin folder, where
# the build puts the tools), or in the folder NEUTRALSIM_BIN names (the tools/ of a
# checkout next to a build of its own).
converter() {  # converter NAME: sets converter_path
    local bin=${NEUTRALSIM_BIN:-$tools}
    converter_path=$bin/$1
    [[ -x $converter_path ]] ||
        refuse "$1 is not in $(shown "$bin"); install the programs and the tools together (cmake --install), run $me from the build's bin folder, or set NEUTRALSIM_BIN to the folder of the built programs"
}

# Checks the output before any work: its folder exists and takes a new file, and it is
# not the input. Sets target (the file that receives the PNG, links followed) and work
# (a private folder removed at the end), and arranges the clean-up.
plot_prepare() {
    target=$(realpath -m -- "$out")
    local folder
    folder=$(dirname -- "$target")
    [[ -d $folder ]] || refuse "cannot write $(shown "$out"): the folder $(shown "$folder") does not exist"
    [[ -w $folder && -x $folder ]] || refuse "cannot write $(shown "$out"): the folder $(shown "$folder") takes no new file (permission denied)"
    [[ ! -d $target ]] || refuse "cannot write $(shown "$out"): it is a folder"
    if [[ -e $input && $(realpath -- "$input") == "$target" ]]; then
        refuse "the output $(shown "$out") is the input; writing it would destroy it"
    fi
    partial=""
    work=$(mktemp -d)
    trap plot_clean_up EXIT
    local signal
    for signal in HUP INT QUIT TERM; do
        trap "plot_clean_up; trap - $signal EXIT; kill -s $signal \$\$" "$signal"
    done
}

plot_clean_up() {
    [[ -n ${partial-} ]] && rm -f -- "$partial"
    [[ -n ${work-} ]] && rm -rf -- "$work"
    partial=""
}

# Whether FILE is a whole PNG: its signature first and the IEND chunk last.
whole_png() {
    [[ -s $1 && $(head -c 8 -- "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a &&
        $(tail -c 12 -- "$1" | od -An -tx1 | tr -d ' \n') == 0000000049454e44ae426082 ]]
}

# Runs the gnuplot program PROGRAM with the output file as ARG1 and ARGS after it, then
# puts the PNG in place.
plot_draw() {  # plot_draw PROGRAM ARGS...
    local program=$1
    shift
    local drawn
    if [[ -e $target && ! -f $target ]]; then
        drawn=$work/drawn.png  # a device or a FIFO: written directly once complete
    else
        partial=$(mktemp -- "$target.partial-XXXXXX") || refuse "cannot write $(shown "$out"): no temporary file can be made beside it"
        drawn=$partial
    fi
    if ! gnuplot -c "$program" "$drawn" "$@" </dev/null >"$work/gnuplot.out" 2>&1; then
        refuse "gnuplot could not draw $(shown "$out"): $(grep -v '^ *$' "$work/gnuplot.out" | tail -n 1)"
    fi
    whole_png "$drawn" || refuse "error writing file $(shown "$out"): the PNG was cut short (is the disk full?)"
    if [[ -z $partial ]]; then
        cat -- "$drawn" >"$target" 2>"$work/cat.err" || refuse "error writing file $(shown "$out"): $(cat "$work/cat.err")"
    else
        # The permissions of the file replaced, or those a new file gets.
        if [[ -f $target ]]; then
            chmod --reference="$target" -- "$partial" 2>/dev/null || true
        else
            chmod "$(printf '%o' $((0666 & ~0$(umask))))" -- "$partial"
        fi
        mv -f -- "$partial" "$target" 2>"$work/mv.err" || refuse "error writing file $(shown "$out"): $(cat "$work/mv.err")"
        partial=""
    fi
    printf '%s: wrote %s\n' "$me" "$(shown "$out")"
}
