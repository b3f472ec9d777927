#!/usr/bin/python3
"""libpostwick's BPOP3 (by ctypes) and the postwick command against Debian's
dovecot on 127.0.0.1 serving POP3 over TLS (pop3s:// and STLS), with a CA
and a certificate made here by the openssl command and the login in a
netrc file.

    pop3_tls_peer_test.py --library LIB --cli POSTWICK CASE
Exit status 77 (skipped) when dovecot cannot run here (not root)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mailsink"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import dovecot_peer  # noqa: E402
import tls_sink  # noqa: E402
from mailpeers import check, failures, report  # noqa: E402
from postwick_lib import Postwick  # noqa: E402

USER, PASSWORD = "hanako", 'p4ss "w" #9'


class World:
    """A folder with a CA, a server certificate for localhost and 127.0.0.1,
    a netrc file with the login, and dovecot serving the messages over TLS."""

    def __init__(self, library, cli, messages, cert_names=("DNS:localhost", "IP:127.0.0.1")):
        self.dir = tempfile.mkdtemp(prefix="postwick-pop3s-")
        os.chmod(self.dir, 0o755)
        self.ca = tls_sink.make_ca(self.dir)
        self.cert = tls_sink.make_server_cert(self.dir, self.ca, names=cert_names)
        self.netrc = os.path.join(self.dir, "netrc")
        quoted = PASSWORD.replace("\\", "\\\\").replace('"', '\\"')
        with open(self.netrc, "w") as f:
            f.write(f'machine localhost login {USER} password "{quoted}"\n'
                    f'machine 127.0.0.1 login {USER} password "{quoted}"\n')
        os.chmod(self.netrc, 0o600)
        os.environ["NETRC"] = self.netrc
        os.environ["POSTWICK_CA_FILE"] = self.ca[0]
        os.environ.pop("POSTWICK_MAX_MESSAGE_SIZE", None)
        self.messages = messages
        self.server = dovecot_peer.Dovecot({USER: (PASSWORD, messages)}, os.path.join(self.dir, "dovecot"),
                                           tls=self.cert)
        self.server.__enter__()
        self.pw = Postwick(library)
        self.cli = cli
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def close(self):
        self.server.__exit__(None, None, None)
        shutil.rmtree(self.dir, ignore_errors=True)

    def pop3s(self, host="127.0.0.1"):
        return f"pop3s://{host}:{self.server.tls_port}"

    def stls(self, host="localhost", user=""):
        return f"pop3://{user}{host}:{self.server.port}"

    def fetch(self, server, command, user="", password=""):
        return self.pw.pop3(server, user, password, command, self.out.encode())

    def saved(self, lines):
        out = []
        for path in lines:
            with open(path, "rb") as f:
                out.append(f.read())
        return out


def sample():
    messages, _ = dovecot_peer.sample_messages()
    return messages


def case_pop3s_netrc(world):
    """pop3s:// with neither user nor password: both from the netrc file;
    every message saved byte for byte."""
    total = sum(len(m) for m in world.messages)
    check("STAT", world.fetch(world.pop3s(), "STAT"), (1, [b"3 %d" % total], b""))
    count, lines, error = world.fetch(world.pop3s(), "SAVEALL")
    check("SAVEALL", (count, error), (3, b""))
    check("saved bytes", world.saved(lines), world.messages)


def case_stls_login_in_url(world):
    """pop3:// with STLS, the user named in the URL, the password from the
    netrc file; SAVEALLD deletes what it saved."""
    count, lines, error = world.fetch(world.stls(user=USER + "@"), "SAVEALLD")
    check("SAVEALLD", (count, error), (3, b""))
    check("saved bytes", world.saved(lines), world.messages)
    check("left on the server", world.fetch(world.stls(), "STAT"), (1, [b"0 0"], b""))


def case_password_argument(world):
    """The user and password given as arguments; no netrc file needed."""
    os.environ["NETRC"] = os.path.join(world.dir, "no-such-netrc")
    check("STAT", world.fetch(world.pop3s("localhost"), "STAT", USER, PASSWORD)[0], 1)
    count, _, error = world.fetch(world.pop3s(), "STAT", USER, "wrong")
    check("wrong password", (count, error[:11]), (0, b"POP3 error "))
    check("no password anywhere", world.fetch(world.pop3s(), "STAT")[2], b"netrc: no login for 127.0.0.1")


def case_untrusted_ca(world):
    """A certificate from a CA that nobody trusts: no login is tried."""
    other = tls_sink.make_ca(world.dir, "other", "Another CA")
    os.environ["POSTWICK_CA_FILE"] = other[0]
    for server in (world.pop3s(), world.stls()):
        count, _, error = world.fetch(server, "STAT")
        check(f"{server} count", count, 0)
        check(f"{server} text", error.startswith(b"TLS: certificate"), True)
    with open(os.path.join(world.server.dir, "dovecot.log"), errors="replace") as f:
        check("logins in the server's log", "Login: user=" in f.read(), False)


def case_other_host_name(world):
    """A certificate from the trusted CA, but for another host name."""
    count, _, error = world.fetch(world.pop3s(), "STAT")
    check("count", count, 0)
    check("text", error.startswith(b"TLS: certificate"), True)


def case_long_lines_and_limit(world):
    """A line of 300 000 bytes is saved whole; a message larger than
    POSTWICK_MAX_MESSAGE_SIZE stays on the server and the others go."""
    os.environ["POSTWICK_MAX_MESSAGE_SIZE"] = "600K"
    count, lines, error = world.fetch(world.pop3s(), "SAVEALLD")
    check("count", count, 3)
    check("lines", [line is not None for line in lines], [True, False, True])
    check("text", error, b"message 2 of %d bytes larger than the limit of 614400 bytes: not saved"
          % len(world.messages[1]))
    check("saved bytes", world.saved([line for line in lines if line]), [world.messages[0], world.messages[2]])
    check("left on the server", world.fetch(world.pop3s(), "STAT"), (1, [b"1 %d" % len(world.messages[1])], b""))


def case_cli(world):
    """The postwick command: pop3s:// with the login from the netrc file,
    then mime --utf8 on what it saved."""
    run = subprocess.run([world.cli, "pop3", world.pop3s("localhost"), "", "", "SAVEALL", world.out],
                         capture_output=True, timeout=120)
    check("pop3 status", (run.returncode, run.stderr), (0, b""))
    paths = run.stdout.decode().splitlines()
    check("pop3 lines", len(paths), 3)
    if paths:
        split = subprocess.run([world.cli, "mime", "--utf8", paths[0], world.out], capture_output=True, timeout=60)
        lines = split.stdout.decode().splitlines()
        check("mime status", split.returncode, 0)
        check("subject", "Subject: テスト件名の続き" in lines, True)
        check("body", "Body: こんにちは、世界。" in lines, True)
        check("file names", [line.rsplit("/", 1)[-1] for line in lines if line.startswith("File: ")],
              ["data.bin", "報告.txt"])


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    opts = ap.parse_args()
    why = dovecot_peer.usable()
    if why:
        print("skipped:", why)
        return 77
    messages = sample()
    names = ("DNS:localhost", "IP:127.0.0.1")
    if opts.case == "other_host_name":
        names = ("DNS:mail.other.example",)
    if opts.case == "long_lines_and_limit":
        messages = [b"Subject: long\r\n\r\n" + b"L" * 300_000 + b"\r\n.dot\r\n",
                    b"Subject: big\r\n\r\n" + (b"x" * 998 + b"\r\n") * 700,
                    b"Subject: small\r\n\r\nsmall\r\n"]
    try:
        world = World(opts.library, opts.cli, messages, names)
    except Exception as e:  # noqa: BLE001 - the reason is the test's result
        failures.append(f"setting up: {e}")
        return report("")
    try:
        CASES[opts.case](world)
    finally:
        world.close()
    return report(f"{opts.case}: passed")


if __name__ == "__main__":
    sys.exit(main())
