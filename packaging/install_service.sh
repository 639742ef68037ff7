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
[ -f "$RES/vexo-daemon" ] || { echo "install_service.sh: no vexo-daemon in $RES" >&2; exit 1; }
[ -f "$RES/macos-tools/macos-tools" ] ||
  { echo "install_service.sh: no stand-ins in $RES" >&2; exit 1; }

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
