#!/usr/bin/python3
"""Sends mail through libpostwick (by ctypes, or by the C caller program) to
Debian's aiosmtpd on 127.0.0.1 and reads it back with the email package."""
import argparse
import ctypes
import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mailpeers import Sink, check, free_port, report  # noqa: E402


def flat(text):
    return " ".join(str(text).split())


def attachments_of(msg):
    out = {}
    for part in msg.iter_attachments():
        out[part.get_filename()] = part.get_payload(decode=True)
    return out


def ctypes_send(lib_path, port, workdir):
    lib = ctypes.CDLL(lib_path)
    lib.SendMail.restype = ctypes.c_void_p
    lib.SendMail.argtypes = [ctypes.POINTER(ctypes.c_char_p)] * 6
    lib.PwkStringLength.restype = ctypes.c_uint
    lib.PwkStringLength.argtypes = [ctypes.c_void_p]
    lib.PwkFreeString.argtypes = [ctypes.c_void_p]

    data = os.urandom(100_000)
    memo = "メモの中身\r\n".encode("cp932")
    bin_path = os.path.join(workdir, b"data.bin")
    memo_path = os.path.join(workdir, "メモ.txt".encode("cp932"))
    # A file whose name is UTF-8 on disk, given by its code page 932 bytes.
    report = "報告の中身".encode("cp932")
    report_path = os.path.join(workdir, "報告.txt".encode("cp932"))
    with open(bin_path, "wb") as f:
        f.write(data)
    with open(memo_path, "wb") as f:
        f.write(memo)
    with open(os.path.join(workdir, "報告.txt".encode("utf-8")), "wb") as f:
        f.write(report)

    subject = "テスト件名 ｶﾞｲﾄﾞ です、長い件名が二つ以上の encoded-word に分かれる場合"
    sender = "山田 太郎 <yamada@example.com>"
    to = "\t".join([
        "鈴木 一郎 <suzuki@example.com>",
        ">X-Note: 日本語のメモ <memo>",
        "cc", "佐藤 <sato@example.com>",
        "bcc", "hidden@example.com",
        "reply-to", "返信 <reply@example.com>",
    ])
    body = "こんにちは、世界。\r\n.で始まる行\r\n..二つの点\r\nｶﾀｶﾅ\r\n最後の行\r\n"

    def ref(text):
        return ctypes.pointer(ctypes.c_char_p(text))

    args = [ref(f"127.0.0.1\t{port}".encode()), ref(to.encode("cp932")), ref(sender.encode("cp932")),
            ref(subject.encode("cp932")), ref(body.encode("cp932")),
            ref(bin_path + b"\t" + memo_path + b"\t" + report_path)]
    result = lib.SendMail(*args)
    text = ctypes.string_at(result, lib.PwkStringLength(result))
    lib.PwkFreeString(result)
    check("SendMail result", text, b"")

    expected = {
        "subject": "テスト件名 ガイド です、長い件名が二つ以上の encoded-word に分かれる場合",
        "from": ("山田 太郎", "yamada@example.com"),
        "to": [("鈴木 一郎", "suzuki@example.com")],
        "cc": [("佐藤", "sato@example.com")],
        "reply-to": [("返信", "reply@example.com")],
        "x-note": "日本語のメモ <memo>",
        "body": body.replace("ｶﾀｶﾅ", "カタカナ"),
        "files": {"data.bin": data, "メモ.txt": memo, "報告.txt": report},
        "rcpt": ["suzuki@example.com", "sato@example.com", "hidden@example.com"],
        "mail_from": "yamada@example.com",
    }
    return expected


def c_program_send(program, port, workdir):
    data = bytes(range(256)) * 40
    path = os.path.join(workdir, b"blob.bin")
    with open(path, "wb") as f:
        f.write(data)
    run = subprocess.run([program, "127.0.0.1", str(port), path], capture_output=True, timeout=60)
    check("C caller exit", (run.returncode, run.stdout), (0, b"result(0): \n"))
    return {
        "subject": "C テスト",
        "from": ("山田", "yamada@example.com"),
        "to": [("", "suzuki@example.com")],
        "cc": [("", "sato@example.com")],
        "body": "日本語の本文\r\n.dot\r\n",
        "files": {"blob.bin": data},
        "rcpt": ["suzuki@example.com", "sato@example.com"],
        "mail_from": "yamada@example.com",
    }


def addresses(header):
    return [(flat(a.display_name), a.addr_spec) for a in header.addresses]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--library")
    ap.add_argument("--c-program")
    opts = ap.parse_args()

    sink = Sink()
    port = free_port()
    controller = Controller(sink, hostname="127.0.0.1", port=port)
    controller.start()
    workdir = tempfile.mkdtemp(prefix="postwick-peer-").encode()
    try:
        if opts.library:
            expected = ctypes_send(opts.library, port, workdir)
        else:
            expected = c_program_send(opts.c_program, port, workdir)
    finally:
        controller.stop()
        shutil.rmtree(workdir)

    check("messages received", len(sink.envelopes), 1)
    if sink.envelopes:
        env = sink.envelopes[0]
        check("envelope sender", env.mail_from, expected["mail_from"])
        check("envelope recipients", env.rcpt_tos, expected["rcpt"])
        msg = email.message_from_bytes(env.content, policy=email.policy.default)
        check("subject", flat(msg["Subject"]), expected["subject"])
        sender = msg["From"].addresses[0]
        check("from", (flat(sender.display_name), sender.addr_spec), expected["from"])
        # The blind copy is delivered (envelope) but named in no header.
        check("no Bcc header", msg["Bcc"], None)
        for name in ("to", "cc", "reply-to"):
            if name in expected:
                check(name, addresses(msg[name]), expected[name])
        if "x-note" in expected:
            check("x-note", flat(msg["X-Note"]), expected["x-note"])
        check("date header present", msg["Date"] is not None and msg["Date"].datetime is not None, True)
        text = msg.get_body(preferencelist=("plain",)).get_content()
        check("body", text.replace("\r\n", "\n"), expected["body"].replace("\r\n", "\n"))
        check("attachments", attachments_of(msg), expected["files"])

    return report("peer check passed")


if __name__ == "__main__":
    sys.exit(main())
