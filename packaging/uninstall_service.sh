#!/bin/sh
# Stops and removes the VEXO background service that install_service.sh set up. Run as root.
# It runs and copies nothing from the folder it lies in, so unlike the installer it has nothing
# there to check.
set -u

BIN=/usr/local/libexec/vexo-daemon
UNIT=/etc/systemd/system/vexo.daemon.service
PIDFILE=/run/vexo-daemon.pid

if [ -d /run/systemd/system ]; then
  systemctl disable --now vexo.daemon.service >/dev/null 2>&1
  rm -f "$UNIT"
  systemctl daemon-reload
elif [ -f "$PIDFILE" ]; then
  OLD_PID=$(cat "$PIDFILE")
  case "$(readlink "/proc/$OLD_PID/exe" 2>/dev/null)" in
    "$BIN" | "$BIN (deleted)") kill -TERM "$OLD_PID" 2>/dev/null ;;
  esac
  rm -f "$PIDFILE"
fi
rm -f "$UNIT" "$BIN" /usr/share/polkit-1/actions/vexo.daemon.policy
rm -rf /usr/local/libexec/vexo
exit 0
