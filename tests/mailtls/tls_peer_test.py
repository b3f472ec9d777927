#!/usr/bin/python3
"""Sends mail through libpostwick's SendMail (by ctypes) and the postwick
command to Debian's aiosmtpd on 127.0.0.1 over STARTTLS and TLS, with a CA
and certificates made here by the openssl command and the login in a netrc
file, and reads what arrived back with the email package.

    tls_peer_test.py --library LIB --cli POSTWICK CASE
"""
import argparse
import base64
import ctypes
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mailsink"))
import tls_sink  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "support"))
from mailpeers import check, failures, free_port, report  # noqa: E402

USER = "taro@example.jp"
PASSWORD = 'p4ss "word" #7'  # quotes and a hash: a quoted netrc token

class World:
    """A folder with a CA, a server certificate for localhost and
    127.0.0.1, the netrc file and the library."""

    def __init__(self, library, cli):
        self.dir = tempfile.mkdtemp(prefix="postwick-tls-")
        self.ca = tls_sink.make_ca(self.dir)
        self.cert = tls_sink.make_server_cert(self.dir, self.ca)
        self.netrc = os.path.join(self.dir, "netrc")
        self.write_netrc(f'machine other.example login x password y\n'
                         f'machine localhost login {USER} password "{netrc_quoted(PASSWORD)}"\n'
                         f'machine 127.0.0.1\n  login {USER}\n  password "{netrc_quoted(PASSWORD)}"\n')
        os.environ["NETRC"] = self.netrc
        os.environ["POSTWICK_CA_FILE"] = self.ca[0]
        self.cli = cli
        self.lib = ctypes.CDLL(library)
        self.lib.SendMail.restype = ctypes.c_void_p
        self.lib.SendMail.argtypes = [ctypes.POINTER(ctypes.c_char_p)] * 6
        self.lib.PwkStringLength.restype = ctypes.c_uint
        self.lib.PwkStringLength.argtypes = [ctypes.c_void_p]
        self.lib.PwkFreeString.argtypes = [ctypes.c_void_p]
        self.controllers = []

    def write_netrc(self, text, mode=0o600):
        with open(self.netrc, "w") as f:
            f.write(text)
        os.chmod(self.netrc, mode)

    def serve(self, sink, **kwargs):
        port = free_port()
        self.controllers.append(tls_sink.start_server(sink, port, **kwargs))
        return port

    def send(self, server, files=b""):
        """SendMail with the message of message_input(); returns its text."""
        def ref(text):
            return ctypes.pointer(ctypes.c_char_p(text))
        to, sender, subject, body = message_input()
        result = self.lib.SendMail(ref(server.encode()), ref(to), ref(sender), ref(subject), ref(body), ref(files))
        text = ctypes.string_at(result, self.lib.PwkStringLength(result))
        self.lib.PwkFreeString(result)
        return text.decode("cp932")

    def close(self):
        for c in self.controllers:
            c.stop()
        shutil.rmtree(self.dir)


def netrc_quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def message_input():
    to = "\t".join(["鈴木 一郎 <suzuki@example.com>", "cc", "佐藤 <sato@example.com>",
                    "bcc", "hidden@example.com", ">X-Note: 日本語のメモ"]).encode("cp932")
    sender = "山田 太郎 <yamada@example.com>".encode("cp932")
    subject = "TLS の試験 ｶﾞｲﾄﾞ".encode("cp932")
    body = "こんにちは。\r\n.で始まる行\r\n最後の行\r\n".encode("cp932")
    return to, sender, subject, body


def secrets():
    plain = b"\0" + USER.encode() + b"\0" + PASSWORD.encode()
    return [PASSWORD, base64.b64encode(PASSWORD.encode()).decode(), base64.b64encode(plain).decode()]


def check_no_secret(what, text):
    for s in secrets():
        if s in text:
            failures.append(f"{what}: holds the password")


def without_date(content):
    return re.sub(rb"^Date: [^\r\n]*\r\n", b"Date\r\n", content, count=1)


def parsed(content):
    msg = email.message_from_bytes(content, policy=email.policy.default)
    headers = [(k, str(v)) for k, v in msg.items() if k.lower() != "date"]
    parts = [(p.get_content_type(), p.get_filename(), p.get_payload(decode=True)) for p in msg.walk()
             if not p.is_multipart()]
    return headers, parts


