# Sourced by tools/with-test-services.sh (which provides $scratch and $pids): a headless
# sway for the Wayland tests. It exports for the tests, not as the session's own
# variables, so that the X11 tests run exactly as before:
#   QUILLVANE_TEST_WAYLAND_DISPLAY      the compositor's socket, an absolute path (a
#                                       client connects with WAYLAND_DISPLAY set to it)
#   QUILLVANE_TEST_SWAYSOCK             sway's IPC socket, for `SWAYSOCK=… swaymsg …`
#   QUILLVANE_TEST_SWAY_RUN             a command that runs its arguments as the tests'
#                                       user; sway's key bindings exec through it
#   QUILLVANE_TEST_WAYLAND_UNAVAILABLE  instead of all these, why there is no session
# The session keeps one virtual keyboard on the seat from start to end: without a
# keyboard GTK 4 shows no focused field and no input method is activated, and Chromium
# crashes when it starts on a seat without a keymap.

wayland_session_unavailable() {
  export QUILLVANE_TEST_WAYLAND_UNAVAILABLE="$1"
  echo "No Wayland test session: $1" >&2
}

start_wayland_test_session() {
  local tool
  for tool in sway swaymsg wtype; do
    if ! command -v "$tool" >/dev/null; then
      wayland_session_unavailable "$tool is not installed (tools/install-deps.sh installs it)"
      return 0
    fi
  done

  # sway refuses to run as root: as root it runs as nobody, in a folder of its own with
  # its own runtime folder. Its sockets stay reachable for root's clients.
  local wayland owner=() sway_user
  wayland=$(mktemp -d -t quillvane-wayland.XXXXXX)
  cleanup_folders+=("$wayland")
  mkdir -m 0700 "$wayland/runtime"
  sway_user=$(id -u)
  if [ "$sway_user" -eq 0 ]; then
    sway_user=65534
    owner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown -R 65534:65534 "$wayland"
  fi
  cat >"$wayland/config" <<SWAY
xwayland disable
output HEADLESS-1 resolution 1280x800
SWAY
  chmod 0644 "$wayland/config"

  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$wayland" XDG_RUNTIME_DIR="$wayland/runtime" \
      WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      "${owner[@]}" sway --config "$wayland/config" >"$scratch/sway.log" 2>&1 &
  pids+=($!)
  local sway_pid=$! socket=""
  for _ in $(seq 100); do
    socket=$(find "$wayland/runtime" -maxdepth 1 -name "sway-ipc.$sway_user.*.sock" -print -quit)
    [ -n "$socket" ] && [ -S "$wayland/runtime/wayland-1" ] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$socket" ] || ! SWAYSOCK="$socket" swaymsg -t get_version >/dev/null 2>&1; then
    echo "sway did not start:" >&2
    cat "$scratch/sway.log" >&2
    exit 1
  fi

  WAYLAND_DISPLAY="$wayland/runtime/wayland-1" wtype -k F24 -s 86400000 >"$scratch/wtype.log" 2>&1 &
  pids+=($!)

  # sway runs a binding's command as its own user, which may not reach the tests' user's
  # application. A binding execs `$QUILLVANE_TEST_SWAY_RUN COMMAND ARG…`, which hands the
  # command line through a pipe only sway's user and root can open, to be run here.
  mkfifo -m 0600 "$wayland/commands"
  cat >"$wayland/run-as-tests" <<'RUN'
#!/bin/bash
# Runs its arguments as the tests' user (see tools/wayland-test-session.sh).
line=$(printf '%q ' "$@")
printf '%s\n' "$line" >"$(dirname "$0")/commands"
RUN
  chmod 0755 "$wayland/run-as-tests"
  [ "$sway_user" = "$(id -u)" ] || chown 65534:65534 "$wayland/commands"
  (
    exec 3<>"$wayland/commands"
    while IFS= read -r line <&3; do
      bash -c "$line" </dev/null >>"$scratch/sway-commands.log" 2>&1 &
    done
  ) &
  pids+=($!)

  export QUILLVANE_TEST_WAYLAND_DISPLAY="$wayland/runtime/wayland-1"
  export QUILLVANE_TEST_SWAYSOCK="$socket"
  export QUILLVANE_TEST_SWAY_RUN="$wayland/run-as-tests"
}

start_wayland_test_session
