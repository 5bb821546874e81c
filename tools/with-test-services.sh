#!/usr/bin/env bash
# Runs a command with the desktop services the integration tests meet for real:
# an X server (Xvfb), a private D-Bus session bus with the accessibility bus, an
# unlocked throw-away GNOME Keyring, a private system bus, a PulseAudio server
# with a virtual microphone and speakers, and a headless sway for the Wayland tests
# (tools/wayland-test-session.sh). Everything it starts is stopped again when the
# command ends.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

scratch=$(mktemp -d -t quillvane-services.XXXXXX)
pids=()
cleanup_folders=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch" "${cleanup_folders[@]}"
}
trap cleanup EXIT

# A private home, so the keyring and settings the tests create go away afterwards.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"

# X server on a display number Xvfb picks and reports itself, so two runs started
# together never share one server (the run that lost the race would lose its server
# when the other ended).
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ "$(wc -l <"$scratch/display")" -ge 1 ] && break; sleep 0.1; done
display=$(head -n 1 "$scratch/display")
[ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

# Session bus. It activates only the services listed here, so that what a test finds on
# the bus does not depend on what the machine has installed (an installed desktop portal
# would answer in place of the tests' own).
mkdir "$scratch/dbus-services"
for service in ca.desrt.dconf org.freedesktop.secrets org.gnome.keyring org.gnome.keyring.PrivatePrompter \
               org.gnome.keyring.SystemPrompter; do
  [ ! -f "/usr/share/dbus-1/services/$service.service" ] ||
    cp "/usr/share/dbus-1/services/$service.service" "$scratch/dbus-services/"
done
sed -e "s|<standard_session_servicedirs */>|<servicedir>$scratch/dbus-services</servicedir>|" \
    /usr/share/dbus-1/session.conf >"$scratch/session-bus.conf"
eval "$(dbus-launch --sh-syntax --config-file="$scratch/session-bus.conf")"
pids+=("$DBUS_SESSION_BUS_PID")
export DBUS_SESSION_BUS_ADDRESS

# Keyring with an unlocked login collection as the default. Tests that lock it unlock it
# again with its password.
export QUILLVANE_TEST_KEYRING_PASSWORD=quillvane-test
printf '%s' "$QUILLVANE_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$scratch/keyring.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
     string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
  echo "GNOME Keyring did not start:" >&2
  cat "$scratch/keyring.log" >&2
  exit 1
fi

# The accessibility bus, switched on as a desktop's settings would: Qt's bridge only
# registers applications while org.a11y.Status says IsEnabled.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$scratch/atspi.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null ||
  { echo "The accessibility bus did not start:" >&2; cat "$scratch/atspi.log" >&2; exit 1; }

# A private system bus, where tests put their own peers (logind's sleep signal).
sed -e "s|<type>system</type>|<type>system</type><listen>unix:path=$scratch/system_bus_socket</listen>|" \
    -e '/<listen>unix:path=\/run/d' -e '/<user>/d' -e '/<pidfile>/d' \
    -e 's|<deny own="\*"/>|<allow own="*"/>|' -e 's|<deny send_type="method_call"/>|<allow send_type="method_call"/>|' \
    /usr/share/dbus-1/system.conf >"$scratch/system-bus.conf"
dbus-daemon --config-file="$scratch/system-bus.conf" --nofork --nopidfile >"$scratch/system-bus.log" 2>&1 &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$scratch/system_bus_socket"
for _ in $(seq 50); do [ -S "$scratch/system_bus_socket" ] && break; sleep 0.1; done
[ -S "$scratch/system_bus_socket" ] || { echo "The private system bus did not start:" >&2; cat "$scratch/system-bus.log" >&2; exit 1; }

# PulseAudio with a private configuration: a null sink "quillvane_speakers" is the
# default sink (its monitor is the computer's own audio), and the monitor of a second
# null sink "quillvane_mic_feed", remapped into a real source, is the default source:
# tests speak into the microphone with `paplay --device=quillvane_mic_feed FILE.wav`.
# The command-line interface lets tests kill a stream as a mixer would (pacmd).
cat >"$scratch/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1
load-module module-cli-protocol-unix
load-module module-null-sink sink_name=quillvane_speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=quillvane_mic_feed sink_properties=device.description=MicrophoneFeed
load-module module-remap-source source_name=quillvane_microphone master=quillvane_mic_feed.monitor source_properties=device.description=Microphone
set-default-sink quillvane_speakers
set-default-source quillvane_microphone
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -F "$scratch/pulse.pa" >"$scratch/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:" >&2; cat "$scratch/pulse.log" >&2; exit 1; }
# A microphone records at its own steady period, while an idle null sink renders in
# blocks of up to two seconds and makes a new reader wait out the current block. A
# reader kept open at 20 ms gives the virtual microphone a microphone's period.
pacat --record --latency-msec=20 --device=quillvane_mic_feed.monitor >/dev/null 2>&1 &
pids+=($!)

# The Wayland session, last: the X11 tests never see it (it sets no WAYLAND_DISPLAY).
# shellcheck source=tools/wayland-test-session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wayland-test-session.sh"

export QUILLVANE_TEST_SERVICES=1
set +e
"$@"
status=$?
set -e
exit $status