def attachment(world):
    """A file with a Japanese name (UTF-8 on disk), as the library's caller
    names it: in code page 932."""
    with open(os.path.join(world.dir, "データ.bin"), "wb") as f:
        f.write(os.urandom(300_000))
    return os.path.join(world.dir.encode(), "データ.bin".encode("cp932"))


def received(sink, n=1):
    check("messages received", len(sink.envelopes), n)
    return sink.envelopes[0] if sink.envelopes else None


# The cases. Each gets a fresh World.

def case_starttls_plain(world):
    """Submission port, STARTTLS, AUTH PLAIN (the server offers PLAIN and
    LOGIN); the message is the same as the one sent without TLS."""
    files = attachment(world)
    tls = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(tls, cert=world.cert)
    check("result", world.send(f"smtp://localhost:{port}", files), "")
    check("logins", tls.logins, [("PLAIN", USER, True)])

    plain = tls_sink.Sink()
    plain_port = world.serve(plain)
    check("plain result", world.send(f"127.0.0.1\t{plain_port}", files), "")

    a, b = received(tls), received(plain)
    if a and b:
        check("envelope sender", a.mail_from, b.mail_from)
        check("envelope recipients", a.rcpt_tos, ["suzuki@example.com", "sato@example.com", "hidden@example.com"])
        check("envelope recipients as plain", a.rcpt_tos, b.rcpt_tos)
        check("bytes but the Date line", without_date(a.content), without_date(b.content))
        pa, pb = parsed(a.content), parsed(b.content)
        check("headers read back", pa[0], pb[0])
        check("parts read back", pa[1], pb[1])
        msg = email.message_from_bytes(a.content, policy=email.policy.default)
        check("subject", str(msg["Subject"]), "TLS の試験 ガイド")
        check("attachment", [p[1] for p in pa[1]], [None, "データ.bin"])


def case_starttls_login(world):
    """The server offers only AUTH LOGIN; the login is named in the URL."""
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=world.cert, exclude=("PLAIN",))
    user = USER.replace("@", "%40")
    check("result", world.send(f"smtp://{user}@localhost:{port}"), "")
    check("logins", sink.logins, [("LOGIN", USER, True)])
    env = received(sink)
    if env:
        msg = email.message_from_bytes(env.content, policy=email.policy.default)
        # The end of the data ("\r\n.\r\n") adds a line end, as without TLS.
        check("body", msg.get_content().replace("\r\n", "\n"), "こんにちは。\n.で始まる行\n最後の行\n\n")


def case_implicit_tls(world):
    """smtps://: TLS from the first byte, to an address (checked against the
    certificate's IP entry), by the postwick command as well."""
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=world.cert, smtps=True)
    check("result", world.send(f"smtps://127.0.0.1:{port}"), "")
    run = subprocess.run([world.cli, "send", "-f", "a@example.com", "-s", "件名", "-b", "-",
                          f"smtps://localhost:{port}", "b@example.com"],
                         input="本文\n".encode(), capture_output=True, timeout=60)
    check("postwick send", (run.returncode, run.stdout, run.stderr), (0, b"250 2.0.0 OK stored\n", b""))
    check("logins", [m for m, _, ok in sink.logins if ok], ["PLAIN", "PLAIN"])
    check("messages received", len(sink.envelopes), 2)
    if len(sink.envelopes) == 2:
        msg = email.message_from_bytes(sink.envelopes[1].content, policy=email.policy.default)
        check("subject by postwick", str(msg["Subject"]), "件名")


def case_wrong_password(world):
    """The server's 535 is the result; the password is nowhere in it."""
    sink = tls_sink.Sink(USER, "another password")
    port = world.serve(sink, cert=world.cert)
    text = world.send(f"smtp://localhost:{port}")
    check("result", text, "AUTH failed: 535 5.7.8 Authentication credentials invalid")
    check_no_secret("result", text)
    run = subprocess.run([world.cli, "send", "-f", "a@example.com", f"smtp://localhost:{port}", "b@example.com"],
                         capture_output=True, timeout=60)
    check("postwick exit", run.returncode, 1)
    check("postwick error", run.stderr, b"postwick: AUTH failed: 535 5.7.8 Authentication credentials invalid\n")
    check_no_secret("postwick output", (run.stdout + run.stderr).decode())
    check("messages received", len(sink.envelopes), 0)


