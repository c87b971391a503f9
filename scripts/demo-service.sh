# Sourced by the scripts that need the demo service on loopback.
#
# start_demo_service BUILD NAME [service options...]
#   Starts BUILD/tools/tessavo-demo-service on a free port (its first output
#   line names the port) and sets DEMO_URL to its endpoint (https:// when the
#   options serve https). Exits the script when the service has not come up
#   within 60 s.
# stop_demo_services
#   Stops every service started so far and removes their output.

DEMO_PIDS=()
DEMO_DIR="$(mktemp -d)"

start_demo_service() {
  local build="$1" name="$2"; shift 2
  local out="$DEMO_DIR/$name.out" line scheme=http
  case " $* " in *" --tls "*|*" --tls-generate "*) scheme=https ;; esac
  "$build/tools/tessavo-demo-service" --port 0 "$@" >"$out" 2>"$DEMO_DIR/$name.log" &
  DEMO_PIDS+=("$!")
  for _ in $(seq 1 600); do
    line="$(head -n 1 "$out" 2>/dev/null || true)"
    case "$line" in
      "tessavo-demo-service listening on 127.0.0.1:"*)
        DEMO_URL="$scheme://127.0.0.1:${line##*:}/XML/xml.php"
        return 0 ;;
    esac
    kill -0 "${DEMO_PIDS[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$(basename "$0"): the demo service ($name) did not start" >&2
  exit 1
}

stop_demo_services() {
  local p
  for p in "${DEMO_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${DEMO_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  DEMO_PIDS=()
}

trap 'stop_demo_services; rm -rf "$DEMO_DIR"' EXIT
trap 'exit 130' INT TERM
