#!/usr/bin/env bash
# A PostgreSQL server of the tests' own, in a folder of theirs:
#
#   pg_server.sh start DIR OWNER_PID
#       makes a cluster in DIR (which must exist and be empty) and starts it
#       as an unprivileged user: on 127.0.0.1 at a free port (TLS offered,
#       with a CA and a server certificate made here) and on a Unix socket
#       in DIR. Prints its facts, one NAME=VALUE a line, then "ready":
#       port, socket (the socket's folder), ca (the CA's certificate),
#       database, owner (a superuser, trusted on the socket), writer and
#       reader with their passwords (writer_password, reader_password;
#       scram on the socket and on TCP), certuser with client_cert and
#       client_key (admitted by certificate only, over TLS).
#       The server ends by itself once OWNER_PID has ended.
#   pg_server.sh cert DIR right|wrong
#       the server presents the certificate for 127.0.0.1 and localhost, or
#       one made for another host name (signed by the same CA)
#   pg_server.sh grant DIR [DATABASE]
#       the writer and reader roles' grants on the survey tables of
#       DATABASE (default loops), as docs/survey.md gives them (after
#       `loopctl history init`)
#   pg_server.sh stop DIR | kill DIR | resume DIR
#       stops the server and its watchdog and removes DIR; kill stops only
#       the server, at once, as a crash would; resume starts it again
#
# Needs PostgreSQL 15's server programs and openssl.
set -euo pipefail

die() { echo "pg_server: $*" >&2; exit 1; }

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
[ -x "$bin/postgres" ] || die "no PostgreSQL server programs in $bin"

cmd=${1:-}
dir=${2:-}
[ -n "$dir" ] && [ -d "$dir" ] || die "usage: pg_server.sh start|cert|grant|stop|kill|resume DIR ..."
dir=$(cd "$dir" && pwd)
data=$dir/data

