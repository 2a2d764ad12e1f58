# A local RTMP server for the going-live tests: nginx with its RTMP module in the foreground, on loopback,
# recording every stream of application `live2` as FLV files. Sourced by bash tests after tests/gui/lib.sh
# (it uses fail, eventually and OTHER_PIDS). Needs nginx and libnginx-mod-rtmp.

# start_rtmp DIR PORT: starts the server with its files under DIR (recordings in DIR/rec) and waits until
# it accepts connections; its process id is then in RTMP_PID.
start_rtmp() {
  local dir=$1 port=$2
  mkdir -p "$dir/rec" "$dir/temp"
  cat >"$dir/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process off;
pid $dir/nginx.pid;
error_log $dir/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:$port;
    chunk_size 4096;
    application live2 {
      live on;
      record all;
      record_path $dir/rec;
      record_unique on;
    }
  }
}
CONF
  nginx -p "$dir/temp" -c "$dir/nginx.conf" -e "$dir/error.log" >"$dir/nginx.out" 2>&1 &
  RTMP_PID=$!
  OTHER_PIDS+=($RTMP_PID)
  eventually 30 rtmp_listening "$port" || fail "nginx-rtmp did not start: $(cat "$dir/nginx.out" "$dir/error.log" 2>/dev/null | tail -n 5)"
}

rtmp_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# stop_rtmp: ends the server started last and waits for it.
stop_rtmp() {
  kill "$RTMP_PID" 2>/dev/null || true
  wait "$RTMP_PID" 2>/dev/null || true
}
