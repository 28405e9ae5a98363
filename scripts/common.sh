# Shared by the scripts: package installation and throwaway Wine prefixes.
# Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# QUILL_BUILD lets parallel work use its own build tree.
BUILD="${QUILL_BUILD:-$ROOT/build}"
DIST="$ROOT/dist"

# Debian packages the build, the tests and the demo need.
PACKAGES_AMD64="cmake make g++ g++-mingw-w64-i686 mingw-w64-i686-dev mingw-w64-tools binutils-mingw-w64-i686 wine wine64 xvfb xauth googletest wixl msitools python3 file clang ccache python3-aiosmtpd openssl osslsigncode"
PACKAGES_I386="wine32:i386"

ensure_packages() {
    local missing=()
    for p in $PACKAGES_AMD64 $PACKAGES_I386; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The compiler cache is keyed on paths relative to the tree, so parallel
# work trees and fresh clones share it.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

# The files we ship, as the build leaves them in deliverables/ and dist/.
DELIVERABLES="Quillmark.exe Quillmark32.dll QuillmarkSMTP32.dll Ambrel3_2010.exe AmbrelPermissions.exe Quillmark.msi"

# build [native|win|release|next|signed|fuzz|all]
#   release: only the deliverables of the Windows build, into dist/
#   signed: the test run's signed release (see signing/tests/make-signed-release)
build_all() {
    local what="${1:-all}"
    local LAUNCHER=()
    if command -v ccache >/dev/null 2>&1; then
        LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # A release names the maker's error-logging service (host or host:port),
    # and the links and contact Programs and Features shows. Each one unset
    # takes the source's own, not what the cache kept from an earlier build.
    local release=()
    local setting
    for setting in QUILL_ERROR_LOG_HOST QUILL_HELP_LINK QUILL_ABOUT_LINK QUILL_CONTACT; do
        if [ -n "${!setting:-}" ]; then
            release+=(-D"$setting=${!setting}")
        else
            release+=(-U"$setting")
        fi
    done
    # Another product version (four numbers); unset, the source's own.
    if [ -n "${QUILLMARK_VERSION:-}" ]; then
        release+=(-DQUILLMARK_VERSION="$QUILLMARK_VERSION")
    else
        release+=(-UQUILLMARK_VERSION)
    fi
    # Authenticode signing: the certificate's file and the name of the file
    # holding its password, never the password itself.
    local signed=0
    if [ -n "${QUILL_SIGN_PFX:-}${QUILL_SIGN_PASSWORD_FILE:-}" ]; then
        if [ -z "${QUILL_SIGN_PFX:-}" ] || [ -z "${QUILL_SIGN_PASSWORD_FILE:-}" ]; then
            echo "Signing needs both QUILL_SIGN_PFX (the certificate) and QUILL_SIGN_PASSWORD_FILE (the file holding its password)." >&2
            return 1
        fi
        signed=1
        release+=(-DQUILL_SIGN_PFX="$(realpath -m "$QUILL_SIGN_PFX")"
                  -DQUILL_SIGN_PASSWORD_FILE="$(realpath -m "$QUILL_SIGN_PASSWORD_FILE")"
                  -DQUILL_TIMESTAMP_URL="${QUILL_TIMESTAMP_URL:-}")
    else
        release+=(-UQUILL_SIGN_PFX -UQUILL_SIGN_PASSWORD_FILE -UQUILL_TIMESTAMP_URL)
    fi
    if [ "$what" = all ] || [ "$what" = win ] || [ "$what" = release ]; then
        [ "$signed" = 1 ] || echo "Not signed: no code-signing certificate given (QUILL_SIGN_PFX, QUILL_SIGN_PASSWORD_FILE)."
        cmake -S "$ROOT" -B "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" "${release[@]}" >/dev/null || return 1
        if [ "$what" = release ]; then
            cmake --build "$BUILD/win" -j2 --target deliverables || return 1
        else
            cmake --build "$BUILD/win" -j2 || return 1
        fi
        # Stripped and, with a certificate, signed by the build: copied as they are.
        mkdir -p "$DIST"
        local f
        for f in $DELIVERABLES; do
            cp "$BUILD/win/deliverables/$f" "$DIST/.$f.part" && mv -f "$DIST/.$f.part" "$DIST/$f" || return 1
        done
    fi
    if [ "$what" = next ]; then
        # The installer of a later version, for the upgrade tests: the same
        # sources in a build tree of their own (the compiler cache makes it
        # cheap). Its version comes from the main tree.
        local next
        next="$(cat "$BUILD/win/next-version.txt")" || return 1
        cmake -S "$ROOT" -B "$BUILD/win-next" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" -DQUILLMARK_VERSION="$next" >/dev/null || return 1
        cmake --build "$BUILD/win-next" -j2 --target installer || return 1
    fi
    if [ "$what" = signed ]; then
        bash "$ROOT/signing/tests/make-signed-release" "$BUILD/win-signing" || return 1
    fi
    if [ "$what" = fuzz ]; then
        CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD/fuzz" -DCMAKE_BUILD_TYPE=Debug \
            -DQUILL_FUZZ=ON "${LAUNCHER[@]}" >/dev/null || return 1
        cmake --build "$BUILD/fuzz" -j2 || return 1
    fi
    if [ "$what" = all ] || [ "$what" = native ]; then
        cmake -S "$ROOT" -B "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON "${LAUNCHER[@]}" >/dev/null || return 1
        cmake --build "$BUILD/native" -j2 || return 1
    fi
}

# Wine's debug channels for what runs in a test prefix: the caller's WINEDEBUG
# (e.g. WINEDEBUG=+relay), else none. Setting a prefix up stays quiet.
WINE_DEBUG_CHANNELS="${WINEDEBUG:--all}"

# A throwaway Wine prefix whose desktop and documents are real folders inside
# it (Wine links them to $HOME by default). Sets WINEPREFIX and friends.
wine_prefix_start() {
    start_display || return 1
    export WINEPREFIX
    WINEPREFIX="$(mktemp -d /tmp/quillmark-wine.XXXXXX)"
    # With wine64 installed beside wine32 a new prefix would be 64-bit unless
    # told otherwise: always say which one is wanted.
    export WINEARCH="${QUILL_WINEARCH:-win32}"
    case "$WINEARCH" in
        win32|win64) ;;
        *) echo "Unknown prefix architecture '$WINEARCH' (win32 or win64)." >&2; return 1 ;;
    esac
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LC_ALL=C.UTF-8
    wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w
    local user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
    for d in Desktop Documents Downloads Music Pictures Videos Templates; do
        if [ -L "$user_dir/$d" ]; then
            rm -f "$user_dir/$d"
            mkdir -p "$user_dir/$d"
        fi
    done
    # Keep the server up and let Wine's background services start here, not
    # inside the first test with CTest's pipes.
    wineserver -p
    wine cmd /c exit </dev/null >/dev/null 2>&1
    # Without a window manager Wine waits about 2 s for each closed window it
    # manages; unmanaged windows close at once.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
    export WINEDEBUG="$WINE_DEBUG_CHANNELS"
}

