#!/usr/bin/python3
"""A dovecot POP3 server on 127.0.0.1 for tests: a scratch configuration, a
passwd-file of users and a maildir of prepared messages for each.

As a module: Dovecot({"user": ("password", [message bytes, ...])}) is a
context manager with .port; with tls=(certificate PEM, key PEM) it also
serves POP3 over TLS on .tls_port, and the plain port takes a login only
after STLS. From a shell:
    dovecot_peer.py start STATE_DIR   (mailbox "u"/"secret" with sample_messages();
                                       prints the port; the messages are in STATE_DIR/expected)
    dovecot_peer.py stop STATE_DIR
"""
import base64
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mailpeers import free_port  # noqa: E402

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"


def jis_word(text):
    """An ISO-2022-JP B encoded-word."""
    return "=?ISO-2022-JP?B?" + base64.b64encode(text.encode("iso-2022-jp")).decode() + "?="


def sample_messages():
    """Three messages with CR LF line ends: Japanese multipart, dots and a
    long line, and a small one."""
    data = bytes((i * 7 + 3) % 256 for i in range(100_000))
    b64 = base64.encodebytes(data).decode().replace("\n", "\r\n")
    report = "報告の中身\r\n".encode("iso-2022-jp")
    body = "こんにちは、世界。\r\n二行目\r\n".encode("iso-2022-jp")
    m1 = (
        "From: " + jis_word("山田 太郎") + " <yamada@example.com>\r\n"
        "To: suzuki@example.com\r\n"
        "Subject: " + jis_word("テスト件名") + "\r\n " + jis_word("の続き") + "\r\n"
        "Date: Fri, 13 Dec 2024 09:08:07 +0900\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"=_peer_boundary\"\r\n"
        "\r\n"
        "--=_peer_boundary\r\n"
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
    ).encode() + body + (
        "\r\n--=_peer_boundary\r\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" + b64 +
        "\r\n--=_peer_boundary\r\n"
        "Content-Type: text/plain; name=\"" + jis_word("報告.txt") + "\"\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
    ).encode() + report + b"\r\n--=_peer_boundary--\r\n"
    m2 = (
        "From: dots@example.com\r\n"
        "Subject: dots and a long line\r\n"
        "Date: 2 Jan 2025 03:04:05 +0000\r\n"
        "\r\n"
        ".\r\n"
        "..\r\n"
        ".leading dot\r\n" + "L" * 5000 + "\r\n"
        "last\r\n"
    ).encode()
    m3 = b"Subject: third\r\n\r\nshort\r\n"
    expected = {
        "subject": "テスト件名の続き",
        # Blanks after an encoded-word are dropped, also before plain text.
        "from": "山田 太郎<yamada@example.com>",
        "body": "こんにちは、世界。\r\n二行目\r\n",
        "files": {"data.bin": data, "報告.txt": "報告の中身\r\n".encode("cp932")},
    }
    return [m1, m2, m3], expected


class Dovecot:
    def __init__(self, users, state_dir=None, tls=None, wrap=()):
        self.users = users
        self.wrap = list(wrap)  # a command that dovecot is started under, such as taskset
        self.dir = state_dir or tempfile.mkdtemp(prefix="postwick-dovecot-")
        self.port = free_port()
        self.tls = tls
        self.tls_port = free_port() if tls else None
        self.proc = None

    def write_config(self):
        d = self.dir
        os.makedirs(d, exist_ok=True)
        os.chmod(d, 0o755)
        dovecot = pwd.getpwnam("dovecot")
        with open(os.path.join(d, "passwd"), "w") as f:
            for user, (password, _) in self.users.items():
                f.write(f"{user}:{{PLAIN}}{password}::::::\n")
        for user, (_, messages) in self.users.items():
            box = os.path.join(d, "mail", user, "Maildir")
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(box, sub), exist_ok=True)
            for i, m in enumerate(messages, 1):
                # Names in delivery order, so that message numbers follow the list.
                with open(os.path.join(box, "cur", f"{1700000000 + i}.M{i:06d}P1.peer:2,S"), "wb") as f:
                    f.write(m)
        for root, dirs, files in os.walk(os.path.join(d, "mail")):
            for name in dirs + files:
                os.chown(os.path.join(root, name), dovecot.pw_uid, dovecot.pw_gid)
        os.chown(os.path.join(d, "mail"), dovecot.pw_uid, dovecot.pw_gid)
        if self.tls:
            ssl = (f"ssl = yes\nssl_cert = <{self.tls[0]}\nssl_key = <{self.tls[1]}\n"
                   f"disable_plaintext_auth = yes")
            pop3s = f"""  inet_listener pop3s {{
    address = 127.0.0.1
    port = {self.tls_port}
    ssl = yes
  }}
"""
        else:
            ssl, pop3s = "ssl = no\ndisable_plaintext_auth = no", ""
        conf = f"""
base_dir = {d}/run
state_dir = {d}/state
log_path = {d}/dovecot.log
protocols = pop3
listen = 127.0.0.1
{ssl}
auth_mechanisms = plain
default_login_user = dovenull
default_internal_user = dovecot
first_valid_uid = 1
mail_location = maildir:{d}/mail/%u/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = {d}/passwd
}}
userdb {{
  driver = static
  args = uid=dovecot gid=dovecot home={d}/mail/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {self.port}
  }}
{pop3s}}}
service imap-login {{
  inet_listener imap {{
    port = 0
  }}
}}
"""
        self.conf = os.path.join(d, "dovecot.conf")
        with open(self.conf, "w") as f:
            f.write(conf)

    def wait_ready(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=2) as s:
                    s.settimeout(5)
                    if s.recv(100).startswith(b"+OK"):
                        return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("dovecot did not start: " + self.log())

    def log(self):
        try:
            with open(os.path.join(self.dir, "dovecot.log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return "(no log)"

    def __enter__(self):
        self.write_config()
        # Not under a sanitizer runtime that the test itself was given.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        self.proc = subprocess.Popen(self.wrap + [DOVECOT, "-F", "-c", self.conf], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wait_ready()
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def usable():
    """Why dovecot cannot run here, or None."""
    if os.geteuid() != 0:
        return "dovecot needs root to switch to its users"
    if not os.path.exists(DOVECOT):
        return "dovecot is not installed (scripts/setup.sh installs dovecot-pop3d)"
    return None


def main(argv):
    if len(argv) != 3 or argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    state = os.path.abspath(argv[2])
    if argv[1] == "start":
        messages, _ = sample_messages()
        server = Dovecot({"u": ("secret", messages)}, state)
        server.write_config()
        os.makedirs(os.path.join(state, "expected"), exist_ok=True)
        for i, m in enumerate(messages, 1):
            with open(os.path.join(state, "expected", f"{i}.eml"), "wb") as f:
                f.write(m)
        subprocess.run([DOVECOT, "-c", server.conf], check=True)  # goes into the background
        server.wait_ready()
        print(server.port)
    else:
        try:
            with open(os.path.join(state, "run", "master.pid")) as f:
                pid = int(f.read().strip())
            os.kill(pid, signal.SIGTERM)
            for _ in range(150):
                os.kill(pid, 0)
                time.sleep(0.1)
        except (OSError, ValueError):
            pass
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
