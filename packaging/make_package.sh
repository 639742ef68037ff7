#!/bin/sh
# Builds the update package of a release: the application bundle VEXO.app exactly as the build's
# install rules lay it out (packaging/CMakeLists.txt), zipped.
#   make_package.sh BUILD OUT
# BUILD is a configured and built build folder; OUT receives VEXO.app and VEXO-VERSION.zip, where
# VERSION is the bundle's CFBundleShortVersionString (the build's version, which the installer
# compares with the signed release list). The last line printed is the zip's entry for the
# "packages" map of the release list.
set -eu

BUILD=${1-}
OUT=${2-}
CMAKE=${CMAKE:-cmake}

[ -f "$BUILD/cmake_install.cmake" ] ||
  { echo "make_package.sh: $BUILD is not a configured build folder" >&2; exit 2; }
[ -n "$OUT" ] || { echo "make_package.sh: name the output folder" >&2; exit 2; }

APP="$OUT/VEXO.app"
rm -rf "$APP"
mkdir -p "$OUT"
# The rules set their own modes; the umask keeps folders the rules do not name closed too.
(umask 022 && "$CMAKE" --install "$BUILD" --prefix "$OUT" >/dev/null)

VERSION=$(sed -n '/<key>CFBundleShortVersionString<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' \
  "$APP/Contents/Info.plist")
case "$VERSION" in
  '' | *[!0-9.+]*) echo "make_package.sh: bad version in the bundle: $VERSION" >&2; exit 2 ;;
esac
FILE="VEXO-$VERSION.zip"
rm -f "$OUT/$FILE"
# -y: the stand-ins' tool names stay links to the program beside them.
(cd "$OUT" && zip -qry "$FILE" VEXO.app)
SHA=$(sha256sum "$OUT/$FILE" | cut -d' ' -f1)
SIZE=$(wc -c < "$OUT/$FILE" | tr -d ' ')
printf '{"file":"%s","sha256":"%s","size":%s}\n' "$FILE" "$SHA" "$SIZE"
