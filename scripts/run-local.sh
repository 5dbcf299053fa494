#!/usr/bin/env bash
# Plays the client at a local table: installs what a fresh machine lacks,
# builds the default preset, starts the test game server (with robots in five
# chairs) and the test hall on loopback, and the hall launches the client at
# chair 0. The start button deals a round; rounds follow as long as the window
# is open. Closing the window (or Ctrl+C) ends it all.
#
# KREL_BUILD_DIR names another build folder (configured with the default
# preset when it is not configured yet).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
title="krel - local table"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'EOF'
run-local: there is no display to show the client's window on (neither DISPLAY
nor WAYLAND_DISPLAY is set). Run this from a desktop session, or give it a
virtual display:
    xvfb-run -a bash scripts/run-local.sh
EOF
  exit 2
fi

bash "$root/scripts/setup.sh"

build="${KREL_BUILD_DIR:-$root/build/default}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset default -B "$build")
fi
cmake --build "$build" --target krel krel_gameserver krel_test_hall -j "$(nproc)"

server_program="$build/tests/peers/gameserver/krel_gameserver"
hall_program="$build/tests/peers/hall/krel_test_hall"
client_program="$build/app/krel"
for p in "$server_program" "$hall_program" "$client_program"; do
  if [ ! -x "$p" ]; then
    echo "run-local: $p was not built" >&2
    exit 1
  fi
done

# The program finds its skins in its own folder; the default one is in res/.
if [ ! -e "$build/app/skins" ]; then
  ln -s "$root/res/skins" "$build/app/skins"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/krel-local.XXXXXX")"
server=""
hall=""
shower=""
cleanup() {
  for pid in $hall $server $shower; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $hall $server $shower; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The test game server on an ephemeral loopback port, with its tables: robots
# sit in the chairs no client takes. The seed (KREL_SEED, else a random one)
# decides the deals and the robots' moves. Its input stays open (it ends at the
# end of its input).
seed="${KREL_SEED:-$RANDOM}"
mkfifo "$work/server.in"
"$server_program" 0 --tables "$seed" <"$work/server.in" >"$work/server.log" 2>&1 &
server=$!
exec 3>"$work/server.in"
port=""
for _ in $(seq 1 200); do
  port="$(sed -n 's/^PORT //p' "$work/server.log")"
  if [ -n "$port" ] || ! kill -0 "$server" 2>/dev/null; then
    break
  fi
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "run-local: the test game server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
echo "run-local: test game server on 127.0.0.1:$port, robots at the table (seed $seed)"
# What the client asks of the server, one line a request, and each round's end.
tail -n +1 --pid="$server" -f "$work/server.log" |
  sed -u -n -e 's/^REQ \([0-9]*\) \([0-9]*\) .*/run-local: server got request \2 from client \1/p' \
    -e 's/^ROUND \([0-9]*\) \([0-9]*\) complete/run-local: table \1 finished round \2/p' &
shower=$!

# The test hall seats the user at chair 0 of table 0 and launches the client.
"$hall_program" --port "$port" --title "$title" -- "$client_program" </dev/null &
hall=$!
status=0
wait "$hall" || status=$?
hall=""
exit "$status"
