#!/usr/bin/env bash
# Benchmark of the status page server: the page of a running game server served by Hostwarden's
# web server and the same bytes served as a static file by nginx, both closing each connection,
# loaded in the same run by wrk over loopback. Prints requests per second and the 99th
# percentile latency of both. Goal: at least 0.3 times nginx's rate, p99 under 10 ms.
#
#   scripts/bench-http.sh [seconds per run, default 15] [connections, default 32]
#
# Builds build/bench (optimised, no sanitizers). Needs nginx-light and wrk (scripts/install-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-15}"
connections="${2:-32}"
build="$root/build/bench"

for tool in nginx wrk; do
  command -v "$tool" >/dev/null || { echo "bench-http: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHOSTWARDEN_SANITIZE=OFF >/dev/null
cmake --build "$build" -j2 --target hw_http_bench >/dev/null

work="$(mktemp -d /tmp/hw-bench-http.XXXXXX)"
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
hw_pid=""
nginx_pid=""
cleanup() {
  set +e  # every step runs, whatever the one before returned
  for pid in $hw_pid $nginx_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
hw_port="$(free_port)"
nginx_port="$(free_port)"
while [ "$nginx_port" = "$hw_port" ]; do nginx_port="$(free_port)"; done

# Hostwarden's server; it writes the page it serves for nginx to serve the same bytes.
"$build/tests/bench/http/hw_http_bench" "$hw_port" "$work/www/index.html" >"$work/hw.log" 2>&1 &
hw_pid=$!
for _ in $(seq 1 100); do [ -s "$work/www/index.html" ] && break; sleep 0.1; done
[ -s "$work/www/index.html" ] || { cat "$work/hw.log" >&2; exit 1; }
chmod 644 "$work/www/index.html"

cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  keepalive_timeout 0;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    index index.html;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' >"$work/nginx.log" 2>&1 &
nginx_pid=$!
for _ in $(seq 1 50); do curl -sf "http://127.0.0.1:$nginx_port/" >/dev/null 2>&1 && break; sleep 0.1; done

if ! cmp -s <(curl -s "http://127.0.0.1:$hw_port/") <(curl -s "http://127.0.0.1:$nginx_port/"); then
  echo "bench-http: the two servers do not serve the same bytes" >&2
  exit 1
fi

# One wrk run: "<requests/s> <p99 in ms> <error text>".
run() {
  local out rps p99 errors
  out="$(wrk -t2 -c"$connections" -d"${seconds}s" --latency -H 'Connection: close' "http://127.0.0.1:$1/")"
  rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
  p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
  errors="$(grep -E 'Socket errors|Non-2xx' <<<"$out" | tr -s ' ' | paste -sd ';' -)"
  case "$p99" in
    *us) p99="$(awk -v v="${p99%us}" 'BEGIN {printf "%.2f", v / 1000}')" ;;
    *ms) p99="${p99%ms}" ;;
    *s) p99="$(awk -v v="${p99%s}" 'BEGIN {printf "%.2f", v * 1000}')" ;;
  esac
  echo "$rps $p99 ${errors:-none}"
}

bytes="$(stat -c %s "$work/www/index.html")"
echo "status page of $bytes bytes, $connections connections, ${seconds} s per run, every connection closed"
wrk -t2 -c"$connections" -d2s -H 'Connection: close' "http://127.0.0.1:$hw_port/" >/dev/null  # warm-up
wrk -t2 -c"$connections" -d2s -H 'Connection: close' "http://127.0.0.1:$nginx_port/" >/dev/null
read -r hw_rps hw_p99 hw_errors <<<"$(run "$hw_port")"
read -r nginx_rps nginx_p99 nginx_errors <<<"$(run "$nginx_port")"
printf '%-22s %10s req/s   p99 %7s ms   errors: %s\n' "Hostwarden HttpServer" "$hw_rps" "$hw_p99" "$hw_errors"
printf '%-22s %10s req/s   p99 %7s ms   errors: %s\n' "nginx (same bytes)" "$nginx_rps" "$nginx_p99" "$nginx_errors"
awk -v a="$hw_rps" -v b="$nginx_rps" -v p="$hw_p99" 'BEGIN {
  printf "rate ratio %.2f (goal >= 0.30), p99 %.2f ms (goal < 10 ms)\n", a / b, p
}'