def case_no_starttls(world):
    """A server that offers no STARTTLS: nothing is sent, no login tried."""
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink)  # plain, but requires a login
    check("result", world.send(f"smtp://localhost:{port}"), "STARTTLS not offered")
    check("logins", sink.logins, [])
    check("messages received", len(sink.envelopes), 0)


def case_other_host_name(world):
    """A certificate from the trusted CA, but for another host name."""
    other = tls_sink.make_server_cert(world.dir, world.ca, "other", names=("DNS:mail.other.example",))
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=other)
    check("STARTTLS", world.send(f"smtp://localhost:{port}"), "TLS: certificate verify failed (hostname mismatch)")
    smtps = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(smtps, cert=other, smtps=True)
    check("smtps by address", world.send(f"smtps://127.0.0.1:{port}"),
          "TLS: certificate verify failed (IP address mismatch)")
    check("logins", sink.logins + smtps.logins, [])


def case_untrusted_ca(world):
    """A certificate for the right name from a CA that is not trusted; and
    the test CA itself when POSTWICK_CA_FILE does not name it."""
    stranger = tls_sink.make_ca(world.dir, "stranger", "Stranger CA")
    cert = tls_sink.make_server_cert(world.dir, stranger, "stranger-server")
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=cert)
    expected = "TLS: certificate verify failed (unable to get local issuer certificate)"
    check("other CA", world.send(f"smtp://localhost:{port}"), expected)
    good = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(good, cert=world.cert, smtps=True)
    del os.environ["POSTWICK_CA_FILE"]
    check("no CA file", world.send(f"smtps://localhost:{port}"), expected)
    os.environ["POSTWICK_CA_FILE"] = os.path.join(world.dir, "missing.pem")
    check("CA file missing", world.send(f"smtps://localhost:{port}"),
          "TLS: cannot load the certificates of POSTWICK_CA_FILE")
    check("logins", sink.logins + good.logins, [])


def case_system_store(world):
    """Without POSTWICK_CA_FILE the system's store decides: a CA in the
    hashed certificate folder (SSL_CERT_DIR, as Debian's /etc/ssl/certs),
    or one in the bundle file (SSL_CERT_FILE) among other certificates."""
    del os.environ["POSTWICK_CA_FILE"]
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=world.cert, smtps=True)

    hashed = os.path.join(world.dir, "hashed")
    os.mkdir(hashed)
    shutil.copy(world.ca[0], hashed)
    subprocess.run(["openssl", "rehash", hashed], check=True, capture_output=True, timeout=60)
    os.environ["SSL_CERT_DIR"] = hashed
    os.environ["SSL_CERT_FILE"] = os.path.join(world.dir, "no-bundle.pem")
    check("hashed folder", world.send(f"smtps://localhost:{port}"), "")

    stranger = tls_sink.make_ca(world.dir, "stranger", "Stranger CA")
    bundle = os.path.join(world.dir, "bundle.pem")
    with open(bundle, "w") as out:
        for pem in (stranger[0], world.ca[0]):
            with open(pem) as f:
                out.write(f.read())
    os.environ["SSL_CERT_DIR"] = os.path.join(world.dir, "no-folder")
    os.environ["SSL_CERT_FILE"] = bundle
    check("bundle file", world.send(f"smtps://localhost:{port}"), "")

    os.environ["SSL_CERT_FILE"] = stranger[0]
    check("neither", world.send(f"smtps://localhost:{port}"),
          "TLS: certificate verify failed (unable to get local issuer certificate)")
    check("messages received", len(sink.envelopes), 2)


def case_netrc_open_to_others(world):
    """A netrc that its group or others may read is refused before any
    connection; the same file with mode 600 works."""
    sink = tls_sink.Sink(USER, PASSWORD)
    port = world.serve(sink, cert=world.cert)
    for mode in (0o644, 0o640, 0o604, 0o620):
        os.chmod(world.netrc, mode)
        text = world.send(f"smtp://localhost:{port}")
        check(f"mode {mode:o}", text, "netrc file refused: group or others have access (chmod 600 it)")
        check_no_secret(f"mode {mode:o}", text)
    check("logins", sink.logins, [])
    os.chmod(world.netrc, 0o600)
    check("mode 600", world.send(f"smtp://localhost:{port}"), "")
    check("messages received", len(sink.envelopes), 1)


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    opts = ap.parse_args()
    world = World(opts.library, opts.cli)
    try:
        CASES[opts.case](world)
    finally:
        world.close()
    return report(f"{opts.case}: passed")


if __name__ == "__main__":
    sys.exit(main())
