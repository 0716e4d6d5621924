#!/usr/bin/env bash
# Starts or stops a private MariaDB and PostgreSQL server for the SQL dump
# tests, each on a Unix socket in DIR, without networking.
#
#   sql_servers.sh start DIR   # then: mariadb --no-defaults -S DIR/my.sock -u root
#                              #       psql -h DIR/pg -U postgres
#   sql_servers.sh stop DIR
#
# As root, PostgreSQL runs as the user nobody (it refuses to run as root).
set -euo pipefail
cmd=$1
dir=$2
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
as_pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# On a failed start, the servers' own logs say why.
show_logs() {
  for f in "$dir"/my-install.log "$dir"/my.err "$dir"/pg-init.log "$dir"/pg/server.log; do
    if [[ -s $f ]]; then echo "--- $f" >&2; tail -n 20 "$f" >&2; fi
  done
}

start() {
  trap show_logs ERR
  mkdir -p "$dir"
  chmod 755 "$dir"
  # MariaDB.
  if ! [[ -S $dir/my.sock ]]; then
    rm -rf "$dir/my" "$dir/my-tmp"
    # A temporary folder of its own: servers set up at once in a shared /tmp
    # trip over each other's temporary tables.
    mkdir -p "$dir/my-tmp"
    mariadb-install-db --no-defaults --user="$(id -un)" --datadir="$dir/my" --tmpdir="$dir/my-tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/my-install.log" 2>&1
    mariadbd --no-defaults --user="$(id -un)" --datadir="$dir/my" --tmpdir="$dir/my-tmp" \
      --socket="$dir/my.sock" \
      --skip-networking --pid-file="$dir/my.pid" --log-error="$dir/my.err" \
      --innodb-buffer-pool-size=32M --skip-log-bin >/dev/null 2>&1 &
    for _ in $(seq 1 600); do
      if mariadb --no-defaults -S "$dir/my.sock" -u root -e 'SELECT 1' >/dev/null 2>&1; then break; fi
      sleep 0.1
    done
    mariadb --no-defaults -S "$dir/my.sock" -u root -e 'SELECT 1' >/dev/null
  fi
  # PostgreSQL.
  if ! [[ -S $dir/pg/.s.PGSQL.5432 ]]; then
    rm -rf "$dir/pgdata" "$dir/pg"
    mkdir -p "$dir/pgdata" "$dir/pg"
    if [[ $(id -u) -eq 0 ]]; then chown nobody "$dir/pgdata" "$dir/pg"; fi
    (cd / && as_pg "$pgbin/initdb" -D "$dir/pgdata" -A trust -U postgres -E UTF8 --no-sync \
      >"$dir/pg-init.log" 2>&1)
    (cd / && as_pg "$pgbin/pg_ctl" -D "$dir/pgdata" -l "$dir/pg/server.log" -w -t 120 \
      -o "-k $dir/pg -c listen_addresses= -c fsync=off" start >/dev/null)
  fi
}

stop() {
  if [[ -f $dir/my.pid ]]; then
    kill "$(cat "$dir/my.pid")" 2>/dev/null || true
    for _ in $(seq 1 300); do [[ -e $dir/my.pid ]] || break; sleep 0.1; done
  fi
  if [[ -d $dir/pgdata ]]; then
    (cd / && as_pg "$pgbin/pg_ctl" -D "$dir/pgdata" -m fast -w stop >/dev/null 2>&1) || true
  fi
  rm -rf "$dir"
}

case $cmd in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
