# Machinery of the Windows end-to-end tests, sourced by each tests/e2e/*-wine.sh
# (POSIX sh): a private X display, a fresh Wine prefix in a temporary folder,
# and a runner that hands one scenario to the test driver and reports "ok" or
# "not ok".
#
# Every script opens the same way, and each runs alone (sh tests/e2e/X-wine.sh):
#     set -eu
#     E2E_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
#     . "$E2E_ROOT/tests/e2e/lib.sh"
#     e2e_setup
# then calls e2e_scenario for each scenario, then e2e_finish. e2e_setup gives
# it the names every script uses: $work (the e2e folder, C:\e2e as $win),
# $sfx (marlup-sfx), $stub (the stub, $E2E_STUB) and $caption (the
# self-extractors' caption).
#
# Which stub: E2E_ARCH=pe32 (the default) is the product, marlupsfx.exe, run
# by Debian's 32-bit Wine through qemu-i386 (tests/e2e/pe32/setup.sh makes
# that possible, as root; make test runs it). E2E_ARCH=pe32+ is the PE32+
# build, marlupsfx64.exe, under wine64: faster, and only a second vehicle.
# Either way the test driver is the PE32+ wintest-driver.exe in the same
# prefix; it finds and presses the windows of a 32-bit program just as well.
# A script that needs both sets E2E_ARCH before sourcing this file and runs
# a second script for the other one.

E2E_BIN=${E2E_BIN:-$E2E_ROOT/build/bin}
# The Windows test programs (the driver, the archive tool's stand-in) are
# kept apart from the product.
E2E_TEST_BIN=${E2E_TEST_BIN:-$E2E_ROOT/build/test-bin}
E2E_DRIVER=${E2E_DRIVER:-$E2E_TEST_BIN/wintest-driver.exe}
E2E_ARCH=${E2E_ARCH:-pe32}
case $E2E_ARCH in
    pe32) E2E_STUB=${E2E_STUB:-$E2E_BIN/marlupsfx.exe} ;;
    pe32+) E2E_STUB=${E2E_STUB:-$E2E_BIN/marlupsfx64.exe} ;;
    *) echo "run-wine: E2E_ARCH is pe32 or pe32+, not $E2E_ARCH" >&2; exit 1 ;;
esac
E2E_STUB_NAME=$(basename "$E2E_STUB")
# Where tests/e2e/pe32/setup.sh built the library that mends qemu-user for
# 32-bit Wine.
E2E_PE32_DIR=${E2E_PE32_DIR:-$E2E_ROOT/build/pe32}
# The longest one of the driver's waits may take (a box, a window, an exit):
# an emulated program on a busy machine needs longer than a native one. A
# wait only takes that long when it fails.
if [ "$E2E_ARCH" = pe32 ]; then
    E2E_WAIT_SECONDS=${E2E_WAIT_SECONDS:-90}
else
    E2E_WAIT_SECONDS=${E2E_WAIT_SECONDS:-20}
fi
export E2E_WAIT_SECONDS
# The longest one scenario may take, whatever the driver does: this only
# guards against a hung Wine.
E2E_SCENARIO_LIMIT=${E2E_SCENARIO_LIMIT:-$((E2E_WAIT_SECONDS * 6))}

e2e_failures=0
e2e_count=0
e2e_tmp=
e2e_xvfb_pid=

e2e_die() {
    echo "run-wine: $*" >&2
    exit 1
}

