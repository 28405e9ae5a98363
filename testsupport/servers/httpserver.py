#!/usr/bin/env python3
"""Loopback HTTP server for the tests, with a minimal FTP responder beside it.

HTTP answers by path (the query is ignored) and records every request line,
one per line, in the log file:

  /number    "42 apples"            /minus     "-7"
  /error     "Error: no such record" /letters   "ab"
  /empty     empty body             /zero      "0"
  /gzip      "123 zipped", gzip-encoded
  /redirect  302 to /number, own body "77 moved"
  /slow      "5 late" after 3 seconds
  /long      3000 digits
  /headers   the request's header lines as the body
  /log/log   "7 logged" (the error-logging service)
  anything else: 404 with "404 not found"

The FTP responder accepts any login and refuses everything else.

Usage:
  httpserver.py [--port N] [--ftp-port N] [--log FILE] --run -- COMMAND...
      serves while COMMAND runs, with QUILL_HTTP_PORT, QUILL_FTP_PORT and
      QUILL_HTTP_LOG in its environment; exits with COMMAND's exit code.
  httpserver.py [--port N] [--ftp-port N] [--log FILE]
      serves until interrupted.
Ports default to free ones. Only 127.0.0.1 is ever bound.
"""
import argparse
import gzip
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HOST = "127.0.0.1"

PLAIN = {
    "/number": b"42 apples",
    "/minus": b"-7",
    "/error": b"Error: no such record",
    "/letters": b"ab",
    "/empty": b"",
    "/zero": b"0",
    "/long": b"1234567890" * 300,
    "/log/log": b"7 logged",
}


class Handler(http.server.BaseHTTPRequestHandler):
    log_lock = threading.Lock()
    log_path = None

    def do_GET(self):
        self.record()
        path = urllib.parse.urlsplit(self.path).path
        headers = {}
        status = 200
        if path in PLAIN:
            body = PLAIN[path]
        elif path == "/gzip":
            body = gzip.compress(b"123 zipped")
            headers["Content-Encoding"] = "gzip"
        elif path == "/redirect":
            status = 302
            body = b"77 moved"
            headers["Location"] = "/number"
        elif path == "/slow":
            time.sleep(3)
            body = b"5 late"
        elif path == "/headers":
            body = str(self.headers).encode("latin-1")
        else:
            status = 404
            body = b"404 not found"
        self.answer(status, body, headers)

    def answer(self, status, body, headers):
        try:
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up waiting

    def record(self):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="latin-1") as log:
            log.write(self.requestline + "\n")

    def log_message(self, *args):
        pass


class FtpHandler(socketserver.StreamRequestHandler):
    REPLIES = {"USER": "331 Password please.", "PASS": "230 Logged in.",
               "PWD": '257 "/" is the current folder.', "TYPE": "200 Type set.",
               "QUIT": "221 Bye."}

    def handle(self):
        self.reply("220 Ready.")
        for line in self.rfile:
            command = line.decode("latin-1").strip().split(" ")[0].upper()
            self.reply(self.REPLIES.get(command, "502 Not implemented."))
            if command == "QUIT":
                return

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode("latin-1"))


class ThreadingTcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser(description="Loopback HTTP server for the tests.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ftp-port", type=int, default=0)
    parser.add_argument("--log")
    argv = sys.argv[1:]
    command = None
    if "--run" in argv:
        command = argv[argv.index("--run") + 1:]
        argv = argv[:argv.index("--run")]
        if command and command[0] == "--":
            command = command[1:]
        if not command:
            parser.error("--run needs a command")
    args = parser.parse_args(argv)

    log = args.log
    if not log:
        handle, log = tempfile.mkstemp(prefix="quill-http-", suffix=".log")
        os.close(handle)
    Handler.log_path = os.path.abspath(log)

    http_server = http.server.ThreadingHTTPServer((HOST, args.port), Handler)
    http_server.daemon_threads = True
    ftp_server = ThreadingTcpServer((HOST, args.ftp_port), FtpHandler)
    http_port = serve(http_server)
    ftp_port = serve(ftp_server)

    try:
        if command is None:
            print(f"HTTP on {HOST}:{http_port}, FTP on {HOST}:{ftp_port}, log {Handler.log_path}",
                  flush=True)
            while True:
                time.sleep(3600)
        env = dict(os.environ, QUILL_HTTP_PORT=str(http_port), QUILL_FTP_PORT=str(ftp_port),
                   QUILL_HTTP_LOG=Handler.log_path)
        return subprocess.call(command, env=env)
    except KeyboardInterrupt:
        return 0
    finally:
        http_server.shutdown()
        ftp_server.shutdown()
        if not args.log:
            os.unlink(Handler.log_path)


if __name__ == "__main__":
    sys.exit(main())
