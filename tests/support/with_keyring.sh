#!/bin/sh
# Runs a command inside a private session bus with an unlocked gnome-keyring
# and a HOME of its own, so the Secret Service tests never touch a real one.
# Without the tools it says which one is missing and exits 77 (a skip).
set -e
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup installs it), so the Secret Service is not tested"
    exit 77
  fi
done
HOME="$(mktemp -d)"
export HOME
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$HOME"' EXIT
# The tests fail rather than skip when no Secret Service answers in here.
export ORVANE_REQUIRE_SECRET_SERVICE=1
dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon claims its bus name after it forks: wait for the name, or a
  # second, locked daemon would be activated for the first request.
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    i=$((i + 1))
    if [ "$i" -gt 200 ]; then echo "gnome-keyring did not come up" >&2; exit 1; fi
    sleep 0.1
  done
  exec "$@"' sh "$@"
