#!/usr/bin/env bash
# The sources of the programs build for Windows too: POSIX-only headers and calls
# belong in tools/ and tests/, or in src/ under #ifndef Q_OS_WIN (or the #else of
# #ifdef Q_OS_WIN, or #ifdef Q_OS_LINUX for what only Linux has). Prints each one found
# elsewhere and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
posix='#include <(unistd|termios|pty|fcntl|poll|dlfcn|pwd|grp)\.h>|#include <sys/|(^|[^A-Za-z0-9_:.])(isatty|ioctl|tcgetattr|tcsetattr|cfmakeraw|openpty|forkpty|fork|execv|execvp|pipe|ppoll|getuid|geteuid|fcntl|usleep|sigaction|setrlimit|getrlimit|mkfifo|symlink|readlink)[[:space:]]*\(|STD(IN|OUT|ERR)_FILENO'
found=$(find src -name '*.cpp' -o -name '*.h' | sort | xargs awk -v posix="$posix" '
    FNR == 1 { depth = 0 }
    # Each open conditional: 1 while its branch leaves Windows out.
    /^[[:space:]]*#[[:space:]]*if/ {
        depth++
        notwin[depth] = ($0 ~ /#[[:space:]]*ifndef[[:space:]]+Q_OS_WIN([^A-Za-z0-9_]|$)/ || $0 ~ /!defined\(Q_OS_WIN\)/ ||
                         $0 ~ /#[[:space:]]*ifdef[[:space:]]+Q_OS_LINUX([^A-Za-z0-9_]|$)/)
        iswin[depth] = ($0 ~ /#[[:space:]]*ifdef[[:space:]]+Q_OS_WIN([^A-Za-z0-9_]|$)/ || $0 ~ /#[[:space:]]*if[[:space:]]+defined\(Q_OS_WIN\)/)
        next
    }
    /^[[:space:]]*#[[:space:]]*else/ { if (iswin[depth]) { notwin[depth] = 1; iswin[depth] = 0 } else if (notwin[depth]) notwin[depth] = 0; next }
    /^[[:space:]]*#[[:space:]]*endif/ { depth--; next }
    $0 ~ posix {
        excluded = 0
        for (i = 1; i <= depth; i++) if (notwin[i]) excluded = 1
        if (!excluded) print FILENAME ":" FNR ": " $0
    }')
if [ -n "$found" ]; then
    echo "POSIX-only code outside #ifndef Q_OS_WIN in src/:"
    echo "$found"
    exit 1
fi
echo "src/ keeps POSIX-only code behind #ifndef Q_OS_WIN"
