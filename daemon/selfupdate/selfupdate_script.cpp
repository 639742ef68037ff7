// The update script. It runs as root, started by the daemon, which it outlives: the service
// reinstall in its middle stops the daemon.
#include <string>

#include "daemon/selfupdate/selfupdate_imp.h"
#include "daemon/sys.h"

namespace vexo::selfupdate::imp {

namespace {

// Arguments: NEW, the checked application in the daemon's root-only work folder, and ID, the
// user to open the app for. Descriptor 9 holds the lock that tells the daemon's clean-up that
// the script still runs; long-lived children do not get it.
constexpr char kBody[] = R"SH(trap '' HUP TERM

case "$ID" in
  '' | *[!0-9]*) echo "bad user id"; exit 2 ;;
esac

sleep 2

echo "quitting the app"
MATCH='/VEXO.app/Contents/MacOS/VEXO$'
pkill -TERM -u "$ID" -f "$MATCH" 2>/dev/null
n=0
while pgrep -u "$ID" -f "$MATCH" >/dev/null && [ "$n" -lt 20 ]; do
  sleep 0.5
  n=$((n + 1))
done
pkill -KILL -u "$ID" -f "$MATCH" 2>/dev/null

echo "putting the new app in Applications"
rm -rf "$STAGE" "$OLD"
ditto "$NEW" "$STAGE" || exit 1
# macOS gives the app to group staff, which every user is in; here it is the user's own group.
GID=$(id -g "$ID" 2>/dev/null) || GID=$ID
chown -R "$ID:$GID" "$STAGE"
if [ -d "$APP" ]; then
  mv -T "$APP" "$OLD" || exit 1
fi
if ! mv -T "$STAGE" "$APP"; then
  if [ -d "$OLD" ]; then mv -T "$OLD" "$APP"; fi
  exit 1
fi
rm -rf "$OLD"

echo "installing the service from it"
# The installer, and the daemon it installs, come from the checked copy in the root-only work
# folder: $APP now belongs to the user, who could change any file in it. Only this script
# ignores HUP and TERM: what it starts gets their default handling back, so that a daemon that
# the installer starts itself still stops on TERM.
(trap - HUP TERM; exec sh "$NEW/Contents/Resources/install_service.sh" "$ID" \
  "$NEW/Contents/Resources") 9>&-

echo "opening the app"
# macOS: launchctl asuser ID sudo -u "#ID" /usr/bin/open APP. Linux has neither; the nearest is
# to start the app's program in the user's service manager (systemd-run --user), which has the
# user's desktop session, or else as the user with the user's groups in a session of its own.
NAME=$(id -nu "$ID" 2>/dev/null) || NAME=
if [ -z "$NAME" ] || ! systemd-run --quiet --collect --user --machine="$NAME@" \
    "$APP/Contents/MacOS/VEXO" </dev/null >/dev/null 2>&1 9>&-; then
  if [ -n "$NAME" ]; then
    GROUPS_OPTION=--init-groups
    HOME_DIR=$(getent passwd "$ID" | cut -d: -f6)
  else
    GROUPS_OPTION=--clear-groups
    HOME_DIR=/
  fi
  # The app must quit on TERM (the next update asks it to) and on HUP, as one that is opened
  # normally does.
  (trap - HUP TERM; HOME=$HOME_DIR USER=$NAME LOGNAME=$NAME \
    exec setpriv --reuid="$ID" --regid="$GID" "$GROUPS_OPTION" \
    setsid -f "$APP/Contents/MacOS/VEXO") </dev/null >/dev/null 2>&1 9>&-
fi

echo "done"
)SH";

/// `s` in single quotes for the shell.
std::string shell_quoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::string script_text(const std::filesystem::path& applications_dir) {
  std::string s = "#!/bin/sh\n";
  s += "# Installs a new VEXO application for a user; written and started by vexo-daemon.\n";
  s += "NEW=$1\nID=$2\n";
  s += "APPS=" + shell_quoted(applications_dir.string()) + "\n";
  s += "APP=\"$APPS/VEXO.app\"\nSTAGE=\"$APPS/.VEXO-update.app\"\nOLD=\"$APPS/.VEXO-old.app\"\n";
  // The same tools as the daemon's own: the platform's stand-ins come first.
  s += "PATH=" + shell_quoted(sys::tool_path()) + "\nexport PATH\n\n";
  s += kBody;
  return s;
}

}  // namespace vexo::selfupdate::imp
