#!/usr/bin/env bash
# Each folder of src/ is one layer and knows only the layers below it: an include
# of a higher folder, or of a Qt module its layer must not touch (widgets or ports
# in the pure core), is printed and fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's folders each folder may include, itself among them.
declare -A folders=(
    [version]="version"
    [text]="text"
    [sensor]="text sensor"
    [modbus]="text sensor modbus"
    [line]="text sensor modbus line"
    [serial]="text sensor modbus line serial"
    [logfile]="logfile"
    [form]="text sensor modbus form"
    [handlers]="text sensor modbus line serial form handlers"
    [master]="text sensor modbus line master"
    [record]="text sensor record"
    [store]="text sensor record store"
    [judge]="text sensor judge"
    [control]="text sensor record judge control"
    [server]="text sensor modbus line master server"
    [monitor]="text sensor modbus line logfile master server record judge control monitor version"
    [fieldtools]="text sensor modbus line serial logfile form handlers master judge fieldtools version"
    [app]="text sensor modbus line serial logfile form handlers master fieldtools app version"
    [service]="text sensor modbus line logfile master server record store judge control monitor service"
    [cli]="text sensor modbus line serial logfile master server record store judge control monitor service cli version"
)
# The Qt modules each folder may use.
declare -A modules=(
    [version]=""
    [text]="QtCore"
    [sensor]="QtCore"
    [modbus]="QtCore"
    [line]="QtCore QtSerialPort QtSerialBus QtNetwork"
    [serial]="QtCore QtSerialPort"
    [logfile]="QtCore"
    [form]="QtCore QtGui QtWidgets QtSvg"
    [handlers]="QtCore QtGui QtWidgets"
    [master]="QtCore"
    [record]="QtCore"
    [store]="QtCore"
    [judge]="QtCore"
    [control]="QtCore"
    [monitor]="QtCore QtNetwork QtHttpServer"
    [server]="QtCore QtNetwork"
    [fieldtools]="QtCore QtGui QtWidgets QtCharts QtSerialPort QtSerialBus"
    [app]="QtCore QtGui QtWidgets QtConcurrent QtSerialPort"
    [service]="QtCore QtNetwork"
    [cli]="QtCore QtNetwork QtSerialPort QtSerialBus"
)

qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS)
# The module a Qt class header such as <QLineEdit> belongs to.
module_of() {
    local m
    for m in "$qt_headers"/Qt*/; do
        [ -f "$m$1" ] && { basename "$m"; return; }
    done
}

status=0
for dir in src/*/; do
    folder=$(basename "$dir")
    if [ -z "${folders[$folder]+set}" ]; then
        echo "src/$folder: a folder the layer check does not know; give it its place"
        status=1
        continue
    fi
    while IFS=: read -r file line text; do
        if [[ $text =~ \#include\ \"([^\"]+)\" ]]; then
            header=${BASH_REMATCH[1]}
            target=${header%%/*}
            if [ "$target" = "$header" ]; then
                echo "$file:$line: include without its folder: $text"
                status=1
            elif [[ " ${folders[$folder]} " != *" $target "* ]]; then
                echo "$file:$line: $folder/ may not reach $target/: $text"
                status=1
            fi
        elif [[ $text =~ \#include\ \<(Q[A-Za-z]+)\> ]]; then
            module=$(module_of "${BASH_REMATCH[1]}")
            if [ -n "$module" ] && [[ " ${modules[$folder]} " != *" $module "* ]]; then
                echo "$file:$line: $folder/ may not use $module: $text"
                status=1
            fi
        fi
    done < <(grep -n -H -E '^[[:space:]]*#[[:space:]]*include' "$dir"* 2>/dev/null || true)
done
[ $status -eq 0 ] && echo "src/ includes run down the layers only"
exit $status
