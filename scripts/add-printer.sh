#!/usr/bin/env bash
# Creates a print queue for a connected TQ482: the device the tq482 backend
# finds (`lpinfo -v`), the model's PPD the print server offers (`lpinfo -m`,
# after `cmake --install`), or the ones given. Talks to the print server
# CUPS_SERVER names, else the system's (which needs root or lpadmin rights).
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: add-printer.sh [--name QUEUE] [--model a|f] [--ppd FILE] [--default] [URI]
Creates the print queue QUEUE (default TQ482) for the printer at URI, or for
the first tq482:// device the print server finds. The driver is the installed
PPD of the model (a: TQ482A, the default; f: TQ482F, with 1200 dpi) unless
--ppd names a PPD file. --default makes it the default queue.
EOF
}

name=TQ482 model=a ppd="" uri="" default=0
while [[ $# -gt 0 ]]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --name) name=${2:?--name needs a queue name}; shift 2 ;;
    --model) model=${2:?--model needs a or f}; shift 2 ;;
    --ppd) ppd=${2:?--ppd needs a file}; shift 2 ;;
    --default) default=1; shift ;;
    -*) usage >&2; exit 2 ;;
    *) [[ -z $uri ]] || { usage >&2; exit 2; }; uri=$1; shift ;;
  esac
done
die() { echo "add-printer.sh: $*" >&2; exit 1; }
[[ $name =~ ^[A-Za-z0-9_-]+$ ]] || die "not a queue name: $name"
[[ $model == a || $model == f ]] || die "the model is a or f, not '$model'"

if [[ -z $uri ]]; then
  # A generous timeout: lpinfo returns as soon as the backends have answered,
  # and a busy machine can take longer than the server's default.
  devices=$(lpinfo --timeout 60 --include-schemes tq482 -v 2>&1) || die "lpinfo -v failed: $devices"
  uri=$(awk '$2 ~ /^tq482:\/\// { print $2; exit }' <<<"$devices")
  [[ -n $uri ]] || die "no TQ482 printer found (is it connected and switched on? lpinfo -v lists what the print server sees)${devices:+; lpinfo said: $devices}"
fi
[[ $uri == tq482://* ]] || die "not a TQ482 device URI: $uri"

driver=()
if [[ -n $ppd ]]; then
  [[ -r $ppd ]] || die "cannot read the PPD $ppd"
  driver=(-P "$ppd")
else
  found=$(lpinfo -m 2>/dev/null | awk -v want="tq482$model.ppd" '{ n = split($1, p, "/"); if (p[n] == want) { print $1; exit } }') || true
  [[ -n $found ]] || die "the print server has no tq482$model.ppd (install with cmake --install, or give --ppd FILE)"
  driver=(-m "$found")
fi

lpadmin -p "$name" -E -v "$uri" "${driver[@]}"
[[ $default == 1 ]] && lpadmin -d "$name"
echo "Queue $name prints to $uri"
