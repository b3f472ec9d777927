#!/usr/bin/python3
"""A mail sink for the demo: an SMTP server on 127.0.0.1 (Debian's
aiosmtpd) that prints every mail it takes, its header texts and body
decoded. Runs until Ctrl+C.
    /usr/bin/python3 demo/mail_sink.py [PORT]      (default 8025)"""
import datetime
import email
import email.policy
import signal
import sys

from aiosmtpd.controller import Controller


class Printer:
    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = msg.get_body(preferencelist=("plain",))
        print(f"--- {datetime.datetime.now():%Y-%m-%d %H:%M:%S} mail from {envelope.mail_from} "
              f"to {', '.join(envelope.rcpt_tos)}")
        print(f"Subject: {msg['Subject']}")
        print((body.get_content() if body else "").replace("\r\n", "\n").rstrip("\n"), flush=True)
        return "250 OK"


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8025
    controller = Controller(Printer(), hostname="127.0.0.1", port=port)
    controller.start()
    print(f"mail sink listening on 127.0.0.1:{port} (Ctrl+C ends it)", flush=True)
    try:
        signal.sigwait({signal.SIGINT, signal.SIGTERM})
    finally:
        controller.stop()


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    main()
