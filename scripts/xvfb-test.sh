#!/usr/bin/env bash
# usage: xvfb-test.sh WIDTHxHEIGHT COMMAND [ARGS...]
# Runs a test command on a virtual screen of its own. The server picks a free
# display number itself (-displayfd), so tests started side by side never
# race for one, as "xvfb-run -a" can; the server goes when the command ends.
set -u
size=$1
shift
folder=$(mktemp -d) || exit 2
mkfifo "$folder/display" || exit 2
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$folder/display" >/dev/null 2>&1 &
server=$!
# A server asked to end while it is still starting up or resetting can miss
# the request and wait on for minutes: it gets a few seconds, then is killed.
stop_server() {
    kill "$server" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$folder"
}
trap stop_server EXIT
display=
read -r display <"$folder/display"
if [ -z "$display" ]; then
    echo "xvfb-test: the virtual screen did not start" >&2
    exit 2
fi
DISPLAY=:$display "$@"
