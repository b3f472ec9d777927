#!/usr/bin/env bash
# The postwick command line against a real POP3 server (dovecot on
# 127.0.0.1): fetch with "postwick pop3", split with "postwick mime".
#   cli_test.sh POSTWICK_PROGRAM
# Exit status 77 (skipped) when dovecot cannot run here (not root).
set -euo pipefail
postwick=$1
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
if [ "$(id -u)" -ne 0 ]; then echo "skipped: dovecot needs root"; exit 77; fi

work=$(mktemp -d /tmp/postwick-cli-XXXXXX)
chmod 755 "$work"  # dovecot's own users read its files below
state=$work/dovecot
cleanup() { "$py" "$here/dovecot_peer.py" stop "$state" || true; rm -rf "$work"; }
trap cleanup EXIT
port=$("$py" "$here/dovecot_peer.py" start "$state")

fail=0
expect() {  # expect WHAT GOT WANTED
  if [ "$2" != "$3" ]; then echo "FAIL $1: got [$2], wanted [$3]"; fail=1; fi
}

total=$(cat "$state"/expected/*.eml | wc -c)
expect "pop3 STAT" "$("$postwick" pop3 -p "$port" 127.0.0.1 u secret STAT)" "3 $total"
expect "pop3 LIST 3" "$("$postwick" pop3 -p "$port" 127.0.0.1 u secret 'LIST 3')" "Subject: third"
subject=$("$postwick" pop3 -p "$port" 127.0.0.1 u secret 'list 1' | cut -f1 || true)
expect "pop3 LIST 1 in UTF-8" "$subject" "Subject: テスト件名の続き"

# The password from standard input; saved messages are the server's bytes.
mkdir "$work/in" "$work/parts"
echo secret | "$postwick" pop3 -p "$port" 127.0.0.1 u - SAVEALL "$work/in" > "$work/saved.txt"
expect "SAVEALL lines" "$(wc -l < "$work/saved.txt")" "3"
n=1
while read -r path; do
  cmp -s "$path" "$state/expected/$n.eml" || { echo "FAIL saved message $n differs"; fail=1; }
  n=$((n + 1))
done < "$work/saved.txt"

# Split the first message: header lines, the body, the files.
first=$(head -1 "$work/saved.txt")
"$postwick" mime "$first" "$work/parts" > "$work/split.txt"
grep -qx 'Subject: テスト件名の続き' "$work/split.txt" || { echo "FAIL mime subject"; fail=1; }
grep -qx 'Date: 2024/12/13 09:08:07' "$work/split.txt" || { echo "FAIL mime date"; fail=1; }
grep -qx 'Body: こんにちは、世界。' "$work/split.txt" || { echo "FAIL mime body"; fail=1; }
expect "mime files" "$(grep '^File: ' "$work/split.txt")" "File: $work/parts/data.bin
File: $work/parts/報告.txt"
expect "attachment text" "$(iconv -f CP932 -t UTF-8 "$work/parts/報告.txt" | tr -d "\r")" "報告の中身"
expect "attachment size" "$(wc -c < "$work/parts/data.bin")" "100000"

# NUL-separated output keeps the body's line ends in one record.
records=$("$postwick" -0 mime --nofile "$first" "$work/parts" | tr '\0' '\n' | grep -c '^Body: ' || true)
expect "mime -0" "$records" "1"
"$postwick" mime --head "$first" "$work/parts" | grep -q '^File-Length: 100000 data.bin$' || { echo "FAIL mime --head"; fail=1; }

# The body printed in pieces: CR LF made LF also across the pieces (a CR as
# the last byte of the first MiB), other CRs kept, code page 932 and UTF-8.
"$py" - "$work/long.eml" "$work/long.expected" <<'PY'
import sys
head = b"Subject: long\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
first = (1 << 20) - len(b"Body: ") - 1
body = b"a" * first + b"\r\n" + b"b\rc\r\r\n" + b"x" * 3000000 + b"\r"
open(sys.argv[1], "wb").write(head + body)
open(sys.argv[2], "wb").write(b"Subject: long\nContent-Type: text/plain; charset=us-ascii\nBody: " + body.replace(b"\r\n", b"\n") + b"\n")
PY
"$postwick" mime --nofile "$work/long.eml" "$work/parts" > "$work/long.txt"
cmp -s "$work/long.txt" "$work/long.expected" || { echo "FAIL long body"; fail=1; }
"$postwick" mime --nofile --utf8 "$work/long.eml" "$work/parts" > "$work/long8.txt"
cmp -s "$work/long8.txt" "$work/long.expected" || { echo "FAIL long body in UTF-8"; fail=1; }

# Failures: a status and a text on standard error.
set +e
"$postwick" pop3 -p "$port" 127.0.0.1 u wrong STAT > /dev/null 2> "$work/err.txt"
status=$?
set -e
expect "wrong password status" "$status" "1"
grep -q '^postwick: POP3 error -ERR' "$work/err.txt" || { echo "FAIL wrong password text: $(cat "$work/err.txt")"; fail=1; }
set +e
"$postwick" mime "$work/nothing.eml" "$work/parts" 2> "$work/err.txt"
status=$?
"$postwick" frobnicate 2> /dev/null
usage=$?
set -e
expect "missing file" "$status $(cat "$work/err.txt")" "1 postwick: File not exist"
expect "usage status" "$usage" "64"

# Sent by "postwick send", split by "postwick mime": the same texts and bytes.
mkdir "$work/sent" "$work/sentparts"
"$py" "$here/smtp_sink.py" "$work/sent" > "$work/sink.port" &
sink=$!
trap 'kill $sink 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/sink.port" ] && break; sleep 0.1; done
head -c 3000 /dev/urandom > "$work/blob.bin"
printf '本文の一行目\n.で始まる行\n' > "$work/body.txt"
"$postwick" send -p "$(cat "$work/sink.port")" -f '山田 太郎 <yamada@example.com>' -s '送信テスト' \
  -b "$work/body.txt" -a "$work/blob.bin" 127.0.0.1 suzuki@example.com cc sato@example.com > /dev/null \
  || { echo "FAIL send"; fail=1; }
for _ in $(seq 100); do [ -e "$work/sent/1.eml" ] && break; sleep 0.1; done
"$postwick" mime "$work/sent/1.eml" "$work/sentparts" > "$work/sent.txt" || { echo "FAIL mime of the sent message"; fail=1; }
grep -qx 'Subject: 送信テスト' "$work/sent.txt" || { echo "FAIL sent subject: $(cat "$work/sent.txt")"; fail=1; }
grep -qx 'From: 山田 太郎 <yamada@example.com>' "$work/sent.txt" || { echo "FAIL sent from"; fail=1; }
grep -qx 'Body: 本文の一行目' "$work/sent.txt" || { echo "FAIL sent body"; fail=1; }
grep -qx '.で始まる行' "$work/sent.txt" || { echo "FAIL sent body dot line"; fail=1; }
cmp -s "$work/blob.bin" "$work/sentparts/blob.bin" || { echo "FAIL sent attachment"; fail=1; }

# DELE says what it did and succeeds; the mailbox shrinks.
expect "pop3 DELE" "$("$postwick" pop3 -p "$port" 127.0.0.1 u secret 'DELE 2-3')" "2 message(s) deleted"
expect "after DELE" "$("$postwick" pop3 -p "$port" 127.0.0.1 u secret STAT | cut -d' ' -f1)" "1"

if [ $fail -ne 0 ]; then echo "cli: failed"; exit 1; fi
echo "cli: ok"