# wine_arch_name [ARCH]: a prefix architecture (the current prefix's when not
# given) as the scripts name it.
wine_arch_name() {
    case "${1:-${WINEARCH:-${QUILL_WINEARCH:-win32}}}" in
        win64) echo "64-bit Windows (win64 prefix)" ;;
        *) echo "32-bit Windows (win32 prefix)" ;;
    esac
}

# wine_prefix_stop [failed]: ends Wine and the display, and deletes the prefix
# unless QUILL_KEEP_PREFIX keeps it (1: always; "failed": when the caller says
# its run failed), then says where it is and how to run a test in it again.
wine_prefix_stop() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
        local keep=0
        case "${QUILL_KEEP_PREFIX:-0}" in
            1) keep=1 ;;
            failed) [ "${1:-}" = failed ] && keep=1 ;;
        esac
        if [ "$keep" = 1 ]; then
            wine_prefix_kept_note "${1:-}"
        else
            rm -rf "$WINEPREFIX"
            if [ "${1:-}" = failed ]; then
                echo "The Wine prefix was deleted; QUILL_KEEP_PREFIX=failed keeps it after a failure."
            fi
        fi
    fi
    WINEPREFIX=""
    stop_display
}

# wine_prefix_kept_note [failed]: where the kept prefix is, and the command
# that runs a test executable in it again (after a failed run, the first
# failed test's).
wine_prefix_kept_note() {
    local exe="build/win/FOLDER/TEST.exe" case_name="SUITE.TEST"
    local failed_list="$BUILD/win/Testing/Temporary/LastTestsFailed.log"
    if [ "${1:-}" = failed ] && [ -s "$failed_list" ]; then
        local first command found failed_case
        failed_case="$(grep -m1 -o '^\[  FAILED  \] [A-Za-z0-9_/.]*\.[A-Za-z0-9_/]*' \
                       "$BUILD/win/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/.*\] //')"
        [ -n "$failed_case" ] && case_name="$failed_case"
        first="$(sed -n '1s/^[0-9]*://p' "$failed_list")"
        command="$(cd "$BUILD/win" && ctest -N -V -R "^${first}\$" 2>/dev/null |
                   sed -n 's/.*Test command: //p' | head -1)"
        found="$(tr -d '"' <<< "$command" | tr ' ' '\n' | grep -m1 '\.exe$')"
        [ -n "$found" ] && exe="$(realpath --relative-to="$ROOT" "$found")"
    fi
    echo "Kept the Wine prefix ($(wine_arch_name)): $WINEPREFIX"
    echo "Run a test in it again from $ROOT (xvfb-run gives it a display; WINEDEBUG=+relay"
    echo "writes every call between libraries to relay.log; leave it out for a plain run):"
    echo "  WINEPREFIX=$WINEPREFIX LC_ALL=C.UTF-8 WINEDLLOVERRIDES='$WINEDLLOVERRIDES' \\"
    echo "    WINEDEBUG=+relay xvfb-run -a wine $exe --gtest_filter='$case_name' 2>relay.log"
    echo "Delete it when done: rm -rf $WINEPREFIX"
}

# A private virtual X display for everything Wine starts in this run: windows,
# message boxes and hooks need one.
XVFB_PID=""
start_display() {
    local n
    for n in $(seq 91 160); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        sleep 1
        if kill -0 "$XVFB_PID" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
    done
    echo "No virtual display could be started." >&2
    return 1
}

stop_display() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    fi
}
