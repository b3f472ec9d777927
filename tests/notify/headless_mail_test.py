#!/usr/bin/python3
"""vantor --headless sends notification mail: to Debian's aiosmtpd on
127.0.0.1 (read back with the email package), without the mail library
(the recovery's texts in the event log), and to a server that keeps silent
(the measurements go on meanwhile; SIGTERM ends the program soon all the
same).
    headless_mail_test.py VANTOR LIBPOSTWICK"""
import email
import email.policy
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_folder import ProgramFolder  # noqa: E402
from mailpeers import Sink, check, free_port, report  # noqa: E402

SUBJECT = "温度警報（第1工場）"
TEMPLATE = "温度が'温度'℃になりました。\r\n場所：'場所'\r\n'未定義'はそのまま\r\n"
BODY = "温度が35.5℃になりました。\r\n場所：第1工場\r\n'未定義'はそのまま\r\n"


def settings(server):
    lines = [
        "[共通設定]", "リフレッシュタイム=0.2", "イベントログの保存=1", "E-mailによる通知を行う=1", "",
        "[メール配信]", "配信元=vantor@example.com", "配信先リスト=op1@example.com,op2@example.com",
        f"SMTPサーバー={server}", "送信最小ピッチ=1", "",
        "[メール配信条件]", "低温,温度,0,以下,低温", f"高温,温度,30,以上,{SUBJECT}", "",
        "[計測項目]", "項目数=2", "1=1\t温度\t式\tT\t\t35.5\t", '2=2\t場所\t式\tP\t\t"第1工場"\t', "",
    ]
    return "".join(line + "\r\n" for line in lines).encode("cp932")


class Program(ProgramFolder):
    """A program folder holding vantor (and the library unless left out)."""

    def __init__(self, vantor, library):
        super().__init__(vantor, "vantor-mail-")
        if library:
            shutil.copy2(library, os.path.join(self.dir, "libpostwick.so.1"))
        with open(os.path.join(self.dir, SUBJECT + ".msg"), "wb") as f:
            f.write(TEMPLATE.encode("cp932"))

    def start(self, server, cycles):
        pnm = os.path.join(self.dir, "mail.pnm")
        with open(pnm, "wb") as f:
            f.write(settings(server))
        env = dict(os.environ, HOME=self.home)
        env.pop("LD_LIBRARY_PATH", None)
        cycles = [] if cycles is None else ["--cycles", str(cycles)]
        return subprocess.Popen([self.exe, "--headless", pnm] + cycles, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, server, cycles):
        p = self.start(server, cycles)
        out, err = p.communicate(timeout=180)
        check("exit status", p.returncode, 0)
        check("problems said", [l for l in err.decode(errors="replace").splitlines() if l.startswith("Vantor")], [])

    def log(self):
        try:
            with open(os.path.join(self.dir, "Vantor.log"), "rb") as f:
                return f.read().decode("cp932")
        except FileNotFoundError:
            return ""


def sends_to_aiosmtpd(vantor, library):
    sink = Sink()
    port = free_port()
    controller = Controller(sink, hostname="127.0.0.1", port=port)
    controller.start()
    program = Program(vantor, library)
    try:
        program.run(f"127.0.0.1\t{port}", 3)
    finally:
        controller.stop()
    # Three due measurements within a minute: one mail.
    check("messages received", len(sink.envelopes), 1)
    if sink.envelopes:
        env = sink.envelopes[0]
        check("envelope sender", env.mail_from, "vantor@example.com")
        check("envelope recipients", env.rcpt_tos, ["op1@example.com", "op2@example.com"])
        msg = email.message_from_bytes(env.content, policy=email.policy.default)
        check("subject", str(msg["Subject"]), SUBJECT)
        text = msg.get_body(preferencelist=("plain",)).get_content()
        # The library ends the text with a line end of its own before the
        # terminating dot.
        check("body", text.replace("\r\n", "\n"), BODY.replace("\r\n", "\n") + "\n")
    log = program.log()
    entry = f":メール送信(127.0.0.1\t{port},op1@example.com\top2@example.com,vantor@example.com,{SUBJECT},{BODY})\r\n"
    check("send entry in the event log", log.count(entry), 1)
    check("no error entry", "エラーがありました" in log, False)
    program.remove()


def says_when_the_library_is_missing(vantor):
    program = Program(vantor, None)
    port = free_port()
    program.run(f"127.0.0.1\t{port}", 2)
    log = program.log()
    error = (":メール送信でエラーがありました:「POSTWICK.DLL」ファイルが見つかりませんのでE-Mailによる通知ができません。"
             "\r\n\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした\r\n")
    check("send entry without the library", log.count(f":メール送信(127.0.0.1\t{port},"), 1)
    check("error entry without the library", log.count(error), 1)
    check("nothing copied", os.path.exists(os.path.join(program.home, ".local/lib/vantor/libpostwick.so.1")), False)
    program.remove()


def goes_on_measuring_while_the_server_keeps_silent(vantor, library):
    program = Program(vantor, library)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    seen = {}

    def silent_server():
        conn, _ = listener.accept()
        # No greeting until the program has logged three more measurements
        # (or, should it never do so, a good while has passed).
        deadline = time.monotonic() + 60
        while program.log().count(":計測中") < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        seen["measurements while silent"] = program.log().count(":計測中")
        conn.close()

    server = threading.Thread(target=silent_server)
    server.start()
    program.run(f"127.0.0.1\t{port}", 4)
    server.join()
    listener.close()
    log = program.log()
    check("measurements before the send's entry", log.find(":メール送信(") > log.find(":計測中"), True)
    check("measurements while the server was silent", seen.get("measurements while silent", 0) >= 3, True)
    check("the broken send is logged as an error", log.count(":メール送信でエラーがありました:"), 1)
    program.remove()


def ends_soon_on_sigterm_while_the_server_keeps_silent(vantor, library):
    # The server takes the connection and never greets: the library would
    # wait a minute for its reply. SIGTERM ends the program after a short
    # while all the same, and the event log says that the mail was not sent.
    program = Program(vantor, library)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    port = listener.getsockname()[1]
    p = program.start(f"127.0.0.1\t{port}", None)
    ended = False
    try:
        conn, _ = listener.accept()
        p.send_signal(signal.SIGTERM)
        try:
            p.communicate(timeout=30)
            ended = True
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
        conn.close()
    finally:
        listener.close()
    check("ended soon after SIGTERM", ended, True)
    check("exit status after SIGTERM", p.returncode, 0)
    cut = ":メール送信でエラーがありました:終了のため、終わらない送信を打ち切りました。メールは送信されていません\r\n"
    check("the send left behind is said", program.log().count(cut), 1)
    program.remove()


def main():
    vantor, library = sys.argv[1], sys.argv[2]
    sends_to_aiosmtpd(vantor, library)
    says_when_the_library_is_missing(vantor)
    goes_on_measuring_while_the_server_keeps_silent(vantor, library)
    ends_soon_on_sigterm_while_the_server_keeps_silent(vantor, library)
    return report("headless mail check passed")


if __name__ == "__main__":
    sys.exit(main())
