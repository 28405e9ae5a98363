#!/usr/bin/python3
"""Real SMTP servers on 127.0.0.1 for the mail-submission tests (aiosmtpd).

At start a throwaway certificate authority and server certificates are made
with openssl. Then these servers listen, each on a free port:

  plain               no TLS, no AUTH
  plain_auth          no TLS, AUTH PLAIN and LOGIN offered anyway
  starttls            STARTTLS (certificate for "localhost"); AUTH PLAIN and LOGIN after it
  starttls_login      as starttls, but AUTH LOGIN only
  implicit            TLS from the first byte, certificate for "localhost", AUTH
  implicit_other      as implicit, certificate for "mail.other.test"
  implicit_expired    as implicit, expired certificate for "localhost"
  implicit_untrusted  as implicit, "localhost" from an authority nobody trusts
  silent              accepts connections and never says a word
  closed              a free port nobody listens on

and scripted servers (a small SMTP dialogue of their own, AUTH PLAIN and
LOGIN taking any password), which also log every command line they receive
to DIR/NAME.log:

  chain_notca         TLS from the first byte, "localhost" issued by a certificate
                      without CA rights, which the trusted authority issued
  chain_constrained   as chain_notca, but issued by an intermediate authority
                      whose names are constrained to "permitted.test"
  chain_intermediate  as chain_notca, issued by a proper intermediate authority
  scripted            plain, nothing special
  slow                plain, answers every step after SLOW seconds (--slow, default 7)
  pacing              plain, reads the message at a steady 320 KB/s
  stalling            plain, stops reading after the first 100 KB of the message
  busy                TLS from the first byte; after the handshake, one line
                      "220-busy" after another, never the end of the reply
  trickle             TLS from the first byte, the handshake sent 8 bytes at a time

The one account is user "alice", password "s3cret". Each server writes the
last message it accepted to DIR/NAME.txt: "MAIL FROM:<x>", one "RCPT TO:<y>"
line per recipient, "AUTH <mechanism> <user>" when the client logged in, an
empty line, and the data exactly as received (after the SMTP dot-unstuffing).

Usage:
  smtpserver.py [--slow SECONDS] --run -- COMMAND...
      serves while COMMAND runs; COMMAND gets QUILL_SMTP_<NAME> (ports, upper
      case), QUILL_SMTP_DIR (the delivery folder), QUILL_SMTP_CA (the
      trusted authority's certificate, DER) and QUILL_SMTP_SLOW_MS (the slow
      server's delay) in its environment; exits with its exit code.
"""
import base64
import logging
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

HOST = "127.0.0.1"
USER = b"alice"
PASSWORD = b"s3cret"


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    """Authorities "ca" (trusted by the tests) and "rogue" (trusted by nobody),
    and the server certificates, each as NAME.pem with NAME.key."""
    for ca in ("ca", "rogue"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key",
                "-out", f"{ca}.pem", "-days", "30", "-subj", f"/CN=Quill test {ca}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("x509", "-in", "ca.pem", "-outform", "DER", "-out", "ca.der", cwd=folder)
    servers = {"localhost": ("ca", "localhost", "30"),
               "other": ("ca", "mail.other.test", "30"),
               "expired": ("ca", "localhost", "-1"),
               "untrusted": ("rogue", "localhost", "30")}
    for name, (ca, host, days) in servers.items():
        issue(folder, name, ca, f"/CN={host}", days,
              f"subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    # Issuers under the trusted authority: one without CA rights, one whose
    # names are constrained elsewhere, and a proper one.
    issuers = {"notca": "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyCertSign\n",
               "constrained": "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                              "nameConstraints=critical,permitted;DNS:permitted.test\n",
               "intermediate": "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"}
    for issuer, extensions in issuers.items():
        issue(folder, issuer, "ca", f"/CN=Quill test {issuer} issuer", "30", extensions)
        leaf = f"chain_{issuer}"
        issue(folder, leaf, issuer, "/CN=localhost", "30",
              "subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        # The server sends its issuer with it.
        with open(os.path.join(folder, f"{leaf}.pem"), "a") as chain, \
                open(os.path.join(folder, f"{issuer}.pem")) as issuer_pem:
            chain.write(issuer_pem.read())


def issue(folder, name, ca, subject, days, extensions):
    """NAME.pem with NAME.key, issued by CA with these extensions."""
    with open(os.path.join(folder, f"{name}.ext"), "w") as ext:
        ext.write(extensions)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
            "-out", f"{name}.csr", "-subj", subject, cwd=folder)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-out", f"{name}.pem", "-days", days,
            "-extfile", f"{name}.ext", cwd=folder)


def server_context(folder, name):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key"))
    return context


def authenticator(server, session, envelope, mechanism, auth_data):
    if (isinstance(auth_data, LoginPassword) and auth_data.login == USER
            and auth_data.password == PASSWORD):
        return AuthResult(success=True, auth_data=f"{mechanism} {USER.decode()}")
    # handled=False makes the server answer 535.
    return AuthResult(success=False, handled=False)


class Recorder:
    def __init__(self, folder, name):
        self.path = os.path.join(folder, f"{name}.txt")

    async def handle_DATA(self, server, session, envelope):
        head = f"MAIL FROM:<{envelope.mail_from}>\n"
        head += "".join(f"RCPT TO:<{r}>\n" for r in envelope.rcpt_tos)
        if session.auth_data:
            head += f"AUTH {session.auth_data}\n"
        with open(self.path + ".part", "wb") as out:
            out.write(head.encode("latin-1") + b"\n" + envelope.original_content)
        os.replace(self.path + ".part", self.path)
        return "250 2.0.0 Accepted for delivery"


class Silent:
    """Takes connections and holds them open without a word."""

    def __init__(self, port):
        self.listener = socket.create_server((HOST, port))
        self.held = []
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)

    def stop(self):
        self.listener.close()
        for connection in self.held:
            connection.close()


