#!/usr/bin/env bash
# Builds the Debian package of a build folder with CPack into FOLDER, emptied first, so that it
# then holds this build's package alone.
# Usage: build-deb.sh FOLDER CPACK CPACK_CONFIG
set -euo pipefail

folder=$1 cpack=$2 config=$3
rm -rf "$folder"
"$cpack" -G DEB --config "$config" -B "$folder"
# CPack's own working tree is of no use once the package is made.
rm -rf "$folder/_CPack_Packages"
ls "$folder"/*.deb
