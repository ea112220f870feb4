"""An FTP server on 127.0.0.1 for the installer's tests (pyftpdlib).

It serves HOME to one user, prints the port it listens on as its first line and stops on SIGTERM
or after --lifetime seconds, whichever comes first. Each received file is recorded in RECORD as
"<transfer type>\t<path below HOME>\t<attributes>" ("a" ASCII, "i" image).

With --mpe it behaves like an MPE host where it matters here: a stored name's file attributes
(";rec=...") are not part of the file's name, and SITE STREAM, which submits a job, records
"stream\t<file>\t<the file's bytes in hex>" and is answered like a host that accepted the job.

Faults on demand:
  --refuse TEXT  STOR of a path containing TEXT is refused with 550
  --drop TEXT    STOR of a path containing TEXT closes the connection in the middle of the data
"""
import argparse
import os
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--mpe", action="store_true")
    parser.add_argument("--refuse")
    parser.add_argument("--drop")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    # The password comes on stdin, not on the command line.
    password = sys.stdin.readline().rstrip("\n")

    def record(line):
        with open(args.record, "a", encoding="latin-1") as f:
            f.write(line + "\n")

    class DroppingDTP(DTPHandler):
        def handle_read(self):
            if getattr(self.cmd_channel, "drop_now", False):
                self.cmd_channel.close()   # the data, and the session, end before the file did
                return
            super().handle_read()

        handle_read_event = handle_read

    class Handler(FTPHandler):
        dtp_handler = DroppingDTP
        proto_cmds = dict(proto_cmds)
        if args.mpe:
            proto_cmds["SITE STREAM"] = dict(perm=None, auth=True, arg=True, help="Syntax: SITE STREAM <SP> file")

        def ftp_STOR(self, file, mode="w"):
            if args.refuse and args.refuse in file:
                self.respond("550 Permission denied.")
                return
            self.drop_now = bool(args.drop and args.drop in file)
            self.attributes = ""
            folder, name = os.path.split(file)
            if args.mpe and ";" in name:
                name, attributes = name.split(";", 1)
                self.attributes = ";" + attributes
                file = os.path.join(folder, name)
            return super().ftp_STOR(file, mode)

        def on_file_received(self, file):
            record("%s\t%s\t%s" % (self._current_type, os.path.relpath(file, args.home), self.attributes))

        def ftp_SITE_STREAM(self, line):
            path = self.fs.ftp2fs(line)
            if not os.path.isfile(path):
                self.respond("550 No such file.")
                return
            with open(path, "rb") as f:
                record("stream\t%s\t%s" % (line, f.read().hex()))
            self.respond("200 STREAM command ok: #J42")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.home, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "test FTP server ready."
    Handler.auth_failed_timeout = 0
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(server.socket.getsockname()[1], flush=True)

    def stop(*_):
        server.close_all()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    timer = threading.Timer(args.lifetime, lambda: os.kill(os.getpid(), signal.SIGTERM))
    timer.daemon = True
    timer.start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
