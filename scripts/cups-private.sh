#!/usr/bin/env bash
# A private print server: cupsd in the foreground on a configuration of its
# own under FOLDER (ServerRoot, spool, cache, logs, and a ServerBin that
# links the system's filters and backends with ours beside them), listening
# only on FOLDER/cups.sock and on a loopback port. Started and stopped by its
# process id (FOLDER/cupsd.pid); the machine's print server and its
# configuration are never touched. As root the server runs its filters as lp
# and a backend with mode 0700 as root, as the print system does.
#
#   scripts/cups-private.sh start FOLDER [options]
#   export CUPS_SERVER=FOLDER/cups.sock      # lp, lpstat, cancel use it
#   scripts/cups-private.sh stop FOLDER
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: cups-private.sh start FOLDER [options]
       cups-private.sh stop FOLDER
Starts a private print server with its configuration in FOLDER (created if
missing; an old configuration there is replaced) and prints the line
"CUPS_SERVER=FOLDER/cups.sock" for clients. stop ends it by its process id.
Options of start:
  --program KIND=PATH     copy PATH into the server's KIND folder (filter or
                          backend) beside the system's programs; a backend
                          runs as root (mode 0700) when the server runs as root
  --queue NAME=URI[,PPD]  a queue sending to URI, with that PPD if given
  --model PPD             offer the PPD as a driver (`lpinfo -m`, `lpadmin -m`)
  --env NAME=VALUE        an environment variable for filters and backends
  --port N                the loopback port (default: the first free from 8631)
EOF
}

die() { echo "cups-private.sh: $*" >&2; exit 1; }
cupsd=/usr/sbin/cupsd

[[ ${1-} == -h || ${1-} == --help ]] && { usage; exit 0; }
[[ $# -ge 2 ]] || { usage >&2; exit 2; }
verb=$1 dir=$2
shift 2

stop() {
  local pidfile=$dir/cupsd.pid
  [[ -s $pidfile ]] || return 0
  local pid
  pid=$(<"$pidfile")
  if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  fi
  rm -f "$pidfile"
}

case $verb in
  stop) stop; exit 0 ;;
  start) ;;
  *) usage >&2; exit 2 ;;
esac

[[ -x $cupsd ]] || die "$cupsd is not installed (Debian package cups-daemon)"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock=$dir/cups.sock
(( ${#sock} < 100 )) || die "the folder's path is too long for a socket: $sock"
stop
rm -rf "$dir/etc" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/bin" "$dir/data" "$sock"
mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log}
chmod 755 "$dir"

port=""
programs=() queues=() envs=() models=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --program) programs+=("${2:?--program needs KIND=PATH}"); shift 2 ;;
    --queue) queues+=("${2:?--queue needs NAME=URI}"); shift 2 ;;
    --model) models+=("${2:?--model needs a PPD}"); shift 2 ;;
    --env) envs+=("${2:?--env needs NAME=VALUE}"); shift 2 ;;
    --port) port=${2:?--port needs a number}; shift 2 ;;
    *) usage >&2; exit 2 ;;
  esac
done
if [[ -z $port ]]; then
  for p in $(seq 8631 8700); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { port=$p; break; }
  done
fi
[[ $port =~ ^[0-9]+$ ]] || die "no free loopback port"

serverbin=/usr/lib/cups
if [[ ${#programs[@]} -gt 0 ]]; then
  # The system's folders linked, filter and backend as folders of links so
  # ours go beside them.
  serverbin=$dir/bin
  mkdir -p "$serverbin"
  for d in /usr/lib/cups/*; do
    name=$(basename "$d")
    if [[ $name == filter || $name == backend ]]; then
      mkdir -p "$serverbin/$name"
      for f in "$d"/*; do ln -s "$f" "$serverbin/$name/"; done
    else
      ln -s "$d" "$serverbin/$name"
    fi
  done
  for p in "${programs[@]}"; do
    kind=${p%%=*} path=${p#*=}
    [[ $kind == filter || $kind == backend ]] || die "--program: the kind is filter or backend, not '$kind'"
    [[ -x $path ]] || die "--program: not a program: $path"
    to=$serverbin/$kind/$(basename "$path")
    rm -f "$to"
    cp "$path" "$to"
    if [[ $kind == backend && $(id -u) == 0 ]]; then chmod 0700 "$to"; else chmod 0755 "$to"; fi
  done
fi

datadir=/usr/share/cups
if [[ ${#models[@]} -gt 0 ]]; then
  # The system's data folder linked, with a model folder that holds ours.
  datadir=$dir/data
  mkdir -p "$datadir/model"
  for d in /usr/share/cups/*; do
    [[ $(basename "$d") == model ]] || ln -s "$d" "$datadir/"
  done
  for m in "${models[@]}"; do
    [[ -r $m ]] || die "--model: cannot read the PPD $m"
    cp "$m" "$datadir/model/"
  done
fi

user=lp group=lp
if [[ $(id -u) != 0 ]]; then user=$(id -un) group=$(id -gn); fi

cat >"$dir/etc/cupsd.conf" <<EOF
Listen $sock
Listen 127.0.0.1:$port
LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
<Limit All>
Order deny,allow
Allow all
</Limit>
</Policy>
<Location />
Order allow,deny
Allow all
</Location>
EOF
{
  echo "ServerRoot $dir/etc"
  echo "RequestRoot $dir/spool"
  echo "TempDir $dir/spool/tmp"
  echo "CacheDir $dir/cache"
  echo "StateDir $dir/state"
  echo "ErrorLog $dir/log/error_log"
  echo "AccessLog $dir/log/access_log"
  echo "PageLog $dir/log/page_log"
  echo "ServerBin $serverbin"
  echo "DataDir $datadir"
  echo "FileDevice Yes"
  echo "User $user"
  echo "Group $group"
  for e in "${envs[@]}"; do
    [[ $e == *=* && ${e%%=*} =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || die "--env: not NAME=VALUE: $e"
    echo "SetEnv ${e%%=*} ${e#*=}"
  done
} >"$dir/etc/cups-files.conf"
: >"$dir/etc/printers.conf"
for q in "${queues[@]}"; do
  name=${q%%=*} rest=${q#*=}
  [[ $name =~ ^[A-Za-z0-9_-]+$ ]] || die "--queue: not a queue name: $name"
  uri=${rest%%,*} ppd=""
  [[ $rest == *,* ]] && ppd=${rest#*,}
  printf '<Printer %s>\nState Idle\nAccepting Yes\nDeviceURI %s\n</Printer>\n' "$name" "$uri" >>"$dir/etc/printers.conf"
  if [[ -n $ppd ]]; then
    [[ -r $ppd ]] || die "--queue: cannot read the PPD $ppd"
    cp "$ppd" "$dir/etc/ppd/$name.ppd"
  fi
done

"$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" >"$dir/log/stdout" 2>&1 &
pid=$!
echo "$pid" >"$dir/cupsd.pid"
for _ in $(seq 1500); do
  if ! kill -0 "$pid" 2>/dev/null; then
    rm -f "$dir/cupsd.pid"
    cat "$dir/log/stdout" "$dir/log/error_log" >&2 2>/dev/null || true
    die "cupsd ended at start"
  fi
  # (lpstat -r succeeds either way; its words tell.)
  if [[ $(CUPS_SERVER=$sock LC_ALL=C lpstat -r 2>/dev/null) == "scheduler is running" ]]; then
    echo "CUPS_SERVER=$sock"
    exit 0
  fi
  sleep 0.04
done
stop
die "cupsd did not answer on $sock"
