#!/usr/bin/python3
"""libpostwick from Python by ctypes against a real POP3 server (Debian's
dovecot on 127.0.0.1): BPOP3 fetches, BMIME splits what was fetched, and
RcvMail/ReadMail give the same through the automation layer.

    pop3_peer_test.py --library build/bin/libpostwick.so
Exit status 77 (skipped) when dovecot cannot run here (not root)."""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dovecot_peer  # noqa: E402
from postwick_lib import Postwick  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mailpeers import check, report  # noqa: E402

def sjis(text):
    return text.encode("cp932")


def run(pw, work):
    messages, expected = dovecot_peer.sample_messages()
    total = sum(len(m) for m in messages)
    many = [b"Subject: number %d\r\n\r\nbody %d\r\n" % (i, i) for i in range(1, 301)]
    users = {"u": ("secret", messages), "savd": ("pw", messages), "dele": ("pw", messages),
             "many": ("pw", many)}
    with dovecot_peer.Dovecot(users) as server:
        port = server.port
        # STAT: the server's numbers.
        check("STAT", pw.pop3(port, "u", "secret", "STAT", None), (1, [b"%d %d" % (3, total)], b""))

        # LIST of a range beyond the mailbox: messages 2 and 3.
        count, lines, error = pw.pop3(port, "u", "secret", "list 2-9", None)
        check("LIST 2-9", (count, lines, error),
              (2, [b"Subject: dots and a long line\tFrom: dots@example.com\tDate: 2025/01/02 03:04:05",
                   b"Subject: third"], b""))
        count, lines, error = pw.pop3(port, "u", "secret", "LIST 1", None)
        check("LIST 1", lines, [sjis("Subject: " + expected["subject"] + "\tFrom: " + expected["from"] +
                                     "\tDate: 2024/12/13 09:08:07")])
        check("LIST 5", pw.pop3(port, "u", "secret", "LIST 5", None),
              (0, [], b"Over Message number+OK 3 %d" % total))

        # SAVEALL: every message byte for byte, in the folder given.
        saved = os.path.join(work, "saved")
        os.mkdir(saved)
        count, lines, error = pw.pop3(port, "u", "secret", "SAVEALL", saved.encode())
        check("SAVEALL count", (count, error), (3, b""))
        for i, (path, message) in enumerate(zip(lines, messages), 1):
            check(f"SAVEALL message {i} name", os.path.dirname(path), saved.encode())
            check(f"SAVEALL message {i} prefix", os.path.basename(path)[:3], b"B21")
            with open(path, "rb") as f:
                check(f"SAVEALL message {i} bytes", f.read(), message)

        # BMIME splits what was fetched.
        parts = os.path.join(work, "parts")
        os.mkdir(parts)
        count, lines, error = pw.mime("GET", lines[0], parts.encode())
        check("BMIME error", error, b"")
        check("BMIME Subject", [l for l in lines if l.startswith(b"Subject:")],
              [sjis("Subject: " + expected["subject"])])
        check("BMIME From", [l for l in lines if l.startswith(b"From:")], [sjis("From: " + expected["from"])])
        check("BMIME Date", [l for l in lines if l.startswith(b"Date:")], [b"Date: 2024/12/13 09:08:07"])
        check("BMIME Body", [l for l in lines if l.startswith(b"Body: ")], [sjis("Body: " + expected["body"])])
        files = [l[len(b"File: "):] for l in lines if l.startswith(b"File: ")]
        check("BMIME files", files, [os.path.join(parts, n).encode("cp932") for n in expected["files"]])
        for name, data in expected["files"].items():
            with open(os.path.join(parts, name), "rb") as f:  # UTF-8 names on disk
                check(f"BMIME file {name}", f.read(), data)
        count, lines, error = pw.mime("head", os.path.join(saved, os.listdir(saved)[0]).encode(), parts.encode())
        check("HEAD makes no file", sorted(os.listdir(parts)), sorted(expected["files"]))

        # The automation layer: the same in UTF-8 variants.
        check("RcvMail STAT", pw.rcv_mail(port, "u", "secret", "STAT", None), [f"3 {total}"])
        check("RcvMail wrong password", pw.rcv_mail(port, "u", "nope", "STAT", None)[:15], "POP3 error -ERR")
        count, lines, error = pw.pop3(port, "u", "secret", "SAVE 1", saved.encode())
        check("ReadMail", pw.read_mail(lines[0], "subject:nofile:", b""),
              ["Subject: " + expected["subject"], "Body: " + expected["body"]])

        # A wrong password: count 0 and the server's reply, and QUIT is still
        # sent: dovecot logs a login given up "by logging out".
        count, lines, error = pw.pop3(port, "wrong", "wrong", "STAT", None)
        check("wrong password", (count, error[:15]), (0, b"POP3 error -ERR"))
        deadline = time.monotonic() + 10
        while "user=<wrong>" not in server.log() and time.monotonic() < deadline:
            time.sleep(0.1)
        said = [l for l in server.log().splitlines() if "user=<wrong>" in l]
        check("QUIT after a wrong password", any("Aborted login by logging out" in l for l in said), True)

        # SAVD saves and deletes; DELE deletes a range.
        savd = os.path.join(work, "savd")
        os.mkdir(savd)
        count, lines, error = pw.pop3(port, "savd", "pw", "SAVD 1", savd.encode())
        check("SAVD", (count, error, len(os.listdir(savd))), (1, b"", 1))
        check("after SAVD", pw.pop3(port, "savd", "pw", "STAT", None)[1], [b"2 %d" % (total - len(messages[0]))])
        check("DELE 1-2", pw.pop3(port, "dele", "pw", "DELE 1-2", None), (0, [], b"2 message(s) deleted"))
        check("after DELE", pw.pop3(port, "dele", "pw", "STAT", None)[1], [b"1 %d" % len(messages[2])])

        # 300 messages: SAVEALL takes 1 to 255.
        bulk = os.path.join(work, "bulk")
        os.mkdir(bulk)
        count, lines, error = pw.pop3(port, "many", "pw", "SAVEALL", bulk.encode())
        check("SAVEALL of 300", (count, len(os.listdir(bulk)), error), (255, 255, b""))
        with open(lines[254], "rb") as f:
            check("message 255", f.read(), many[254])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library", required=True)
    opts = ap.parse_args()
    why = dovecot_peer.usable()
    if why:
        print("skipped:", why)
        return 77
    pw = Postwick(opts.library)
    work = tempfile.mkdtemp(prefix="postwick-peer-")
    try:
        run(pw, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report("pop3 peer: ok")


if __name__ == "__main__":
    sys.exit(main())
