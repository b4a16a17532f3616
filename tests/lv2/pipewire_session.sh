# A PipeWire session of a test's own, sourced by the PipeWire tests: the
# daemon with the dummy driver and a null sink standing in for headphones
# (no device is opened), and WirePlumber as the session manager, everything
# in folders under one temporary directory that is removed, with every
# process started here, whatever happens.
#
#   pw_session_start WORKDIR   start the daemon and WirePlumber
#   pw_wait_for WHAT COMMAND   run COMMAND until it succeeds (generous timeout)
#   pw_node_id NAME            the id of the node called NAME, or nothing
#   pw_session_stop            stop whatever was started (the EXIT trap)
#   pw_end PID [SIGNAL]        stop one process started here
#   pw_install_sinks SRC       install the build's bundles and sinks into the
#                              session's home with tools/install-pipewire
#   pw_start_sinks NAME...     run `pipewire -c audio-effect-modules.conf` as a
#                              user would (no LV2_PATH: the bundles are found in
#                              ~/.lv2) and wait for the nodes NAME...
#   pw_record_start FILE / pw_record_stop
#                              record the null sink's output as 32-bit float
#   pw_play TARGET FILE [ARGS] play FILE into the node TARGET with pw-play
#   pw_with_retries COMMAND    run COMMAND again, up to 3 times in all, while
#                              it exits 2: a recording with a dropout, where
#                              a player missed its cycle on a busy machine
#
# A session that cannot start says why and makes the test fail.

pw_pids=""
pw_work=""
pw_source_dir=$(cd "$(dirname "$0")/../.." && pwd)

pw_fail() {
  echo "FAIL: $*"
  exit 1
}

# Every process goes into pw_pids, so that the trap stops exactly these.
pw_spawn() {
  pw_log=$1
  shift
  "$@" > "$pw_log" 2>&1 &
  pw_pids="$pw_pids $!"
}

# pw_end PID [SIGNAL]: stops a process started here, waits for it and drops it
# from the list, so that the trap never signals a number the system has
# given to another process since.
pw_end() {
  kill "-${2:-TERM}" "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  pw_rest=""
  for pw_pid in $pw_pids; do [ "$pw_pid" = "$1" ] || pw_rest="$pw_rest $pw_pid"; done
  pw_pids=$pw_rest
}

pw_session_stop() {
  for pw_pid in $pw_pids; do kill "$pw_pid" 2>/dev/null; done
  for pw_pid in $pw_pids; do
    # A process that ignores the polite request within 10 s is killed.
    pw_tries=0
    while kill -0 "$pw_pid" 2>/dev/null && [ $pw_tries -lt 100 ]; do
      sleep 0.1
      pw_tries=$((pw_tries + 1))
    done
    kill -9 "$pw_pid" 2>/dev/null
    wait "$pw_pid" 2>/dev/null
  done
  pw_pids=""
  [ -n "$pw_work" ] && rm -rf "$pw_work"
}

# pw_wait_for WHAT COMMAND...: polls COMMAND for up to PW_TIMEOUT seconds
# (120 by default: a loaded two-core machine starts these slowly).
pw_wait_for() {
  pw_what=$1
  shift
  pw_deadline=$(($(date +%s) + ${PW_TIMEOUT:-120}))
  until "$@" > /dev/null 2>&1; do
    if [ "$(date +%s)" -ge "$pw_deadline" ]; then
      echo "FAIL: timed out waiting for $pw_what"
      pw_show_logs
      return 1
    fi
    sleep 0.2
  done
}

