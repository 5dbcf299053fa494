#!/usr/bin/env bash
# Starts and stops the real proxy servers that tests connect through, on loopback.
#
#   realproxy.sh start KIND DIR OWNER_PID [USER PASSWORD]
#       KIND: microsocks (SOCKS5), dante (SOCKS4 and SOCKS5), tinyproxy (HTTP CONNECT).
#       Writes its files into DIR, prints "PORT <n>" once the proxy accepts
#       connections. The proxy is stopped when OWNER_PID ends. Exit 3 with
#       "MISSING <program>" when the proxy is not installed.
#   realproxy.sh stop DIR
set -euo pipefail

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Running, and not just a zombie waiting for its new parent to reap it.
alive() {
    local line state
    kill -0 "$1" 2>/dev/null || return 1
    read -r line <"/proc/$1/stat" 2>/dev/null || return 1
    state=${line##*) }
    [ "${state%% *}" != Z ]
}

accepts() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

find_program() {
    local p
    p=$(command -v "$1" 2>/dev/null || true)
    for p in "$p" "/usr/sbin/$1" "/usr/bin/$1"; do
        if [ -n "$p" ] && [ -x "$p" ]; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

write_dante_config() { # port dir
    {
        echo "logoutput: $2/proxy.log"
        echo "internal: 127.0.0.1 port = $1"
        echo "external: 127.0.0.1"
        echo "clientmethod: none"
        echo "socksmethod: none"
        if [ "$(id -u)" -eq 0 ]; then
            echo "user.privileged: root"
            echo "user.unprivileged: nobody"
        fi
        echo "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }"
        echo "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }"
    } >"$2/danted.conf"
}

write_tinyproxy_config() { # port dir user password
    {
        echo "Port $1"
        echo "Listen 127.0.0.1"
        echo "Timeout 60"
        echo "MaxClients 16"
        echo "Allow 127.0.0.1"
        echo "LogLevel Info"
        if [ "$(id -u)" -eq 0 ]; then
            echo "User nobody"
            echo "Group nogroup"
        fi
        if [ -n "$3" ]; then
            echo "BasicAuth $3 $4"
        fi
    } >"$2/tinyproxy.conf"
}

start() {
    local kind=$1 dir=$2 owner=$3 user=${4:-} password=${5:-}
    local program
    case $kind in
    microsocks) program=microsocks ;;
    dante) program=danted ;;
    tinyproxy) program=tinyproxy ;;
    *)
        echo "unknown proxy kind $kind" >&2
        exit 2
        ;;
    esac
    local path
    if ! path=$(find_program "$program"); then
        echo "MISSING $program"
        exit 3
    fi
    mkdir -p "$dir"
    chmod 755 "$dir"
    local attempt port pid
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        local args=()
        case $kind in
        microsocks)
            args=(-i 127.0.0.1 -p "$port")
            if [ -n "$user" ]; then
                args+=(-u "$user" -P "$password")
            fi
            ;;
        dante)
            write_dante_config "$port" "$dir"
            args=(-f "$dir/danted.conf" -p "$dir/danted.pid")
            ;;
        tinyproxy)
            write_tinyproxy_config "$port" "$dir" "$user" "$password"
            args=(-d -c "$dir/tinyproxy.conf")
            ;;
        esac
        "$path" "${args[@]}" >"$dir/stdout.log" 2>&1 </dev/null &
        pid=$!
        local tries=0
        while kill -0 "$pid" 2>/dev/null && ! accepts "$port" && [ $tries -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if kill -0 "$pid" 2>/dev/null && accepts "$port"; then
            echo "$pid" >"$dir/pid"
            # Stop the proxy when its owner goes, whatever becomes of the owner.
            (
                while kill -0 "$owner" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do
                    sleep 1
                done
                kill "$pid" 2>/dev/null || true
            ) >/dev/null 2>&1 </dev/null &
            echo "PORT $port"
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    echo "could not start $program; last log:" >&2
    cat "$dir/stdout.log" >&2 || true
    exit 1
}

stop() {
    local dir=$1
    [ -f "$dir/pid" ] || return 0
    local pid
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    local tries=0
    while alive "$pid" && [ $tries -lt 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if alive "$pid"; then
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/pid"
}

case ${1:-} in
start)
    shift
    start "$@"
    ;;
stop)
    stop "$2"
    ;;
*)
    echo "usage: $0 start KIND DIR OWNER_PID [USER PASSWORD] | stop DIR" >&2
    exit 2
    ;;
esac
