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

The one account is user "alice", password "s3cret". Each server writes the
last message it accepted to DIR/NAME.txt: "MAIL FROM:<x>", one "RCPT TO:<y>"
line per recipient, "AUTH <mechanism> <user>" when the client logged in, an
empty line, and the data exactly as received (after the SMTP dot-unstuffing).

Usage:
  smtpserver.py --run -- COMMAND...
      serves while COMMAND runs; COMMAND gets QUILL_SMTP_<NAME> (ports, upper
      case), QUILL_SMTP_DIR (the delivery folder) and QUILL_SMTP_CA (the
      trusted authority's certificate, DER) in its environment; exits with its
      exit code.
"""
import logging
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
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
        with open(os.path.join(folder, f"{name}.ext"), "w") as ext:
            ext.write(f"subjectAltName=DNS:{host}\nextendedKeyUsage=serverAuth\n"
                      "basicConstraints=CA:FALSE\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key",
                "-out", f"{name}.csr", "-subj", f"/CN={host}", cwd=folder)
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


def main():
    argv = sys.argv[1:]
    if "--run" not in argv:
        sys.exit(__doc__)
    command = argv[argv.index("--run") + 1:]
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
    env = dict(os.environ, QUILL_SMTP_DIR=deliveries, QUILL_SMTP_CA=os.path.join(work, "ca.der"))
    controllers = []
    silent = None
    try:
        for name, options in configs.items():
            port = free_port()
            controller = Controller(Recorder(deliveries, name), hostname=HOST, port=port,
                                    **options)
            controller.start()
            controllers.append(controller)
            env[f"QUILL_SMTP_{name.upper()}"] = str(port)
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