pw_show_logs() {
  for pw_log in "$pw_work"/log/*.log; do
    [ -s "$pw_log" ] || continue
    echo "--- $(basename "$pw_log") (last lines)"
    tail -n "${PW_LOG_LINES:-15}" "$pw_log"
  done
}

pw_node_id() {
  pw-cli ls Node 2>/dev/null | awk -v name="$1" '
    /^[[:space:]]*id [0-9]+,/ { id = $2; sub(",", "", id) }
    $1 == "node.name" && $3 == "\"" name "\"" { print id; exit }'
}

pw_has_node() {
  [ -n "$(pw_node_id "$1")" ]
}

pw_session_start() {
  pw_work=$1
  for pw_tool in pipewire wireplumber pw-cli pw-play pw-record pw-link pw-metadata; do
    command -v "$pw_tool" > /dev/null ||
      pw_fail "$pw_tool is missing, PipeWire cannot start here (tools/setup installs pipewire, pipewire-bin and wireplumber)"
  done
  mkdir -p "$pw_work/runtime" \
    "$pw_work/home/.config/wireplumber/main.lua.d" "$pw_work/home/.local/state" \
    "$pw_work/home/.local/share" "$pw_work/log"
  chmod 700 "$pw_work/runtime"
  export HOME="$pw_work/home"
  export XDG_RUNTIME_DIR="$pw_work/runtime"
  export PIPEWIRE_RUNTIME_DIR="$pw_work/runtime"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_STATE_HOME="$HOME/.local/state"
  export XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CONFIG_DIRS="$pw_work/no-system-config"
  export DBUS_SESSION_BUS_ADDRESS="disabled:"
  unset PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME DISPLAY LV2_PATH
  export PIPEWIRE_DEBUG=${PIPEWIRE_DEBUG:-2} WIREPLUMBER_DEBUG=${WIREPLUMBER_DEBUG:-2}

  # The daemon: a dummy driver clocks the graph, a null sink is the
  # headphones. Clients hang without the access module.
  cat > "$pw_work/daemon.conf" <<'CONF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    # Real-time scheduling where the system grants it: fewer late cycles
    # on a busy machine.
    { name = libpipewire-module-rt
        args = { nice.level = -11 }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = test_headphones
            node.description = "Test headphones"
            media.class = Audio/Sink
            audio.format = F32
            audio.rate = 48000
            audio.channels = 2
            audio.position = [ FL FR ]
            priority.session = 2000
            monitor.channel-volumes = true
            object.linger = true
        }
    }
]
CONF
  # WirePlumber without device monitors and without bluetooth.
  cat > "$XDG_CONFIG_HOME/wireplumber/wireplumber.conf" <<'CONF'
context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
CONF
  cat > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/90-enable-all.lua" <<'CONF'
load_module("metadata")
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
CONF

  pw_spawn "$pw_work/log/pipewire.log" pipewire -c "$pw_work/daemon.conf"
  pw_wait_for "the PipeWire daemon" pw-cli info 0 || return 1
  pw_spawn "$pw_work/log/wireplumber.log" wireplumber
  pw_wait_for "WirePlumber to choose the null sink as default" \
    sh -c 'pw-metadata 0 default.audio.sink | grep -q test_headphones' || return 1
}

pw_install_sinks() {
  LV2_SOURCE="$1/lv2-bundles" PIPEWIRE_SOURCE="$1/pipewire" \
    sh "$pw_source_dir/tools/install-pipewire" install > "$pw_work/log/install.log" 2>&1 ||
    { cat "$pw_work/log/install.log"; pw_fail "install-pipewire failed"; }
}

pw_start_sinks() {
  pw_spawn "$pw_work/log/sinks.log" pipewire -c audio-effect-modules.conf
  pw_sinks_pid=$!
  for pw_node in "$@"; do
    pw_wait_for "the node $pw_node" pw_has_node "$pw_node" || pw_fail "the sinks did not start"
  done
}

pw_record_start() {
  pw_record_file=$1
  pw-record --target test_headphones -P stream.capture.sink=true --format f32 --rate 48000 \
    --channels 2 "$pw_record_file" > "$pw_work/log/record.log" 2>&1 &
  pw_record_pid=$!
  pw_pids="$pw_pids $pw_record_pid"
  pw_wait_for "the recorder's link to the null sink" \
    sh -c 'pw-link -l | grep -q "^pw-record:input_FR"' || pw_fail "cannot record"
}

pw_file_size() {
  stat -c %s "$1" 2>/dev/null || echo 0
}

# Stops the recorder once its file has grown by half a second more since
# the call: what was still in the graph has reached it.
pw_record_stop() {
  pw_grown=$(($(pw_file_size "$pw_record_file") + 48000 * 8 / 2))
  pw_wait_for "the recording to go on" \
    sh -c "[ \$(stat -c %s '$pw_record_file') -ge $pw_grown ]" || pw_fail "the recording stalled"
  # SIGINT: pw-record writes the WAV header's sizes as it ends.
  pw_end "$pw_record_pid" INT
}

# (sh has no local variables: every helper's own are prefixed.)
pw_play() {
  pw_play_target=$1
  pw_play_file=$2
  shift 2
  pw-play --target "$pw_play_target" "$@" "$pw_play_file" >> "$pw_work/log/play.log" 2>&1 ||
    pw_fail "pw-play into $pw_play_target failed"
}

pw_with_retries() {
  pw_try=1
  while :; do
    "$@"
    pw_status=$?
    if [ $pw_status != 2 ] || [ $pw_try -ge 3 ]; then return $pw_status; fi
    pw_try=$((pw_try + 1))
    echo "played again (attempt $pw_try of 3)"
  done
}