# wine64 is a loader of its own on Debian (/usr/lib/wine/wine64). It starts
# the 64-bit driver; when the driver starts a 32-bit program, Wine execs the
# 32-bit loader beside it (/usr/lib/wine/wine), which qemu-i386 runs.
e2e_find_wine() {
    WINE=$(command -v wine64 || true)
    [ -n "$WINE" ] || { [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64; } || WINE=$(command -v wine || true)
    [ -n "$WINE" ] || e2e_die "no wine64: install the wine64 package (make build does)"
    WINESERVER=$(command -v wineserver || true)
    [ -n "$WINESERVER" ] || { [ -x /usr/lib/wine/wineserver ] && WINESERVER=/usr/lib/wine/wineserver; } ||
        e2e_die "no wineserver"
    export WINELOADER="$WINE"
    [ "$E2E_ARCH" = pe32 ] && e2e_find_wine32
    return 0
}

# 32-bit Wine through qemu-i386: the loader, the binfmt entry and the library
# must be there (tests/e2e/pe32/setup.sh). The library reaches only emulated
# processes (qemu sets it in their environment), and their children inherit
# it; "$LIB" is expanded by the dynamic loader, so the 64-bit programs that
# 32-bit ones start find the empty twin.
e2e_find_wine32() {
    setup_hint="run tests/e2e/pe32/setup.sh as root (make test does)"
    [ -x /usr/lib/wine/wine ] || e2e_die "no 32-bit Wine (wine32:i386): $setup_hint"
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] || e2e_die "i386 programs cannot run (no qemu-i386 binfmt entry): $setup_hint"
    [ -e "$E2E_PE32_DIR/lib/i386-linux-gnu/wine-qemu-fsfix.so" ] || e2e_die "no $E2E_PE32_DIR/lib: $setup_hint"
    # shellcheck disable=SC2016 # $LIB is for the dynamic loader
    case $E2E_PE32_DIR in
        *[' ,:']*) e2e_die "$E2E_PE32_DIR: the library's folder may hold no blank, comma or colon" ;;
    esac
    QEMU_SET_ENV="LD_PRELOAD=$E2E_PE32_DIR/"'$LIB'"/wine-qemu-fsfix.so"
    export QEMU_SET_ENV
}

# Xvfb picks a free display itself and says which (-displayfd), so that two
# runs at the same time never race for one.
e2e_start_display() {
    command -v Xvfb >/dev/null || e2e_die "no Xvfb: install the xvfb package (make build does)"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$e2e_tmp/display" 2>"$e2e_tmp/xvfb.log" &
    e2e_xvfb_pid=$!
    tries=0
    while [ ! -s "$e2e_tmp/display" ]; do
        kill -0 "$e2e_xvfb_pid" 2>/dev/null || { cat "$e2e_tmp/xvfb.log" >&2; e2e_die "Xvfb did not start"; }
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || e2e_die "Xvfb gave no display number"
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$e2e_tmp/display")
    export DISPLAY
}

# A fresh prefix per run: nothing from an earlier run or from the machine's
# own Wine set-up can change what the program sees. No Mono or Gecko: their
# installers would ask on the first start.
e2e_start_prefix() {
    export WINEPREFIX="$e2e_tmp/prefix"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    started=$(date +%s)
    e2e_copy_template_prefix || { rm -rf "$WINEPREFIX"; e2e_make_prefix; }
    # Drive C: carries the label of disk 1 of a disk set, so that disk sets
    # find their first disk without a prompt; nothing else reads labels. Wine
    # reads a drive's label once, when its services start.
    printf 'PKBACK# 001\n' >"$WINEPREFIX/drive_c/.windows-label"
    # One server for every scenario, up before the first program: a server
    # that ends between two scenarios costs seconds to bring back.
    "$WINESERVER" -p >/dev/null 2>&1
    "$WINE" wineboot >>"$e2e_tmp/wineboot.log" 2>&1 || {
        cat "$e2e_tmp/wineboot.log" >&2
        e2e_die "wineboot failed"
    }
    echo "# Wine prefix ready in $(($(date +%s) - started)) s"
    E2E_WORK="$WINEPREFIX/drive_c/e2e"
    E2E_WORK_WIN='C:\e2e'
    mkdir -p "$E2E_WORK"
}

