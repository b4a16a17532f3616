#!/bin/sh
# make install-pipewire into the home of a PipeWire session of the test's
# own (pipewire_session.sh), the installed files loaded as a user loads
# them (`pipewire -c audio-effect-modules.conf`, no LV2_PATH: the bundles
# are found in ~/.lv2), and make uninstall-pipewire taking away exactly
# what was installed. The load check must also refuse copies of the
# installed files with a renamed audio port, a wrong plug-in URI and a
# renamed control (filter-chain only warns of an unknown control and runs
# with the port's default, so the log is read too).
# Argument: the source tree.
set -u
source_dir=$1
. "$(dirname "$0")/pipewire_session.sh"
# make runs tools/setup first, which wants the user's Wine prefix; the
# session below moves HOME.
wineprefix=${WINEPREFIX:-$HOME/.wine}
trap pw_session_stop EXIT
pw_session_start "$(mktemp -d)" || pw_fail "PipeWire did not start"
pw_dir="$XDG_CONFIG_HOME/pipewire"
# A folder the installer finds (with a file of the user's in it) stays, a
# folder it makes (PipeWire's) goes.
mkdir -p "$HOME/.lv2/mine.lv2"
echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." > "$HOME/.lv2/mine.lv2/manifest.ttl"
before=$(find "$HOME/.lv2" "$pw_dir" 2>/dev/null | sort)

# The build is there already (make test builds native-lv2 first), so make
# only checks it and installs.
env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS WINEPREFIX="$wineprefix" make -s -C "$source_dir" install-pipewire JOBS=2 \
  LV2_INSTALL_DIR="$HOME/.lv2" PIPEWIRE_INSTALL_DIR="$pw_dir" > "$pw_work/log/make.log" 2>&1 ||
  { cat "$pw_work/log/make.log"; pw_fail "make install-pipewire failed"; }
grep "install-pipewire:" "$pw_work/log/make.log"
for f in audio-effect-modules.conf audio-effect-modules.conf.d/headphone-crossfeed.conf \
    audio-effect-modules.conf.d/wider-speakers.conf audio-effect-modules.conf.d/voice-over-music.conf; do
  [ -f "$pw_dir/$f" ] || pw_fail "make install-pipewire did not install $f"
done
for bundle in ducker widener widener_mono spatializer; do
  [ -f "$HOME/.lv2/$bundle.lv2/$bundle.so" ] || pw_fail "make install-pipewire did not install $bundle.lv2"
done

prefix=audio_effect_modules
failures=0
started_or_ended() {
  ! kill -0 "$pw_sinks_pid" 2>/dev/null || pw_has_node "$1"
}
# loads CONTEXT NODE...: runs `pipewire -c CONTEXT.conf` and says whether
# it came up cleanly: still running, every node there, no complaint of the
# filter-chain or the loopback in its log.
loads() {
  context=$1
  shift
  pw_spawn "$pw_work/log/$context.log" pipewire -c "$context.conf"
  pw_sinks_pid=$!
  clean=0
  for node in "$@"; do
    pw_wait_for "$context: $node or the end" started_or_ended "$node" || pw_fail "no answer"
    pw_has_node "$node" || { clean=1; break; }
  done
  kill -0 "$pw_sinks_pid" 2>/dev/null || clean=1
  if grep -E "\[[EW]\].*(filter-chain|lv2|loopback|can not be set|not found)" \
      "$pw_work/log/$context.log"; then
    clean=1
  fi
  pw_end "$pw_sinks_pid"
  pw_wait_for "$context's nodes to go" sh -c "! pw-cli ls Node | grep -q '\"$prefix\\.'" ||
    pw_fail "the nodes stayed"
  return $clean
}

all="$prefix.headphone_crossfeed $prefix.wider_speakers $prefix.voice_over_music $prefix.music $prefix.voice"
if loads audio-effect-modules $all; then
  echo "the installed sinks load: $all"
else
  echo "FAIL: the installed sinks do not load"
  sed -n 1,20p "$pw_work/log/audio-effect-modules.log"
  failures=$((failures + 1))
fi

# planted NAME FILE SED NODE: a copy of the installed context with FILE
# changed by SED must not load.
planted() {
  name=$1 file=$2 edit=$3 node=$4
  cp "$pw_dir/audio-effect-modules.conf" "$pw_dir/$name.conf"
  mkdir -p "$pw_dir/$name.conf.d"
  sed "$edit" "$pw_dir/audio-effect-modules.conf.d/$file.conf" > "$pw_dir/$name.conf.d/$file.conf"
  if cmp -s "$pw_dir/audio-effect-modules.conf.d/$file.conf" "$pw_dir/$name.conf.d/$file.conf"; then
    echo "FAIL: $name: the edit changed nothing"
    failures=$((failures + 1))
  elif loads "$name" "$node" > /dev/null; then
    echo "FAIL: $name: loads"
    failures=$((failures + 1))
  else
    echo "refused as it should be: $name"
  fi
  rm -rf "$pw_dir/$name.conf" "$pw_dir/$name.conf.d"
}
planted renamed-port headphone-crossfeed 's/"spatializer:in_l"/"spatializer:in_left"/' \
  $prefix.headphone_crossfeed
planted wrong-uri wider-speakers 's/lv2:widener"/lv2:widen"/' $prefix.wider_speakers
planted renamed-control voice-over-music 's/^\( *\)damping = /\1damp = /' $prefix.voice_over_music

env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS WINEPREFIX="$wineprefix" make -s -C "$source_dir" uninstall-pipewire \
  PIPEWIRE_INSTALL_DIR="$pw_dir" > "$pw_work/log/make.log" 2>&1 ||
  { cat "$pw_work/log/make.log"; pw_fail "make uninstall-pipewire failed"; }
after=$(find "$HOME/.lv2" "$pw_dir" 2>/dev/null | sort)
if [ "$before" != "$after" ]; then
  echo "FAIL: make uninstall-pipewire left the folders otherwise than it found them:"
  echo "before:"; echo "$before"; echo "after:"; echo "$after"
  failures=$((failures + 1))
fi

if [ $failures != 0 ]; then
  pw_show_logs
  echo "$failures failed"
  exit 1
fi
echo "installed, loaded and removed"
