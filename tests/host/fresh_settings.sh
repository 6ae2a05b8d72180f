#!/usr/bin/env bash
# usage: fresh_settings.sh FOLDER COMMAND [ARGS...]
# Runs COMMAND with settings folders of its own, made afresh for every run:
# FOLDER/config (the user's) and FOLDER/machine (the machine-wide ones) are
# emptied, and the update reminder is switched off, so that a start meets no
# question. Settings kept from an earlier run go stale: an "asked" time older
# than a day brings the update question back, and the upgrade note's first
# date, set 11 days ahead by the first start, brings a box from then on.
set -u
folder=${1:-}
shift || true
# Only a folder given by its whole path is emptied, never one found from the
# environment: a test must not touch the user's own settings.
case $folder in
/?*) ;;
*)
    echo "fresh_settings: a whole path is needed, not '$folder'" >&2
    exit 2
    ;;
esac
rm -rf "$folder/config" "$folder/machine" || exit 2
mkdir -p "$folder/config/Halvaro" "$folder/machine" || exit 2
printf 'CheckForUpdateReminderFreq=0\n' >"$folder/config/Halvaro/Amplora Pro 3.conf" || exit 2
export XDG_CONFIG_HOME=$folder/config AMPLORA_MACHINE_CONFIG_DIR=$folder/machine
exec "$@"
