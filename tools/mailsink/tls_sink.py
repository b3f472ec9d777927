#!/usr/bin/python3
"""A local submission server for trying TLS mail: Debian's aiosmtpd on
127.0.0.1 with a certificate from its own CA (made with the openssl command),
STARTTLS or TLS from the first byte, and a login that it requires.

    /usr/bin/python3 tools/mailsink/tls_sink.py --dir DIR --port 2587 \\
        --user taro --password 'demo pass' --background

makes DIR/ca.pem (the CA to trust: POSTWICK_CA_FILE=DIR/ca.pem) and the
server's certificate for localhost and 127.0.0.1, and serves until it is
stopped (--background: returns once the server listens and writes its
process id to DIR/sink.pid). Every message it takes is written to DIR as
message-N.eml. --smtps serves TLS from the first byte instead of STARTTLS.

The tests import this file for their servers (start_server, make_ca,
make_server_cert).
"""
import argparse
import os
import signal
import ssl
import subprocess
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

# aiosmtpd itself still sets the attribute it warns about.
warnings.filterwarnings("ignore", message="Session.login_data is deprecated")


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)


def make_ca(folder, name="ca", common_name="Postwick test CA"):
    """A CA certificate and key: folder/NAME.pem, folder/NAME.key."""
    pem, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", pem, "-days", "7", "-subj", "/CN=" + common_name,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return pem, key


def make_server_cert(folder, ca, name="server", names=("DNS:localhost", "IP:127.0.0.1")):
    """A server certificate for the given subject alternative names, signed
    by ca (its pem and key): folder/NAME.pem, folder/NAME.key."""
    pem, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    csr, ext = os.path.join(folder, name + ".csr"), os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join(names) + "\n"
                "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", key, "-out", csr, "-subj", "/CN=" + names[0].split(":", 1)[1])
    _openssl("x509", "-req", "-in", csr, "-CA", ca[0], "-CAkey", ca[1], "-CAcreateserial",
             "-CAserial", os.path.join(folder, name + ".srl"), "-days", "7", "-out", pem, "-extfile", ext)
    return pem, key


class Sink:
    """Keeps every message and the logins that were tried."""

    def __init__(self, user=None, password=None, folder=None):
        self.user, self.password, self.folder = user, password, folder
        self.envelopes = []
        self.logins = []  # (mechanism, login, success)
        self.lock = threading.Lock()

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = (self.user is not None and login == self.user
              and auth_data.password == self.password.encode("utf-8"))
        with self.lock:
            self.logins.append((mechanism, login, ok))
        return AuthResult(success=ok, handled=False)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.envelopes.append(envelope)
            n = len(self.envelopes)
        if self.folder:
            with open(os.path.join(self.folder, f"message-{n}.eml"), "wb") as f:
                f.write(envelope.content)
        return "250 2.0.0 OK stored"


def server_context(cert):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert[0], cert[1])
    return ctx


def start_server(sink, port, cert=None, smtps=False, starttls=True, exclude=()):
    """Starts aiosmtpd on 127.0.0.1:port. With cert: STARTTLS (or, with
    smtps, TLS from the first byte), and a login required when sink has a
    user. Without cert, or with starttls False: plain SMTP, no STARTTLS
    offered. Returns the controller; stop() ends it."""
    kwargs = dict(hostname="127.0.0.1", port=port)
    login = sink.user is not None
    if cert and smtps:
        kwargs.update(ssl_context=server_context(cert), auth_require_tls=False)
    elif cert and starttls:
        kwargs.update(tls_context=server_context(cert), require_starttls=True, auth_require_tls=True)
    if login:
        kwargs.update(authenticator=sink.authenticate, auth_required=True,
                      auth_exclude_mechanism=list(exclude))
    controller = Controller(sink, **kwargs)
    controller.start()
    return controller


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--port", type=int, default=2587)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--smtps", action="store_true")
    ap.add_argument("--background", action="store_true")
    opts = ap.parse_args()

    os.makedirs(opts.dir, exist_ok=True)
    ca = (os.path.join(opts.dir, "ca.pem"), os.path.join(opts.dir, "ca.key"))
    if not os.path.exists(ca[0]):
        ca = make_ca(opts.dir)
    cert = make_server_cert(opts.dir, ca)

    if opts.background:
        read, write = os.pipe()
        if os.fork() > 0:  # the caller's process: wait until the server listens
            os.close(write)
            ready = os.read(read, 1)
            return 0 if ready == b"1" else 1
        os.close(read)
        os.setsid()

    sink = Sink(opts.user, opts.password, opts.dir)
    controller = start_server(sink, opts.port, cert, smtps=opts.smtps)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    mode = "TLS from the first byte" if opts.smtps else "STARTTLS"
    if opts.background:
        with open(os.path.join(opts.dir, "sink.pid"), "w") as f:
            f.write(f"{os.getpid()}\n")
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        os.write(write, b"1")
        os.close(write)
    else:
        print(f"tls_sink: 127.0.0.1:{opts.port}, {mode}, login {opts.user}; trust {ca[0]}", flush=True)
    while not stop.wait(1):
        pass
    controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