class Connection:
    """A client connection, plain or TLS over memory buffers (so that the
    handshake can go out in pieces of any size)."""

    def __init__(self, sock, context=None, piece=0):
        self.sock = sock
        self.tls = None
        self.piece = piece
        self.pending = b""
        if context:
            self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
            while True:
                try:
                    self.tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    self.flush()
                    self.fill()
            self.flush()
            self.piece = 0

    def flush(self):
        data = self.outgoing.read()
        if not self.piece:
            self.sock.sendall(data)
            return
        for at in range(0, len(data), self.piece):
            self.sock.sendall(data[at:at + self.piece])
            time.sleep(0.002)

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise ConnectionError("closed")
        self.incoming.write(data)

    def recv(self, size=65536):
        if not self.tls:
            data = self.sock.recv(size)
            if not data:
                raise ConnectionError("closed")
            return data
        while True:
            try:
                return self.tls.read(size)
            except ssl.SSLWantReadError:
                self.fill()

    def send(self, data):
        if not self.tls:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        self.flush()

    def line(self):
        while b"\n" not in self.pending:
            self.pending += self.recv()
        line, _, self.pending = self.pending.partition(b"\n")
        return line.rstrip(b"\r")


class Scripted:
    """A small SMTP server of our own for what a library server cannot do:
    slow answers, paced reading, endless replies, handshakes in pieces."""

    def __init__(self, folder, name, context=None, delay=0.0, piece=0, pace=None,
                 stall_after=None, busy=False):
        self.log = os.path.join(folder, f"{name}.log")
        self.delivery = os.path.join(folder, f"{name}.txt")
        self.context, self.delay, self.piece = context, delay, piece
        self.pace, self.stall_after, self.busy = pace, stall_after, busy
        self.listener = socket.socket()
        if pace or stall_after:
            # A small window, so that the reading pace is what the client sees.
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        self.listener.bind((HOST, 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.stopped = threading.Event()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(sock,), daemon=True).start()

    def stop(self):
        self.stopped.set()
        self.listener.close()

    def reply(self, connection, text):
        if self.delay:
            time.sleep(self.delay)
        connection.send(text.encode() + b"\r\n")

    def serve(self, sock):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.settimeout(120)
        try:
            connection = Connection(sock, self.context, self.piece)
            if self.busy:
                while not self.stopped.is_set():
                    connection.send(b"220-busy\r\n")
                    time.sleep(0.005)
            self.dialogue(connection)
        except (OSError, ssl.SSLError, ConnectionError):
            pass
        finally:
            sock.close()

    def dialogue(self, connection):
        self.reply(connection, "220 scripted ready")
        head, auth = "", ""
        while True:
            line = connection.line().decode("latin-1")
            with open(self.log, "a") as log:
                log.write(line + "\n")
            verb = line[:4].upper()
            if verb == "EHLO":
                self.reply(connection, "250-scripted\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME")
            elif line.upper().startswith("AUTH PLAIN "):
                user = base64.b64decode(line[11:]).split(b"\0")[1].decode("latin-1")
                auth = f"AUTH PLAIN {user}\n"
                self.reply(connection, "235 2.7.0 Accepted")
            elif verb == "MAIL":
                head = line + "\n"
                self.reply(connection, "250 OK")
            elif verb == "RCPT":
                head += line + "\n"
                self.reply(connection, "250 OK")
            elif verb == "DATA":
                self.reply(connection, "354 End data with <CR><LF>.<CR><LF>")
                data = self.message(connection)
                with open(self.delivery + ".part", "wb") as out:
                    out.write((head + auth).encode("latin-1") + b"\n" + data)
                os.replace(self.delivery + ".part", self.delivery)
                self.reply(connection, "250 2.0.0 Accepted for delivery")
            elif verb == "QUIT":
                self.reply(connection, "221 Bye")
                return
            else:
                self.reply(connection, "502 Command not implemented")

    def message(self, connection):
        data = connection.pending
        connection.pending = b""
        while not data.endswith(b"\r\n.\r\n") and not data == b".\r\n":
            if self.stall_after is not None and len(data) >= self.stall_after:
                self.stopped.wait()
                raise ConnectionError("stalled")
            data += connection.recv(8192 if self.pace else 65536)
            if self.pace:
                time.sleep(8192 / self.pace)
        data = data[:-3]
        # Undo the dot-stuffing.
        return b"".join(l[1:] if l.startswith(b".") else l for l in data.splitlines(keepends=True))


def main():
    argv = sys.argv[1:]
    if "--run" not in argv:
        sys.exit(__doc__)
    command = argv[argv.index("--run") + 1:]
    options = argv[:argv.index("--run")]
    slow = float(options[options.index("--slow") + 1]) if "--slow" in options else 7.0
    if command and command[0] == "--":
        command = command[1:]
    if not command:
        sys.exit("--run needs a command")

    warnings.simplefilter("ignore", DeprecationWarning)
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    work = tempfile.mkdtemp(prefix="quill-smtp-")
    deliveries = os.path.join(work, "deliveries")
    os.mkdir(deliveries)
    make_certificates(work)
    auth = dict(authenticator=authenticator)
    configs = {
        "plain": {},
        "plain_auth": dict(auth, auth_require_tls=False),
        "starttls": dict(auth, tls_context=server_context(work, "localhost")),
        "starttls_login": dict(auth, tls_context=server_context(work, "localhost"),
                               auth_exclude_mechanism=["PLAIN"]),
        # aiosmtpd does not count TLS from the first byte as TLS for AUTH.
        "implicit": dict(auth, auth_require_tls=False, ssl_context=server_context(work, "localhost")),
        "implicit_other": dict(auth, auth_require_tls=False, ssl_context=server_context(work, "other")),
        "implicit_expired": dict(auth, auth_require_tls=False,
                                 ssl_context=server_context(work, "expired")),
        "implicit_untrusted": dict(auth, auth_require_tls=False,
                                   ssl_context=server_context(work, "untrusted")),
    }
    env = dict(os.environ, QUILL_SMTP_DIR=deliveries, QUILL_SMTP_CA=os.path.join(work, "ca.der"),
               QUILL_SMTP_SLOW_MS=str(round(slow * 1000)))
    controllers = []
    silent = None
    context = lambda name: server_context(work, name)
    scripted = {
        "chain_notca": dict(context=context("chain_notca")),
        "chain_constrained": dict(context=context("chain_constrained")),
        "chain_intermediate": dict(context=context("chain_intermediate")),
        "scripted": dict(),
        "slow": dict(delay=slow),
        "pacing": dict(pace=320 * 1024),
        "stalling": dict(stall_after=100 * 1024),
        "busy": dict(context=context("localhost"), busy=True),
        "trickle": dict(context=context("localhost"), piece=8),
    }
    try:
        for name, options in configs.items():
            port = free_port()
            controller = Controller(Recorder(deliveries, name), hostname=HOST, port=port,
                                    **options)
            controller.start()
            controllers.append(controller)
            env[f"QUILL_SMTP_{name.upper()}"] = str(port)
        for name, options in scripted.items():
            server = Scripted(deliveries, name, **options)
            controllers.append(server)
            env[f"QUILL_SMTP_{name.upper()}"] = str(server.port)
        silent = Silent(free_port())
        env["QUILL_SMTP_SILENT"] = str(silent.listener.getsockname()[1])
        env["QUILL_SMTP_CLOSED"] = str(free_port())
        return subprocess.call(command, env=env)
    except KeyboardInterrupt:
        return 1
    finally:
        if silent:
            silent.stop()
        for controller in controllers:
            controller.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
