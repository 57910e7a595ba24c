# Machinery of the Windows end-to-end tests, sourced by run-wine.sh (POSIX sh):
# a private X display, a fresh Wine prefix in a temporary folder, and a runner
# that hands one scenario to the test driver and reports "ok" or "not ok".
#
# The caller sets E2E_ROOT (the source tree) before sourcing, calls e2e_setup,
# then e2e_scenario for each scenario, then e2e_finish.

E2E_BIN=${E2E_BIN:-$E2E_ROOT/build/bin}
E2E_DRIVER=${E2E_DRIVER:-$E2E_BIN/wintest-driver.exe}
# The longest one scenario may take, whatever the driver does: its own waits
# time out after 20 s each, this only guards against a hung Wine.
E2E_SCENARIO_LIMIT=${E2E_SCENARIO_LIMIT:-120}

e2e_failures=0
e2e_count=0
e2e_tmp=
e2e_xvfb_pid=

e2e_die() {
    echo "run-wine: $*" >&2
    exit 1
}

# wine64 is a loader of its own on Debian (/usr/lib/wine/wine64); the "wine"
# wrapper picks it when there is no 32-bit Wine, which these machines lack.
e2e_find_wine() {
    WINE=$(command -v wine64 || true)
    [ -n "$WINE" ] || { [ -x /usr/lib/wine/wine64 ] && WINE=/usr/lib/wine/wine64; } || WINE=$(command -v wine || true)
    [ -n "$WINE" ] || e2e_die "no wine64: install the wine64 package (make build does)"
    WINESERVER=$(command -v wineserver || true)
    [ -n "$WINESERVER" ] || { [ -x /usr/lib/wine/wineserver ] && WINESERVER=/usr/lib/wine/wineserver; } ||
        e2e_die "no wineserver"
    export WINELOADER="$WINE"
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
    mkdir -p "$WINEPREFIX/drive_c"
    # Drive C: carries the label of disk 1 of a disk set, so that disk sets
    # find their first disk without a prompt; nothing else reads labels. Wine
    # reads a drive's label once, when its services start.
    printf 'PKBACK# 001\n' >"$WINEPREFIX/drive_c/.windows-label"
    started=$(date +%s)
    # One server for every scenario, up before the first program: a server
    # that ends between two scenarios costs seconds to bring back.
    "$WINESERVER" -p >/dev/null 2>&1
    "$WINE" wineboot -i >"$e2e_tmp/wineboot.log" 2>&1 || {
        cat "$e2e_tmp/wineboot.log" >&2
        e2e_die "wineboot failed"
    }
    # Wine waits up to 2 s for a window manager to confirm that a window it
    # manages has gone; this display has none, so every closed box would cost
    # 2 s. Windows that Wine does not hand to a window manager close at once.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >>"$e2e_tmp/wineboot.log" 2>&1 || e2e_die "cannot configure Wine"
    echo "# Wine prefix ready in $(($(date +%s) - started)) s"
    E2E_WORK="$WINEPREFIX/drive_c/e2e"
    E2E_WORK_WIN='C:\e2e'
    mkdir -p "$E2E_WORK"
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
    for f in "$E2E_DRIVER" "$E2E_BIN/marlup-sfx" "$E2E_BIN/marlupsfx64.exe"; do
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