# e2e_make_prefix: a new prefix in $WINEPREFIX, set up for the tests.
e2e_make_prefix() {
    mkdir -p "$WINEPREFIX/drive_c"
    "$WINE" wineboot -i >"$e2e_tmp/wineboot.log" 2>&1 || {
        cat "$e2e_tmp/wineboot.log" >&2
        e2e_die "wineboot failed"
    }
    # Wine waits up to 2 s for a window manager to confirm that a window it
    # manages has gone; this display has none, so every closed box would cost
    # 2 s. Windows that Wine does not hand to a window manager close at once.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >>"$e2e_tmp/wineboot.log" 2>&1 || e2e_die "cannot configure Wine"
    # Wine's own fonts (Debian's fonts-wine): this Wine looks for them
    # beside its loader, where Debian does not put them, so without a copy
    # in the Windows font folder Marlett is missing (a title bar's close box
    # is drawn as the letter "r") and dialogs get a stand-in for MS Sans Serif.
    [ -d /usr/share/wine/fonts ] || e2e_die "no Wine fonts: install the fonts-wine package (make test does)"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" || e2e_die "cannot copy Wine's fonts"
    # No crash debugger, in both registry views: winedbg cannot attach to an
    # emulated process and would hang; a crash ends the program instead, and
    # the scenario fails on its exit status.
    for debugger_key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
        "$WINE" reg add "$debugger_key" /v Debugger /t REG_SZ /d "" /f >>"$e2e_tmp/wineboot.log" 2>&1 &&
            "$WINE" reg add "$debugger_key" /v Auto /t REG_SZ /d 1 /f >>"$e2e_tmp/wineboot.log" 2>&1 ||
            e2e_die "cannot turn the crash debugger off"
    done
    "$WINESERVER" -w >/dev/null 2>&1 || true
}

# With 32-bit Wine installed a new prefix also prepares its 32-bit side
# through qemu: 25 to 40 s (minutes on a busy machine), and it holds 1.2 GB of
# system libraries. So one is made, never used, in the build folder, and every
# run starts from a copy of it: the same fresh prefix in a second. The system
# folders (system32, syswow64, winsxs) are hard links to the template's files,
# which Wine only reads (it would rewrite them only to update the prefix to
# another Wine version, and the template is made anew for each version); every
# other file is a copy of its own. It is also made anew when this file
# changes. E2E_TEMPLATE= (empty) makes each run its own prefix.
E2E_TEMPLATE=${E2E_TEMPLATE-$E2E_PE32_DIR/prefix}
e2e_copy_template_prefix() {
    [ -n "$E2E_TEMPLATE" ] || return 1
    made_for="$("$WINE" --version 2>/dev/null) $(cksum <"$E2E_ROOT/tests/e2e/lib.sh")"
    mkdir -p "$(dirname "$E2E_TEMPLATE")" || return 1
    # One maker at a time; the others wait for it and copy.
    (
        flock 8
        if [ "$(cat "$E2E_TEMPLATE/.made-for" 2>/dev/null)" != "$made_for" ]; then
            rm -rf "$E2E_TEMPLATE" "$E2E_TEMPLATE.new"
            WINEPREFIX="$E2E_TEMPLATE.new"
            e2e_make_prefix
            "$WINESERVER" -k >/dev/null 2>&1 || true
            "$WINESERVER" -w >/dev/null 2>&1 || true
            printf '%s\n' "$made_for" >"$E2E_TEMPLATE.new/.made-for"
            mv "$E2E_TEMPLATE.new" "$E2E_TEMPLATE"
        fi
    ) 8>"$E2E_TEMPLATE.lock" || return 1
    cp -al "$E2E_TEMPLATE" "$WINEPREFIX" || return 1
    rm -f "$WINEPREFIX/.made-for"
    windows="$WINEPREFIX/drive_c/windows"
    find "$WINEPREFIX" \( -path "$windows/system32" -o -path "$windows/syswow64" -o -path "$windows/winsxs" \) \
        -prune -o -type f -exec sh -c 'for f; do cp -p "$f" "$f.copy" && mv "$f.copy" "$f" || exit 1; done' \
        sh {} + || return 1
}

e2e_cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        "$WINESERVER" -k >/dev/null 2>&1 || true
        "$WINESERVER" -w >/dev/null 2>&1 || true
    fi
    if [ -n "$e2e_xvfb_pid" ]; then
        kill "$e2e_xvfb_pid" 2>/dev/null || true
        wait "$e2e_xvfb_pid" 2>/dev/null || true
        e2e_xvfb_pid=
    fi
    if [ -n "$e2e_tmp" ]; then
        rm -rf "$e2e_tmp"
        e2e_tmp=
    fi
}

