#!/usr/bin/python3
"""POP3 over TLS: 100 messages of 1 MiB from dovecot on 127.0.0.1 (pop3s://,
a certificate of a CA made by the openssl command), fetched by the postwick
command (SAVEALL) and by curl (the same 100 messages over pop3s:// in one
command, so over one connection), in the same run, the rounds interleaved
(who goes first alternates). Both take the login from the same netrc file
and trust the same CA; both write each message into a file of its own.
Every file is compared with its message outside the timed part.

    taskset -c 1 /usr/bin/python3 bench/receive/pop3s_bench.py --cli build/bin/postwick [--rounds 9]

Dovecot runs on core 0 (taskset -c 0), the two clients where this script
runs. Prints the medians and their ratio (target: postwick / curl <= 1.3).
Needs root (dovecot switches to its users)."""
import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "receive"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mailsink"))
import dovecot_peer  # noqa: E402
import tls_sink  # noqa: E402

USER, PASSWORD = "bench", "bench pass"
COUNT, SIZE = 100, 1 << 20


def messages():
    out = []
    for i in range(1, COUNT + 1):
        head = (f"From: logger@example.jp\r\nTo: bench@example.jp\r\nSubject: measurements {i}\r\n"
                f"MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"data{i}.bin\"\r\n"
                f"Content-Transfer-Encoding: base64\r\n\r\n").encode()
        data = base64.encodebytes(os.urandom((SIZE - len(head)) * 57 // 78)).replace(b"\n", b"\r\n")
        out.append(head + data)
    return out


def read_all(paths):
    result = []
    for p in paths:
        with open(p, "rb") as f:
            result.append(f.read())
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--rounds", type=int, default=9)
    opts = ap.parse_args()
    why = dovecot_peer.usable()
    if why:
        sys.exit("cannot run: " + why)
    work = tempfile.mkdtemp(prefix="bench-pop3s-")
    os.chmod(work, 0o755)
    try:
        ca = tls_sink.make_ca(work)
        cert = tls_sink.make_server_cert(work, ca)
        netrc = os.path.join(work, "netrc")
        with open(netrc, "w") as f:
            f.write(f'machine 127.0.0.1 login {USER} password "{PASSWORD}"\n')
        os.chmod(netrc, 0o600)
        env = dict(os.environ, NETRC=netrc, POSTWICK_CA_FILE=ca[0])
        mail = messages()
        print(f"{COUNT} messages, {sum(map(len, mail)) / 1e6:.1f} MB in all; load average "
              f"{os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")
        with dovecot_peer.Dovecot({USER: (PASSWORD, mail)}, os.path.join(work, "dovecot"), tls=cert,
                                  wrap=["taskset", "-c", "0"]) as server:
            url = f"pop3s://127.0.0.1:{server.tls_port}"
            out = os.path.join(work, "out")

            def postwick():
                r = subprocess.run([opts.cli, "pop3", url, "", "", "SAVEALL", out], env=env,
                                   capture_output=True, timeout=600)
                if r.returncode != 0:
                    sys.exit(f"postwick failed: {r.stderr.decode(errors='replace')}")
                return r.stdout.decode().splitlines()

            curl_args = ["curl", "-s", "-S", "--cacert", ca[0], "--netrc-file", netrc, "--output-dir", out]
            for i in range(1, COUNT + 1):
                curl_args += ["-o", f"{i}.eml", f"{url}/{i}"]

            def curl():
                r = subprocess.run(curl_args, capture_output=True, timeout=600)
                if r.returncode != 0:
                    sys.exit(f"curl failed: {r.stderr.decode(errors='replace')}")
                return [os.path.join(out, f"{i}.eml") for i in range(1, COUNT + 1)]

            times = {"postwick": [], "curl": []}
            runs = {"postwick": postwick, "curl": curl}
            for k in range(opts.rounds + 1):  # the first round warms up and is not counted
                order = ["postwick", "curl"] if k % 2 else ["curl", "postwick"]
                for name in order:
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    t = time.perf_counter()
                    paths = runs[name]()
                    elapsed = time.perf_counter() - t
                    if read_all(paths) != mail:
                        sys.exit(f"{name}: the saved messages differ from the server's")
                    if k:
                        times[name].append(elapsed)
        a, b = statistics.median(times["postwick"]), statistics.median(times["curl"])
        print(f"postwick pop3 SAVEALL: median {a * 1000:.0f} ms  (runs: "
              + " ".join(f"{t * 1000:.0f}" for t in times["postwick"]) + ")")
        print(f"curl pop3s, 100 URLs:  median {b * 1000:.0f} ms  (runs: "
              + " ".join(f"{t * 1000:.0f}" for t in times["curl"]) + ")")
        print(f"ratio postwick / curl: {a / b:.2f} (target <= 1.3); load average now "
              f"{os.getloadavg()[0]:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