# The server may not run as root: as root it runs as nobody.
as_server() {
    if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
server_owns() {
    if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$@"; fi
}

psql_owner() { "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$(cat "$dir/port")" -U loops_owner "$@"; }

start_server() {
    # A port that another program takes between the choice and the start
    # makes the start fail: another port is tried.
    local try port
    for try in 1 2 3 4 5 6 7 8; do
        port=$(( (RANDOM * 32768 + RANDOM) % 30000 + 20000 ))
        if ss -Htln "sport = :$port" 2>/dev/null | grep -q .; then continue; fi
        if as_server "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null; then
            echo "$port" >"$dir/port"
            return 0
        fi
        grep -q "could not bind\|already in use" "$dir/server.log" 2>/dev/null || break
    done
    cat "$dir/server.log" >&2 2>/dev/null || true
    die "the server did not start"
}

stop_server() {
    [ -f "$data/postmaster.pid" ] || return 0
    as_server "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
}

certs() {
    local t=$dir/tls
    mkdir -p "$t"
    openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=loops test CA" \
        -keyout "$t/ca.key" -out "$t/ca.crt" 2>/dev/null
    local name subj san
    for name in right wrong certuser; do
        case $name in
            right) subj="/CN=localhost"; san="subjectAltName=DNS:localhost,IP:127.0.0.1" ;;
            wrong) subj="/CN=db.elsewhere.example"; san="subjectAltName=DNS:db.elsewhere.example" ;;
            certuser) subj="/CN=certuser"; san="" ;;
        esac
        openssl req -newkey rsa:2048 -nodes -subj "$subj" -keyout "$t/$name.key" -out "$t/$name.csr" 2>/dev/null
        if [ -n "$san" ]; then
            openssl x509 -req -in "$t/$name.csr" -CA "$t/ca.crt" -CAkey "$t/ca.key" -CAcreateserial -days 30 \
                -extfile <(echo "$san") -out "$t/$name.crt" 2>/dev/null
        else
            openssl x509 -req -in "$t/$name.csr" -CA "$t/ca.crt" -CAkey "$t/ca.key" -CAcreateserial -days 30 \
                -out "$t/$name.crt" 2>/dev/null
        fi
    done
    chmod 600 "$t"/*.key
}

set_cert() {
    cat >"$data/tls.conf" <<EOF
ssl = on
ssl_cert_file = '$dir/tls/$1.crt'
ssl_key_file = '$dir/tls/$1.key'
ssl_ca_file = '$dir/tls/ca.crt'
EOF
    server_owns "$data/tls.conf"
}

case $cmd in
start)
    owner=${3:?owner pid}
    [ -z "$(ls -A "$dir")" ] || die "$dir is not empty"
    chmod 711 "$dir"
    certs
    # The server reads its key; the tests read the client's.
    server_owns "$dir/tls/right.key" "$dir/tls/wrong.key"
    chmod 755 "$dir/tls"
    mkdir -m 700 "$data"
    server_owns "$data"
    # The server writes its socket and log here.
    server_owns "$dir"
    as_server "$bin/initdb" -D "$data" -U loops_owner --auth-local=trust --auth-host=reject -E UTF8 \
        --no-instructions >/dev/null
    cat >"$data/pg_hba.conf" <<EOF
local all loops_owner trust
local all all scram-sha-256
hostssl all certuser 127.0.0.1/32 cert
host all all 127.0.0.1/32 scram-sha-256
EOF
    cat >>"$data/postgresql.conf" <<EOF
include_if_exists = 'tls.conf'
max_connections = 100
fsync = off
EOF
    set_cert right
    start_server
    wpw=w$(openssl rand -hex 12)
    rpw=r$(openssl rand -hex 12)
    psql_owner -d postgres <<EOF
CREATE DATABASE loops;
CREATE ROLE survey_writer NOLOGIN;
CREATE ROLE survey_reader NOLOGIN;
CREATE ROLE loops_writer LOGIN PASSWORD '$wpw' IN ROLE survey_writer;
CREATE ROLE loops_reader LOGIN PASSWORD '$rpw' IN ROLE survey_reader;
CREATE ROLE certuser LOGIN IN ROLE survey_writer;
EOF
    echo "$owner $(awk '{ print $22 }' "/proc/$owner/stat")" >"$dir/owner"
    # The watchdog: once the owner has gone (its pid gone or reused), the
    # server and the folder go too.
    (
        exec </dev/null >/dev/null 2>&1
        read -r pid since <"$dir/owner"
        while [ -f "$dir/owner" ] && [ "$(awk '{ print $22 }' "/proc/$pid/stat" 2>/dev/null)" = "$since" ]; do
            sleep 0.5
        done
        if [ -f "$dir/owner" ]; then stop_server; rm -rf "$dir"; fi
    ) &
    echo $! >"$dir/watchdog"
    cat <<EOF
port=$(cat "$dir/port")
socket=$dir
ca=$dir/tls/ca.crt
database=loops
owner=loops_owner
writer=loops_writer
writer_password=$wpw
reader=loops_reader
reader_password=$rpw
certuser=certuser
client_cert=$dir/tls/certuser.crt
client_key=$dir/tls/certuser.key
ready
EOF
    ;;
cert)
    set_cert "${3:?right or wrong}"
    as_server "$bin/pg_ctl" -D "$data" reload >/dev/null
    # A reload is taken by the next connection once the server has read it.
    for _ in $(seq 1 100); do
        if grep -q "$3.crt" <(psql_owner -d postgres -Atc "SHOW ssl_cert_file"); then exit 0; fi
        sleep 0.05
    done
    die "the server did not take the $3 certificate"
    ;;
grant)
    db=${3:-loops}
    psql_owner -d "$db" <<EOF
GRANT CONNECT ON DATABASE "$db" TO survey_writer, survey_reader;
GRANT USAGE ON SCHEMA public TO survey_writer, survey_reader;
GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO survey_writer;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO survey_writer;
GRANT SELECT ON ALL TABLES IN SCHEMA public TO survey_reader;
EOF
    ;;
kill)
    stop_server
    ;;
resume)
    port=$(cat "$dir/port")
    as_server "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null || die "the server did not start again"
    ;;
stop)
    if [ -f "$dir/watchdog" ]; then kill "$(cat "$dir/watchdog")" 2>/dev/null || true; fi
    stop_server
    rm -rf "$dir"
    ;;
*) die "unknown command $cmd" ;;
esac
