#!/bin/sh
# Builds the update package of a release: the application bundle VEXO.app in the layout that the
# daemon's installer checks, zipped.
#   make_package.sh VERSION DAEMON OUT TOOLS
# VERSION is the release's version text (also the bundle's CFBundleShortVersionString, which the
# installer compares with the signed release list), DAEMON the built vexo-daemon, TOOLS the built
# platform stand-ins (the folder holding the macos-tools program and its bin/ names), which the
# service installer puts in the daemon's fixed tool folder. OUT receives
# VEXO.app and VEXO-VERSION.zip; the last line printed is the zip's entry for the "packages" map of
# the release list.
set -eu

VERSION=${1-}
DAEMON=${2-}
OUT=${3-}
TOOLS=${4-}
HERE=$(cd "$(dirname "$0")" && pwd)

case "$VERSION" in
  '' | *[!0-9.+]*) echo "make_package.sh: bad version: $VERSION" >&2; exit 2 ;;
esac
[ -f "$DAEMON" ] || { echo "make_package.sh: no daemon at $DAEMON" >&2; exit 2; }
[ -n "$OUT" ] || { echo "make_package.sh: name the output folder" >&2; exit 2; }
[ -f "$TOOLS/macos-tools" ] && [ -d "$TOOLS/bin" ] ||
  { echo "make_package.sh: no stand-ins (macos-tools and bin/) in $TOOLS" >&2; exit 2; }

APP="$OUT/VEXO.app"
FILE="VEXO-$VERSION.zip"
rm -rf "$APP" "$OUT/$FILE"
mkdir -p "$APP/Contents/Resources"

cat > "$APP/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>VEXO</string>
	<key>CFBundleIdentifier</key>
	<string>vexo.vexo</string>
	<key>CFBundleName</key>
	<string>VEXO</string>
	<key>CFBundleShortVersionString</key>
	<string>$VERSION</string>
</dict>
</plist>
PLIST
install -m 0755 "$DAEMON" "$APP/Contents/Resources/vexo-daemon"
install -m 0755 "$HERE/install_service.sh" "$APP/Contents/Resources/install_service.sh"
install -m 0755 "$HERE/uninstall_service.sh" "$APP/Contents/Resources/uninstall_service.sh"
chmod 0644 "$APP/Contents/Info.plist"
# The stand-ins: the program, and one name in bin/ for each tool it answers.
mkdir -p "$APP/Contents/Resources/macos-tools/bin"
install -m 0755 "$TOOLS/macos-tools" "$APP/Contents/Resources/macos-tools/macos-tools"
for entry in "$TOOLS"/bin/*; do
  ln -s ../macos-tools "$APP/Contents/Resources/macos-tools/bin/$(basename "$entry")"
done

# -y: links stay links (the bundle has none; the installer refuses them where it checks).
(cd "$OUT" && zip -qry "$FILE" VEXO.app)
SHA=$(sha256sum "$OUT/$FILE" | cut -d' ' -f1)
SIZE=$(wc -c < "$OUT/$FILE" | tr -d ' ')
printf '{"file":"%s","sha256":"%s","size":%s}\n' "$FILE" "$SHA" "$SIZE"
