#!/bin/sh
# The installation as a user gets it: `cmake --install` of the build into a
# fresh prefix, then a small C project that finds it with
# find_package(betpilot) and links betpilot::betpilot.
#   consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE VERSION
set -u
cmake=$1 build=$2 consumer=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/checks.sh"
major=${version%%.*}
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
status=$?
check "the build installs" '[ $status -eq 0 ] || { cat "$work/install.log"; false; }'
lib=$(dirname "$(find "$prefix" -name "libbetpilot.so.$version" | head -1)")
check "the library with its SOVERSION links (libbetpilot.so -> .so.$major -> .so.$version)" \
    '[ "$(readlink "$lib/libbetpilot.so")" = "libbetpilot.so.$major" ] && [ "$(readlink "$lib/libbetpilot.so.$major")" = "libbetpilot.so.$version" ]'
check "the header, the programs and the package files" \
    '[ -f "$prefix/include/betpilot.h" ] && [ -x "$prefix/bin/NAVIBOT.exe" ] && [ -x "$prefix/bin/betpilot" ] && [ -x "$prefix/bin/ipatsim" ] && [ -f "$lib/cmake/betpilot/betpilotConfig.cmake" ] && [ -f "$lib/cmake/betpilot/betpilotConfigVersion.cmake" ]'

"$cmake" -S "$consumer" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" -DWANTED_VERSION="$version" >"$work/configure.log" 2>&1 &&
    "$cmake" --build "$work/build" >"$work/build.log" 2>&1
status=$?
check "find_package(betpilot $version) and betpilot::betpilot build a program" \
    '[ $status -eq 0 ] || { cat "$work"/*.log; false; }'
check "the program runs against the installed library" '"$work/build/consumer" 2>/dev/null | grep -qx "consumer ok"'
check "it records the library by its SOVERSION" \
    'readelf -d "$work/build/consumer" | grep -q "NEEDED.*\[libbetpilot.so.$major\]"'
"$cmake" -S "$consumer" -B "$work/build2" -DCMAKE_PREFIX_PATH="$prefix" -DWANTED_VERSION=$((major + 1)) >"$work/next.log" 2>&1
status=$?
check "a request for version $((major + 1)) is refused" \
    '[ $status -ne 0 ] && grep -q "betpilotConfig.cmake, version: $version" "$work/next.log"'

printf '<ipat>\r\n  <a>%s</a>\r\n</ipat>\r\n' installed >"$work/doc.xml"
check "the installed front end finds the installed library" \
    '"$prefix/bin/betpilot" get "$work/doc.xml" /ipat/a 2>/dev/null | grep -qx installed'

finish