e2e_setup() {
    for f in "$E2E_DRIVER" "$E2E_BIN/marlup-sfx" "$E2E_STUB"; do
        [ -e "$f" ] || e2e_die "missing $f: build first (make build)"
    done
    command -v zip >/dev/null || e2e_die "no zip: install the zip package (make build does)"
    e2e_find_wine
    e2e_tmp=$(mktemp -d "${TMPDIR:-/tmp}/marlup-e2e.XXXXXX")
    trap e2e_cleanup EXIT
    trap 'e2e_cleanup; exit 130' INT
    trap 'e2e_cleanup; exit 143' TERM
    e2e_start_display
    e2e_start_prefix
    # shellcheck disable=SC2034 # for the script that sourced this file
    {
        work=$E2E_WORK
        win=$E2E_WORK_WIN
        sfx=$E2E_BIN/marlup-sfx
        stub=$E2E_STUB
        caption='Marlup Self-Extractor'
    }
}

# Replaces the byte at OFFSET of FILE by its complement.
e2e_flip_byte() {
    old=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
    [ -n "$old" ] || e2e_die "$1 has no byte at $2"
    printf "\\$(printf %o $((255 - old)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# e2e_scenario NAME: runs the driver script on standard input. Prints
# "ok - NAME", or "not ok - NAME: why" followed by what the driver saw.
# E2E_DRIVER_ENV, when set, holds NAME=VALUE words for the driver's (and so
# the program's) environment.
e2e_scenario() {
    e2e_count=$((e2e_count + 1))
    script="$e2e_tmp/scenario-$e2e_count.txt"
    log="$e2e_tmp/scenario-$e2e_count.log"
    cat >"$script"
    status=0
    # shellcheck disable=SC2086 # the words are NAME=VALUE pairs without blanks
    timeout -k 5 "$E2E_SCENARIO_LIMIT" env ${E2E_DRIVER_ENV:-} "$WINE" "$E2E_DRIVER" - <"$script" \
        >"$log" 2>"$log.err" || status=$?
    if [ "$status" -eq 0 ]; then
        printf 'ok - %s\n' "$1"
        return 0
    fi
    e2e_failures=$((e2e_failures + 1))
    case $status in
        124 | 137) why="no result within $E2E_SCENARIO_LIMIT s" ;;
        2) why="bad script: $(sed -n 's/^error: //p' "$log" | tail -n 1)" ;;
        *) why=$(sed -n 's/^error: //p' "$log" | tail -n 1) ;;
    esac
    [ -n "$why" ] || why="driver exit status $status"
    printf 'not ok - %s: %s\n' "$1" "$why"
    sed 's/^/#   /' "$log" "$log.err"
    return 0
}

# e2e_check NAME CONDITION: a check the shell makes after a scenario (files
# on disk); CONDITION is evaluated. Prints "ok - NAME" or "not ok - NAME".
e2e_check() {
    e2e_count=$((e2e_count + 1))
    if eval "$2"; then
        printf 'ok - %s\n' "$1"
    else
        e2e_failures=$((e2e_failures + 1))
        printf 'not ok - %s\n' "$1"
    fi
}

# e2e_tool_saw FOLDER: the command line that wintest-tool.exe in FOLDER was
# started with. The self-extractor ends as soon as it has started the tool, and a new
# emulated Wine process on a busy machine can take many seconds to get going,
# so this waits as long as any other wait; the tool renames its finished file
# into place, so a file that is there is whole. What the tool saw is printed
# to standard error as well, for the log of a failing check.
e2e_tool_saw() {
    tries=0
    while [ ! -e "$1/command-line.txt" ] && [ "$tries" -lt $((E2E_WAIT_SECONDS * 10)) ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    saw=$(cat "$1/command-line.txt" 2>/dev/null) || saw="(nothing after $((tries / 10)) s)"
    printf "#   %s saw: %s\n" "${1##*/}" "$saw" >&2
    printf '%s' "$saw"
}

# A Japanese locale (code page 932 under Wine), made from the system's
# locale sources into the run's temporary folder; prints the folder for
# LOCPATH. Fails when the sources are not installed.
e2e_japanese_locale() {
    command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/ja_JP ] || return 1
    mkdir -p "$e2e_tmp/locale"
    localedef -i ja_JP -f UTF-8 "$e2e_tmp/locale/ja_JP.UTF-8" >/dev/null 2>&1 || return 1
    echo "$e2e_tmp/locale"
}

e2e_finish() {
    if [ "$e2e_failures" -ne 0 ]; then
        echo "# $e2e_failures of $e2e_count scenarios failed"
        return 1
    fi
    echo "# all $e2e_count scenarios passed"
}
