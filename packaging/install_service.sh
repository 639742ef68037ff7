#!/bin/sh
# Installs the VEXO background service for the user ID from the folder RES (the Contents/Resources
# folder of an application bundle), replacing and restarting a running one. Run as root.
#   install_service.sh ID RES
# The update script runs this from the checked copy of a new application, so RES is root-only.
set -eu

ID=${1-}
RES=${2-}
case "$ID" in
  '' | *[!0-9]*) echo "install_service.sh: bad user id" >&2; exit 2 ;;
esac
# pkexec names the user who asked; the service is installed for that user only.
if [ -n "${PKEXEC_UID-}" ] && [ "$PKEXEC_UID" != "$ID" ]; then
  echo "install_service.sh: user $ID is not the user who asked ($PKEXEC_UID)" >&2; exit 2
fi

fail() { echo "install_service.sh: $*" >&2; exit 1; }

# What this script runs or copies as root must be what only root or user ID could have put
# there: it and every folder above it belong to root or ID and are not writable by group or
# others (a sticky folder above, as /tmp is, lets nobody else rename what is in it). Checked here
# whatever the caller checked.
owned() { # PATH
  set -- "$1" "$(stat -c '%u %a' -- "$1" 2>/dev/null)"
  [ -n "$2" ] || fail "$1 is missing"
  owner=${2%% *}
  mode=${2#* }
  [ "$owner" = 0 ] || [ "$owner" = "$ID" ] || fail "$1 belongs to another user"
  if [ $((0$mode & 022)) -ne 0 ]; then
    [ -d "$1" ] && [ $((0$mode & 01000)) -ne 0 ] || fail "$1 is writable by group or others"
  fi
}
trusted() { # PATH KIND: the entry, which is no link, and every folder above it
  [ -L "$1" ] && fail "$1 is a symbolic link"
  case $2 in
    folder) [ -d "$1" ] || fail "$1 is not a folder" ;;
    file) [ -f "$1" ] || fail "$1 is not a regular file" ;;
  esac
  p=$1
  while :; do
    owned "$p"
    [ "$p" = / ] && break
    p=$(dirname -- "$p")
  done
}
case "$RES" in
  *"
"*) fail "the resources folder's name holds a line break" ;;
  /*) ;;
  *) fail "the resources folder '$RES' is not absolute" ;;
esac
[ "$(realpath -e -- "$RES" 2>/dev/null)" = "$RES" ] || fail "$RES is not the folder's real path"
[ -f "$RES/vexo-daemon" ] || fail "no vexo-daemon in $RES"
[ -f "$RES/macos-tools/macos-tools" ] || fail "no stand-ins in $RES"
trusted "$RES" folder
for f in install_service.sh vexo-daemon vexo.daemon.policy macos-tools/macos-tools; do
  trusted "$RES/$f" file
done
trusted "$RES/macos-tools" folder
trusted "$RES/macos-tools/bin" folder

BIN=/usr/local/libexec/vexo-daemon
# The daemon's tool path starts with $TOOLS/bin: root's own, like every folder above it.
TOOLS=/usr/local/libexec/vexo
UNIT=/etc/systemd/system/vexo.daemon.service

install -d -m 0755 /usr/local/libexec
install -m 0755 "$RES/vexo-daemon" "$BIN.new"
mv -f "$BIN.new" "$BIN"

# The stand-ins, made afresh: the program, and a link to it for each tool name it answers.
rm -rf "$TOOLS.new" "$TOOLS.old"
install -d -m 0755 "$TOOLS.new" "$TOOLS.new/bin"
install -m 0755 "$RES/macos-tools/macos-tools" "$TOOLS.new/macos-tools"
for entry in "$RES"/macos-tools/bin/*; do
  name=$(basename "$entry")
  case "$name" in
    '' | *[!a-z]*) continue ;;
  esac
  ln -s ../macos-tools "$TOOLS.new/bin/$name"
done
if [ -d "$TOOLS" ]; then mv -T "$TOOLS" "$TOOLS.old"; fi
mv -T "$TOOLS.new" "$TOOLS"
rm -rf "$TOOLS.old"

# The administrator prompt of the app's scripts, for the folder they run from.
ACTIONS=/usr/share/polkit-1/actions
install -d -m 0755 "$ACTIONS"
# The folder's path in XML, then as a sed replacement text.
xml=$(printf '%s' "$RES" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' \
  -e 's/"/\&quot;/g' -e "s/'/\\&apos;/g")
replacement=$(printf '%s' "$xml" | sed 's/[\\&|]/\\&/g')
sed "s|@RESOURCES@|$replacement|g" "$RES/vexo.daemon.policy" > "$ACTIONS/vexo.daemon.policy.new"
chmod 0644 "$ACTIONS/vexo.daemon.policy.new"
mv -f "$ACTIONS/vexo.daemon.policy.new" "$ACTIONS/vexo.daemon.policy"

# The unit is written also where systemd is not running, so the service counts as installed
# there too; the daemon is then started directly (below).
# KillMode=process: stopping the daemon must not end the update script, which is its child and
# restarts it through this installer. Exit status 2 is a daemon that cannot start at all (bad
# options, or a tunnel driver that cannot be made): starting it again would only loop.
install -d -m 0755 "$(dirname "$UNIT")"
cat > "$UNIT.new" <<UNIT
[Unit]
Description=VEXO background service
After=network.target

[Service]
ExecStart=$BIN --socket-user $ID
KillMode=process
Restart=on-failure
RestartPreventExitStatus=2

[Install]
WantedBy=multi-user.target
UNIT
chmod 0644 "$UNIT.new"
mv -f "$UNIT.new" "$UNIT"

if [ -d /run/systemd/system ]; then
  systemctl daemon-reload
  systemctl enable vexo.daemon.service >/dev/null 2>&1
  systemctl restart vexo.daemon.service
else
  # Without systemd the daemon is started directly, in a session of its own; the old one is found
  # by the process id that the last install recorded.
  PIDFILE=/run/vexo-daemon.pid
  if [ -f "$PIDFILE" ]; then
    OLD_PID=$(cat "$PIDFILE")
    case "$(readlink "/proc/$OLD_PID/exe" 2>/dev/null)" in
      "$BIN" | "$BIN (deleted)") kill -TERM "$OLD_PID" 2>/dev/null || true ;;
    esac
    n=0
    while [ -d "/proc/$OLD_PID" ] && [ "$n" -lt 50 ]; do sleep 0.1; n=$((n + 1)); done
  fi
  setsid "$BIN" --socket-user "$ID" </dev/null >>/var/log/vexo-daemon.log 2>&1 &
  echo $! > "$PIDFILE"
fi
