#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 (Debian's aiosmtpd) that stores every message
it takes as DIR/1.eml, DIR/2.eml, ... Prints its port, then runs until it is
terminated.
    smtp_sink.py DIR"""
import os
import signal
import sys

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from mailpeers import Sink, free_port  # noqa: E402


def main():
    port = free_port()
    controller = Controller(Sink(sys.argv[1]), hostname="127.0.0.1", port=port)
    controller.start()
    print(port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: (controller.stop(), sys.exit(0)))
    while True:
        signal.pause()


if __name__ == "__main__":
    main()
